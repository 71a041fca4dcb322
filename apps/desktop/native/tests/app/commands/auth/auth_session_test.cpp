/*
 * Exercises the storage behind a signed-in session: a refresh token in a credential store, and a
 * marker file that records a pending sign-out. The storage reaches both through callbacks, one
 * that connects to the store and one that names the data folder, so the tests swap in a temporary
 * folder, an in-memory store or a callback that fails. The marker tests need no working store, and
 * the token tests do not touch the marker. Errors are compared by their full text, so the wording
 * is part of what is checked.
 */
#include "src/commands/auth/auth_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "support/expected_support.h"
#include "support/memory_credential_store.h"
#include "support/temp_dir.h"

namespace kestrovale::app::commands::auth {
namespace {

using kestrovale::testing::ErrorText;
using kestrovale::testing::MemoryCredentialStore;
using kestrovale::testing::TempDir;

// Opens in binary so the bytes come back untouched. A file that cannot be opened reads as an empty
// string, not as an error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Without a store, connecting yields an error, which suits tests that use nothing but the marker.
// Both callbacks hold copies of their values, so the options stay valid after the arguments are
// gone.
SessionStorageOptions in_folder(const std::filesystem::path& folder,
                                std::shared_ptr<os::CredentialStore> store = nullptr) {
  SessionStorageOptions options;
  options.connect = [store]() -> os::Result<std::shared_ptr<os::CredentialStore>> {
    if (store == nullptr) return os::Error::io("unused");
    return store;
  };
  options.data_dir = [folder]() -> os::Result<std::filesystem::path> { return folder; };
  return options;
}

TEST(AuthSessionTest, MarkerIsWrittenFoundAndClearedAndAMissingOneCountsAsCleared) {
  TempDir temp;
  // Neither folder level exists yet, so the first write has to create the parents as well.
  const auto folder = temp.path() / "deep" / "com.kestrovale.desktop";
  SessionStorage session(in_folder(folder));
  ASSERT_OK_AND_ASSIGN(auto path, session.logout_marker_path());
  EXPECT_EQ(path, folder / "auth.logout-pending");
  EXPECT_OK(session.clear_logout_marker());
  ASSERT_OK_AND_ASSIGN(bool before, session.logout_marker_exists());
  EXPECT_FALSE(before);

  ASSERT_OK(session.write_logout_marker());
  // Leaves longer content in place so the next write must truncate. Writing over the first seven
  // bytes alone would leave `pendingng much longer than pending`. The temporary stream closes at
  // the end of this statement, before that write.
  std::ofstream(path) << "something much longer than pending";
  ASSERT_OK(session.write_logout_marker());
  EXPECT_EQ(read_file(path), "pending");
  ASSERT_OK_AND_ASSIGN(bool present, session.logout_marker_exists());
  EXPECT_TRUE(present);

  ASSERT_OK(session.clear_logout_marker());
  ASSERT_OK_AND_ASSIGN(bool after, session.logout_marker_exists());
  EXPECT_FALSE(after);
}

TEST(AuthSessionTest, MarkerFailuresCarryTheFileSystemsText) {
  TempDir temp;
  SessionStorage folder_in_the_way(in_folder(temp.path()));
  // A directory with the marker's name counts as an existing marker, yet it can be neither removed
  // nor written as a file. That makes both operations fail without any change to permissions.
  std::filesystem::create_directory(temp.path() / "auth.logout-pending");
  ASSERT_OK_AND_ASSIGN(bool present, folder_in_the_way.logout_marker_exists());
  EXPECT_TRUE(present);
  EXPECT_THAT(folder_in_the_way.clear_logout_marker(),
              ErrorText("Could not clear local logout state: Is a directory (os error 21)"));
  EXPECT_THAT(folder_in_the_way.write_logout_marker(),
              ErrorText("Could not mark local logout state: Is a directory (os error 21)"));
  // Clearing must not delete the directory, although it is empty and a general-purpose remove
  // would have taken it.
  EXPECT_TRUE(std::filesystem::is_directory(temp.path() / "auth.logout-pending"));

  std::ofstream(temp.path() / "a-file") << "x";
  // The data folder would lie below an ordinary file, so creating it fails first and the message
  // speaks of preparing the directory, not of the marker.
  SessionStorage file_in_the_way(in_folder(temp.path() / "a-file" / "app"));
  EXPECT_THAT(file_in_the_way.write_logout_marker(),
              ErrorText("Could not prepare logout state directory: Not a directory (os error 20)"));

  SessionStorageOptions nowhere = in_folder(temp.path());
  // The callback's own reason, `no home`, does not appear in the expected texts: all three
  // operations give the same fixed message.
  nowhere.data_dir = []() -> os::Result<std::filesystem::path> {
    return os::Error::not_found("no home");
  };
  SessionStorage homeless(nowhere);
  EXPECT_THAT(homeless.write_logout_marker(),
              ErrorText("Could not resolve a local data directory"));
  EXPECT_THAT(homeless.logout_marker_exists(),
              ErrorText("Could not resolve a local data directory"));
  EXPECT_THAT(homeless.clear_logout_marker(),
              ErrorText("Could not resolve a local data directory"));
}

TEST(AuthSessionTest, AStoreThatCannotStartFailsEveryUseWithoutASecondAttempt) {
  TempDir temp;
  // Held by shared pointer so that the callback and the test count on the same object, however
  // often the options are copied.
  auto attempts = std::make_shared<std::atomic<int>>(0);
  SessionStorageOptions options = in_folder(temp.path());
  options.connect = [attempts]() -> os::Result<std::shared_ptr<os::CredentialStore>> {
    ++*attempts;
    return os::Error::io("no session bus");
  };
  SessionStorage session(options);
  const char* want = "Could not initialize secure desktop storage: no session bus";
  EXPECT_THAT(session.store_refresh_token("R"), ErrorText(want));
  EXPECT_THAT(session.load_refresh_token(), ErrorText(want));
  EXPECT_THAT(session.clear_refresh_token(), ErrorText(want));
  // Three uses, one attempt: the failed connection is remembered and its error is given again. The
  // count does not settle whether that attempt happens at construction or on first use.
  EXPECT_EQ(attempts->load(), 1);
}

TEST(AuthSessionTest, StoreFailuresAndMissingEntriesAreToldApart) {
  TempDir temp;
  auto store = std::make_shared<MemoryCredentialStore>();
  SessionStorage session(in_folder(temp.path(), store));
  ASSERT_OK_AND_ASSIGN(auto nothing, session.load_refresh_token());
  // An absent entry is a successful load of nothing, and clearing it succeeds too. These checks
  // come before the failures are switched on, since afterwards every operation reports an error.
  EXPECT_EQ(nothing, std::nullopt);
  EXPECT_OK(session.clear_refresh_token());

  store->fail_write = os::Error::io("collection is locked");
  store->fail_read = os::Error::io("bus timeout");
  store->fail_remove = os::Error::io("denied by policy");
  EXPECT_THAT(session.store_refresh_token("R"),
              ErrorText("Could not store desktop session securely: collection is locked"));
  EXPECT_THAT(session.load_refresh_token(),
              ErrorText("Could not load desktop session securely: bus timeout"));
  EXPECT_THAT(session.clear_refresh_token(),
              ErrorText("Could not clear secure desktop session: denied by policy"));
}

TEST(AuthSessionTest, AStoredSecretThatIsNotUtf8IsRefusedWithItsPosition) {
  TempDir temp;
  auto store = std::make_shared<MemoryCredentialStore>();
  SessionStorage session(in_folder(temp.path(), store));
  struct Case {
    std::string secret;
    std::string want;  // empty: read back unchanged
  };
  // The index in each message is where the bad sequence starts. In the first case three good
  // letters come before a byte that UTF-8 does not allow, giving 3. In the second a two-byte
  // sequence begins at 2 and the text ends, so it is called incomplete. The next two are an
  // encoded surrogate and an overlong form, which the standard also forbids. The last mixes one-,
  // two- and four-byte characters and must come back unchanged.
  const Case cases[] = {
      {"tok\xFF", "Stored desktop session is invalid UTF-8: invalid utf-8 sequence from index 3"},
      {"ab\xC3",
       "Stored desktop session is invalid UTF-8: incomplete utf-8 byte sequence from index 2"},
      {"\xED\xA0\x80",
       "Stored desktop session is invalid UTF-8: invalid utf-8 sequence from index 0"},
      {"a\xC0\xAF", "Stored desktop session is invalid UTF-8: invalid utf-8 sequence from index 1"},
      {"caf\xC3\xA9 \xF0\x9F\x94\x91", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // Storing accepts any bytes; the encoding is checked when the token is loaded.
    ASSERT_OK(session.store_refresh_token(c.secret));
    if (c.want.empty()) {
      ASSERT_OK_AND_ASSIGN(auto token, session.load_refresh_token());
      EXPECT_EQ(token, c.secret);
    } else {
      EXPECT_THAT(session.load_refresh_token(), ErrorText(c.want));
    }
  }
}

}  // namespace
}  // namespace kestrovale::app::commands::auth
