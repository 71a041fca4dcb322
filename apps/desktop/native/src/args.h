// The one reader for command arguments, tool arguments and records read from JSON (gateway
// replies, lock files). Its failure texts are the ones serde_json gives when a serde-derived type
// is deserialised from a parsed JSON value (no " at line L column C" suffix), because the page,
// the agent and the tests compare those texts literally. Every failure is an os::Error of kind
// Invalid whose text is the message.
//
// Reading a type T goes through Reader<T>. Provided: std::string, bool, the fixed-width integers,
// Usize, double, std::optional<T>, std::vector<T>, std::map<std::string, T>, nlohmann::ordered_json
// (anything), every type with a Record<T> specialisation and every enum with a Variants<E>
// specialisation.
//
// Declaring a record:
//
//   struct ReadFileArgs {
//     std::string path;
//     std::optional<std::uint32_t> start_line;
//     bool follow = true;
//   };
//   template <>
//   struct args::Record<ReadFileArgs> {
//     static constexpr std::string_view kName = "ReadFileArgs";
//     static constexpr bool kDenyUnknownFields = true;  // optional; unknown keys are ignored
//     static constexpr auto fields() {
//       return std::make_tuple(args::field("path", &ReadFileArgs::path),
//                              args::field("start_line", &ReadFileArgs::start_line)
//                                  .alias("startLine"),
//                              args::field("follow", &ReadFileArgs::follow).with_default());
//     }
//   };
//
// A field is required unless its member is a std::optional (absent → nullopt) or it is marked
// with_default(); an absent defaulted field keeps the value the record's default constructor gave
// it, so a member initialiser states the default.
//
// All functions are pure and safe to call from any thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "os/result.h"
#include "shell/invocation.h"

