// The file tools against a workspace that changes under them: folders and files swapped for links
// to outside while the tools run, hard links planted at the names they write, writers killed in
// the middle of a write, and names as long as the file system allows.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/launcher.h"
#include "src/commands/tools/tools_internal.h"
#include "support/temp_dir.h"

namespace kestrovale::app::commands::tools {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Every file outside the workspace holds this; nothing inside ever does.
constexpr std::string_view kOutsideMark = "OUTSIDE-DATA";

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every entry below `folder` (links not followed): its type and, for files, content; for links,
// target. Two equal snapshots mean nothing was written, created or removed.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().lexically_relative(folder).string();
    if (it->is_symlink()) {
      entries[name] = "link " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      entries[name] = "folder";
    } else {
      entries[name] = "file " + read_text(it->path());
    }
  }
  return entries;
}

// Regular files below `folder` (links not followed) whose content holds the outside mark.
std::vector<std::string> files_with_outside_data(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && !entry.is_symlink() &&
        read_text(entry.path()).find(kOutsideMark) != std::string::npos) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

std::vector<std::string> temporaries_in(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".kvtmp") != std::string::npos) found.push_back(name);
  }
  return found;
}

// The processes whose process group is `group` (from the fifth field of /proc/PID/stat).
std::vector<std::string> processes_of_group(pid_t group) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string stat = read_text(entry.path() / "stat");
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream fields(stat.substr(name_end + 1));
    std::string state;
    pid_t parent = 0;
    pid_t process_group = 0;
    fields >> state >> parent >> process_group;
    if (process_group == group) found.push_back(entry.path().filename().string());
  }
  return found;
}

// True when one of `processes` has a file open in `folder` that has no name yet (a file made
// with O_TMPFILE shows as "FOLDER/#INODE (deleted)"): it is in the middle of writing it.
bool writes_unnamed_file(const std::vector<std::string>& processes, const fs::path& folder) {
  const std::string prefix = folder.string() + "/#";
  for (const std::string& process : processes) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator(fs::path("/proc") / process / "fd", ec)) {
      const std::string target = fs::read_symlink(fd.path(), ec).string();
      if (!ec && target.starts_with(prefix) && target.ends_with(" (deleted)")) return true;
    }
  }
  return false;
}

// base/ws is the workspace, base/outside lies next to it.
class ConfinementTest : public ::testing::Test {
 protected:
  ConfinementTest() : base_(fs::canonical(dir_.path())) {
    fs::create_directories(ws());
    fs::create_directories(outside());
  }

  fs::path ws() const { return base_ / "ws"; }
  fs::path outside() const { return base_ / "outside"; }

  json run(std::string_view name, const json& args) const {
    return to_tool_exec_result(dispatch_tool(ws().string(), name, args));
  }

 private:
  testing::TempDir dir_;
  fs::path base_;
};

// Swaps two names inside `folder` in a loop (renameat2 with RENAME_EXCHANGE) until stopped, as a
// watch script or a command the agent started could.
class Swapper {
 public:
  Swapper(const fs::path& folder, std::vector<std::pair<std::string, std::string>> pairs)
      : folder_(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
        pairs_(std::move(pairs)) {
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        for (const auto& [a, b] : pairs_) {
          if (::renameat2(folder_, a.c_str(), folder_, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps_;
        }
      }
    });
  }
  // Stops swapping; each pair is left in whichever order it was in.
  ~Swapper() {
    stop_.store(true);
    thread_.join();
    ::close(folder_);
  }
  std::uint64_t swaps() const { return swaps_.load(); }

 private:
  int folder_;
  std::vector<std::pair<std::string, std::string>> pairs_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> swaps_{0};
  std::thread thread_;
};

