// Application events from the native side to the pages ("tool-chunk", "mobile-preview:log", …).
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kestrovale::shell {

class EventEmitter {
 public:
  virtual ~EventEmitter() = default;

  // Sends `event` with `payload` to the listeners of every window, in send order. Any thread;
  // never blocks on a page.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;

  // Sends `event` once per payload, in order, each payload already written as JSON text (as
  // json_text writes it): a stream of events handed over at once rather than one at a time. This
  // default reads each text back and emits it.
  virtual void emit_texts(std::string_view event, std::vector<std::string> payload_texts);
};

}  // namespace kestrovale::shell
