#include "src/args.h"

#include <fmt/format.h>

#include <charconv>
#include <set>
#include <system_error>
#include <unordered_map>

#include "shell/json_description.h"

namespace kestrovale::app::args {
namespace {

// The sentences of serde's and serde_json's deserialisation errors.
constexpr std::string_view kInvalidType = "invalid type: {}, expected {}";
constexpr std::string_view kInvalidValue = "invalid value: {}, expected {}";
constexpr std::string_view kInvalidLength = "invalid length {}, expected {}";
constexpr std::string_view kMissingField = "missing field `{}`";
constexpr std::string_view kDuplicateField = "duplicate field `{}`";
constexpr std::string_view kUnknownField = "unknown field `{}`, expected {}";
constexpr std::string_view kUnknownFieldNoFields = "unknown field `{}`, there are no fields";
constexpr std::string_view kUnknownVariant = "unknown variant `{}`, expected {}";
constexpr std::string_view kUnknownVariantNoVariants =
    "unknown variant `{}`, there are no variants";
constexpr std::string_view kPositional = "struct {} with {} elements";
constexpr std::string_view kPositionalOne = "struct {} with 1 element";
constexpr std::string_view kEnumShape = "string or map";
constexpr std::string_view kEnumSingleKey = "map with a single key";
constexpr std::string_view kUnitPayload = "unit";

// The sentences of keyed command arguments.
constexpr std::string_view kInvalidArgs = "invalid args `{}` for command `{}`: {}";
constexpr std::string_view kMissingKey = "command {} missing required key {}";
constexpr std::string_view kBytesPayload =
    "command {} expected a value for key {} but the IPC call used a bytes payload";
constexpr std::string_view kInvalidChannel =
    "invalid channel value `{}`, expected a string in the `__CHANNEL__:ID` format";
constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

constexpr std::string_view kInvalidJson = "invalid JSON at byte {}";
constexpr std::string_view kTruncatedJson = "the JSON text ends too early";
constexpr std::string_view kInvalidJsonNoPosition = "invalid JSON";

std::string one_of(std::span<const std::string_view> names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

os::Error invalid_value(const nlohmann::ordered_json& found, std::string_view expected) {
  return os::Error::invalid(
      fmt::format(kInvalidValue, shell::describe_json_value(found), expected));
}

// `position` counts the bytes read up to and including the offending one, so it is one past the
// end when the text stopped early.
os::Error invalid_json(std::optional<std::size_t> position, std::size_t text_size) {
  if (!position.has_value()) return os::Error::invalid(std::string(kInvalidJsonNoPosition));
  if (*position > text_size) return os::Error::invalid(std::string(kTruncatedJson));
  return os::Error::invalid(fmt::format(kInvalidJson, *position));
}

// Stops at the first key repeated within one object, or at the first syntax error. Keys only
// occur directly inside objects, so the innermost open object is the one a key belongs to and
// arrays need no entry of their own.
class DuplicateKeyFinder final : public nlohmann::json_sax<nlohmann::ordered_json> {
 public:
  const std::optional<std::string>& duplicate() const { return duplicate_; }
  std::optional<std::size_t> error_position() const { return error_position_; }

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }

  bool start_object(std::size_t) override {
    open_objects_.emplace_back();
    return true;
  }
  bool end_object() override {
    open_objects_.pop_back();
    return true;
  }
  bool key(string_t& name) override {
    if (open_objects_.back().insert(name).second) return true;
    duplicate_ = name;
    return false;
  }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::ordered_json::exception&) override {
    error_position_ = position;
    return false;
  }

 private:
  std::vector<std::set<std::string, std::less<>>> open_objects_;
  std::optional<std::string> duplicate_;
  std::optional<std::size_t> error_position_;
};

// What becomes of a key repeated within one object while a value is built.
enum class Repeats {
  // Each member is kept as it came, for the readers that judge repeats themselves.
  KeepEach,
  // The later value replaces the earlier one in the place the key first took, as a page's
  // JSON.parse reads it.
  MergeIntoFirst,
};

// Builds the value of a JSON text with the members of each object in the order they came, in time
// linear in the text: the object type's own insertion looks for a repeat of every key among all
// earlier members, which costs seconds for a single object of some ten thousand keys. Stops at the
// first syntax error.
class InOrderBuilder final : public nlohmann::json_sax<nlohmann::ordered_json> {
 public:
  explicit InOrderBuilder(Repeats repeats) : repeats_(repeats) {}

  nlohmann::ordered_json& root() { return root_; }
  std::optional<std::size_t> error_position() const { return error_position_; }

