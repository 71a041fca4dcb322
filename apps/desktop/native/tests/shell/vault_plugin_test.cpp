#include "shell/plugins/vault_plugin.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "os/files.h"
#include "shell/plugin_calls.h"
#include "support/expected_support.h"
#include "support/temp_dir.h"

namespace kestrovale::shell {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using testing::call;
using testing::error;
using testing::ErrorIs;
using testing::ok;

// A stand-in for the real key derivation, which is slow by design.
VaultKey key_of(std::string_view password) {
  VaultKey key{};
  for (std::size_t i = 0; i < password.size(); ++i) key[i % key.size()] ^= password[i];
  return key;
}

json bytes_of(std::string_view text) {
  return json(std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(VaultFileTest, OpensOnlyWithItsKeyAndUnchanged) {
  const json content = {{"clients", json::object()}};
  ASSERT_OK_AND_ASSIGN(std::string sealed, seal_vault(content, key_of("seed")));
  EXPECT_EQ(sealed.substr(0, 8), "KSTRVLT1");
  ASSERT_OK_AND_ASSIGN(json opened, open_vault(sealed, key_of("seed")));
  EXPECT_EQ(opened, content);

  const auto wrong = ErrorIs(os::ErrorKind::Denied,
                             "the vault could not be opened: wrong password or damaged file");
  EXPECT_THAT(open_vault(sealed, key_of("other")), wrong);
  std::string changed = sealed;
  changed[20] ^= 1;
  EXPECT_THAT(open_vault(changed, key_of("seed")), wrong);
  EXPECT_THAT(open_vault("{\"clients\":{}}", key_of("seed")),
              ErrorIs(os::ErrorKind::Invalid, "not a vault file"));
}

class VaultPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Beyond the program's grants: the commands the vault offers but no window may call.
    dispatcher_.set_authority(
        testing::program_grants({"vault:allow-remove-secret", "vault:allow-destroy"}));
    plugin_->register_commands(dispatcher_);
  }

  testing::Answer vault(std::string command, json args) {
    args["snapshotPath"] = path_.string();
    return call(dispatcher_, "plugin:vault|" + command, std::move(args));
  }

  testing::TempDir temp_;
  fs::path path_ = temp_.path() / "vault.sealed";
  std::unique_ptr<Plugin> plugin_ = make_vault_plugin(key_of);
  CommandDispatcher dispatcher_;
};

TEST_F(VaultPluginTest, InitializeNeedsAnExistingVaultFileAndNeverCreatesOne) {
  EXPECT_EQ(vault("initialize", {{"password", "seed"}}),
            error("no vault file at " + path_.string()));
  EXPECT_EQ(vault("save", json::object()), error("the vault " + path_.string() + " is not open"));
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(VaultPluginTest, TheLegacyCleanUpRemovesTheRefreshTokenAndSaves) {
  const json legacy = {
      {"clients",
       {{"6b657374726f76616c652d6465736b746f702d7631",  // "kestrovale-desktop-v1"
         {{"store", {{"refreshToken", "746f6b"}}}, {"secrets", json::object()}}}}}};
  ASSERT_OK_AND_ASSIGN(std::string sealed, seal_vault(legacy, key_of("seed")));
  ASSERT_OK(os::write_file_atomic(path_, sealed));

  EXPECT_EQ(vault("initialize", {{"password", "wrong"}}),
            error("the vault could not be opened: wrong password or damaged file"));
  EXPECT_EQ(vault("initialize", {{"password", "seed"}}), ok(nullptr));
  const json client = {{"client", "kestrovale-desktop-v1"}};
  EXPECT_EQ(vault("load_client", client), ok(nullptr));
  EXPECT_EQ(vault("load_client", {{"client", "other"}}), error("the vault has no client other"));
  EXPECT_EQ(
      vault("get_store_record", {{"client", "kestrovale-desktop-v1"}, {"key", "refreshToken"}}),
      ok(bytes_of("tok")));
  EXPECT_EQ(
      vault("remove_store_record", {{"client", "kestrovale-desktop-v1"}, {"key", "refreshToken"}}),
      ok(bytes_of("tok")));
  EXPECT_EQ(
      vault("get_store_record", {{"client", "kestrovale-desktop-v1"}, {"key", "refreshToken"}}),
      ok(nullptr));
  EXPECT_EQ(vault("save", json::object()), ok(nullptr));

  ASSERT_OK_AND_ASSIGN(json saved, open_vault(read_text(path_), key_of("seed")));
  EXPECT_EQ(saved["clients"]["6b657374726f76616c652d6465736b746f702d7631"]["store"],
            json::object());
}

TEST_F(VaultPluginTest, ClientsHoldRecordsAndSecretsUntilTheVaultIsDestroyed) {
  ASSERT_OK(os::write_file_atomic(path_, *seal_vault(json::object(), key_of("pw"))));
  ASSERT_EQ(vault("initialize", {{"password", "pw"}}), ok(nullptr));
  EXPECT_EQ(vault("create_client", {{"client", json::array({1, 2})}}), ok(nullptr));
  EXPECT_EQ(vault("create_client", {{"client", json::array({1, 2})}}),
            error(std::string("the vault already has a client \x01\x02")));
  const json c = json::array({1, 2});
  EXPECT_EQ(vault("save_store_record", {{"client", c}, {"key", "k"}, {"value", {7, 8}}}),
            ok(nullptr));
  EXPECT_EQ(vault("get_store_record", {{"client", c}, {"key", "k"}}), ok(json::array({7, 8})));
  EXPECT_EQ(
      vault("save_secret", {{"client", c}, {"vault", "v"}, {"recordPath", "r"}, {"secret", {1}}}),
      ok(nullptr));
  EXPECT_EQ(vault("remove_secret", {{"client", c}, {"vault", "v"}, {"recordPath", "r"}}),
            ok(nullptr));
  EXPECT_EQ(vault("execute_procedure", {{"client", c}, {"procedure", json::object()}}),
            error("the vault runs no procedures"));
  EXPECT_EQ(vault("destroy", json::object()), ok(nullptr));
  EXPECT_EQ(vault("get_store_record", {{"client", c}, {"key", "k"}}),
            error("the vault " + path_.string() + " is not open"));
}

}  // namespace
}  // namespace kestrovale::shell
