// Application events from the native side to the pages ("tool-chunk", "mobile-preview:log", …).
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace kestrovale::shell {

class EventEmitter {
 public:
  virtual ~EventEmitter() = default;

  // Sends `event` with `payload` to the listeners of every window, in send order. Any thread;
  // never blocks on a page.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

}  // namespace kestrovale::shell
