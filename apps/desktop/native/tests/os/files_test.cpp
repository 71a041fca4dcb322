/*
 * Runs file replacement, bounded reading, copying, confined opening, tree removal and stat against
 * real files in temporary folders. Tests prepare files with standard library and system calls, act
 * through the functions under test, then check content, permission bits and the names left in the
 * folder, where a stray temporary file would show. Functions ending in _at work from an already
 * open folder, which the open_folder helper supplies. The switch that stops replacements before
 * their rename outlasts the call that sets it, so it has to be turned off before an ordinary
 * replacement can succeed.
 */
#include "os/files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/expected_support.h"
#include "support/temp_dir.h"

namespace kestrovale::os {
namespace {

namespace fs = std::filesystem;
using ::kestrovale::testing::ErrorIs;
using ::kestrovale::testing::TempDir;

void write_text(const fs::path& path, const std::string& text) {
  // The temporary stream is flushed and closed at the end of this statement, so the next call sees
  // the whole text. Binary mode and the string's own length keep NUL bytes.
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::uint32_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100755 becomes
  // 0755. If stat fails, the zeroed struct gives 0 besides the reported failure.
  return info.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order; sorting lets callers list the expected names in
  // sequence.
  std::sort(names.begin(), names.end());
  return names;
}

UniqueFd open_folder(const fs::path& path) {
  // O_PATH is enough for a folder that serves only as the starting point of other calls.
  UniqueFd fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  EXPECT_TRUE(fd.valid()) << path;
  return fd;
}

TEST(FilesTest, WriteFileAtomicCreatesAndReplacesLeavingNoTemporaryFile) {
  TempDir dir;
  const fs::path target = dir.path() / "notes.md";
  EXPECT_OK(write_file_atomic(target, "first"));
  EXPECT_EQ(read_text(target), "first");
  // The seven bytes include a NUL, so content handled as a C string would end after "se".
  EXPECT_OK(write_file_atomic(target, std::string("se\0cond", 7)));
  EXPECT_EQ(read_text(target), std::string("se\0cond", 7));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(names, ::testing::ElementsAre("notes.md"));
}

TEST(FilesTest, WriteFileAtomicKeepsThePermissionBitsOfTheFileItReplaces) {
  TempDir dir;
  const fs::path script = dir.path() / "run.sh";
  write_text(script, "#!/bin/sh\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  EXPECT_OK(write_file_atomic(script, "#!/bin/sh\necho hi\n"));
  EXPECT_EQ(mode_of(script), 0755u);
  EXPECT_EQ(read_text(script), "#!/bin/sh\necho hi\n");
}

TEST(FilesTest, WriteFileAtomicWithModeSetsExactlyThatModeWhateverTheUmaskOrTheOldFile) {
  TempDir dir;
  const fs::path tool = dir.path() / "tool";
  // With this umask, a file created with mode 0755 would end up as 0700, so the expected 0755
  // shows that the mode does not depend on creation alone. The second write asks for 0750 over a
  // file set to 0600, which rules out inheriting the old bits.
  const mode_t old_umask = ::umask(077);
  EXPECT_OK(write_file_atomic(tool, "#!/bin/sh\n", 0755));
  EXPECT_EQ(mode_of(tool), 0755u);
  ASSERT_EQ(::chmod(tool.c_str(), 0600), 0);
  EXPECT_OK(write_file_atomic(tool, "#!/bin/sh\necho hi\n", 0750));
  ::umask(old_umask);
  EXPECT_EQ(mode_of(tool), 0750u);
  EXPECT_EQ(read_text(tool), "#!/bin/sh\necho hi\n");
  EXPECT_THAT(names_in(dir.path()), ::testing::ElementsAre("tool"));
}

TEST(FilesTest, WriteFileAtomicReportsFailuresAndLeavesTheTargetAlone) {
  TempDir dir;
  EXPECT_THAT(write_file_atomic("/", "x"), ErrorIs(ErrorKind::Invalid, "no parent directory"));
  // A missing parent folder is reported, not created.
  EXPECT_THAT(write_file_atomic(dir.path() / "missing" / "a.txt", "x"),
              ErrorIs(ErrorKind::NotFound, "No such file or directory (os error 2)"));

  // A rename that fails (a folder at the name) leaves the folder and no temporary file.
  fs::create_directory(dir.path() / "folder");
  EXPECT_THAT(write_file_atomic(dir.path() / "folder", "x"),
              ErrorIs(ErrorKind::Io, "Is a directory (os error 21)"));
  EXPECT_THAT(names_in(dir.path()), ::testing::ElementsAre("folder"));
}

TEST(FilesTest, ReplacingANameNeverWritesThroughALinkOrAHardLink) {
  TempDir dir;
  const fs::path elsewhere = dir.path() / "elsewhere.txt";
  write_text(elsewhere, "elsewhere");
  fs::create_directory(dir.path() / "ws");
  fs::create_symlink(elsewhere, dir.path() / "ws" / "link.txt");
  fs::create_hard_link(elsewhere, dir.path() / "ws" / "hard.txt");
  write_text(dir.path() / "ws" / "source.txt", "copied");
  const UniqueFd ws = open_folder(dir.path() / "ws");

  EXPECT_OK(write_file_atomic_at(ws.get(), "link.txt", "written"));
  ASSERT_OK_AND_ASSIGN(UniqueFd source,
                       open_beneath(ws.get(), "source.txt", O_RDONLY, Resolve::NoLinks));
  // hard.txt and elsewhere.txt are two names of one inode. Writing into the existing file would
  // change both, while a rename only points the name hard.txt at a new inode.
  EXPECT_OK(copy_file_atomic_at(source.get(), ws.get(), "hard.txt", true));

  EXPECT_EQ(read_text(elsewhere), "elsewhere");
  EXPECT_FALSE(fs::is_symlink(dir.path() / "ws" / "link.txt"));
  EXPECT_EQ(read_text(dir.path() / "ws" / "link.txt"), "written");
  EXPECT_EQ(read_text(dir.path() / "ws" / "hard.txt"), "copied");
}

TEST(FilesTest, ConcurrentWritesToOneTargetAllSucceed) {
  TempDir dir;
  const fs::path target = dir.path() / "shared.txt";
  constexpr int kWriters = 8;
  std::vector<std::string> contents;
  // Each writer has 64 KiB of its own letter, 'a' to 'h', so a mixture of two writers would equal
  // none of the contents.
  for (int i = 0; i < kWriters; ++i) contents.push_back(std::string(64 * 1024, 'a' + i));
  std::vector<Result<void>> results(kWriters);
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      // A thread touches only its own slot in results, so no lock is needed. The loop ends at the
      // first failure, which keeps that error from being overwritten by a later success.
      for (int round = 0; round < 20 && results[i].has_value(); ++round) {
        results[i] = write_file_atomic(target, contents[i]);
      }
    });
  }
  for (auto& writer : writers) writer.join();
  for (const auto& result : results) EXPECT_OK(result);
  // Which writer comes last is left open; the file just has to hold one writer's content whole.
  EXPECT_THAT(contents, ::testing::Contains(read_text(target)));
}

