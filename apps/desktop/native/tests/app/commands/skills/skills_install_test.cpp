/*
 * Sends install_skill calls through the router and compares the exact answer text, the files below
 * HOME and the lock file. Together the tests fix the order of an install: arguments are checked
 * before anything is written, each target then succeeds or fails by itself, and the lock file is
 * written after the folders. The scripts tests add a gateway whose replies are queued before the
 * call, plus an archive, its entry list and a manifest hash that have to agree with each other.
 * The last test calls the downloader directly, with small limits.
 */
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <future>

#include "app/commands/skills/skills_fixture.h"
#include "app/skills/zip_writer.h"
#include "src/skills/download.h"
#include "support/expected_support.h"
#include "support/run_awaitable.h"
#include "support/test_gateway.h"

namespace kestrovale::app::commands::skills {
namespace {

using app::skills::sha256_hex;
using kestrovale::testing::closed_loopback_port;
using kestrovale::testing::stored_entry;
using kestrovale::testing::TestGateway;
using kestrovale::testing::write_zip;
using kestrovale::testing::ZipWriterEntry;

// Lists files and folders at any depth, relative to `folder` and sorted because iteration order is
// not fixed. Links to folders are listed but not entered. A missing folder throws, so an empty
// result means that it exists and holds nothing.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps the permission, set-id and sticky bits and drops the file type, so results compare
// directly with values such as 0755.
std::uint32_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

mode_t current_umask() {
  // The mask can only be read by setting it, so it is set to 0 and put back at once. It belongs to
  // the whole process; call this while nothing else is creating files.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// In the ZIP format host system 3 means Unix, and the file mode then sits in the upper 16 bits of
// the external attributes: 0100755 is 0x81ED and becomes 0x81ED0000.
ZipWriterEntry unix_entry(std::string name, std::string_view data, std::uint32_t mode) {
  ZipWriterEntry entry = stored_entry(std::move(name), data);
  entry.made_by_system = 3;
  entry.external_attributes = mode << 16;
  return entry;
}

TEST_F(SkillsCommandsTest, ChecksFailTheCallBeforeAnyFolderIsTouched) {
  std::string accented;
  // 33 letters of two bytes each make 66 bytes. The count of letters is below 64, so the refusal
  // shows that the limit applies to bytes, although the message says chars.
  for (int i = 0; i < 33; ++i) accented += "\xC3\xA9";
  const std::string body(kBody);
  std::string upper_hash = sha256_hex(body);
  // The same digest in other letters: the comparison is case-sensitive and must refuse it.
  for (char& c : upper_hash) c = static_cast<char>(std::toupper(c));
  // The two delimiter lines add 8 bytes, yet the expected error names 1048577. The limit therefore
  // applies to the text after the frontmatter, here one byte over 1 MiB.
  const std::string over_limit = "---\n---\n" + std::string(1'048'577, 'x');
  const struct {
    const char* name;
    json args;
    std::string want;
  } cases[] = {
      {"long slug", install_args(std::string(65, 'a'), body, {"own"}),
       "slug too long: 65 chars (max 64)"},
      {"two-byte letters", install_args(accented, body, {"own"}),
       "slug too long: 66 chars (max 64)"},
      {"underscore first", install_args("_x", body, {"own"}),
       R"(slug must start with [a-z0-9]: "_x")"},
      {"tab", install_args("a\tb", body, {"own"}),
       R"(slug contains invalid character '\t': "a\tb")"},
      {"upper-case hash", install_args("demo", body, {"own"}, {{"body_hash", upper_hash}}),
       "body hash mismatch: expected " + upper_hash + ", got " + sha256_hex(body)},
      {"byte-order mark", install_args("demo", "\xEF\xBB\xBF" + body, {"own"}),
       "invalid SKILL.md body: missing frontmatter delimiter"},
      {"body over the limit", install_args("demo", over_limit, {"own"}),
       "invalid SKILL.md body: body exceeds 1 MB limit (1048577 bytes > 1048576)"},
      {"archive without manifest hash",
       install_args("demo", body, {"own"},
                    {{"scripts_archive_url", "http://127.0.0.1:1/a.zip"},
                     {"script_entries", json::array()}}),
       "scripts archive metadata missing manifest hash"},
      {"archive without script entries",
       install_args("demo", body, {"own"},
                    {{"scripts_archive_url", "http://127.0.0.1:1/a.zip"},
                     {"scripts_manifest_hash", sha256_hex("")}}),
       "scripts archive metadata missing script entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(install(c.args), "error: " + c.want);
  }
  // In YAML a line of three dots ends a document, so `b: 2` starts a second one inside the
  // frontmatter. The parser's own wording follows the prefix and is not compared.
  const std::string second_document =
      install(install_args("demo", "---\na: 1\n...\nb: 2\n---\nbody", {"own"}));
  EXPECT_TRUE(second_document.starts_with("error: invalid SKILL.md body: YAML parse error: "))
      << second_document;
  // Holds after all the refusals above: not even the parent folders or the lock file were created.
  EXPECT_EQ(names_in(home()), std::vector<std::string>{});

  // Empty frontmatter is accepted, which shows that the refusals above come from their specific
  // faults and not from the setup.
  EXPECT_EQ(install(install_args("demo", "---\n---\nbody", {"own"})),
            R"({"installed_targets":["own"],"failed_targets":[]})");
  EXPECT_EQ(read_text(home() / ".velk/skills/demo/SKILL.md"), "---\n---\nbody");
}

TEST_F(SkillsCommandsTest, InstallsToEachTargetAndRecordsTheInstalledOnes) {
  const std::string body(kBody);
  // Target names are case-sensitive, so "Own" is unknown. Its failure is listed and does not keep
  // the later codex target from being installed.
  EXPECT_EQ(install(install_args("demo", body, {"own", "Own", "codex"})),
            R"({"installed_targets":["own","codex"],)"
            R"("failed_targets":[{"target":"Own","error":"unknown target: Own"}]})");
  const fs::path own = home() / ".velk/skills/demo";
  const fs::path codex = home() / ".codex/skills/demo";
  EXPECT_EQ(read_text(own / "SKILL.md"), body);
  EXPECT_EQ(read_text(codex / "SKILL.md"), body);
  EXPECT_EQ(names_in(own), std::vector<std::string>{"SKILL.md"});

  const json record = lock_json()["skills"]["demo"];
  const std::string at = record["installed_at"].get<std::string>();
  EXPECT_TRUE(at.ends_with("+00:00")) << at;
  // Compares serialized text, so key order counts: the targets are stored by name, codex before
  // own, although own was installed first. One timestamp serves the record and both targets.
  EXPECT_EQ(record.dump(), json({{"registry_id", "reg-demo"},
                                 {"source", "github:o/r"},
                                 {"commit", "c0ffee"},
                                 {"installed_at", at},
                                 {"targets",
                                  {{"codex", {{"path", codex.string()}, {"installed_at", at}}},
                                   {"own", {{"path", own.string()}, {"installed_at", at}}}}}})
                               .dump());
  EXPECT_EQ(lock_json()["version"], 1);

  // A reinstall replaces the folder whole and the record with only this call's targets.
  write_text(own / "stale.txt", "old");
  // A target named twice is installed and reported twice but recorded once, because the record is
  // keyed by target name.
  EXPECT_EQ(install(install_args("demo", "---\n---\nnew", {"own", "own"})),
            R"({"installed_targets":["own","own"],"failed_targets":[]})");
  EXPECT_EQ(names_in(own), std::vector<std::string>{"SKILL.md"});
  EXPECT_EQ(read_text(own / "SKILL.md"), "---\n---\nnew");
  // The codex copy stays on disk although the new record no longer lists it.
  EXPECT_EQ(read_text(codex / "SKILL.md"), body);
  const json targets = lock_json()["skills"]["demo"]["targets"];
  EXPECT_EQ(targets.size(), 1u);
  EXPECT_TRUE(targets.contains("own"));
  // Also shows that replacing the folder leaves no temporary folder beside it.
  EXPECT_EQ(names_in(home() / ".velk/skills"), std::vector<std::string>({"demo", "demo/SKILL.md"}));
}

TEST_F(SkillsCommandsTest, AFileWhereTheInstallFolderShouldBeFailsOnlyThatTarget) {
  const fs::path blocked = home() / ".claude/skills/demo";
  write_text(blocked, "mine");
  // The failing target comes first, so gemini also proves that the loop goes on. The second
  // literal uses the delimiter j because its text contains a closing parenthesis followed by a
  // quote, which would end a plain raw string.
  EXPECT_EQ(install(install_args("demo", std::string(kBody), {"claude_code", "gemini"})),
            R"({"installed_targets":["gemini"],"failed_targets":[{"target":"claude_code",)"
            R"j("error":"remove existing: Not a directory (os error 20)"}]})j");
  EXPECT_EQ(read_text(blocked), "mine");
  EXPECT_EQ(names_in(home() / ".claude/skills"), std::vector<std::string>{"demo"});
  EXPECT_EQ(lock_json()["skills"]["demo"]["targets"].size(), 1u);

  // A link there is replaced, never followed.
  const fs::path elsewhere = home() / "elsewhere";
  write_text(elsewhere / "keep.txt", "keep");
  fs::remove(blocked);
  // Removing the old install has to unlink this link. Deleting through it would empty the folder
  // it points to, which keep.txt would reveal.
  fs::create_directory_symlink(elsewhere, blocked);
  EXPECT_EQ(install(install_args("demo", std::string(kBody), {"claude_code"})),
            R"({"installed_targets":["claude_code"],"failed_targets":[]})");
  EXPECT_FALSE(fs::is_symlink(blocked));
  EXPECT_EQ(read_text(elsewhere / "keep.txt"), "keep");
}

TEST_F(SkillsCommandsTest, NoTargetsInstallsNothingAndLeavesTheLockFileAlone) {
  EXPECT_EQ(install(install_args("demo", std::string(kBody), json::array())),
            R"({"installed_targets":[],"failed_targets":[]})");
  EXPECT_EQ(install(install_args("demo", std::string(kBody), {"nobody"})),
            R"({"installed_targets":[],"failed_targets":[{"target":"nobody",)"
            R"("error":"unknown target: nobody"}]})");
  // With no installed target there is nothing to record, so not even an empty lock file or its
  // folder appears.
  EXPECT_EQ(names_in(home()), std::vector<std::string>{});
}

TEST_F(SkillsCommandsTest, AnUnwritableLockFileFailsTheCallAfterTheFoldersAreWritten) {
  // A folder at the lock file's path makes the final rename fail, after the targets have been
  // handled.
  fs::create_directories(lock_file() / "inside");
  EXPECT_EQ(install(install_args("demo", std::string(kBody), {"own"})),
            "error: rename: Is a directory (os error 21)");
  // The skill folder is not rolled back when the lock file cannot be written, so the call reports
  // an error although the files are there.
  EXPECT_EQ(read_text(home() / ".velk/skills/demo/SKILL.md"), kBody);
}

// Installs naming a scripts archive served by the test gateway.
class SkillScriptsTest : public SkillsCommandsTest {
 protected:
  // The folder tools/lint comes from the path after the branch name, and the query must not end up
  // in it. The archive's entries start with the same folder.
  static constexpr const char* kSourceUrl =
      "https://github.com/o/r/blob/main/tools/lint/SKILL.md?plain=1";

  std::string archive_url(const std::string& path = "/archives/lint.zip") const {
    return gateway_.base_url() + path;
  }

  // lib/a.sh (executable) and b.py, under the skill folder tools/lint.
  static std::string archive() {
    // scripted() hashes one call's result while the tests serve another's, so the bytes must be
    // the same every time. The entry under tools/other lies outside the skill folder and must not
    // be installed.
    return write_zip({stored_entry("tools/lint/SKILL.md", kBody),
                      unix_entry("tools/lint/scripts/lib/a.sh", "#!/bin/sh\necho a\n", 0100755),
                      unix_entry("tools/lint/scripts/b.py", "print('b')\n", 0100644),
                      stored_entry("tools/other/scripts/c.sh", "c")});
  }

  // Has to describe the same contents and executable bits as archive(). The order is deliberately
  // not alphabetical here; manifest_hash() sorts before hashing.
  static json entries() {
    return json::array(
        {{{"path", "lib/a.sh"},
          {"sha256", sha256_hex("#!/bin/sh\necho a\n")},
          {"executable", true}},
         {{"path", "b.py"}, {"sha256", sha256_hex("print('b')\n")}, {"executable", false}}});
  }

  // Hashes one row per script, sorted by path: path, NUL, digest, NUL, 1 or 0 for executable,
  // newline. For entries() the row of b.py therefore comes before that of lib/a.sh.
  static std::string manifest_hash(const json& list) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& e : list) {
      rows.emplace_back(
          e["path"].get<std::string>(),
          e["sha256"].get<std::string>() + '\0' + (e["executable"].get<bool>() ? "1" : "0") + "\n");
    }
    std::sort(rows.begin(), rows.end());
    std::string text;
    for (const auto& [path, rest] : rows) text += path + '\0' + rest;
    return sha256_hex(text);
  }

  // The manifest hash is computed from the `list` passed in, so an altered list still agrees with
  // its own hash and fails later, when it is compared with the archive. Overrides come last and
  // can break any single field.
  json scripted(json overrides = json::object(), json list = entries()) const {
    json extra = {{"source_url", kSourceUrl},
                  {"scripts_archive_url", archive_url()},
                  {"scripts_archive_hash", sha256_hex(archive())},
                  {"scripts_manifest_hash", manifest_hash(list)},
                  {"script_entries", list}};
    for (auto& [key, value] : overrides.items()) extra[key] = value;
    return install_args("lint", std::string(kBody), {"own"}, extra);
  }

  void serve(const std::string& path, const std::string& bytes, int status = 200) {
    // The reply travels as JSON, which cannot carry arbitrary archive bytes, hence base64.
    gateway_.queue_reply({{"path", path}, {"status", status}, {"base64Body", base64(bytes)}});
  }

  TestGateway gateway_;
};

TEST_F(SkillScriptsTest, WritesTheCheckedScriptsAfterARedirect) {
  // The location is a bare path, so the downloader has to resolve it against the address it asked
  // for.
  gateway_.queue_reply(
      {{"path", "/moved.zip"}, {"status", 302}, {"headers", {{"location", "/archives/lint.zip"}}}});
  serve("/archives/lint.zip", archive());
  EXPECT_EQ(install(scripted({{"scripts_archive_url", archive_url("/moved.zip")}})),
            R"({"installed_targets":["own"],"failed_targets":[]})");
  const fs::path folder = home() / ".velk/skills/lint";
  // The exact listing shows that tools/other was left out and that the skill folder prefix was
  // stripped from the script paths.
  EXPECT_EQ(names_in(folder), std::vector<std::string>({"SKILL.md", "scripts", "scripts/b.py",
                                                        "scripts/lib", "scripts/lib/a.sh"}));
  EXPECT_EQ(read_text(folder / "scripts/lib/a.sh"), "#!/bin/sh\necho a\n");
  EXPECT_EQ(read_text(folder / "SKILL.md"), kBody);
  const mode_t mask = current_umask();
  // New files are subject to the umask: with 022 the modes stay 0755 and 0644, with 077 they
  // become 0700 and 0600.
  EXPECT_EQ(mode_of(folder / "scripts/lib/a.sh"), 0755 & ~mask);
  EXPECT_EQ(mode_of(folder / "scripts/b.py"), 0644 & ~mask);
}

TEST_F(SkillScriptsTest, ArchiveAndSourceFailuresFailTheWholeCall) {
  const std::string zip = archive();
  const std::string wrong = std::string(64, 'f');
  json missing_b = entries();
  // The archive has no lib/b.sh, so the list names a script that cannot be found.
  missing_b[1]["path"] = "lib/b.sh";
  json wrong_sha = entries();
  wrong_sha[0]["sha256"] = sha256_hex("other");
  const std::string root_url = "https://github.com/o/r/blob/main/SKILL.md";
  // Nothing listens on this port, so the connection itself fails and there is no HTTP status to
  // report.
  const std::string refused = fmt::format("http://127.0.0.1:{}/a.zip", closed_loopback_port());
  // Unlike a failing target, these problems end the whole call with an error and no target lists.
  // The query case expects the signature to be left out of the message while the fragment stays.
  const struct {
    const char* name;
    std::optional<int> status;  // the archive's reply, if one is served
    json args;
    std::string want;
  } cases[] = {
      {"skill at the repository root", 200, scripted({{"source_url", root_url}}),
       "source url missing skill path: " + root_url},
      {"opaque source url", 200, scripted({{"source_url", "mailto:a@b"}}),
       "source url has no path segments: mailto:a@b"},
      {"not found", 404, scripted(), "HTTP 404 Not Found from " + archive_url()},
      {"query left out", 404,
       scripted({{"scripts_archive_url", archive_url() + "?X-Signature=secret#part"}}),
       "HTTP 404 Not Found from " + archive_url() + "#part"},
      {"nothing listening", std::nullopt, scripted({{"scripts_archive_url", refused}}),
       "fetch " + refused + ": Network request failed"},
      {"archive hash", 200, scripted({{"scripts_archive_hash", wrong}}),
       "checksum mismatch for " + archive_url() + ": expected " + wrong + ", got " +
           sha256_hex(zip)},
      {"missing script", 200, scripted({}, missing_b),
       "scripts manifest mismatch: missing lib/b.sh"},
      {"script hash", 200, scripted({}, wrong_sha), "scripts manifest mismatch for lib/a.sh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case with nothing listening never reaches the gateway, so it queues no reply.
    if (c.status.has_value()) serve("/archives/lint.zip", zip, *c.status);
    EXPECT_EQ(install(c.args), "error: " + c.want);
  }
  serve("/archives/lint.zip", zip);
  const std::string hash = install(scripted({{"scripts_manifest_hash", std::string(64, '0')}}));
  // Only the prefix is compared; the computed hash that follows is left open.
  EXPECT_TRUE(hash.starts_with("error: scripts manifest hash mismatch: expected " +
                               std::string(64, '0') + ", got "))
      << hash;
  // Without a whole-file hash the archive is only checked through its scripts.
  serve("/archives/lint.zip", zip);
  EXPECT_EQ(install(scripted({{"scripts_archive_hash", nullptr}})),
            R"({"installed_targets":["own"],"failed_targets":[]})");
  // Failed calls left no temporary folders, and the one good install wrote just the skill's own
  // files.
  EXPECT_EQ(names_in(home() / ".velk/skills"),
            std::vector<std::string>({"lint", "lint/SKILL.md", "lint/scripts", "lint/scripts/b.py",
                                      "lint/scripts/lib", "lint/scripts/lib/a.sh"}));
}

// The download's own bounds, with small limits in place of 30 s, 10 minutes and 100 MiB.
TEST_F(SkillScriptsTest, DownloadsStopAtTheSizeAndTimeLimits) {
  // The byte limit is the exact size of the /exact reply below, so both sides of it are covered.
  const app::skills::DownloadLimits limits{std::chrono::milliseconds(5'000),
                                           std::chrono::milliseconds(2'000), 1'048'576};
  auto fetch = [&](const std::string& path) {
    std::string outcome;
    // The lambda captures nothing and takes its inputs as parameters, which are kept in the
    // coroutine frame. Captures would live in the temporary closure instead. `outcome` stays valid
    // because run_awaitable() waits for the end.
    testing::run_awaitable([](std::string url, app::skills::DownloadLimits bounds,
                              std::string* out) -> boost::asio::awaitable<void> {
      auto bytes = co_await app::skills::download_skill_file(std::move(url), bounds);
      *out = bytes.has_value() ? "ok " + std::to_string(bytes->size()) : bytes.error().text;
    }(archive_url(path), limits, &outcome));
    return outcome;
  };
  gateway_.queue_reply({{"path", "/endless"}, {"mode", "endless"}});
  // The body has no end, so the download must stop once it passes the limit and cannot wait for
  // the full size.
  EXPECT_EQ(fetch("/endless"), "read body: response exceeds 1048576 bytes");
  gateway_.queue_reply({{"path", "/stall"}, {"mode", "stall"}, {"rawBody", "PK"}});
  // The prefix tells the phases apart: here the reply began and then stopped, so reading the body
  // fails. With /hang no reply arrives, and the failure names the fetch and its address.
  EXPECT_EQ(fetch("/stall"), "read body: Network request failed");
  gateway_.queue_reply({{"path", "/hang"}, {"mode", "hang"}});
  EXPECT_EQ(fetch("/hang"), "fetch " + archive_url("/hang") + ": Network request failed");
  // An error status is reported without reading its body.
  gateway_.queue_reply({{"path", "/gone"}, {"status", 410}, {"mode", "endless"}});
  // Reading this endless body would give the size error instead of the status.
  EXPECT_EQ(fetch("/gone"), "HTTP 410 Gone from " + archive_url("/gone"));
  gateway_.queue_reply({{"path", "/teapot"}, {"status", 599}});
  // 599 has no standard reason phrase, so a fixed placeholder takes its place in the message.
  EXPECT_EQ(fetch("/teapot"), "HTTP 599 <unknown status code> from " + archive_url("/teapot"));
  gateway_.queue_reply({{"path", "/exact"}, {"rawBody", std::string(1'048'576, 'x')}});
  // A body of exactly the limit is accepted; the refusal starts one byte later.
  EXPECT_EQ(fetch("/exact"), "ok 1048576");
}

}  // namespace
}  // namespace kestrovale::app::commands::skills
