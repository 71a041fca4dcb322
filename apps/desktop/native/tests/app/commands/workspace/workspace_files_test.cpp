/*
 * Drives the workspace file commands (list, read, write, and reading a dropped file) through a
 * real command router against files on disk. A test builds a tree below the temporary folder,
 * mostly under "ws", sends a JSON payload by command name, and compares the JSON answer or the
 * exact error text. Files that belong outside the workspace are placed beside "ws", which is how
 * the confinement rules are exercised. The "ws" folder exists once a test has written something
 * below it, and one test relies on it being absent.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "shell/runtime/runtime.h"
#include "src/command_router.h"
#include "src/commands/workspace/workspace_internal.h"
#include "support/expected_support.h"
#include "support/route_call.h"
#include "support/temp_dir.h"

namespace kestrovale::app::commands::workspace {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using kestrovale::testing::ErrorText;

// Creates the parent folders first, so a test can name a deep path directly. The stream is a
// temporary that closes at the end of the statement, so the bytes are on disk before a command
// looks for them. Binary mode keeps CRLF and invalid UTF-8 as given.
void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Returns the raw bytes, with no newline or encoding conversion. A file that cannot be opened
// reads as an empty string.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Registers the commands in the constructor body, when the router member is already built.
// GoogleTest makes a new fixture for each test, so no test sees another's folder or router.
class WorkspaceFilesTest : public ::testing::Test {
 protected:
  WorkspaceFilesTest() { register_workspace_file_commands(router_); }

  // Folds the routed answer into a Result so that the matchers for success and error text work on
  // it. On failure the answer's value is a JSON string, and that text becomes the error.
  os::Result<json> call(std::string name, json payload) {
    testing::RoutedAnswer answer = testing::run_call(router_, std::move(name), std::move(payload));
    if (answer.ok) return std::move(answer.value);
    return os::Error::invalid(answer.value.get<std::string>());
  }

  // Without an argument this sends "opts" as an explicit null. The test with the protected word in
  // its path leaves the key out instead, so both forms must be accepted.
  os::Result<json> list(json opts = nullptr) {
    return call("workspace_list_files", {{"workspace", root()}, {"opts", std::move(opts)}});
  }

  // The listed relative paths, sorted.
  std::set<std::string> listed(json opts = nullptr) {
    // A failed listing is recorded without leaving the function, because a fatal assertion cannot
    // be used where a value is returned. The caller then compares against an empty set.
    auto entries = list(std::move(opts));
    EXPECT_OK(entries);
    std::set<std::string> paths;
    if (entries.has_value()) {
      for (const json& entry : *entries) paths.insert(entry["relPath"].get<std::string>());
    }
    return paths;
  }

  os::Result<json> read_file(std::string path) {
    return call("workspace_read_file", {{"workspace", root()}, {"path", std::move(path)}});
  }

  os::Result<json> write_file(std::string path, std::string content) {
    return call(
        "workspace_write_file",
        {{"workspace", root()}, {"path", std::move(path)}, {"content", std::move(content)}});
  }

  // Builds the path without creating it. It goes through the temporary folder as given, while
  // answers hold the canonical path, so tests that compare full paths canonicalise first.
  std::string root() const { return (temp_.path() / "ws").string(); }
  fs::path at(std::string_view relative) const { return temp_.path() / "ws" / relative; }

  testing::TempDir temp_;
  Router router_{std::make_shared<shell::StateRegistry>(), nullptr,
                 shell::runtime::Runtime::shared().executor()};
};

TEST_F(WorkspaceFilesTest, ListingFollowsTheDepthAndHidesBuildFoldersAtAnyDepth) {
  write(at("a.txt"), "a");
  write(at("src/b.ts"), "b");
  write(at("src/deep/c.ts"), "c");
  write(at("Node_Modules/kept.js"), "");
  // Twelve files go in, one per folder name at the root and one below src, and none may show up.
  // "Node_Modules" stays listed because the names are compared with their case.
  for (std::string folder : {"node_modules", ".git", "dist", "build", ".next", "target"}) {
    write(at(folder + "/inner/x.js"), "");
    write(at("src/" + folder + "/y.js"), "");
  }

  EXPECT_EQ(listed(),
            (std::set<std::string>{"a.txt", "src", "src/b.ts", "src/deep", "src/deep/c.ts",
                                   "Node_Modules", "Node_Modules/kept.js"}));
  // Depth counts path components from the root: 1 gives the direct children and 0 gives nothing.
  EXPECT_EQ(listed({{"maxDepth", 1}}), (std::set<std::string>{"a.txt", "src", "Node_Modules"}));
  EXPECT_EQ(listed({{"maxDepth", 0}}), std::set<std::string>());
  // Excluding "src" drops the entry itself but does not stop the walk, so src/b.ts and src/deep
  // remain. The file src/deep/c.ts is absent because it sits at depth 3, beyond the limit of 2.
  EXPECT_EQ(listed({{"maxDepth", 2}, {"exclude", {"src"}}}),
            (std::set<std::string>{"a.txt", "src/b.ts", "src/deep", "Node_Modules",
                                   "Node_Modules/kept.js"}));
}

TEST_F(WorkspaceFilesTest, ListingExcludesWithGlobsWhoseStarCrossesFolders) {
  write(at("a.log"), "");
  write(at("logs/today.log"), "");
  write(at("logs/keep.txt"), "");
  // The pattern is matched against the whole relative path, so "*.log" also removes
  // logs/today.log. The folder "logs" stays since its path does not end in ".log".
  EXPECT_EQ(listed({{"exclude", {"*.log"}}}), (std::set<std::string>{"logs", "logs/keep.txt"}));
  // One malformed pattern fails the whole call, even next to a valid one, and the message names
  // the pattern at fault.
  EXPECT_THAT(list({{"exclude", {"*.txt", "[a"}}}),
              ErrorText("error parsing glob '[a': unclosed character class; missing ']'"));
}

// Protection applies to folders as well as files: .ssh is missing from the answer along with its
// contents. The public half of the key pair is not protected, so "keys" still has one child.
TEST_F(WorkspaceFilesTest, ListingLeavesOutProtectedFiles) {
  write(at(".env"), "KEY=1");
  write(at(".ssh/known_hosts"), "");
  write(at("keys/id_rsa"), "");
  write(at("keys/id_rsa.pub"), "");
  EXPECT_EQ(listed(), (std::set<std::string>{"keys", "keys/id_rsa.pub"}));
}

// The folders that hold the workspace protect nothing in it; what lies below its root is judged
// as in any workspace.
TEST_F(WorkspaceFilesTest, AWorkspaceWhosePathHoldsAProtectedWordIsUsable) {
  const fs::path service = fs::canonical(temp_.path()) / "token-service";
  write(service / "a.txt", "notes");
  write(service / "deploy-token.txt", "t");
  write(service / "config/secrets/prod.yml", "p");
  const json workspace = service.string();

  auto entries = call("workspace_list_files", {{"workspace", workspace}});
  ASSERT_OK(entries);
  std::set<std::string> paths;
  for (const json& entry : *entries) paths.insert(entry["relPath"].get<std::string>());
  // The folder "config" is listed but the walk shows nothing of config/secrets, neither the folder
  // nor prod.yml. The token file at the root is left out by its own name.
  EXPECT_EQ(paths, (std::set<std::string>{"a.txt", "config"}));
  EXPECT_EQ(call("workspace_read_file", {{"workspace", workspace}, {"path", "a.txt"}}).value(),
            "notes");
  EXPECT_OK(call("workspace_write_file",
                 {{"workspace", workspace}, {"path", "a.txt"}, {"content", "more notes"}}));
  EXPECT_EQ(read(service / "a.txt"), "more notes");
  EXPECT_THAT(call("workspace_read_file", {{"workspace", workspace}, {"path", "deploy-token.txt"}}),
              ErrorText("Kestrovale blocks local access to protected files."));
}

TEST_F(WorkspaceFilesTest, ListingDescribesEachEntryWithItsKeysInOrder) {
  write(at("src/main.ts"), "12345");
  fs::create_symlink(at("src"), at("link"));
  write(temp_.path() / "outside/plain.txt", "");
  fs::create_symlink(temp_.path() / "outside", at("out-link"));
  // UTIME_OMIT leaves the access time alone. The write time carries nanoseconds on purpose:
  // 1'700'000'000 s and 123'456'789 ns must come back as 1'700'000'000'123, which is milliseconds
  // with the rest cut off.
  const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, at("src/main.ts").c_str(), times, 0), 0);

  auto entries = list();
  ASSERT_OK(entries);
  const fs::path canonical = fs::canonical(root());
  std::map<std::string, json> by_path;
  for (const json& entry : *entries) by_path[entry["relPath"].get<std::string>()] = entry;
  // The four entries are src, src/main.ts and the two links. A walk that followed the links would
  // add link/main.ts and out-link/plain.txt and break this count.
  ASSERT_EQ(by_path.size(), 4u) << entries->dump();

  const json& file = by_path["src/main.ts"];
  std::vector<std::string> keys;
  for (const auto& item : file.items()) keys.push_back(item.key());
  // The order of the keys is part of the answer. The JSON type used here keeps insertion order, so
  // iterating shows the order in which the command wrote them.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "relPath", "name", "kind", "size", "mtime"}));
  EXPECT_EQ(file, json({{"path", (canonical / "src/main.ts").string()},
                        {"relPath", "src/main.ts"},
                        {"name", "main.ts"},
                        {"kind", "file"},
                        {"size", 5},
                        {"mtime", 1'700'000'000'123}}));
  EXPECT_EQ(by_path["src"]["kind"], "directory");
  EXPECT_EQ(by_path["src"]["size"], nullptr);
  // A link to a folder is a file without a size, and nothing below it is listed.
  for (std::string link : {"link", "out-link"}) {
    EXPECT_EQ(by_path[link]["kind"], "file");
    EXPECT_EQ(by_path[link]["size"], nullptr);
  }
}

TEST_F(WorkspaceFilesTest, ListingAnswersNothingForAFileAndTheOsTextForAMissingFolder) {
  // Writes beside "ws" and not into it, so the default workspace of list() does not exist and the
  // last check meets a missing folder.
  write(temp_.path() / "plain.txt", "x");
  auto entries =
      call("workspace_list_files", {{"workspace", (temp_.path() / "plain.txt").string()}});
  ASSERT_OK(entries);
  EXPECT_EQ(*entries, json::array());
  EXPECT_THAT(list(), ErrorText("No such file or directory (os error 2)"));
}

TEST_F(WorkspaceFilesTest, ReadAnswersTheTextExactlyAsStored) {
  // Starts with a UTF-8 byte order mark and uses CRLF, two things that a text-mode read or a
  // helpful decoder would drop or change.
  const std::string text = "\xEF\xBB\xBFline one\r\nline two\r\n";
  write(at("notes.txt"), text);
  write(at("bad.txt"), "ok \xFF\xFE");
  write(at(".env"), "KEY=1");
  // The pipe can be made here because the writes above have already created the "ws" folder.
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  write(temp_.path() / "outside.txt", "x");
  fs::create_symlink(temp_.path() / "outside.txt", at("escape.txt"));

  // A failed read turns into JSON null, which differs from the text, so the expectation reports it
  // instead of value() throwing.
  EXPECT_EQ(read_file("notes.txt").value_or(json()), json(text));
  EXPECT_EQ(read_file("./notes.txt").value_or(json()), json(text));
  // Both outside.txt and its link exist and could be read, so their refusal comes from where they
  // lead and not from a missing file. The link is judged by its target: escape.txt lies in the
  // workspace by name but resolves to a file beside it.
  const std::pair<std::string, std::string> failures[] = {
      {"bad.txt", "stream did not contain valid UTF-8"},
      {".env", "Kestrovale blocks local access to protected files."},
      // Refused before a byte is read: a FIFO without a writer would block the read for good.
      {"pipe", "Path is not a regular file."},
      {"missing.txt", "path does not exist or is not readable"},
      {"../outside.txt", "path is outside the workspace"},
      {"escape.txt", "path is outside the workspace"},
      {"/etc/hostname", "path is outside the workspace"},
  };
  for (const auto& [path, text_wanted] : failures) {
    SCOPED_TRACE(path);
    EXPECT_THAT(read_file(path), ErrorText(text_wanted));
  }
  auto missing_root = call("workspace_read_file",
                           {{"workspace", (temp_.path() / "gone").string()}, {"path", "a.txt"}});
  // A missing workspace is reported with an "IO error: " prefix, unlike the listing command, which
  // gives the bare system text for the same condition.
  EXPECT_THAT(missing_root, ErrorText("IO error: No such file or directory (os error 2)"));
}

TEST_F(WorkspaceFilesTest, SaveWritesInPlaceUpToTheEditorsLimit) {
  // The original is longer than the replacement, so a write that failed to truncate would leave a
  // visible tail of old bytes.
  write(at("a.txt"), "a much longer original content\n");
  const auto mode_before = fs::status(at("a.txt")).permissions();
  struct stat before {};
  ASSERT_EQ(::stat(at("a.txt").c_str(), &before), 0);

  ASSERT_OK_AND_ASSIGN(json answer, write_file("a.txt", "new\r\n"));
  EXPECT_EQ(answer, json(nullptr));
  EXPECT_EQ(read(at("a.txt")), "new\r\n");
  struct stat after {};
  ASSERT_EQ(::stat(at("a.txt").c_str(), &after), 0);
  // The same inode before and after means the file was written in place. Writing a new file and
  // renaming it over the old one would give another inode and would detach hard links.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(fs::status(at("a.txt")).permissions(), mode_before);

  // The limit is 2 * 1024 * 1024 = 2'097'152 bytes and is inclusive. The next test sends one byte
  // more and is refused.
  const std::string limit(2'097'152, 'x');
  EXPECT_OK(write_file("a.txt", limit));
  EXPECT_EQ(fs::file_size(at("a.txt")), 2'097'152u);
}

TEST_F(WorkspaceFilesTest, SaveRefusesWhatTheEditorMustNotWrite) {
  write(at(".env"), "KEY=1");
  fs::create_directories(at("folder"));
  write(temp_.path() / "outside.txt", "x");
  fs::create_symlink(temp_.path() / "outside.txt", at("escape.txt"));
  const std::string too_large = "File is too large to save from the editor (2097152 bytes max).";
  // Saving does not create files: a path that does not exist is refused like one that cannot be
  // read. Protected files get a message about writes here, where the read command speaks of
  // access.
  const std::pair<std::string, std::string> cases[] = {
      {"missing.txt", "path does not exist or is not readable"},
      {"folder", "Path is not a regular file."},
      {".env", "Kestrovale blocks local writes to protected files."},
      {"../x", "path is outside the workspace"},
      {"escape.txt", "path is outside the workspace"},
  };
  for (const auto& [path, wanted] : cases) {
    SCOPED_TRACE(path);
    EXPECT_THAT(write_file(path, "content"), ErrorText(wanted));
  }
  // The size is tested before the path is looked at.
  EXPECT_THAT(write_file("missing.txt", std::string(2'097'153, 'x')), ErrorText(too_large));
  EXPECT_THAT(write_file("../x", std::string(2'097'153, 'x')), ErrorText(too_large));
  // The refusals must also leave the disk untouched: no protected file changed, nothing written
  // through the link to the outside file, and no new file made.
  EXPECT_EQ(read(at(".env")), "KEY=1");
  EXPECT_EQ(read(temp_.path() / "outside.txt"), "x");
  EXPECT_FALSE(fs::exists(at("missing.txt")));
}

TEST_F(WorkspaceFilesTest, DroppedFileComesBackInBase64WithItsCanonicalPath) {
  write(temp_.path() / "elsewhere/hi.txt", "hi");
  write(temp_.path() / "elsewhere/.env", "KEY=1");
  // Dropping a link reports its target: path and name in the answer are those of hi.txt, and
  // "hi-link" appears nowhere.
  fs::create_symlink(temp_.path() / "elsewhere/hi.txt", temp_.path() / "hi-link");
  const fs::path canonical = fs::canonical(temp_.path() / "elsewhere");

  ASSERT_OK_AND_ASSIGN(json hi,
                       call("read_dropped_file", {{"path", (temp_.path() / "hi-link").string()}}));
  std::vector<std::string> keys;
  for (const auto& item : hi.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "name", "size", "content"}));
  // Two bytes fill three base64 characters, and one "=" pads the group to four: "hi" gives "aGk=".
  // The size field counts the bytes of the file, not of the encoded text.
  EXPECT_EQ(hi, json({{"path", (canonical / "hi.txt").string()},
                      {"name", "hi.txt"},
                      {"size", 2},
                      {"content", "aGk="}}));

  // Dropped files are not confined to a workspace, nor tested for protection.
  ASSERT_OK_AND_ASSIGN(
      json env, call("read_dropped_file", {{"path", (temp_.path() / "elsewhere/.env").string()}}));
  EXPECT_EQ(env["content"], "S0VZPTE=");
}

TEST_F(WorkspaceFilesTest, DroppedFileIsRefusedWhenMissingAFolderOrTooLarge) {
  // The limit is 10 * 1024 * 1024 = 10'485'760 bytes, inclusive, so the first file passes and the
  // second, one byte longer, does not.
  write(temp_.path() / "limit.bin", std::string(10'485'760, 'a'));
  write(temp_.path() / "over.bin", std::string(10'485'761, 'a'));

  ASSERT_OK_AND_ASSIGN(
      json limit, call("read_dropped_file", {{"path", (temp_.path() / "limit.bin").string()}}));
  EXPECT_EQ(limit["size"], 10'485'760);
  // Base64 writes four characters for three bytes. The integer division gives 3'495'253 full
  // groups with one byte left over, and that byte takes a padded group of its own, hence the extra
  // 4: 13'981'016 characters.
  EXPECT_EQ(limit["content"].get<std::string>().size(), 10'485'760u / 3 * 4 + 4);

  EXPECT_THAT(call("read_dropped_file", {{"path", (temp_.path() / "over.bin").string()}}),
              ErrorText("Dropped file exceeds the 10 MB limit."));
  EXPECT_THAT(call("read_dropped_file", {{"path", (temp_.path()).string()}}),
              ErrorText("Dropped item is not a file."));
  EXPECT_THAT(call("read_dropped_file", {{"path", (temp_.path() / "missing.txt").string()}}),
              ErrorText("Could not access dropped file: No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace kestrovale::app::commands::workspace
