/*
 * Runs the skills commands against a home folder and lock file that the tests arrange, then checks
 * the answer, the folders and the lock file. record() writes only the manifest and installed()
 * makes only the folder, so a test can let the two disagree: a path with nothing at it, a link, a
 * folder outside the known roots. Answers come back as text, JSON for a success and "error: ..."
 * for a failure. The last test also starts calls on router_ without waiting for them, so that they
 * overlap.
 */
#include <fmt/format.h>

#include <future>
#include <map>

#include "app/commands/skills/skills_fixture.h"
#include "src/skills/lock_file.h"
#include "support/expected_support.h"

namespace kestrovale::app::commands::skills {
namespace {

using app::skills::InstalledManifest;
using app::skills::InstalledSkill;
using app::skills::InstalledTargetInfo;

// Uninstall, the local manifest and agent detection against lock files written by the tests.
class SkillsLocalTest : public SkillsCommandsTest {
 protected:
  // A skill recorded for `targets`, each at the path `paths` gives (default: its real folder).
  void record(const std::string& slug,
              std::map<std::string, std::optional<InstalledTargetInfo>> targets) {
    // Reads the manifest first so that other slugs keep their entries. The entry for `slug` itself
    // is replaced whole: targets from an earlier record() of the same slug are gone unless they
    // are passed again.
    InstalledManifest manifest = app::skills::read_installed_manifest(lock_file());
    manifest.skills[slug] =
        InstalledSkill{std::nullopt, "github:o/r", "c1", "t0", std::move(targets)};
    ASSERT_OK(app::skills::write_installed_manifest(manifest, lock_file()));
  }

  // The install folder of `slug` under `root` (".codex/skills"), with a SKILL.md in it.
  fs::path installed(const std::string& root, const std::string& slug) {
    const fs::path folder = home() / root / slug;
    write_text(folder / "SKILL.md", "---\n---\n");
    return folder;
  }

  // Optional so that it can stand in record()'s map beside std::nullopt, the record without a
  // path.
  static std::optional<InstalledTargetInfo> at(const fs::path& path) {
    return InstalledTargetInfo{path.string(), "t0"};
  }

  // Null `targets` asks for the whole skill, as leaving the key out does.
  std::string uninstall(const std::string& slug, json targets = nullptr) {
    return call("uninstall_skill", {{"slug", slug}, {"targets", std::move(targets)}});
  }
};

TEST_F(SkillsLocalTest, UninstallRemovesTheListedTargetsOrTheWholeSkill) {
  EXPECT_EQ(uninstall("x"), "error: skill x not in local manifest");
  // "X" has no manifest entry either, so getting the slug error shows that the spelling is checked
  // before the manifest is looked up.
  EXPECT_EQ(uninstall("X"), R"(error: slug must start with [a-z0-9]: "X")");
  const fs::path codex = installed(".codex/skills", "demo");
  const fs::path own = installed(".velk/skills", "demo");
  record("demo", {{"codex", at(codex)}, {"own", at(own)}});

  // Only codex has a record here. Names without one, known agent or not, are passed over and do
  // not turn the answer into an error.
  EXPECT_EQ(uninstall("demo", {"codex", "gemini", "nobody"}), "null");
  EXPECT_FALSE(fs::exists(codex));
  EXPECT_TRUE(fs::exists(own / "SKILL.md"));
  json targets = lock_json()["skills"]["demo"]["targets"];
  EXPECT_EQ(targets.size(), 1u);
  EXPECT_TRUE(targets.contains("own"));

  // Folders deleted by hand and null records are no obstacle.
  const fs::path gone = home() / ".gemini/skills/demo";
  record("demo", {{"own", at(own)}, {"gemini", at(gone)}, {"claude_code", std::nullopt}});
  EXPECT_EQ(call("uninstall_skill", {{"slug", "demo"}}), "null");
  EXPECT_FALSE(fs::exists(own));
  // With its last target gone the slug's own entry goes too, rather than staying with an empty
  // `targets`.
  EXPECT_EQ(lock_json()["skills"], json::object());
}

TEST_F(SkillsLocalTest, UninstallRefusesPathsOutsideTheSkillsFolders) {
  const std::string home_text = home().string();
  // The recorded path must lie below a skills root by whole components, not by leading characters:
  // "skillsX/demo" begins with ".../skills" yet is refused. A ".." is refused even where it would
  // end inside the root, as "skills/demo/../demo" does.
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"character prefix", home_text + "/.claude/skillsX/demo"},
      {"the root itself", home_text + "/.claude/skills"},
      {"the root with a dot", home_text + "/.claude/skills/."},
      {"the root with a slash", home_text + "/.claude/skills/"},
      {"climbing out", home_text + "/.claude/skills/../../Documents"},
      {"climbing back in", home_text + "/.claude/skills/demo/../demo"},
      {"relative", ".claude/skills/demo"},
      {"another home", "/elsewhere/.claude/skills/demo"},
  };
  // These neighbours are what a wrongly accepted path would take along: `other` for the root
  // itself, skillsX/demo for the prefix, and Documents for skills/../../Documents, which climbs
  // through .claude to the home folder.
  const fs::path kept = installed(".claude/skills", "other");
  write_text(home() / ".claude/skillsX/demo/SKILL.md", "x");
  write_text(home() / "Documents/notes.txt", "x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    record("demo", {{"claude_code", InstalledTargetInfo{c.path, "t0"}}});
    // Taken after record(), so the comparison below covers the refused call alone and fails on a
    // single changed byte.
    const std::string before = read_text(lock_file());
    EXPECT_EQ(uninstall("demo"),
              "error: manifest entry for demo/claude_code points outside known "
              "skill roots: " +
                  c.path + " \u2014 refusing to delete");
    EXPECT_EQ(read_text(lock_file()), before);
  }
  EXPECT_TRUE(fs::exists(kept / "SKILL.md"));
  EXPECT_TRUE(fs::exists(home() / ".claude/skillsX/demo/SKILL.md"));
  EXPECT_TRUE(fs::exists(home() / "Documents/notes.txt"));

