// Result<T>: a value or an Error, with std::expected's member names so that a later switch to
// std::expected is a rename. There is deliberately no operator bool: with Result<bool> an
// `if (r)` would read as the value.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestrovale::os {

enum class ErrorKind { NotFound, Denied, Invalid, Io, Cancelled, Internal };

// Code branches on `kind`, never on `text`: texts are the exact English sentences users see and
// may be reworded; kinds may not.
struct Error {
  ErrorKind kind = ErrorKind::Internal;
  int os_errno = 0;
  std::string text;

  static Error invalid(std::string t) { return {ErrorKind::Invalid, 0, std::move(t)}; }
  static Error internal(std::string t) { return {ErrorKind::Internal, 0, std::move(t)}; }
  static Error not_found(std::string t) { return {ErrorKind::NotFound, 0, std::move(t)}; }
  static Error io(std::string t, int err = 0) { return {ErrorKind::Io, err, std::move(t)}; }

  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  Result(const T& v) : data_(std::in_place_index<0>, v) {}  // NOLINT(google-explicit-constructor)
  Result(T&& v) : data_(std::in_place_index<0>, std::move(v)) {}  // NOLINT
  template <class U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
           !std::is_same_v<std::decay_t<U>, Error> && !std::is_same_v<std::decay_t<U>, Result>)
      Result(U&& v)
      : data_(std::in_place_index<0>, std::forward<U>(v)) {}        // NOLINT
  Result(Error e) : data_(std::in_place_index<1>, std::move(e)) {}  // NOLINT

  bool has_value() const { return data_.index() == 0; }

  T& value() & {
    assert(has_value());
    return std::get<0>(data_);
  }
  const T& value() const& {
    assert(has_value());
    return std::get<0>(data_);
  }
  T&& value() && {
    assert(has_value());
    return std::get<0>(std::move(data_));
  }
  const Error& error() const& {
    assert(!has_value());
    return std::get<1>(data_);
  }
  Error&& error() && {
    assert(!has_value());
    return std::get<1>(std::move(data_));
  }

  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() = default;
  Result(Error e) : error_(std::move(e)), ok_(false) {}  // NOLINT(google-explicit-constructor)

  bool has_value() const { return ok_; }
  void value() const { assert(ok_); }
  const Error& error() const& {
    assert(!ok_);
    return error_;
  }
  Error&& error() && {
    assert(!ok_);
    return std::move(error_);
  }

 private:
  Error error_;
  bool ok_ = true;
};

}  // namespace kestrovale::os