namespace kestrovale::app::args {

template <class T>
struct Reader;

template <class T>
os::Result<T> read(const nlohmann::ordered_json& value) {
  return Reader<T>::read(value);
}

// ---------------------------------------------------------------------------------------------
// serde-worded failures, for readers of shapes the generic ones do not cover.

// "invalid type: <shell::describe_json_value(found)>, expected <expected>".
os::Error invalid_type(const nlohmann::ordered_json& found, std::string_view expected);
// "invalid length <length>, expected <expected>".
os::Error invalid_length(std::size_t length, std::string_view expected);
// "missing field `<name>`" / "duplicate field `<name>`".
os::Error missing_field(std::string_view name);
os::Error duplicate_field(std::string_view name);
// "unknown field `<key>`, expected one of `a`, `b`, `c`" (or "expected `a` or `b`", "expected
// `a`", "there are no fields").
os::Error unknown_field(std::string_view key, std::span<const std::string_view> expected);
// "unknown variant `<value>`, expected ..." with the same wording rules ("there are no variants").
os::Error unknown_variant(std::string_view value, std::span<const std::string_view> expected);

// ---------------------------------------------------------------------------------------------
// Scalars and containers.

namespace detail {

os::Result<std::uint64_t> read_unsigned(const nlohmann::ordered_json& value, std::uint64_t max,
                                        std::string_view expected);
os::Result<std::int64_t> read_signed(const nlohmann::ordered_json& value, std::int64_t min,
                                     std::int64_t max, std::string_view expected);

template <class T>
inline constexpr std::string_view kIntegerName = {};
template <>
inline constexpr std::string_view kIntegerName<std::uint8_t> = "u8";
template <>
inline constexpr std::string_view kIntegerName<std::uint16_t> = "u16";
template <>
inline constexpr std::string_view kIntegerName<std::uint32_t> = "u32";
template <>
inline constexpr std::string_view kIntegerName<std::uint64_t> = "u64";
template <>
inline constexpr std::string_view kIntegerName<std::int8_t> = "i8";
template <>
inline constexpr std::string_view kIntegerName<std::int16_t> = "i16";
template <>
inline constexpr std::string_view kIntegerName<std::int32_t> = "i32";
template <>
inline constexpr std::string_view kIntegerName<std::int64_t> = "i64";

template <class T>
concept Integer = !kIntegerName<T>.empty();

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

}  // namespace detail

template <>
struct Reader<std::string> {
  static os::Result<std::string> read(const nlohmann::ordered_json& value);
  static std::string expected() { return "a string"; }
};

template <>
struct Reader<bool> {
  static os::Result<bool> read(const nlohmann::ordered_json& value);
  static std::string expected() { return "a boolean"; }
};

template <>
struct Reader<double> {
  // Integers are accepted and converted, as serde does for f64.
  static os::Result<double> read(const nlohmann::ordered_json& value);
  static std::string expected() { return "f64"; }
};

template <>
struct Reader<nlohmann::ordered_json> {
  static os::Result<nlohmann::ordered_json> read(const nlohmann::ordered_json& value) {
    return value;
  }
  static std::string expected() { return "any valid JSON value"; }
};

// Out of range (including negative into unsigned) is an "invalid value"; a floating point number
// is an "invalid type" even when it has no fractional part.
template <detail::Integer T>
struct Reader<T> {
  static os::Result<T> read(const nlohmann::ordered_json& value) {
    if constexpr (std::is_unsigned_v<T>) {
      auto n = detail::read_unsigned(value, std::numeric_limits<T>::max(), detail::kIntegerName<T>);
      if (!n.has_value()) return std::move(n).error();
      return static_cast<T>(*n);
    } else {
      auto n = detail::read_signed(value, std::numeric_limits<T>::min(),
                                   std::numeric_limits<T>::max(), detail::kIntegerName<T>);
      if (!n.has_value()) return std::move(n).error();
      return static_cast<T>(*n);
    }
  }
  static std::string expected() { return std::string(detail::kIntegerName<T>); }
};

// serde's usize: a non-negative integer that fits the platform's size type, named "usize" in
// failures (std::size_t is the same type as std::uint64_t here, which reads as "u64").
struct Usize {
  std::size_t value = 0;
  friend bool operator==(const Usize&, const Usize&) = default;
};

template <>
struct Reader<Usize> {
  static os::Result<Usize> read(const nlohmann::ordered_json& value) {
    auto n = detail::read_unsigned(value, std::numeric_limits<std::size_t>::max(), expected());
    if (!n.has_value()) return std::move(n).error();
    return Usize{static_cast<std::size_t>(*n)};
  }
  static std::string expected() { return "usize"; }
};

// null → nullopt; anything else is read as T and T's failure is the failure.
template <class T>
struct Reader<std::optional<T>> {
  static os::Result<std::optional<T>> read(const nlohmann::ordered_json& value) {
    if (value.is_null()) return std::optional<T>();
    auto inner = Reader<T>::read(value);
    if (!inner.has_value()) return std::move(inner).error();
    return std::optional<T>(std::move(inner).value());
  }
  static std::string expected() { return "option"; }
};

template <class T>
struct Reader<std::vector<T>> {
  static os::Result<std::vector<T>> read(const nlohmann::ordered_json& value) {
    if (!value.is_array()) return invalid_type(value, expected());
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& element : value) {
      auto item = Reader<T>::read(element);
      if (!item.has_value()) return std::move(item).error();
      out.push_back(std::move(item).value());
    }
    return out;
  }
  static std::string expected() { return "a sequence"; }
};

template <class T>
struct Reader<std::map<std::string, T>> {
  static os::Result<std::map<std::string, T>> read(const nlohmann::ordered_json& value) {
    if (!value.is_object()) return invalid_type(value, expected());
    std::map<std::string, T> out;
    for (const auto& [key, element] : value.items()) {
      auto item = Reader<T>::read(element);
      if (!item.has_value()) return std::move(item).error();
      out.insert_or_assign(key, std::move(item).value());
    }
    return out;
  }
  static std::string expected() { return "a map"; }
};

// ---------------------------------------------------------------------------------------------
// Records.

// Specialise with kName, fields() and optionally kDenyUnknownFields (see the top of this file).
template <class T>
struct Record;

template <class Owner, class Member>
struct Field {
  using member_type = Member;

  static constexpr std::size_t kMaxAliases = 2;

  std::string_view name;
  Member Owner::*member;
  std::array<std::string_view, kMaxAliases> aliases = {};
  std::size_t alias_count = 0;
  bool defaulted = false;