  bool null() override { return add(nullptr); }
  bool boolean(bool value) override { return add(value); }
  bool number_integer(number_integer_t value) override { return add(value); }
  bool number_unsigned(number_unsigned_t value) override { return add(value); }
  bool number_float(number_float_t value, const string_t&) override { return add(value); }
  bool string(string_t& value) override { return add(std::move(value)); }
  bool binary(binary_t& value) override {
    return add(nlohmann::ordered_json::binary(std::move(value)));
  }
  bool start_object(std::size_t) override {
    nlohmann::ordered_json* object = place(nlohmann::ordered_json::object());
    open_.push_back(Open{object, {}});
    return true;
  }
  bool end_object() override {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    nlohmann::ordered_json* array = place(nlohmann::ordered_json::array());
    open_.push_back(Open{array, {}});
    return true;
  }
  bool end_array() override {
    open_.pop_back();
    return true;
  }
  bool key(string_t& name) override {
    key_ = std::move(name);
    return true;
  }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::ordered_json::exception&) override {
    error_position_ = position;
    return false;
  }

 private:
  using Members = nlohmann::ordered_json::object_t::Container;

  // Up to this many members a repeat is looked for member by member; beyond, in an index of the
  // object's keys made at that point.
  static constexpr std::size_t kScanLimit = 16;

  struct Open {
    nlohmann::ordered_json* value;
    std::unordered_map<std::string, std::size_t> index;  // key → member; empty while scanned
  };

  // The member of `object` whose key is key_.
  std::optional<std::size_t> find_member(Open& object, const Members& members) {
    if (object.index.empty() && members.size() < kScanLimit) {
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].first == key_) return i;
      }
      return std::nullopt;
    }
    if (object.index.empty()) {
      for (std::size_t i = 0; i < members.size(); ++i) object.index.emplace(members[i].first, i);
    }
    const auto found = object.index.find(key_);
    if (found == object.index.end()) return std::nullopt;
    return found->second;
  }

  // Puts `value` into the innermost open container, or makes it the root, and answers where it
  // now lives. That address stays valid while the value is open: only the innermost open
  // container grows.
  nlohmann::ordered_json* place(nlohmann::ordered_json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Open& parent = open_.back();
    if (parent.value->is_array()) {
      parent.value->push_back(std::move(value));
      return &parent.value->back();
    }
    // Appended to the member list itself: the object's own insertion scans every member.
    auto& members =
        static_cast<Members&>(parent.value->get_ref<nlohmann::ordered_json::object_t&>());
    if (repeats_ == Repeats::MergeIntoFirst) {
      if (const auto earlier = find_member(parent, members); earlier.has_value()) {
        members[*earlier].second = std::move(value);
        return &members[*earlier].second;
      }
      if (!parent.index.empty()) parent.index.emplace(key_, members.size());
    }
    members.emplace_back(std::move(key_), std::move(value));
    return &members.back().second;
  }

  bool add(nlohmann::ordered_json value) {
    place(std::move(value));
    return true;
  }

  Repeats repeats_;
  nlohmann::ordered_json root_;
  std::vector<Open> open_;
  std::string key_;
  std::optional<std::size_t> error_position_;
};

os::Result<nlohmann::ordered_json> parse_in_order(std::string_view text, Repeats repeats) {
  InOrderBuilder builder(repeats);
  if (!nlohmann::ordered_json::sax_parse(text, &builder)) {
    return invalid_json(builder.error_position(), text.size());
  }
  return std::move(builder.root());
}

// Rust's u32 parsing: an optional "+", then decimal digits only, within range.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.size() > 1 && text.front() == '+') text.remove_prefix(1);
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

os::Error invalid_type(const nlohmann::ordered_json& found, std::string_view expected) {
  return os::Error::invalid(fmt::format(kInvalidType, shell::describe_json_value(found), expected));
}

os::Error invalid_length(std::size_t length, std::string_view expected) {
  return os::Error::invalid(fmt::format(kInvalidLength, length, expected));
}

os::Error missing_field(std::string_view name) {
  return os::Error::invalid(fmt::format(kMissingField, name));
}

os::Error duplicate_field(std::string_view name) {
  return os::Error::invalid(fmt::format(kDuplicateField, name));
}

os::Error unknown_field(std::string_view key, std::span<const std::string_view> expected) {
  if (expected.empty()) return os::Error::invalid(fmt::format(kUnknownFieldNoFields, key));
  return os::Error::invalid(fmt::format(kUnknownField, key, one_of(expected)));
}

os::Error unknown_variant(std::string_view value, std::span<const std::string_view> expected) {
  if (expected.empty()) return os::Error::invalid(fmt::format(kUnknownVariantNoVariants, value));
  return os::Error::invalid(fmt::format(kUnknownVariant, value, one_of(expected)));
}

os::Result<std::string> Reader<std::string>::read(const nlohmann::ordered_json& value) {
  if (!value.is_string()) return invalid_type(value, expected());
  return value.get<std::string>();
}

