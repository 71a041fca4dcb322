#include "shell/event_hub.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "shell/json_text.h"
#include "shell/page_bridge.h"

namespace kestrovale::shell {
namespace {

constexpr std::string_view kBadEventName =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

bool is_event_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '/' || c == ':' || c == '_';
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), is_event_char);
}

os::Result<std::uint32_t> EventHub::listen(std::string_view webview_label, std::string_view event,
                                           std::uint32_t handler_id) {
  if (!is_valid_event_name(event)) return os::Error::invalid(std::string(kBadEventName));
  listeners_.push_back({std::string(webview_label), std::string(event), handler_id});
  return handler_id;
}

void EventHub::unlisten(std::string_view webview_label, std::string_view event,
                        std::uint32_t event_id) {
  std::erase_if(listeners_, [&](const Listener& l) {
    return l.webview_label == webview_label && l.event == event && l.handler_id == event_id;
  });
}

void EventHub::forget_webview(std::string_view webview_label) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.webview_label == webview_label; });
}

std::vector<EventHub::Delivery> EventHub::deliveries(
    std::string_view event, const nlohmann::ordered_json& payload,
    std::optional<std::string_view> only_label) const {
  return deliveries_of_text(event, json_text(payload), only_label);
}

std::vector<EventHub::Delivery> EventHub::deliveries_of_text(
    std::string_view event, std::string_view payload_text,
    std::optional<std::string_view> only_label) const {
  std::vector<Delivery> out;
  for_each_delivery_of_text(
      event, payload_text,
      [&out](std::string_view label, std::string_view script) {
        out.push_back({std::string(label), std::string(script)});
      },
      only_label);
  return out;
}

void EventHub::for_each_delivery_of_text(
    std::string_view event, std::string_view payload_text,
    const std::function<void(std::string_view webview_label, std::string_view script)>& to,
    std::optional<std::string_view> only_label) const {
  for (const Listener& l : listeners_) {
    if (l.event != event) continue;
    if (only_label.has_value() && l.webview_label != *only_label) continue;
    // {"event":E,"id":N,"payload":P}, as the library would write the object.
    message_.clear();
    message_.append("{\"event\":");
    if (!append_utf8_json_string(message_, event)) {
      append_json_text(message_, nlohmann::ordered_json(event));
    }
    message_.append(",\"id\":").append(std::to_string(l.handler_id)).append(",\"payload\":");
    message_.append(payload_text).push_back('}');
    script_.clear();
    append_callback_script_of_text(script_, l.handler_id, message_);
    to(l.webview_label, script_);
  }
}

}  // namespace kestrovale::shell