  // Another key that reads the same member (at most two per field); two keys of one field in one
  // object are a duplicate.
  constexpr Field alias(std::string_view other) const {
    Field f = *this;
    f.aliases[f.alias_count++] = other;
    return f;
  }
  // Absent → the member keeps its default-constructed value.
  constexpr Field with_default() const {
    Field f = *this;
    f.defaulted = true;
    return f;
  }
  constexpr bool matches(std::string_view key) const {
    if (key == name) return true;
    for (std::size_t i = 0; i < alias_count; ++i) {
      if (key == aliases[i]) return true;
    }
    return false;
  }
};

template <class Owner, class Member>
constexpr Field<Owner, Member> field(std::string_view name, Member Owner::*member) {
  return Field<Owner, Member>{name, member};
}

template <class T>
concept IsRecord = requires {
  { Record<T>::kName } -> std::convertible_to<std::string_view>;
  Record<T>::fields();
};

namespace detail {

template <class T>
constexpr bool denies_unknown_fields() {
  if constexpr (requires { Record<T>::kDenyUnknownFields; }) {
    return Record<T>::kDenyUnknownFields;
  } else {
    return false;
  }
}

// "struct NAME with N elements" ("1 element" for one field).
std::string positional_expectation(std::string_view record, std::size_t field_count);

// The list an unknown-field failure offers: for each field in declaration order, its name and its
// aliases sorted byte-wise, because serde's derive keeps a field's accepted names in a sorted set
// ("startLine" comes before "start_line").
template <class Fields>
std::vector<std::string_view> accepted_keys(const Fields& fields) {
  std::vector<std::string_view> keys;
  std::apply(
      [&keys](const auto&... f) {
        [[maybe_unused]] auto add = [&keys](const auto& one) {
          const auto first = static_cast<std::ptrdiff_t>(keys.size());
          keys.push_back(one.name);
          for (std::size_t i = 0; i < one.alias_count; ++i) keys.push_back(one.aliases[i]);
          std::sort(keys.begin() + first, keys.end());
        };
        (add(f), ...);
      },
      fields);
  return keys;
}

// Reads `value` into the member of the first field that `key` names. Answers false when no field
// matches. A field met a second time, under its name or its alias, is a duplicate reported by the
// field's own name, as serde's derive reports it.
template <class T, class Fields, std::size_t... I>
os::Result<bool> read_keyed_field(T& out, std::array<bool, sizeof...(I)>& seen,
                                  const Fields& fields, std::string_view key,
                                  const nlohmann::ordered_json& value, std::index_sequence<I...>) {
  std::optional<os::Error> failure;
  [[maybe_unused]] auto try_field = [&](const auto& f, bool& was_seen) {
    if (!f.matches(key)) return false;
    if (was_seen) {
      failure = duplicate_field(f.name);
      return true;
    }
    was_seen = true;
    using Member = typename std::decay_t<decltype(f)>::member_type;
    auto item = Reader<Member>::read(value);
    if (!item.has_value()) {
      failure = std::move(item).error();
      return true;
    }
    out.*(f.member) = std::move(item).value();
    return true;
  };
  const bool matched = (try_field(std::get<I>(fields), seen[I]) || ...);
  if (failure.has_value()) return std::move(*failure);
  return matched;
}

template <class Fields, std::size_t... I>
std::optional<std::string_view> first_missing_field(const std::array<bool, sizeof...(I)>& seen,
                                                    const Fields& fields,
                                                    std::index_sequence<I...>) {
  std::optional<std::string_view> missing;
  [[maybe_unused]] auto check = [&missing](const auto& f, bool was_seen) {
    using Member = typename std::decay_t<decltype(f)>::member_type;
    if (was_seen || f.defaulted || kIsOptional<Member>) return false;
    missing = f.name;
    return true;
  };
  static_cast<void>((check(std::get<I>(fields), seen[I]) || ...));
  return missing;
}

// The members of `object` with their keys in ascending byte order, repeated keys in the order they
// came (objects read with RepeatedKeys::KeepLater hold them).
std::vector<std::pair<std::string_view, const nlohmann::ordered_json*>> members_by_key(
    const nlohmann::ordered_json& object);

// Keys are visited in ascending byte order, the order in which serde_json's map holds a parsed
// object, so of several faults the one of the first key in that order is reported; a missing field
// is only reported after the walk.
template <class T>
os::Result<T> read_record_object(const nlohmann::ordered_json& object) {
  constexpr auto fields = Record<T>::fields();
  constexpr std::size_t kCount = std::tuple_size_v<std::decay_t<decltype(fields)>>;
  constexpr auto indices = std::make_index_sequence<kCount>();
  T out{};
  std::array<bool, kCount> seen{};
  for (const auto& [key, member] : members_by_key(object)) {
    const nlohmann::ordered_json& value = *member;
    auto matched = read_keyed_field(out, seen, fields, key, value, indices);
    if (!matched.has_value()) return std::move(matched).error();
    if (*matched || !denies_unknown_fields<T>()) continue;
    const auto keys = accepted_keys(fields);
    return unknown_field(key, keys);
  }
  if (auto missing = first_missing_field(seen, fields, indices); missing.has_value()) {
    return missing_field(*missing);
  }
  return out;
}

// Element i is field i. When the array runs out, defaulted fields keep their default and the
// first other field fails with its own index as the length, as serde's derived visit_seq does
// (optional members are not special here).
template <class T>
os::Result<T> read_record_array(const nlohmann::ordered_json& array) {
  constexpr auto fields = Record<T>::fields();
  constexpr std::size_t kCount = std::tuple_size_v<std::decay_t<decltype(fields)>>;
  T out{};
  std::optional<os::Error> failure;
  std::size_t index = 0;
  auto read_one = [&](const auto& f) {
    const std::size_t i = index++;
    using Member = typename std::decay_t<decltype(f)>::member_type;
    if (i >= array.size()) {
      if (f.defaulted) return false;
      failure = invalid_length(i, positional_expectation(Record<T>::kName, kCount));
      return true;
    }
    auto item = Reader<Member>::read(array[i]);
    if (!item.has_value()) {
      failure = std::move(item).error();
      return true;
    }
    out.*(f.member) = std::move(item).value();
    return false;
  };
  std::apply([&read_one](const auto&... f) { static_cast<void>((read_one(f) || ...)); }, fields);
  if (failure.has_value()) return std::move(*failure);
  if (array.size() > kCount) return invalid_length(array.size(), "fewer elements in array");
  return out;
}

}  // namespace detail