TEST(FilesTest, ReadFileBoundedRefusesFifosAtOnceAndFilesBeyondTheBound) {
  TempDir dir;
  const fs::path fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nothing has the pipe open for writing, so an ordinary blocking open for reading would hang
  // here.
  EXPECT_THAT(read_file_bounded(fifo, 100), ErrorIs(ErrorKind::Invalid, "not a regular file"));
  EXPECT_THAT(read_file_bounded(dir.path(), 100),
              ErrorIs(ErrorKind::Invalid, "not a regular file"));

  const fs::path file = dir.path() / "data.bin";
  write_text(file, std::string(10, 'x'));
  // The bound is inclusive: ten bytes pass with a bound of 10. With 9 the read fails and does not
  // return a shortened text.
  EXPECT_EQ(read_file_bounded(file, 10).value(), std::string(10, 'x'));
  EXPECT_THAT(read_file_bounded(file, 9),
              ErrorIs(ErrorKind::Invalid, "file is larger than 9 bytes"));
  EXPECT_THAT(read_file_bounded(dir.path() / "none", 9),
              ErrorIs(ErrorKind::NotFound, "No such file or directory (os error 2)"));
}

TEST(FilesTest, CopyFileCopiesContentAndModeAndReplacesOnlyWhenAsked) {
  TempDir dir;
  const fs::path from = dir.path() / "tool.sh";
  write_text(from, "echo 1\n");
  ASSERT_EQ(::chmod(from.c_str(), 0750), 0);
  const fs::path to = dir.path() / "tool.sh.kvbak";
  // The old content is longer than the source, so overwriting it in place without truncating would
  // leave a visible tail.
  write_text(to, "stale and longer than the source\n");
  const UniqueFd folder = open_folder(dir.path());
  const auto copy = [&](const char* name, bool replace) {
    // Each copy opens the source afresh and so starts at offset zero, whatever an earlier copy has
    // read.
    UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    return copy_file_atomic_at(source.get(), folder.get(), name, replace);
  };

  // Without replace, an existing name is an error and its content stays; the same setting works
  // further down for the unused name new.sh.
  EXPECT_THAT(copy("tool.sh.kvbak", false), ErrorIs(ErrorKind::Io, "File exists (os error 17)"));
  EXPECT_EQ(read_text(to), "stale and longer than the source\n");
  EXPECT_OK(copy("tool.sh.kvbak", true));
  EXPECT_EQ(read_text(to), "echo 1\n");
  EXPECT_EQ(mode_of(to), 0750u);
  EXPECT_OK(copy("new.sh", false));
  EXPECT_EQ(read_text(dir.path() / "new.sh"), "echo 1\n");
  EXPECT_THAT(names_in(dir.path()), ::testing::ElementsAre("new.sh", "tool.sh", "tool.sh.kvbak"));
}

