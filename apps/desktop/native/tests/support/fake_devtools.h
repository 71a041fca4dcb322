// A stand-in for a page's DevTools WebSocket on loopback, for the replies a real browser does not
// give on demand: errors, odd ids, binary frames, text that is not JSON, a closed connection.
// Each connection reads one request, records it and answers with the frames the script returns
// for it; then it stays open until the client drops it.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kestrovale::testing {

struct DevToolsFrame {
  enum class Kind { Text, Binary, Close };
  Kind kind = Kind::Text;
  std::string data = {};
};

inline DevToolsFrame text_frame(std::string data) {
  return {DevToolsFrame::Kind::Text, std::move(data)};
}
// The reply to `request` with `result`.
inline DevToolsFrame result_frame(const nlohmann::ordered_json& request,
                                  const nlohmann::ordered_json& result) {
  return text_frame(nlohmann::ordered_json{{"id", request["id"]}, {"result", result}}.dump());
}

// The server runs on a thread of its own; its WebSocket code lives in fake_devtools.cpp, compiled
// once rather than in every test file that uses it.
class FakeDevTools {
 public:
  using Script = std::function<std::vector<DevToolsFrame>(const nlohmann::ordered_json& request)>;

  explicit FakeDevTools(Script script);
  ~FakeDevTools();
  FakeDevTools(const FakeDevTools&) = delete;
  FakeDevTools& operator=(const FakeDevTools&) = delete;

  std::string url() const;

  // The requests received so far, parsed.
  std::vector<nlohmann::ordered_json> requests() const;

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

}  // namespace kestrovale::testing
