// The managed state registry: one value per type, registered at start-up and looked up by type by
// every command that needs it. Each state type names itself through `T::kTypeName`.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "os/result.h"

namespace kestrovale::shell {

class StateRegistry {
 public:
  // Fails with "state for type 'NAME' is already being managed" when T is registered already.
  template <class T>
  os::Result<void> manage(std::shared_ptr<T> value) {
    return manage_erased(typeid(T), T::kTypeName, std::move(value));
  }

  // The registered value, or nullptr. Takes the lock only for the lookup.
  template <class T>
  std::shared_ptr<T> get() const {
    return std::static_pointer_cast<T>(get_erased(typeid(T)));
  }

  os::Result<void> manage_erased(std::type_index type, std::string_view type_name,
                                 std::shared_ptr<void> value);
  std::shared_ptr<void> get_erased(std::type_index type) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace kestrovale::shell