TEST(FilesTest, AReplacementNeverTouchesAUsersFileNamedLikeATemporaryOne) {
  TempDir dir;
  const UniqueFd folder = open_folder(dir.path());
  for (const char* name : {".a.txt.kvtmp", ".kvtmp-0123456789ab", ".a.txt.kvtmp-0123456789ab"}) {
    write_text(dir.path() / name, "mine");
  }

  EXPECT_OK(write_file_atomic_at(folder.get(), "a.txt", "first"));
  // The first write creates a.txt and the second replaces it, so both cases run with the lookalike
  // names present.
  EXPECT_OK(write_file_atomic_at(folder.get(), "a.txt", "second"));
  EXPECT_EQ(read_text(dir.path() / "a.txt"), "second");
  EXPECT_THAT(names_in(dir.path()),
              ::testing::ElementsAre(".a.txt.kvtmp", ".a.txt.kvtmp-0123456789ab",
                                     ".kvtmp-0123456789ab", "a.txt"));
  for (const char* name : {".a.txt.kvtmp", ".kvtmp-0123456789ab", ".a.txt.kvtmp-0123456789ab"}) {
    EXPECT_EQ(read_text(dir.path() / name), "mine") << name;
  }
}

// A replacement stopped between naming its new file and renaming it, as a writer killed there,
// leaves the new file; the next replacement of the same file removes it, unless its writer still
// holds it.
TEST(FilesTest, TheNextReplacementOfAFileRemovesWhatAStoppedOneLeft) {
  TempDir dir;
  const UniqueFd folder = open_folder(dir.path());
  // A name of 255 bytes is as long as common Linux file systems allow, so the temporary name
  // cannot be the target's name with something added.
  const std::string long_name(255, 'n');
  for (const std::string& name : {std::string("a.txt"), long_name}) {
    SCOPED_TRACE(name.size());
    EXPECT_OK(write_file_atomic_at(folder.get(), name, "old"));
    // From here a replacement writes its new file and then returns Cancelled, leaving the target's
    // old content in place.
    stop_replacements_before_rename_for_testing(true);
    EXPECT_THAT(write_file_atomic_at(folder.get(), name, "stopped"),
                ErrorIs(ErrorKind::Cancelled, "replacement stopped before its rename"));
    stop_replacements_before_rename_for_testing(false);
    std::vector<std::string> names = names_in(dir.path());
    ASSERT_EQ(names.size(), 2u);
    // The leftover sorts ahead of either target name, and the check of its ending confirms that
    // the right one was picked.
    const std::string leftover = names[0];
    EXPECT_THAT(leftover, ::testing::EndsWith(".kvtmp"));
    EXPECT_EQ(read_text(dir.path() / leftover), "stopped");
    EXPECT_EQ(read_text(dir.path() / name), "old");

    // A writer at work on the leftover keeps it; the replacement takes another name.
    UniqueFd held(::open((dir.path() / leftover).c_str(), O_RDONLY | O_CLOEXEC));
    // A flock lock belongs to the open file description, so it conflicts with a lock tried through
    // another open of the same file, even within one process.
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    EXPECT_OK(write_file_atomic_at(folder.get(), name, "second"));
    // Only the old leftover remains beside the target, as the replacement's own new file has been
    // renamed to it.
    EXPECT_THAT(names_in(dir.path()), ::testing::ElementsAre(leftover, name));
    // Another file's replacement leaves it alone.
    held.reset();
    EXPECT_OK(write_file_atomic_at(folder.get(), "b.txt", "b"));
    EXPECT_THAT(names_in(dir.path()), ::testing::Contains(leftover));

    // The lock is gone and the target is the same again, so this replacement clears the leftover
    // away.
    EXPECT_OK(write_file_atomic_at(folder.get(), name, "third"));
    EXPECT_EQ(read_text(dir.path() / name), "third");
    // b.txt sorts after a.txt but before the long name, so the order is left open.
    EXPECT_THAT(names_in(dir.path()), ::testing::UnorderedElementsAre("b.txt", name));
    // Both files go, because the next round expects exactly two names after its stopped
    // replacement.
    fs::remove(dir.path() / "b.txt");
    fs::remove(dir.path() / name);
  }
}