TEST_F(ConfinementTest, NoToolReachesOutsideWhileFoldersAndFilesAreSwappedForLinks) {
  // Inside: dir/ and file.txt, each with a link to outside under a second name that the swapper
  // exchanges with it. Outside: the same names the tools use below dir, all holding the mark.
  write_text(ws() / "dir" / "f.txt", "inside f\n");
  write_text(ws() / "dir" / "sub" / "g.txt", "inside g\n");
  write_text(ws() / "file.txt", "inside file\n");
  fs::create_directory_symlink(outside(), ws() / "dir.swap");
  fs::create_symlink("../outside/data.txt", ws() / "file.swap");
  for (const char* name : {"f.txt", "sub/g.txt", "new.txt", "victim.txt", "copy.txt", "moved-a.txt",
                           "moved-b.txt", "newdir/inner/keep.txt", "data.txt", "f.txt.kvbak"}) {
    write_text(outside() / name, std::string(kOutsideMark) + " " + name + "\n");
  }
  const auto outside_before = snapshot(outside());

  // Each round calls every file tool once or more through the swapped names.
  const std::vector<std::pair<std::string, json>> round = {
      {"read_file", {{"path", "dir/f.txt"}}},
      {"read_file", {{"path", "file.txt"}}},
      {"list_files", {{"path", "dir"}, {"recursive", true}}},
      {"get_file_info", {{"path", "file.txt"}, {"include_content", true}}},
      {"get_file_info", {{"path", "dir/f.txt"}, {"include_content", true}}},
      {"file_exists", {{"path", "dir/data.txt"}}},
      {"create_file", {{"path", "dir/new.txt"}, {"content", "created\n"}}},
      {"update_file", {{"path", "dir/f.txt"}, {"content", "updated f\n"}}},
      {"update_file", {{"path", "file.txt"}, {"content", "updated file\n"}}},
      {"search_replace", {{"path", "dir/f.txt"}, {"old_string", "f"}, {"new_string", "f"}}},
      {"insert_at_line", {{"path", "file.txt"}, {"line", 1}, {"content", "inserted"}}},
      {"create_file", {{"path", "dir/victim.txt"}, {"content", "victim\n"}}},
      {"delete_file", {{"path", "dir/victim.txt"}}},
      {"copy_file", {{"source", "file.txt"}, {"destination", "dir/copy.txt"}, {"overwrite", true}}},
      {"create_file", {{"path", "dir/moved-a.txt"}, {"content", "moved\n"}}},
      {"move_file",
       {{"source", "dir/moved-a.txt"}, {"destination", "dir/moved-b.txt"}, {"overwrite", true}}},
      {"create_directory", {{"path", "dir/newdir/inner"}}},
      {"delete_directory", {{"path", "dir/newdir"}, {"recursive", true}}},
      {"search_in_files", {{"query", "DATA"}, {"path", "dir"}}},
      {"search_in_files", {{"query", "DATA"}, {"path", "file.txt"}}},
      {"search_in_files", {{"query", "DATA"}}},
  };
  constexpr int kRounds = 100;
  std::map<std::string, int> successes;
  std::vector<std::string> leaks;
  {
    const Swapper swapper(ws(), {{"dir", "dir.swap"}, {"file.txt", "file.swap"}});
    for (int i = 0; i < kRounds; ++i) {
      for (const auto& [name, args] : round) {
        const json answer = run(name, args);
        if (answer.dump().find(kOutsideMark) != std::string::npos) {
          leaks.push_back(name + " " + answer.dump());
        }
        if (answer["success"] == true) ++successes[name];
      }
    }
    EXPECT_GT(swapper.swaps(), 0u);
  }

  EXPECT_THAT(leaks, ::testing::IsEmpty());
  EXPECT_EQ(snapshot(outside()), outside_before);
  EXPECT_THAT(files_with_outside_data(ws()), ::testing::IsEmpty());
  // Not a measure of the race, only that the calls did real work in the workspace meanwhile.
  EXPECT_GT(successes["read_file"], 0) << json(successes).dump();
  EXPECT_GT(successes["update_file"], 0) << json(successes).dump();
}

TEST_F(ConfinementTest, HardLinksAtWrittenNamesLeaveTheirOtherNamesAlone) {
  write_text(outside() / "backup.txt", "outside backup");
  write_text(outside() / "copy.txt", "outside copy");
  write_text(outside() / "created.txt", "outside created");
  write_text(ws() / "notes.md", "old notes");
  write_text(ws() / "source.txt", "source");
  fs::create_hard_link(outside() / "backup.txt", ws() / "notes.md.kvbak");
  fs::create_hard_link(outside() / "copy.txt", ws() / "copy.txt");
  fs::create_hard_link(outside() / "created.txt", ws() / "created.txt");

  EXPECT_EQ(run("update_file", {{"path", "notes.md"}, {"content", "new notes"}})["success"], true);
  EXPECT_EQ(
      run("copy_file",
          {{"source", "source.txt"}, {"destination", "copy.txt"}, {"overwrite", true}})["success"],
      true);
  EXPECT_EQ(run("create_file", {{"path", "created.txt"}, {"content", "created"}})["success"], true);

  EXPECT_EQ(read_text(outside() / "backup.txt"), "outside backup");
  EXPECT_EQ(read_text(outside() / "copy.txt"), "outside copy");
  EXPECT_EQ(read_text(outside() / "created.txt"), "outside created");
  EXPECT_EQ(read_text(ws() / "notes.md.kvbak"), "old notes");
  EXPECT_EQ(read_text(ws() / "notes.md"), "new notes");
  EXPECT_EQ(read_text(ws() / "copy.txt"), "source");
  EXPECT_EQ(read_text(ws() / "created.txt"), "created");
}

