// Tests that use the real Secret Service run only inside the private D-Bus session that
// scripts/with-keyring starts (scripts/test runs every native test there), never against the
// keyring of the person running them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "os/credential_store.h"

namespace kestrovale::testing {

inline ::testing::AssertionResult in_private_keyring() {
  if (std::getenv("KESTROVALE_PRIVATE_KEYRING") != nullptr) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "this test needs the private keyring session: run it through scripts/with-keyring";
}

// An entry of its own for the running test, so that tests running in parallel against the one
// keyring never see each other's secrets.
inline os::CredentialEntry entry_for_this_test() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return {"com.kestrovale.desktop.test", std::string(info->test_suite_name()) + "." + info->name() +
                                             "." + std::to_string(getpid())};
}

}  // namespace kestrovale::testing
