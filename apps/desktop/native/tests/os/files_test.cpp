#include "os/files.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
  return info.st_mode & 07777;
}

TEST(FilesTest, WriteFileAtomicCreatesAndReplacesLeavingNoTemporaryFile) {
  TempDir dir;
  const fs::path target = dir.path() / "notes.md";
  EXPECT_OK(write_file_atomic(target, "first"));
  EXPECT_EQ(read_text(target), "first");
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

TEST(FilesTest, WriteFileAtomicReportsFailuresAndLeavesTheTargetAlone) {
  TempDir dir;
  EXPECT_THAT(write_file_atomic("/", "x"), ErrorIs(ErrorKind::Invalid, "no parent directory"));
  EXPECT_THAT(write_file_atomic(dir.path() / "missing" / "a.txt", "x"),
              ErrorIs(ErrorKind::NotFound, "No such file or directory (os error 2)"));

  // A link planted at the temporary name is refused, not written through.
  const fs::path target = dir.path() / "a.txt";
  write_text(target, "old");
  const fs::path outside = dir.path() / "outside.txt";
  fs::create_symlink(outside, dir.path() / fmt::format(".a.txt.tmp-{}", ::getpid()));
  EXPECT_THAT(write_file_atomic(target, "new"),
              ErrorIs(ErrorKind::Io, "Too many levels of symbolic links (os error 40)"));
  EXPECT_EQ(read_text(target), "old");
  EXPECT_FALSE(fs::exists(outside));
}

TEST(FilesTest, ConcurrentWritesToOneTargetAllSucceed) {
  TempDir dir;
  const fs::path target = dir.path() / "shared.txt";
  constexpr int kWriters = 8;
  std::vector<std::string> contents;
  for (int i = 0; i < kWriters; ++i) contents.push_back(std::string(64 * 1024, 'a' + i));
  std::vector<Result<void>> results(kWriters);
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      for (int round = 0; round < 20 && results[i].has_value(); ++round) {
        results[i] = write_file_atomic(target, contents[i]);
      }
    });
  }
  for (auto& writer : writers) writer.join();
  for (const auto& result : results) EXPECT_OK(result);
  EXPECT_THAT(contents, ::testing::Contains(read_text(target)));
}

TEST(FilesTest, ReadFileBoundedRefusesFifosAtOnceAndFilesBeyondTheBound) {
  TempDir dir;
  const fs::path fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THAT(read_file_bounded(fifo, 100), ErrorIs(ErrorKind::Invalid, "not a regular file"));
  EXPECT_THAT(read_file_bounded(dir.path(), 100),
              ErrorIs(ErrorKind::Invalid, "not a regular file"));

  const fs::path file = dir.path() / "data.bin";
  write_text(file, std::string(10, 'x'));
  EXPECT_EQ(read_file_bounded(file, 10).value(), std::string(10, 'x'));
  EXPECT_THAT(read_file_bounded(file, 9),
              ErrorIs(ErrorKind::Invalid, "file is larger than 9 bytes"));
  EXPECT_THAT(read_file_bounded(dir.path() / "none", 9),
              ErrorIs(ErrorKind::NotFound, "No such file or directory (os error 2)"));
}

TEST(FilesTest, CopyFileCopiesContentAndModeAndRefusesALinkAsTarget) {
  TempDir dir;
  const fs::path from = dir.path() / "tool.sh";
  write_text(from, "echo 1\n");
  ASSERT_EQ(::chmod(from.c_str(), 0750), 0);
  const fs::path to = dir.path() / "tool.sh.kvbak";
  write_text(to, "stale and longer than the source\n");
  EXPECT_OK(copy_regular_file(from, to));
  EXPECT_EQ(read_text(to), "echo 1\n");
  EXPECT_EQ(mode_of(to), 0750u);

  const fs::path link = dir.path() / "link";
  fs::create_symlink(dir.path() / "elsewhere", link);
  EXPECT_THAT(copy_regular_file(from, link),
              ErrorIs(ErrorKind::Io, "Too many levels of symbolic links (os error 40)"));
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
}

TEST(FilesTest, StatPathTellsTheKindsApartWithAndWithoutFollowingLinks) {
  TempDir dir;
  const fs::path file = dir.path() / "f";
  write_text(file, "12345");
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  fs::create_symlink(file, dir.path() / "l");
  ASSERT_EQ(::mkfifo((dir.path() / "p").c_str(), 0600), 0);

  ASSERT_OK_AND_ASSIGN(const FileStat stat, stat_path(file, Links::Follow));
  EXPECT_EQ(stat.type, FileType::Regular);
  EXPECT_EQ(stat.size, 5u);
  EXPECT_TRUE(stat.readonly());
  EXPECT_TRUE(stat.modified.has_value());
  EXPECT_EQ(stat_path(dir.path() / "l", Links::Follow)->type, FileType::Regular);
  EXPECT_EQ(stat_path(dir.path() / "l", Links::NoFollow)->type, FileType::Symlink);
  EXPECT_EQ(stat_path(dir.path() / "p", Links::Follow)->type, FileType::Other);
  EXPECT_EQ(stat_path(dir.path(), Links::Follow)->type, FileType::Directory);
}

}  // namespace
}  // namespace kestrovale::os
