/*
 * Stores, reads, replaces and removes secrets through a real store connection, with each step
 * relying on the state the one before it left. The connection is made only after the private
 * keyring is confirmed. The other test runs in a child process, because it strips the environment
 * that leads to the bus.
 */
#include "os/credential_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/expected_support.h"
#include "support/private_keyring.h"

namespace kestrovale::os {
namespace {

using kestrovale::testing::entry_for_this_test;
using kestrovale::testing::ErrorIs;
using kestrovale::testing::in_private_keyring;

TEST(CredentialStoreTest, WritesReadsReplacesAndRemovesOneEntry) {
  ASSERT_TRUE(in_private_keyring());
  ASSERT_OK_AND_ASSIGN(auto store, connect_secret_service());
  const CredentialEntry entry = entry_for_this_test();
  CredentialEntry neighbour = entry;
  // Only the user differs, so a lookup or removal that ignored the user would mix up the two
  // entries.
  neighbour.user += ".neighbour";

  EXPECT_THAT(store->read(entry),
              ErrorIs(ErrorKind::NotFound, "No matching entry found in secure storage"));
  EXPECT_THAT(store->remove(entry),
              ErrorIs(ErrorKind::NotFound, "No matching entry found in secure storage"));
  ASSERT_OK(store->write(entry, "first"));
  ASSERT_OK(store->write(neighbour, "other"));
  // The length is explicit because the secret contains a NUL: six letters, \xFF, \0 and x make 9
  // bytes, all of which must come back.
  ASSERT_OK(store->write(entry, std::string("second\xFF\0x", 9)));
  ASSERT_OK_AND_ASSIGN(std::string secret, store->read(entry));
  EXPECT_EQ(secret, std::string("second\xFF\0x", 9));

  ASSERT_OK(store->remove(entry));
  EXPECT_THAT(store->read(entry),
              ErrorIs(ErrorKind::NotFound, "No matching entry found in secure storage"));
  ASSERT_OK_AND_ASSIGN(std::string kept, store->read(neighbour));
  EXPECT_EQ(kept, "other");
  EXPECT_OK(store->remove(neighbour));
}

TEST(CredentialStoreDeathTest, ConnectingWithoutASessionBusFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 0 needs an Io error, 1 means a connection was made and 2 another kind of error.
  EXPECT_EXIT(
      {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("DISPLAY");
        auto store = connect_secret_service();
        if (store.has_value()) std::_Exit(1);
        std::fprintf(stderr, "%s\n", store.error().text.c_str());
        std::_Exit(store.error().kind == ErrorKind::Io ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "D-Bus");
}

}  // namespace
}  // namespace kestrovale::os
