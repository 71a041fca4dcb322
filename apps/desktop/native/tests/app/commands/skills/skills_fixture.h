// The skills commands routed as the page calls them, with HOME in a fresh folder of the test's
// own, and the helpers their tests share: install records, lock files and archives.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shell/runtime/runtime.h"
#include "src/command_router.h"
#include "src/commands/skills/skills.h"
#include "src/skills/digest.h"
#include "support/route_call.h"
#include "support/temp_dir.h"

namespace kestrovale::app::commands::skills {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// A missing file reads as an empty string. Binary mode keeps line endings as they are, which
// matters for the CRLF in kBody.
inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The temporary stream closes at the end of the statement, so the text is on disk when this
// returns.
inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string base64(std::string_view bytes) {
  // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
  // appends. Five bytes need 4 * 2 + 1 = 9, and the resize below cuts that to the 8 characters
  // written.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

class SkillsCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied before setenv(), which may invalidate the pointer from getenv().
    if (const char* old = std::getenv("HOME")) old_home_ = old;
    ::setenv("HOME", home_.path().c_str(), 1);
    register_skills_commands(router_);
  }

  void TearDown() override {
    if (old_home_.has_value()) {
      ::setenv("HOME", old_home_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

  const fs::path& home() const { return home_.path(); }
  fs::path lock_file() const { return home() / ".velk/library/installed.json"; }

  // The answer's JSON text as the page receives it, or "error: " and the failure's text.
  std::string call(const std::string& command, json payload) {
    // A failed answer must carry a string; any other JSON type makes get() throw.
    const testing::RoutedAnswer answer = testing::run_call(router_, command, std::move(payload));
    return answer.ok ? answer.text : "error: " + answer.value.get<std::string>();
  }

  // An InstallArgs record for `body` (its hash filled in), changed by `overrides`.
  static json install_args(const std::string& slug, const std::string& body, json targets,
                           json overrides = json::object()) {
    json args = {{"slug", slug},
                 {"registry_id", "reg-" + slug},
                 {"source", "github:o/r"},
                 {"commit", "c0ffee"},
                 {"source_url", "https://github.com/o/r/blob/main/" + slug + "/SKILL.md"},
                 {"body", body},
                 {"body_hash", app::skills::sha256_hex(body)},
                 {"targets", std::move(targets)}};
    // Applied last, so an override can replace the computed hash or add a key. A null override
    // stores JSON null and does not remove the key.
    for (auto& [key, value] : overrides.items()) args[key] = value;
    return args;
  }

  std::string install(json args) { return call("install_skill", {{"args", std::move(args)}}); }

  // Throws when the lock file is missing, because empty text is not valid JSON.
  json lock_json() const { return json::parse(read_text(lock_file())); }

  testing::TempDir home_;
  std::optional<std::string> old_home_;
  Router router_{std::make_shared<shell::StateRegistry>(), nullptr,
                 shell::runtime::Runtime::shared().executor()};
};

// Mixes LF and CRLF on purpose of comparison: an install that normalised line endings would no
// longer match these bytes.
inline constexpr std::string_view kBody =
    "---\nname: demo\ndescription: A demo\n---\n\n# Demo\r\nline\r\n";

}  // namespace kestrovale::app::commands::skills
