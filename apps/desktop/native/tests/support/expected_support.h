// Matchers and macros for Result<T>: a failing test prints the error's text.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "os/result.h"

namespace kestrovale::testing {

inline const char* kind_name(os::ErrorKind kind) {
  switch (kind) {
    case os::ErrorKind::NotFound:
      return "NotFound";
    case os::ErrorKind::Denied:
      return "Denied";
    case os::ErrorKind::Invalid:
      return "Invalid";
    case os::ErrorKind::Io:
      return "Io";
    case os::ErrorKind::Cancelled:
      return "Cancelled";
    case os::ErrorKind::Internal:
      return "Internal";
  }
  return "?";
}

template <class T>
::testing::AssertionResult is_ok(const os::Result<T>& r) {
  if (r.has_value()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "error " << kind_name(r.error().kind) << ": " << r.error().text;
}

// ErrorIs(kind, text): the Result holds an error of that kind and exactly that text.
MATCHER_P2(ErrorIs, kind, text, "") {
  if (arg.has_value()) {
    *result_listener << "holds a value";
    return false;
  }
  *result_listener << "error " << kind_name(arg.error().kind) << ": \"" << arg.error().text << "\"";
  return arg.error().kind == kind && arg.error().text == std::string(text);
}

// ErrorText(text): the Result holds an error with exactly that text, of any kind.
MATCHER_P(ErrorText, text, "") {
  if (arg.has_value()) {
    *result_listener << "holds a value";
    return false;
  }
  *result_listener << "error \"" << arg.error().text << "\"";
  return arg.error().text == std::string(text);
}

}  // namespace kestrovale::testing

#define EXPECT_OK(expr) EXPECT_TRUE(::kestrovale::testing::is_ok(expr))
#define ASSERT_OK(expr) ASSERT_TRUE(::kestrovale::testing::is_ok(expr))

#define KESTROVALE_CONCAT_INNER(a, b) a##b
#define KESTROVALE_CONCAT(a, b) KESTROVALE_CONCAT_INNER(a, b)
#define ASSERT_OK_AND_ASSIGN(lhs, expr) \
  ASSERT_OK_AND_ASSIGN_IMPL(KESTROVALE_CONCAT(result_, __LINE__), lhs, expr)
#define ASSERT_OK_AND_ASSIGN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                              \
  ASSERT_TRUE(::kestrovale::testing::is_ok(tmp)); \
  lhs = std::move(tmp).value()