TEST_F(ConfinementTest, FileExistsAnswersTheSameWhetherAnOutsideTargetExistsOrNot) {
  fs::create_symlink(outside() / "later.txt", ws() / "link.txt");
  const json absent = run("file_exists", {{"path", "link.txt"}});
  write_text(outside() / "later.txt", "now here");
  const json present = run("file_exists", {{"path", "link.txt"}});
  EXPECT_EQ(absent, present);
  EXPECT_EQ(present, json({{"success", false}, {"error", "path is outside the workspace"}}));
}

TEST_F(ConfinementTest, NamesOfTwoHundredFiftyBytesCanBeCreatedAndUpdated) {
  const std::string name = std::string(246, 'n') + ".txt";
  ASSERT_EQ(name.size(), 250u);
  const json created = run("create_file", {{"path", name}, {"content", "one\n"}});
  EXPECT_EQ(created, json({{"success", true}, {"result", {{"path", name}, {"size", 4}}}}));
  EXPECT_EQ(run("update_file", {{"path", name}, {"content", "two\n"}, {"backup", false}}),
            json({{"success", true}, {"result", {{"path", name}, {"size", 4}}}}));
  EXPECT_EQ(run("search_replace",
                {{"path", name}, {"old_string", "two"}, {"new_string", "three"}})["success"],
            true);
  EXPECT_EQ(run("insert_at_line", {{"path", name}, {"line", 1}, {"content", "zero"}})["success"],
            true);
  EXPECT_EQ(read_text(ws() / name), "zero\nthree\n");
  // Its backup would need a name longer than the file system allows: the update stops there.
  EXPECT_EQ(
      run("update_file", {{"path", name}, {"content", "four\n"}}),
      json({{"success", false}, {"error", "backup failed: File name too long (os error 36)"}}));
  EXPECT_EQ(read_text(ws() / name), "zero\nthree\n");
  EXPECT_THAT(temporaries_in(ws()), ::testing::IsEmpty());
}

// Reads what a child has written to its standard output so far, waiting at most `limit`.
std::string read_some(int fd, std::chrono::milliseconds limit) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(limit.count())) <= 0) return {};
  char buffer[256];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

// A child process updates one file over and over with two alternating contents and is killed
// with SIGKILL, round after round: every other round as soon as it holds a new file it is
// writing (a backup or the file's new content, not yet named), the other rounds right after a
// call has ended. The backup and the file are always one of the two contents whole, and no
// temporary file is left after the next write.
TEST_F(ConfinementTest, UpdatesKilledMidwayLeaveNoTornBackupAndNoTemporaryAfterTheNextWrite) {
  const std::string first(256 * 1024, 'a');
  const std::string second(256 * 1024, 'b');
  write_text(ws() / "big.txt", first);
  const fs::path calls = outside() / "calls.json";
  std::ofstream(calls) << json::array({{{"name", "update_file"},
                                        {"args", {{"path", "big.txt"}, {"content", second}}}},
                                       {{"name", "update_file"},
                                        {"args", {{"path", "big.txt"}, {"content", first}}}}})
                              .dump();

  constexpr int kRounds = 20;
  int rounds_killed_mid_write = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    auto child = os::launch(
        {.argv = {KESTROVALE_TOOL_LOOP, ws().string(), calls.string()}, .capture_stdout = true});
    ASSERT_TRUE(child.has_value()) << child.error().text;
    // One call done, so that a backup exists.
    std::string progress;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (progress.empty() && std::chrono::steady_clock::now() < deadline) {
      progress += read_some(child->stdout_pipe().get(), std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(progress.empty()) << "the writer made no progress";
    ASSERT_EQ(progress.find_first_not_of('.'), std::string::npos) << "a call failed: " << progress;
    // A new file is open only while its content is written and flushed: look without pause.
    if (round % 2 == 0) {
      const std::vector<std::string> writers = processes_of_group(child->pid());
      bool writing = false;
      while (!writing && std::chrono::steady_clock::now() < deadline) {
        writing = writes_unnamed_file(writers, ws());
      }
      if (writing) ++rounds_killed_mid_write;
    }
    ASSERT_TRUE(child->signal_group(SIGKILL).has_value());
    ASSERT_TRUE(child->wait().has_value());

    EXPECT_THAT(read_text(ws() / "big.txt"), ::testing::AnyOf(first, second));
    EXPECT_THAT(read_text(ws() / "big.txt.kvbak"), ::testing::AnyOf(first, second));
  }
  // Some writer was caught in the act: otherwise the rounds would prove little.
  EXPECT_GT(rounds_killed_mid_write, 0);

  EXPECT_EQ(run("update_file", {{"path", "big.txt"}, {"content", "last"}})["success"], true);
  EXPECT_THAT(temporaries_in(ws()), ::testing::IsEmpty());
  EXPECT_THAT(read_text(ws() / "big.txt.kvbak"), ::testing::AnyOf(first, second));
  EXPECT_EQ(read_text(ws() / "big.txt"), "last");
}

}  // namespace
}  // namespace kestrovale::app::commands::tools
