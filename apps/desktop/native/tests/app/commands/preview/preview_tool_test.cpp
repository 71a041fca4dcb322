/*
 * Runs ensure_cloudflared() against a loopback HTTP server, with HOME pointing at a temporary
 * folder so that the tool lands in a private .kestrovale/bin. A test first calls serve(), which
 * starts the server and replaces the release table with one row for the current platform, then
 * ensure(), which runs the coroutine to its end. It then looks at the result, the files in the bin
 * folder and the number of requests the server counted. HOME and the release table are
 * process-wide, so the fixture sets them up and undoes them around each test. One separate test
 * needs no fixture and compares the built-in release table with literal values.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "os/files.h"
#include "os/launcher.h"
#include "src/commands/preview/preview_internal.h"
#include "src/skills/digest.h"
#include "support/expected_support.h"
#include "support/loopback_http_server.h"
#include "support/run_awaitable.h"
#include "support/temp_dir.h"

namespace kestrovale::app::commands::preview {
namespace {

namespace fs = std::filesystem;
using kestrovale::testing::LoopbackHttpServer;
using kestrovale::testing::TempDir;

// The tests hash, serve and compare these bytes; what the script would print plays no part in the
// results.
constexpr std::string_view kToolBytes = "#!/bin/sh\necho stand-in tool\n";

// Hands the result out through a reference, so `out` has to outlive the coroutine. ensure() keeps
// it on its own stack and reads it after run_awaitable() returns.
boost::asio::awaitable<void> store_ensure(std::optional<os::Result<fs::path>>& out) {
  out.emplace(co_await ensure_cloudflared());
}

// Provisioning with HOME in a fresh folder and the release served from loopback.
class PreviewToolTest : public ::testing::Test {
 protected:
  // The old value is copied into a string before setenv(), because that call may invalidate the
  // pointer getenv() returned.
  PreviewToolTest() {
    const char* old = std::getenv("HOME");
    if (old != nullptr) old_home_ = old;
    setenv("HOME", home_.path().c_str(), 1);
  }
  // The release override is global and would otherwise stay in force for later tests, pointing at
  // a server that is gone.
  ~PreviewToolTest() override {
    set_cloudflared_releases_for_testing(std::nullopt);
    if (old_home_.has_value()) setenv("HOME", old_home_->c_str(), 1);
  }

  // Serves `body` with `status` as this platform's release, expected to hash to `digest`.
  void serve(int status, std::string body, std::optional<std::string> digest,
             std::string_view file = "cloudflared-linux-amd64") {
    // Port 0 lets the system pick a free port. A second call in the same test destroys the
    // previous server, so its request count starts again from zero.
    server_.emplace(0, status, std::move(body));
    ASSERT_TRUE(server_->listening());
    const std::string url =
        "http://127.0.0.1:" + std::to_string(server_->port()) + "/" + std::string(file);
    // The row uses the running platform's own key so that the lookup finds it. A null `digest`
    // makes a row without a checksum, and `file` becomes the end of the URL, which lets a test
    // present the body as a bare tool or as a .tgz archive.
    set_cloudflared_releases_for_testing(std::vector<CloudflaredRelease>{
        {std::string(cloudflared_platform_key()), url, std::move(digest)}});
  }

  os::Result<fs::path> ensure() {
    std::optional<os::Result<fs::path>> out;
    kestrovale::testing::run_awaitable(store_ensure(out));
    return std::move(*out);
  }

  fs::path bin() const { return home_.path() / ".kestrovale" / "bin"; }
  fs::path tool() const { return bin() / "cloudflared"; }

  // Sorted because directory iteration has no fixed order. The iterator throws when the folder
  // does not exist, so an empty result also proves that the bin folder was created.
  std::vector<std::string> bin_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(bin())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100755 becomes
  // 0755.
  static mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }

  // A gzip tar archive holding `name` with `content`.
  std::string make_archive(const std::string& name, std::string_view content) {
    // The folder is deleted on return, which is why the archive is handed back as bytes and not as
    // a path.
    TempDir source;
    EXPECT_OK(os::write_file_atomic(source.path() / name, content));
    const fs::path archive = source.path() / "release.tgz";
    os::LaunchOptions options;
    // With -C the member is stored under the bare `name`, not under the temporary folder's full
    // path.
    options.argv = {"tar", "-czf", archive.string(), "-C", source.path().string(), name};
    auto child = os::launch(options);
    EXPECT_OK(child);
    if (!child.has_value()) return {};
    auto status = child->wait();
    EXPECT_TRUE(status.has_value() && *status == 0);
    auto bytes = os::read_file_bounded(archive, 1 << 20);
    EXPECT_OK(bytes);
    return bytes.has_value() ? *bytes : std::string();
  }

  TempDir home_;
  std::optional<std::string> old_home_;
  std::optional<LoopbackHttpServer> server_;
};

// The listing must hold exactly one name, so a leftover download file would fail the test. The
// second ensure() has to find the installed tool, which shows in the request count staying at 1.
TEST_F(PreviewToolTest, InstallsExecutableToolOnceWhenDigestMatches) {
  serve(200, std::string(kToolBytes), skills::sha256_hex(kToolBytes));
  ASSERT_OK_AND_ASSIGN(const fs::path path, ensure());
  EXPECT_EQ(path, tool());
  EXPECT_EQ(mode_of(tool()), 0755u);
  EXPECT_EQ(bin_entries(), std::vector<std::string>{"cloudflared"});
  EXPECT_EQ(server_->requests(), 1);

  ASSERT_OK_AND_ASSIGN(const fs::path again, ensure());
  EXPECT_EQ(again, tool());
  EXPECT_EQ(server_->requests(), 1);
}

TEST_F(PreviewToolTest, RefusesWrongDigestAndFailedDownload) {
  // Has the length of a SHA-256 digest in hex, so the refusal comes from comparing the digests and
  // not from a malformed value.
  const std::string wrong(64, '0');
  serve(200, std::string(kToolBytes), wrong);
  auto mismatch = ensure();
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_EQ(mismatch.error().text, "cloudflared checksum mismatch: expected " + wrong + ", got " +
                                       skills::sha256_hex(kToolBytes));
  EXPECT_FALSE(fs::exists(tool()));
  EXPECT_TRUE(bin_entries().empty());

  // The digest matches the 404 body, so the status alone can cause this refusal.
  serve(404, "missing", skills::sha256_hex("missing"));
  auto missing = ensure();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text, "cloudflared download failed with 404 Not Found");
  EXPECT_FALSE(fs::exists(tool()));
}

// A row without a digest is refused before the download starts: the server is up and would answer
// 200, yet it counts no request.
TEST_F(PreviewToolTest, FailsClosedWithoutConfirmedDigest) {
  serve(200, std::string(kToolBytes), std::nullopt);
  auto refused = ensure();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "Missing cloudflared checksum for platform: linux-x86_64");
  EXPECT_EQ(server_->requests(), 0);
  EXPECT_FALSE(fs::exists(tool()));
}

// An existing file is enough to skip provisioning. Neither its content, which differs from the
// release, nor its mode 0600 is checked or changed.
TEST_F(PreviewToolTest, UsesWhateverIsAtToolPathWithoutDownload) {
  serve(200, std::string(kToolBytes), skills::sha256_hex(kToolBytes));
  ASSERT_OK(os::create_directories(bin()));
  ASSERT_OK(os::write_file(tool(), "not the release", 0600));
  ASSERT_OK_AND_ASSIGN(const fs::path path, ensure());
  EXPECT_EQ(path, tool());
  EXPECT_EQ(server_->requests(), 0);
  auto kept = os::read_file_bounded(tool(), 1 << 20);
  ASSERT_OK(kept);
  EXPECT_EQ(*kept, "not the release");
  EXPECT_EQ(mode_of(tool()), 0600u);
}

TEST(PreviewToolTableTest, PinsEveryReleaseFileWithItsDigest) {
  struct Row {
    std::string platform;
    std::string file;
    std::string sha256;
  };
  const std::vector<Row> want = {
      {"macos-x86_64", "cloudflared-darwin-amd64.tgz",
       "b91dbec79a3e3809d5508b96d8b0bdfbf3ad7d51f858200228fa3e57100580d9"},
      {"macos-aarch64", "cloudflared-darwin-arm64.tgz",
       "633cee0fd41fd2020e17498beecc54811bf4fc99f891c080dc9343eb0f449c60"},
      {"linux-x86_64", "cloudflared-linux-amd64",
       "4a9e50e6d6d798e90fcd01933151a90bf7edd99a0a55c28ad18f2e16263a5c30"},
      {"linux-aarch64", "cloudflared-linux-arm64",
       "0755ba4cbab59980e6148367fcf53a8f3ec85a97deefd63c2420cf7850769bee"},
      {"windows-x86_64", "cloudflared-windows-amd64.exe",
       "59b12880b24af581cf5b1013db601c7d843b9b097e9c78aa5957c7f39f741885"},
  };
  const auto& rows = builtin_cloudflared_releases();
  // Stops the test on a size difference, since the loop below indexes `rows` by the length of
  // `want`. Rows are compared by position, so their order matters too.
  ASSERT_EQ(rows.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].platform);
    EXPECT_EQ(rows[i].platform, want[i].platform);
    EXPECT_EQ(rows[i].url, "https://github.com/cloudflare/cloudflared/releases/download/2026.3.0/" +
                               want[i].file);
    EXPECT_EQ(rows[i].sha256, want[i].sha256);
  }
}

// The digest covers the archive as downloaded, not the tool packed inside it. After a good unpack
// the archive is gone and the tool has mode 0755.
TEST_F(PreviewToolTest, UnpacksArchiveReleaseAndKeepsCorruptArchive) {
  const std::string archive = make_archive("cloudflared", kToolBytes);
  serve(200, archive, skills::sha256_hex(archive), "cloudflared-darwin-arm64.tgz");
  ASSERT_OK_AND_ASSIGN(const fs::path path, ensure());
  EXPECT_EQ(path, tool());
  EXPECT_EQ(mode_of(tool()), 0755u);
  auto installed = os::read_file_bounded(tool(), 1 << 20);
  ASSERT_OK(installed);
  EXPECT_EQ(*installed, kToolBytes);
  EXPECT_EQ(bin_entries(), std::vector<std::string>{"cloudflared"});

  // With the tool still in place the next ensure() would return it without downloading anything.
  ASSERT_OK(os::remove_file(tool()));
  // Its digest is computed from these same bytes, so it passes the checksum and fails at the
  // unpacking step.
  const std::string corrupt = "not a gzip archive";
  serve(200, corrupt, skills::sha256_hex(corrupt), "cloudflared-darwin-arm64.tgz");
  auto failed = ensure();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text, "Failed to extract cloudflared archive");
  // The downloaded archive stays behind after a failed unpack, and no partial tool appears beside
  // it.
  EXPECT_EQ(bin_entries(), std::vector<std::string>{"cloudflared.tgz"});
}

}  // namespace
}  // namespace kestrovale::app::commands::preview
