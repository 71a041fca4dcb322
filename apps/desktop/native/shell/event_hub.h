// Page event subscriptions: which page callback listens to which event in which webview. Used on
// the main thread only, where the listen and unlisten calls arrive and where events are
// delivered.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/result.h"

namespace kestrovale::shell {

// Event names hold only letters, digits and "-", "/", ":", "_".
bool is_valid_event_name(std::string_view name);

class EventHub {
 public:
  struct Delivery {
    std::string webview_label;
    std::string script;
  };

  // Registers page callback `handler_id` of `webview_label` for `event`; answers the event id.
  os::Result<std::uint32_t> listen(std::string_view webview_label, std::string_view event,
                                   std::uint32_t handler_id);
  void unlisten(std::string_view webview_label, std::string_view event, std::uint32_t event_id);
  // Drops every listener of a webview (its page was reloaded or its window closed).
  void forget_webview(std::string_view webview_label);

  // The scripts that deliver `event` to its listeners, in registration order; only to the
  // listeners of `only_label` when given.
  std::vector<Delivery> deliveries(std::string_view event, const nlohmann::ordered_json& payload,
                                   std::optional<std::string_view> only_label = std::nullopt) const;
  // The same, for a payload already written as JSON text (json_text), which every listener's
  // script then holds as it is.
  std::vector<Delivery> deliveries_of_text(
      std::string_view event, std::string_view payload_text,
      std::optional<std::string_view> only_label = std::nullopt) const;
  // Calls `to` with each delivery of deliveries_of_text, in the same order, without making a
  // string per delivery: the script lasts until `to` returns.
  void for_each_delivery_of_text(
      std::string_view event, std::string_view payload_text,
      const std::function<void(std::string_view webview_label, std::string_view script)>& to,
      std::optional<std::string_view> only_label = std::nullopt) const;

 private:
  struct Listener {
    std::string webview_label;
    std::string event;
    std::uint32_t handler_id;
  };
  std::vector<Listener> listeners_;
  // Reused by every delivery, so that a stream of events costs no allocation each.
  mutable std::string message_;
  mutable std::string script_;
};

}  // namespace kestrovale::shell