template <IsRecord T>
struct Reader<T> {
  static os::Result<T> read(const nlohmann::ordered_json& value) {
    if (value.is_object()) return detail::read_record_object<T>(value);
    if (value.is_array()) return detail::read_record_array<T>(value);
    return invalid_type(value, expected());
  }
  // Built by appending: g++ 12.2 at -O3 reports a false -Warray-bounds for "struct " + string.
  static std::string expected() { return std::string("struct ").append(Record<T>::kName); }
};

// ---------------------------------------------------------------------------------------------
// Enums whose variants carry no data, written as their name:
//
//   template <>
//   struct args::Variants<Mode> {
//     static constexpr std::string_view kName = "Mode";
//     static constexpr std::array kList{args::variant("fast", Mode::kFast),
//                                       args::variant("safe", Mode::kSafe)};
//   };
template <class E>
struct Variants;

template <class E>
struct Variant {
  std::string_view name;
  E value;
};

template <class E>
constexpr Variant<E> variant(std::string_view name, E value) {
  return Variant<E>{name, value};
}

template <class E>
concept IsVariants = std::is_enum_v<E> && requires {
  { Variants<E>::kName } -> std::convertible_to<std::string_view>;
  Variants<E>::kList;
};

namespace detail {

// serde_json takes an enum as its variant's name, or as an object of one key (the variant) whose
// value is the variant's data, which must be null for a variant without data.
struct VariantInput {
  std::string_view name;                  // points into the value read
  const nlohmann::ordered_json* payload;  // nullptr for the string form
};
os::Result<VariantInput> split_variant(const nlohmann::ordered_json& value);
os::Result<void> check_unit_payload(const nlohmann::ordered_json* payload);

}  // namespace detail

// The variant name is checked before its payload, as serde does.
template <IsVariants E>
struct Reader<E> {
  static os::Result<E> read(const nlohmann::ordered_json& value) {
    auto input = detail::split_variant(value);
    if (!input.has_value()) return std::move(input).error();
    const auto& list = Variants<E>::kList;
    const auto match = std::find_if(list.begin(), list.end(),
                                    [&input](const auto& v) { return v.name == input->name; });
    if (match == list.end()) {
      std::vector<std::string_view> names;
      for (const auto& v : list) names.push_back(v.name);
      return unknown_variant(input->name, names);
    }
    if (auto unit = detail::check_unit_payload(input->payload); !unit.has_value()) {
      return std::move(unit).error();
    }
    return match->value;
  }
  static std::string expected() { return "enum " + std::string(Variants<E>::kName); }
};

