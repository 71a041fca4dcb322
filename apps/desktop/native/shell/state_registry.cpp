#include "shell/state_registry.h"

#include <fmt/format.h>

namespace kestrovale::shell {
namespace {

constexpr std::string_view kAlreadyManaged = "state for type '{}' is already being managed";

}  // namespace

os::Result<void> StateRegistry::manage_erased(std::type_index type, std::string_view type_name,
                                              std::shared_ptr<void> value) {
  std::lock_guard lock(mutex_);
  if (!values_.emplace(type, std::move(value)).second) {
    return os::Error::internal(fmt::format(fmt::runtime(kAlreadyManaged), type_name));
  }
  return {};
}

std::shared_ptr<void> StateRegistry::get_erased(std::type_index type) const {
  std::lock_guard lock(mutex_);
  auto found = values_.find(type);
  return found == values_.end() ? nullptr : found->second;
}

}  // namespace kestrovale::shell