os::Result<bool> Reader<bool>::read(const nlohmann::ordered_json& value) {
  if (!value.is_boolean()) return invalid_type(value, expected());
  return value.get<bool>();
}

os::Result<double> Reader<double>::read(const nlohmann::ordered_json& value) {
  if (!value.is_number()) return invalid_type(value, expected());
  return value.get<double>();
}

namespace detail {

os::Result<std::uint64_t> read_unsigned(const nlohmann::ordered_json& value, std::uint64_t max,
                                        std::string_view expected) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > max) return invalid_value(value, expected);
    return n;
  }
  if (value.is_number_integer()) {  // signed storage, as built in code or for negatives
    const auto n = value.get<std::int64_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) > max) return invalid_value(value, expected);
    return static_cast<std::uint64_t>(n);
  }
  return invalid_type(value, expected);
}

os::Result<std::int64_t> read_signed(const nlohmann::ordered_json& value, std::int64_t min,
                                     std::int64_t max, std::string_view expected) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(max)) return invalid_value(value, expected);
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < min || n > max) return invalid_value(value, expected);
    return n;
  }
  return invalid_type(value, expected);
}

std::vector<std::pair<std::string_view, const nlohmann::ordered_json*>> members_by_key(
    const nlohmann::ordered_json& object) {
  std::vector<std::pair<std::string_view, const nlohmann::ordered_json*>> members;
  members.reserve(object.size());
  for (const auto& [key, value] : object.items()) members.emplace_back(key, &value);
  std::stable_sort(members.begin(), members.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return members;
}

std::string positional_expectation(std::string_view record, std::size_t field_count) {
  if (field_count == 1) return fmt::format(kPositionalOne, record);
  return fmt::format(kPositional, record, field_count);
}

os::Result<VariantInput> split_variant(const nlohmann::ordered_json& value) {
  if (value.is_string()) {
    return VariantInput{value.get_ref<const std::string&>(), nullptr};
  }
  if (!value.is_object()) return invalid_type(value, kEnumShape);
  if (value.size() != 1) return invalid_value(value, kEnumSingleKey);
  const auto only = value.begin();
  return VariantInput{only.key(), &only.value()};
}

os::Result<void> check_unit_payload(const nlohmann::ordered_json* payload) {
  if (payload == nullptr || payload->is_null()) return {};
  return invalid_type(*payload, kUnitPayload);
}

os::Result<const nlohmann::ordered_json*> find_key(std::string_view command, std::string_view key,
                                                   const shell::InvokeBody& body) {
  const auto* payload = std::get_if<nlohmann::ordered_json>(&body);
  if (payload == nullptr)
    return invalid_args(command, key, fmt::format(kBytesPayload, command, key));
  if (!payload->is_object()) return static_cast<const nlohmann::ordered_json*>(nullptr);
  const auto found = payload->find(key);
  if (found == payload->end()) return static_cast<const nlohmann::ordered_json*>(nullptr);
  return &*found;
}

os::Error invalid_args(std::string_view command, std::string_view key, std::string_view inner) {
  return os::Error::invalid(fmt::format(kInvalidArgs, key, command, inner));
}

os::Error missing_key(std::string_view command, std::string_view key) {
  return invalid_args(command, key, fmt::format(kMissingKey, command, key));
}

}  // namespace detail

os::Result<std::uint32_t> parse_channel_id(std::string_view command, std::string_view key,
                                           const shell::InvokeBody& body) {
  auto text = read_key<std::string>(command, key, body);
  if (!text.has_value()) return std::move(text).error();
  const std::string_view value = *text;
  std::optional<std::uint32_t> id;
  if (value.starts_with(kChannelPrefix)) id = parse_u32(value.substr(kChannelPrefix.size()));
  if (!id.has_value()) {
    return detail::invalid_args(command, key, fmt::format(kInvalidChannel, value));
  }
  return *id;
}

os::Result<nlohmann::ordered_json> parse_json_strict(std::string_view text) {
  DuplicateKeyFinder finder;
  if (!nlohmann::ordered_json::sax_parse(text, &finder)) {
    if (finder.duplicate().has_value()) return duplicate_field(*finder.duplicate());
    return invalid_json(finder.error_position(), text.size());
  }
  // No key repeats any more: each member is simply appended.
  return parse_in_order(text, Repeats::KeepEach);
}

os::Result<nlohmann::ordered_json> parse_json_as_sent(std::string_view text) {
  return parse_in_order(text, Repeats::MergeIntoFirst);
}

namespace detail {

os::Result<nlohmann::ordered_json> parse_json_keeping_repeats(std::string_view text) {
  return parse_in_order(text, Repeats::KeepEach);
}

}  // namespace detail

}  // namespace kestrovale::app::args