TEST(FilesTest, NamesUpToTheLimitCanBeWrittenAndReplaced) {
  TempDir dir;
  const UniqueFd folder = open_folder(dir.path());
  // Adding ".kvtmp" to 250 bytes would give 256, one more than the limit, so both lengths need a
  // temporary name that is not simply the target's name extended.
  for (std::size_t length : {250u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    EXPECT_OK(write_file_atomic_at(folder.get(), name, "first"));
    EXPECT_OK(write_file_atomic_at(folder.get(), name, "second"));
    EXPECT_EQ(read_text(dir.path() / name), "second");
  }
  // A slash is refused outright and not followed as a path into a subfolder.
  EXPECT_THAT(write_file_atomic_at(folder.get(), "a/b", "x"),
              ErrorIs(ErrorKind::Invalid, "not a single file name: a/b"));
}

// base/ (ws/ (sub/ (f.txt), up -> .., rel -> sub/f.txt, abs -> base/out.txt), out.txt)
TEST(FilesTest, OpenBeneathStaysInsideTheFolder) {
  TempDir dir;
  const fs::path ws = dir.path() / "ws";
  fs::create_directories(ws / "sub");
  write_text(ws / "sub" / "f.txt", "inside");
  write_text(dir.path() / "out.txt", "outside");
  fs::create_directory_symlink("..", ws / "up");
  fs::create_symlink("sub/f.txt", ws / "rel");
  fs::create_symlink(dir.path() / "out.txt", ws / "abs");
  fs::create_symlink(dir.path() / "missing.txt", ws / "dangling");
  const UniqueFd root = open_folder(ws);

  ASSERT_OK_AND_ASSIGN(UniqueFd followed,
                       open_beneath(root.get(), "rel", O_RDONLY, Resolve::FollowBeneath));
  EXPECT_EQ(read_bounded(followed.get(), 100).value(), "inside");
  // A ".." is accepted as long as the path stays inside at every step; this one only climbs from
  // sub back to ws.
  EXPECT_OK(open_beneath(root.get(), "sub/../sub/f.txt", O_RDONLY, Resolve::NoLinks));
  EXPECT_OK(open_beneath(root.get(), ".", O_PATH, Resolve::NoLinks));
  // These leave the folder by "..", by a link that climbs, by an absolute link or by an absolute
  // path. The dangling link gives the same error as abs, so the result does not tell whether the
  // outside target exists.
  const std::pair<const char*, Resolve> refused[] = {
      {"../out.txt", Resolve::FollowBeneath}, {"up/out.txt", Resolve::FollowBeneath},
      {"abs", Resolve::FollowBeneath},        {"dangling", Resolve::FollowBeneath},
      {"/etc/hostname", Resolve::NoLinks},
  };
  for (const auto& [path, resolve] : refused) {
    EXPECT_THAT(open_beneath(root.get(), path, O_RDONLY, resolve),
                ErrorIs(ErrorKind::Io, "Invalid cross-device link (os error 18)"))
        << path;
  }
  // NoLinks refuses even a link whose target is inside, and with a different error from an escape.
  EXPECT_THAT(open_beneath(root.get(), "rel", O_RDONLY, Resolve::NoLinks),
              ErrorIs(ErrorKind::Io, "Too many levels of symbolic links (os error 40)"));
}

TEST(FilesTest, RemoveTreeAtRemovesLinksInsideButNothingTheyLeadTo) {
  TempDir dir;
  fs::create_directories(dir.path() / "keep");
  write_text(dir.path() / "keep" / "k.txt", "k");
  fs::create_directories(dir.path() / "ws" / "tree" / "a" / "b");
  write_text(dir.path() / "ws" / "tree" / "a" / "b" / "f.txt", "f");
  // This link leads out of the tree being removed; following it during the removal would delete
  // k.txt.
  fs::create_directory_symlink(dir.path() / "keep", dir.path() / "ws" / "tree" / "a" / "out");
  const UniqueFd ws = open_folder(dir.path() / "ws");

  EXPECT_OK(remove_tree_at(ws.get(), "tree"));
  EXPECT_THAT(names_in(dir.path() / "ws"), ::testing::IsEmpty());
  EXPECT_EQ(read_text(dir.path() / "keep" / "k.txt"), "k");
  // Removing a name that is already gone is an error, not a silent success.
  EXPECT_THAT(remove_tree_at(ws.get(), "tree"),
              ErrorIs(ErrorKind::NotFound, "No such file or directory (os error 2)"));
}

TEST(FilesTest, StatPathTellsTheKindsApartWithAndWithoutFollowingLinks) {
  TempDir dir;
  const fs::path file = dir.path() / "f";
  write_text(file, "12345");
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  fs::create_symlink(file, dir.path() / "l");
  // The pipe has no writer, which does not matter to stat because it never opens the file.
  ASSERT_EQ(::mkfifo((dir.path() / "p").c_str(), 0600), 0);

  ASSERT_OK_AND_ASSIGN(const FileStat stat, stat_path(file, Links::Follow));
  EXPECT_EQ(stat.type, FileType::Regular);
  EXPECT_EQ(stat.size, 5u);
  EXPECT_TRUE(stat.readonly());
  EXPECT_TRUE(stat.modified.has_value());
  EXPECT_EQ(stat_path(dir.path() / "l", Links::Follow)->type, FileType::Regular);
  // Without following, the link itself is described and not the regular file it points to.
  EXPECT_EQ(stat_path(dir.path() / "l", Links::NoFollow)->type, FileType::Symlink);
  EXPECT_EQ(stat_path(dir.path() / "p", Links::Follow)->type, FileType::Other);
  EXPECT_EQ(stat_path(dir.path(), Links::Follow)->type, FileType::Directory);

  // The same by name inside an open folder.
  const UniqueFd folder = open_folder(dir.path());
  EXPECT_EQ(stat_at(folder.get(), "f", Links::NoFollow)->size, 5u);
  EXPECT_EQ(stat_at(folder.get(), "l", Links::Follow)->type, FileType::Regular);
  EXPECT_EQ(stat_at(folder.get(), "l", Links::NoFollow)->type, FileType::Symlink);
  EXPECT_THAT(stat_at(folder.get(), "missing", Links::NoFollow),
              ErrorIs(ErrorKind::NotFound, "No such file or directory (os error 2)"));
  EXPECT_FALSE(stat_at(folder.get(), "../f", Links::NoFollow).has_value());
}

}  // namespace
}  // namespace kestrovale::os
