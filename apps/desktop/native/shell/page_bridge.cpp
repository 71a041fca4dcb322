#include "shell/page_bridge.h"

#include <fmt/format.h>

#include "shell/json_text.h"

namespace kestrovale::shell {
namespace {

constexpr std::string_view kNotAllowed = "Command {} not allowed by ACL";
constexpr std::string_view kMalformed = "invalid IPC message";

// The invoke key is spliced in as a JSON string literal. Page code never sees `key` or `post`:
// both live only in this closure, and the script runs in top-level documents of the app's own
// origin only.
constexpr std::string_view kBridgeTemplate = R"JS((() => {
  if (window.__KESTROVALE__) return;
  const key = __KEY__;
  const handler = window.webkit.messageHandlers.__HANDLER__;
  const callbacks = new Map();
  const newId = () => {
    const buffer = new Uint32Array(1);
    do { crypto.getRandomValues(buffer); } while (buffer[0] === 0 || callbacks.has(buffer[0]));
    return buffer[0];
  };
  const transformCallback = (callback, once = false) => {
    const id = newId();
    callbacks.set(id, { callback, once });
    return id;
  };
  const unregisterCallback = (id) => { callbacks.delete(id); };
  const encodeArgs = (args) => {
    if (args instanceof ArrayBuffer) return { bytes: Array.from(new Uint8Array(args)) };
    if (ArrayBuffer.isView(args)) {
      return { bytes: Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength)) };
    }
    return { payload: args === undefined ? {} : args };
  };
  const invoke = (cmd, args) => {
    let message;
    try {
      message = JSON.stringify(Object.assign({ key, cmd }, encodeArgs(args)));
    } catch (error) {
      return Promise.reject(String(error));
    }
    return handler.postMessage(message).then((reply) => {
      const envelope = JSON.parse(reply);
      if (envelope.ok) return envelope.value;
      throw envelope.value;
    });
  };
  const runCallback = (id, payload) => {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.callback(payload);
  };
  Object.defineProperty(window, "__KESTROVALE__", {
    value: Object.freeze({ invoke, transformCallback, unregisterCallback, runCallback }),
    writable: false,
    configurable: false,
  });
})();
)JS";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

// Compares in time independent of where the texts first differ.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

os::Result<InvokeBody> read_body(const nlohmann::ordered_json& message) {
  if (auto payload = message.find("payload"); payload != message.end()) return InvokeBody(*payload);
  auto bytes = message.find("bytes");
  if (bytes == message.end() || !bytes->is_array())
    return os::Error::invalid(std::string(kMalformed));
  Bytes raw;
  raw.reserve(bytes->size());
  for (const auto& b : *bytes) {
    if (!b.is_number_unsigned() || b.get<unsigned>() > 255) {
      return os::Error::invalid(std::string(kMalformed));
    }
    raw.push_back(static_cast<std::uint8_t>(b.get<unsigned>()));
  }
  return InvokeBody(std::move(raw));
}

}  // namespace

std::string bridge_script(std::string_view invoke_key) {
  std::string script(kBridgeTemplate);
  replace_all(script, "__KEY__", nlohmann::ordered_json(std::string(invoke_key)).dump());
  replace_all(script, "__HANDLER__", kMessageHandlerName);
  return script;
}

bool is_app_origin(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  const std::string_view rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

os::Result<BridgeCall> read_bridge_message(std::string_view text, std::string_view invoke_key,
                                           std::string_view page_uri) {
  const auto message = nlohmann::ordered_json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    return os::Error::invalid(std::string(kMalformed));
  }
  auto command = message.find("cmd");
  if (command == message.end() || !command->is_string()) {
    return os::Error::invalid(std::string(kMalformed));
  }
  auto key = message.find("key");
  const bool key_ok = key != message.end() && key->is_string() &&
                      same_key(key->get_ref<const std::string&>(), invoke_key);
  if (!key_ok || !is_app_origin(page_uri)) {
    return os::Error{os::ErrorKind::Denied, 0, not_allowed_by_acl(command->get<std::string>())};
  }
  auto body = read_body(message);
  if (!body.has_value()) return body.error();
  return BridgeCall{command->get<std::string>(), std::move(body).value()};
}

std::string reply_envelope(bool ok, const nlohmann::ordered_json& value) {
  std::string envelope = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"value":)";
  append_json_text(envelope, value);
  envelope.push_back('}');
  return envelope;
}

std::string callback_script(std::uint32_t callback_id, const nlohmann::ordered_json& payload) {
  return callback_script_of_text(callback_id, json_text(payload));
}

std::string callback_script_of_text(std::uint32_t callback_id, std::string_view payload_text) {
  std::string script;
  append_callback_script_of_text(script, callback_id, payload_text);
  return script;
}

void append_callback_script_of_text(std::string& out, std::uint32_t callback_id,
                                    std::string_view payload_text) {
  constexpr std::string_view kOpen = "window.__KESTROVALE__&&window.__KESTROVALE__.runCallback(";
  out.reserve(out.size() + kOpen.size() + payload_text.size() + 16);
  out.append(kOpen).append(std::to_string(callback_id)).push_back(',');
  append_json_text_as_ascii(out, payload_text);
  out.append(");");
}

std::string not_allowed_by_acl(std::string_view command) {
  return fmt::format(fmt::runtime(kNotAllowed), command);
}

}  // namespace kestrovale::shell