// ---------------------------------------------------------------------------------------------
// Keyed command arguments.

namespace detail {

// The value under `key`: nullptr when the key is absent or the payload is not an object; the
// bytes-payload failure when the call carried raw bytes.
os::Result<const nlohmann::ordered_json*> find_key(std::string_view command, std::string_view key,
                                                   const shell::InvokeBody& body);
// "invalid args `KEY` for command `COMMAND`: <inner>".
os::Error invalid_args(std::string_view command, std::string_view key, std::string_view inner);
// invalid_args with "command COMMAND missing required key KEY".
os::Error missing_key(std::string_view command, std::string_view key);

}  // namespace detail

// Reads the argument `key` of `command` as T. For an optional T an absent key or null is nullopt.
// Every failure reads "invalid args `KEY` for command `COMMAND`: " and the reason.
template <class T>
os::Result<T> read_key(std::string_view command, std::string_view key,
                       const shell::InvokeBody& body) {
  auto found = detail::find_key(command, key, body);
  if (!found.has_value()) return std::move(found).error();
  const nlohmann::ordered_json* value = *found;
  if constexpr (detail::kIsOptional<T>) {
    if (value == nullptr || value->is_null()) return T();
  } else {
    if (value == nullptr) return detail::missing_key(command, key);
  }
  auto item = Reader<T>::read(*value);
  if (!item.has_value()) return detail::invalid_args(command, key, item.error().text);
  return item;
}

// Reads a channel argument, sent by the page as the string "__CHANNEL__:N", and answers N.
os::Result<std::uint32_t> parse_channel_id(std::string_view command, std::string_view key,
                                           const shell::InvokeBody& body);

// ---------------------------------------------------------------------------------------------
// Raw JSON text.

// Parses `text` (one JSON value, nothing after it but whitespace) and fails with "duplicate field
// `k`" for the first key, in document order, that appears twice in one object at any depth. A
// parsed object keeps only one value per key, so this is the only place such input is caught.
// Unlike serde it also refuses duplicates of keys that the record would ignore, or inside values
// read as maps or raw JSON: the texts read this way never legitimately repeat a key.
os::Result<nlohmann::ordered_json> parse_json_strict(std::string_view text);

// Parses `text` (one JSON value, nothing after it but whitespace) for passing it on as it came:
// the keys of every object stay in the order they came, and a key repeated within one object keeps
// the place it first took with the value it was given last, as a page's JSON.parse reads it.
// Fails as parse_json_strict does on text that is not JSON.
os::Result<nlohmann::ordered_json> parse_json_as_sent(std::string_view text);

// What reading a JSON text does with a key that appears twice in one object.
enum class RepeatedKeys {
  // Refused wherever it appears, as parse_json_strict does.
  Refuse,
  // As serde reads a text straight into a record: a field of a record given twice (also under two
  // of its keys) fails with "duplicate field `f`"; in a map the later member replaces the earlier;
  // a key that the record ignores is ignored however often it appears. For records made of
  // records, maps, sequences and scalars: a raw JSON member would keep both values.
  KeepLater,
};

namespace detail {

// Parses `text` like parse_json_strict, but keeps every member of an object, repeated keys
// included, in document order. Only the readers above may see the value: elsewhere an object
// that holds a key twice is not a valid value.
os::Result<nlohmann::ordered_json> parse_json_keeping_repeats(std::string_view text);

}  // namespace detail

// Parses `text` (one JSON value, nothing after it but whitespace), then read<T>.
template <class T>
os::Result<T> read_json_text(std::string_view text,
                             RepeatedKeys repeated_keys = RepeatedKeys::Refuse) {
  auto parsed = repeated_keys == RepeatedKeys::Refuse ? parse_json_strict(text)
                                                      : detail::parse_json_keeping_repeats(text);
  if (!parsed.has_value()) return std::move(parsed).error();
  return Reader<T>::read(*parsed);
}

}  // namespace kestrovale::app::args