  // Folders removed for earlier names stay removed when a later one is refused.
  const fs::path own = installed(".velk/skills", "demo");
  // Targets are handled in the order of the request. In sorted order codex would come first and be
  // refused while the "own" folder still stood.
  record("demo", {{"own", at(own)}, {"codex", InstalledTargetInfo{"/tmp", "t0"}}});
  EXPECT_TRUE(
      uninstall("demo", {"own", "codex"}).starts_with("error: manifest entry for demo/codex"));
  EXPECT_FALSE(fs::exists(own));
  // The refusal ends the call before the lock file is updated, so "own" keeps its record although
  // its folder is gone. A later uninstall can still clear it, since a missing folder is no
  // obstacle.
  EXPECT_EQ(lock_json()["skills"]["demo"]["targets"].size(), 2u);
}

TEST_F(SkillsLocalTest, UninstallRemovesALinkButNotWhatItLeadsTo) {
  const fs::path target = home() / "real";
  write_text(target / "SKILL.md", "keep");
  const fs::path link = home() / ".codex/skills/demo";
  fs::create_directories(link.parent_path());
  fs::create_directory_symlink(target, link);
  // The recorded path is the link, which lies below the Codex root, while `target` lies outside
  // every skills folder. The uninstall is accepted, so the path is judged as recorded and not by
  // where it leads.
  record("demo", {{"codex", at(link)}});
  EXPECT_EQ(uninstall("demo"), "null");
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(read_text(target / "SKILL.md"), "keep");
}

TEST_F(SkillsLocalTest, UninstallRemovesAFileAtARecordedPathAndKeepsWhatCannotBeRemoved) {
  // A plain file standing where the install was recorded goes as a folder would.
  const fs::path file = home() / ".codex/skills/demo";
  write_text(file, "not a folder");
  const fs::path own = installed(".velk/skills", "demo");
  record("demo", {{"codex", at(file)}, {"own", at(own)}});
  EXPECT_EQ(uninstall("demo", {"codex"}), "null");
  // symlink_status does not follow links, so even a dangling link left at this path would count as
  // still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
  EXPECT_EQ(lock_json()["skills"]["demo"]["targets"].size(), 1u);

  // Nothing in /proc can be unlinked, not even by root: with the Gemini skills root leading there,
  // that install stays and keeps its record, the others go, and the call names the one that stayed.
  fs::create_directories(home() / ".gemini");
  fs::create_directory_symlink("/proc/self", home() / ".gemini/skills");
  const std::string stuck = (home() / ".gemini/skills/status").string();
  record("demo", {{"gemini", InstalledTargetInfo{stuck, "t0"}}, {"own", at(own)}});
  // A failed removal, unlike a refused path, does not end the call: "own" comes after gemini and
  // is still removed. Naming gemini twice reports it once.
  EXPECT_EQ(
      uninstall("demo", {"gemini", "own", "gemini"}),
      "error: could not remove demo/gemini at " + stuck + ": Operation not permitted (os error 1)");
  EXPECT_FALSE(fs::exists(own));
  const json targets = lock_json()["skills"]["demo"]["targets"];
  // The record of "own" is dropped even though the call answers with an error, so the lock file is
  // saved before the failure is reported.
  EXPECT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets["gemini"]["path"], stuck);
}

