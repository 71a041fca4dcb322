#include "src/skills/lock_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "os/files.h"
#include "support/expected_support.h"
#include "support/temp_dir.h"

namespace kestrovale::app::skills {
namespace {

namespace fs = std::filesystem;
using ::kestrovale::testing::ErrorIs;
using ::kestrovale::testing::TempDir;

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

// A skill record as the file holds it, with `extra` members appended inside it.
std::string skill_text(const std::string& extra = "") {
  return R"({"registry_id":"r1","source":"github:o/r","commit":"c1","installed_at":"t1",)"
         R"("targets":{"own":{"path":"/h/.velk/skills/demo","installed_at":"t1"}})" +
         extra + "}";
}

class LockFileTest : public ::testing::Test {
 protected:
  fs::path path() const { return lock_file_path(home_.path()); }

  // What the file reads as, written back: the default manifest writes as kDefaultText.
  std::string round_trip(const std::string& content) {
    write_text(path(), content);
    return serialize_installed_manifest(read_installed_manifest(path()));
  }

  static constexpr const char* kDefaultText = "{\n  \"version\": 1,\n  \"skills\": {}\n}";

  TempDir home_;
};

TEST_F(LockFileTest, AFileThatCannotBeUsedReadsAsTheDefaultManifest) {
  EXPECT_EQ(serialize_installed_manifest(read_installed_manifest(path())), kDefaultText)
      << "no file";
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"empty", ""},
      {"whitespace", "  \n"},
      {"empty array", "[]"},
      {"empty object", "{}"},
      {"negative version", R"({"version":-1,"skills":{}})"},
      {"version beyond 32 bits", R"({"version":4294967296,"skills":{}})"},
      {"fractional version", R"({"version":1.5,"skills":{}})"},
      {"exponent version", R"({"version":1e0,"skills":{}})"},
      {"field twice in a skill",
       R"({"version":2,"skills":{"demo":)" + skill_text(R"(,"source":"again")") + "}}"},
      {"characters after the value", R"({"version":2,"skills":{}}x)"},
      {"skill without targets",
       R"({"version":2,"skills":{"demo":{"source":"s","commit":"c","installed_at":"t"}}})"},
      {"target without path", R"({"version":2,"skills":{"demo":{"source":"s","commit":"c",)"
                              R"("installed_at":"t","targets":{"own":{"installed_at":"t"}}}}})"},
      {"short array record", "[2]"},
      {"long array record", "[2,{},3]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(round_trip(c.content), kDefaultText);
  }
  fs::remove(path());
  fs::create_directories(path());
  EXPECT_EQ(serialize_installed_manifest(read_installed_manifest(path())), kDefaultText)
      << "a folder in its place";
}

TEST_F(LockFileTest, ReadsWhatTheFormatAllowsAndWritesItBackInItsOwnForm) {
  const std::string full =
      "{\n"
      "  \"version\": 2,\n"
      "  \"skills\": {\n"
      "    \"demo\": {\n"
      "      \"registry_id\": null,\n"
      "      \"source\": \"github:o/r\",\n"
      "      \"commit\": \"c1\",\n"
      "      \"installed_at\": \"t1\",\n"
      "      \"targets\": {\n"
      "        \"codex\": null,\n"
      "        \"own\": {\n"
      "          \"path\": \"/h/.velk/skills/demo\",\n"
      "          \"installed_at\": \"t1\"\n"
      "        }\n"
      "      }\n"
      "    }\n"
      "  }\n"
      "}";
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"compact, unknown keys everywhere, closing brace then newline",
       R"({"x":1,"version":2,"skills":{"demo":{"extra":[1],"source":"github:o/r","commit":"c1",)"
       R"("installed_at":"t1","targets":{"codex":null,"own":{"path":"/h/.velk/skills/demo",)"
       R"("installed_at":"t1","more":true}}}}})"
       "\n"},
      {"the same slug twice keeps the later",
       R"({"version":2,"skills":{"demo":)" + skill_text() +
           R"(,"demo":{"source":"github:o/r","commit":"c1","installed_at":"t1","targets":{)"
           R"("own":{"path":"/h/.velk/skills/demo","installed_at":"t1"},"codex":null}}}})"},
      {"the same target twice keeps the later",
       R"({"version":2,"skills":{"demo":{"source":"github:o/r","commit":"c1","installed_at":"t1",)"
       R"("targets":{"own":null,"codex":null,"own":{"path":"/h/.velk/skills/demo",)"
       R"("installed_at":"t1"}}}}})"},
      {"records given as arrays", R"([2,{"demo":[null,"github:o/r","c1","t1",{"codex":null,)"
                                  R"("own":["/h/.velk/skills/demo","t1"]}]}])"},
      {"its own form", full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(round_trip(c.content), full);
  }
}

TEST_F(LockFileTest, WritesTheFileAndItsFoldersThroughATemporaryFile) {
  InstalledManifest manifest;
  manifest.skills["tab"] = InstalledSkill{"r\"1", "a\\b", "c\td", "t", {}};
  ASSERT_OK(write_installed_manifest(manifest, path()));
  EXPECT_EQ(read_text(path()),
            "{\n  \"version\": 1,\n  \"skills\": {\n    \"tab\": {\n"
            "      \"registry_id\": \"r\\\"1\",\n      \"source\": \"a\\\\b\",\n"
            "      \"commit\": \"c\\td\",\n      \"installed_at\": \"t\",\n"
            "      \"targets\": {}\n    }\n  }\n}");
  EXPECT_FALSE(fs::exists(home_.path() / ".velk/library/installed.json.tmp"));
  manifest.skills.clear();
  ASSERT_OK(write_installed_manifest(manifest, path()));
  EXPECT_EQ(read_text(path()), kDefaultText);
}

TEST_F(LockFileTest, AFailedRenameLeavesTheTemporaryFileAndNamesTheStep) {
  fs::create_directories(path() / "inside");
  InstalledManifest manifest;
  manifest.version = 7;
  EXPECT_THAT(write_installed_manifest(manifest, path()),
              ErrorIs(os::ErrorKind::Io, "rename: Is a directory (os error 21)"));
  EXPECT_EQ(read_text(home_.path() / ".velk/library/installed.json.tmp"),
            "{\n  \"version\": 7,\n  \"skills\": {}\n}");
  EXPECT_TRUE(fs::is_directory(path() / "inside"));

  write_text(home_.path() / "file", "x");
  EXPECT_THAT(write_installed_manifest(manifest, home_.path() / "file/installed.json"),
              ErrorIs(os::ErrorKind::Io, "mkdir " + (home_.path() / "file").string() +
                                             ": Not a directory (os error 20)"));
}

}  // namespace
}  // namespace kestrovale::app::skills
