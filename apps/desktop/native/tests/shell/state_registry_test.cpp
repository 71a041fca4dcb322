/*
 * A registry keyed by C++ type is filled with two small state types to check that they live side
 * by side, while a second value for a type is refused.
 */
#include "shell/state_registry.h"

#include <gtest/gtest.h>

#include "support/expected_support.h"

namespace kestrovale::shell {
namespace {

struct FirstState {
  // The registry's error message names the type by this text.
  static constexpr std::string_view kTypeName = "demo::FirstState";
  int value = 0;
};
struct SecondState {
  static constexpr std::string_view kTypeName = "demo::SecondState";
};

TEST(StateRegistryTest, KeepsOneValuePerTypeAndRefusesASecond) {
  StateRegistry registry;
  // A type that was not registered gives null and no error.
  EXPECT_EQ(registry.get<FirstState>(), nullptr);
  auto first = std::make_shared<FirstState>();
  first->value = 7;
  EXPECT_OK(registry.manage(first));
  EXPECT_OK(registry.manage(std::make_shared<SecondState>()));

  EXPECT_THAT(registry.manage(std::make_shared<FirstState>()),
              testing::ErrorText("state for type 'demo::FirstState' is already being managed"));
  ASSERT_NE(registry.get<FirstState>(), nullptr);
  // The refused value had the default 0, so 7 shows that the first was kept.
  EXPECT_EQ(registry.get<FirstState>()->value, 7);
}

}  // namespace
}  // namespace kestrovale::shell
