/*
 * Pins down, text by text, how a skill's parts are checked before use: its slug, its SKILL.md, the
 * link it came from and the list of its scripts. Most tests walk a table of inputs and compare one
 * string per row, either the result or the exact error, so a reworded message breaks them as
 * surely as a changed rule. The script tests build on each other: scripts_manifest_text() gives
 * the text whose SHA-256 check_script_entries() then expects next to the list itself.
 */
#include "src/skills/parser.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "src/skills/digest.h"
#include "support/expected_support.h"

namespace kestrovale::app::skills {
namespace {

using ::kestrovale::testing::ErrorIs;
using os::ErrorKind;

// The failure text, or "ok".
template <class T>
std::string outcome(const os::Result<T>& result) {
  // Success drops the value and keeps only "ok", so one column of a table can hold both accepted
  // and refused inputs.
  return result.has_value() ? "ok" : result.error().text;
}

// The rows also fix the order of the checks: empty, then length, then first character, then the
// rest. "My-skill" is therefore reported for its start, not as an invalid 'M'. A hyphen or
// underscore is fine anywhere but first, even last as in "x-".
TEST(SkillSlugTest, AcceptsOnlyShortLowerCaseNamesAndQuotesWhatItRefuses) {
  // The last literal is split before "b" because a hex escape takes every hex digit that follows:
  // "\xA0b" would be read as one number.
  const struct {
    std::string slug;
    std::string want;
  } cases[] = {
      {"a", "ok"},
      {std::string(64, 'a'), "ok"},
      {"x-", "ok"},
      {"x_y", "ok"},
      {"0a", "ok"},
      {"", "slug is empty"},
      {std::string(65, 'a'), "slug too long: 65 chars (max 64)"},
      {[] {
         std::string s;
         // Each round adds one two-byte character, so 33 characters make 66 bytes. The refusal
         // says 66: length is counted in bytes, and it is checked before the first character,
         // which would be refused too.
         for (int i = 0; i < 33; ++i) s += "\xC3\xA9";
         return s;
       }(),
       "slug too long: 66 chars (max 64)"},
      {"_x", R"(slug must start with [a-z0-9]: "_x")"},
      {"-x", R"(slug must start with [a-z0-9]: "-x")"},
      {"My-skill", R"(slug must start with [a-z0-9]: "My-skill")"},
      {"a\tb", R"(slug contains invalid character '\t': "a\tb")"},
      {"my skill", R"(slug contains invalid character ' ': "my skill")"},
      {"a.b", R"(slug contains invalid character '.': "a.b")"},
      {"a/b", R"(slug contains invalid character '/': "a/b")"},
      {"a'b", R"(slug contains invalid character '\'': "a'b")"},
      {"a\"b", R"(slug contains invalid character '"': "a\"b")"},
      {"a\\b", R"(slug contains invalid character '\\': "a\\b")"},
      {"caf\xC3\xA9", "slug contains invalid character '\xC3\xA9': \"caf\xC3\xA9\""},
      {"a\xC2\xA0"
       "b",
       R"(slug contains invalid character '\u{a0}': "a\u{a0}b")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slug);
    EXPECT_EQ(outcome(check_skill_slug(c.slug)), c.want);
  }
}

// Front matter starts right after the three opening dashes, so it keeps its leading newline, and
// it ends before the newline that precedes the closing dashes. The body starts right after those
// three dashes, less one "\n" if that comes next. So "----\nrest" leaves "-\nrest", and "\r\nrest"
// stays whole because it starts with "\r". In "---\n---" a single newline serves both delimiters
// and the front matter is empty.
TEST(SkillMdTest, SplitsFrontMatterAndBodyAtTheFirstDelimiterLine) {
  const struct {
    std::string text;
    std::string front_matter;
    std::string body;
  } cases[] = {
      {"---\n---\nbody", "", "body"},
      {"---\nname: x\n---\n\n# Title\n", "\nname: x", "\n# Title\n"},
      {"---\n---", "", ""},
      {"---\na: 1\n----\nrest", "\na: 1", "-\nrest"},
      {"---\na: 1\n---\r\nrest", "\na: 1", "\r\nrest"},
      {"--- x: 1\n---tail", " x: 1", "tail"},
      {"---\n- a\n- b\n---\n", "\n- a\n- b", ""},
      {"---\nplain scalar\n---\n", "\nplain scalar", ""},
      {"---\n# only a comment\n---\n", "\n# only a comment", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_skill_md(c.text);
    // Stops the test on a failure, since the next lines dereference the result.
    ASSERT_OK(parsed);
    EXPECT_EQ(parsed->front_matter, c.front_matter);
    EXPECT_EQ(parsed->body, c.body);
  }
}

// The opening dashes must be the very first bytes: a byte-order mark or a blank line before them
// counts as no front matter at all.
TEST(SkillMdTest, RefusesDocumentsWithoutFrontMatterOrWithTooLongABody) {
  const std::string limit_body(1'048'576, 'x');
  // The limit applies to the body alone. This text is 1,048,584 bytes long with its two delimiter
  // lines and still passes.
  EXPECT_OK(parse_skill_md("---\n---\n" + limit_body));
  const struct {
    std::string name;
    std::string text;
    std::string want;
  } cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF---\n---\n", "missing frontmatter delimiter"},
      {"blank first line", "\n---\n---\n", "missing frontmatter delimiter"},
      {"no front matter", "# Title\n", "missing frontmatter delimiter"},
      {"unclosed", "---\nname: x\n", "unterminated frontmatter"},
      {"one byte over", "---\n---\n" + limit_body + "y",
       "body exceeds 1 MB limit (1048577 bytes > 1048576)"},
  };
  for (const auto& c : cases) {
    // Traces the row's name and not its text, which is over a megabyte long in the last row.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(parse_skill_md(c.text)), c.want);
  }
}

// The first text ends its YAML document with "..." and then starts another; the other two leave a
// list and a quoted string open. Only the prefix of the message is compared, so the parser's own
// wording may vary.
TEST(SkillMdTest, FrontMatterMustBeOneWellFormedYamlDocument) {
  for (const char* text :
       {"---\na: 1\n...\nb: 2\n---\n", "---\nlist: [1, 2\n---\n", "---\na: \"open\n---\n"}) {
    SCOPED_TRACE(text);
    const std::string got = outcome(parse_skill_md(text));
    EXPECT_TRUE(got.starts_with("YAML parse error: ")) << got;
  }
  // "..." with nothing after it still leaves one document, so the marker itself is not what the
  // first text above is refused for.
  EXPECT_OK(parse_skill_md("---\na: 1\n...\n---\n"));
}

// The first path segment equal to "blob" is the marker, the next one is the revision, and what
// lies between that and SKILL.md is the folder. In /o/blob/blob/v1/a/blob/SKILL.md the second
// "blob" therefore counts as the revision and "v1/a/blob" remains. Query and fragment are dropped
// and dot segments resolved, but percent escapes stay as written.
TEST(SourceUrlTest, NamesTheSkillFolderBetweenTheRevisionAndSkillMd) {
  const struct {
    std::string url;
    std::string want;
  } cases[] = {
      {"https://github.com/o/r/blob/main/skills/pdf/SKILL.md", "skills/pdf"},
      {"https://github.com/o/r/blob/main/tools/lint/SKILL.md?plain=1", "tools/lint"},
      {"https://github.com/o/r/blob/main/tools/lint/SKILL.md#top", "tools/lint"},
      {"https://github.com/o/blob/blob/v1/a/blob/SKILL.md", "v1/a/blob"},
      {"https://github.com/o/r/blob/main/a/./b/../c/SKILL.md", "a/c"},
      {"https://github.com/o/r/blob/main/my%20skill/SKILL.md", "my%20skill"},
      {"https://github.com/o/r/blob/main/SKILL.md",
       "source url missing skill path: https://github.com/o/r/blob/main/SKILL.md"},
      {"https://github.com/o/r/tree/main/x/SKILL.md",
       "source url missing /blob/: https://github.com/o/r/tree/main/x/SKILL.md"},
      {"https://github.com", "source url missing /blob/: https://github.com"},
      {"velk://local-skills/demo/SKILL.md",
       "source url missing /blob/: velk://local-skills/demo/SKILL.md"},
      {"https://github.com/o/r/blob/main/x/README.md",
       "source url does not point to SKILL.md: https://github.com/o/r/blob/main/x/README.md"},
      {"mailto:a@b", "source url has no path segments: mailto:a@b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto folder = skill_dir_from_source_url(c.url);
    // The folder or the error text, whichever there is, so that one column covers both.
    EXPECT_EQ(folder.has_value() ? *folder : folder.error().text, c.want);
  }
  // Neither string is an absolute URL, so both fail before any path rule applies, and only the
  // prefix is pinned.
  for (const char* url : {"not a url", "/o/r/blob/main/x/SKILL.md"}) {
    EXPECT_TRUE(outcome(skill_dir_from_source_url(url)).starts_with("invalid source url: ")) << url;
  }
}

// A mode of nullopt stands for an archive entry that gave no Unix mode.
ArchivedScript script(std::string path, std::string bytes, std::optional<std::uint32_t> mode) {
  return ArchivedScript{std::move(path), std::move(bytes), mode};
}

// Each script becomes path, NUL, hash, NUL, "1" or "0" and a newline. Sorting by path makes the
// text, and so its hash, independent of the order of the list.
TEST(ScriptListTest, ManifestTextSortsByPathAndFlagsExecutables) {
  const std::string text =
      scripts_manifest_text({{"run.sh", "h1", true}, {"lib/util.py", "h2", false}});
  // Built by count, because a "\0" literal converted to a string would end at its NUL and come out
  // empty.
  const std::string nul(1, '\0');
  EXPECT_EQ(text, "lib/util.py" + nul + "h2" + nul + "0\n" + "run.sh" + nul + "h1" + nul + "1\n");
  EXPECT_EQ(scripts_manifest_text({}), "");
}

// Archived paths carry a leading "scripts/" or "scripts\", which is removed before they are
// compared with the expected ones. Mode 0100755 matches an executable entry, and a missing mode
// matches a non-executable one.
TEST(ScriptListTest, ScriptsMustMatchTheExpectedListAndItsHash) {
  const std::vector<ArchivedScript> scripts = {script("scripts/lib/a.sh", "A", 0100755),
                                               script("scripts\\b.py", "B", std::nullopt)};
  const std::vector<ExpectedScriptEntry> expected = {{"lib/a.sh", sha256_hex("A"), true},
                                                     {"b.py", sha256_hex("B"), false}};
  const std::string hash = sha256_hex(scripts_manifest_text(expected));
  EXPECT_OK(check_script_entries(scripts, expected, hash));

  // Returns a changed copy, so each row differs from the accepted list in one place and the rows
  // don't affect each other.
  auto with = [&](auto change) {
    auto copy = expected;
    change(copy);
    return copy;
  };
  // The first row also has a wrong count, one script against none expected, yet reports the path:
  // paths are checked before the count.
  const struct {
    const char* name;
    std::vector<ArchivedScript> scripts;
    std::vector<ExpectedScriptEntry> expected;
    std::string hash;
    std::string want;
  } cases[] = {
      {"outside scripts",
       {script("scripts", "x", std::nullopt)},
       {},
       hash,
       "unexpected script path scripts"},
      {"count first", scripts, {}, hash, "scripts manifest mismatch: expected 0 files, got 2"},
      {"missing", scripts, with([](auto& e) { e[1].path = "lib/b.sh"; }), hash,
       "scripts manifest mismatch: missing lib/b.sh"},
      {"hash", scripts, with([](auto& e) { e[0].sha256 = sha256_hex("other"); }), hash,
       "scripts manifest mismatch for lib/a.sh"},
      {"upper-case hash", scripts, with([](auto& e) {
         // Changes only the letters of the hex digest. The row shows that hashes are compared as
         // text, case included.
         for (char& c : e[0].sha256) c = static_cast<char>(std::toupper(c));
       }),
       hash, "scripts manifest mismatch for lib/a.sh"},
      {"executable flag", scripts, with([](auto& e) { e[1].executable = true; }), hash,
       "scripts manifest mismatch for b.py"},
      {"manifest hash", scripts, expected, std::string(64, '0'),
       "scripts manifest hash mismatch: expected " + std::string(64, '0') + ", got " + hash},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(check_script_entries(c.scripts, c.expected, c.hash),
                ErrorIs(ErrorKind::Invalid, c.want));
  }
}

}  // namespace
}  // namespace kestrovale::app::skills