TEST_F(SkillsLocalTest, TheLocalManifestIsSortedAndSaysWhichSkillMdIsThere) {
  EXPECT_EQ(call("read_local_manifest", json::object()), R"({"skills":[]})");
  const fs::path own = installed(".velk/skills", "a-y");
  const fs::path codex = home() / ".codex/skills/a-y";
  fs::create_directories(codex);  // a folder whose SKILL.md was deleted
  // Recorded out of order on purpose for the check below: "-" sorts before "_" in byte order,
  // which puts a-y ahead of a_y, and b-x last.
  record("b-x", {});
  record("a_y", {{"gemini", std::nullopt}});
  record("a-y", {{"own", at(own)},
                 {"codex", at(codex)},
                 {"claude_code", at(home() / "none")},
                 {"gemini", std::nullopt}});
  const json snapshot = json::parse(call("read_local_manifest", json::object()));
  std::vector<std::string> slugs;
  for (const auto& skill : snapshot["skills"]) slugs.push_back(skill["slug"]);
  EXPECT_EQ(slugs, std::vector<std::string>({"a-y", "a_y", "b-x"}));
  // Targets come out by name, whatever order they were recorded in. file_exists follows SKILL.md
  // and not the folder: codex has its folder but reports false. A null record is still listed,
  // with a null path.
  EXPECT_EQ(snapshot["skills"][0].dump(),
            json({{"slug", "a-y"},
                  {"registry_id", nullptr},
                  {"source", "github:o/r"},
                  {"commit", "c1"},
                  {"installed_at", "t0"},
                  {"targets",
                   {{{"target", "claude_code"},
                     {"path", (home() / "none").string()},
                     {"file_exists", false}},
                    {{"target", "codex"}, {"path", codex.string()}, {"file_exists", false}},
                    {{"target", "gemini"}, {"path", nullptr}, {"file_exists", false}},
                    {{"target", "own"}, {"path", own.string()}, {"file_exists", true}}}}})
                .dump());
}

TEST_F(SkillsLocalTest, DetectsAgentsByTheirFolders) {
  // The .agents folder alone is enough for codex; no .codex folder is made here.
  fs::create_directories(home() / ".agents");
  EXPECT_EQ(call("detect_agents", json::object()),
            R"({"own":true,"claude_code":false,"codex":true,"gemini":false})");
  fs::create_directories(home() / ".claude");
  write_text(home() / ".gemini", "a file counts too");
  EXPECT_EQ(call("detect_agents", json::object()),
            R"({"own":true,"claude_code":true,"codex":true,"gemini":true})");
}

TEST_F(SkillsLocalTest, OverlappingInstallsAndUninstallsKeepEveryUpdate) {
  // Two digits make text order equal number order ("new09" before "new10"), which the final
  // comparison with the lock file's keys relies on.
  auto name = [](const char* prefix, int i) { return fmt::format("{}{:02}", prefix, i); };
  for (int i = 0; i < 10; ++i) {
    const std::string slug = name("old", i);
    ASSERT_EQ(call("install_skill", {{"args", install_args(slug, std::string(kBody), {"own"})}}),
              R"({"installed_targets":["own"],"failed_targets":[]})");
  }
  std::vector<std::future<testing::RoutedAnswer>> answers;
  for (int i = 0; i < 20; ++i) {
    answers.push_back(testing::start_call(
        router_, "install_skill",
        {{"args", install_args(name("new", i), std::string(kBody), {"own", "codex"})}}));
    // Even i from 0 to 18 give i / 2 from 0 to 9, so each old skill is uninstalled exactly once,
    // for instance old03 at i = 6. That makes 30 calls in flight against one lock file.
    if (i % 2 == 0) {
      answers.push_back(testing::start_call(router_, "uninstall_skill",
                                            {{"slug", name("old", i / 2)}, {"targets", nullptr}}));
    }
  }
  // get() waits for the answer, so the lock file is read only after the last call has finished.
  for (auto& answer : answers) EXPECT_TRUE(answer.get().ok);
  const json lock = lock_json();
  std::vector<std::string> slugs;
  for (const auto& [slug, record] : lock["skills"].items()) slugs.push_back(slug);
  std::vector<std::string> want;
  for (int i = 0; i < 20; ++i) want.push_back(name("new", i));
  // If two calls read the same manifest and both wrote it back, one change would be lost: a new
  // slug would be missing or an old one would still be here.
  EXPECT_EQ(slugs, want);
}

}  // namespace
}  // namespace kestrovale::app::commands::skills
