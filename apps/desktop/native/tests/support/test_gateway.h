// The test gateway (tests/gateway) as a child process of the test: started on a free loopback
// port, steered through its control paths, and stopped with the fixture. Each test gets its own
// gateway, so records and queued replies are never shared between tests running in parallel.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "os/launcher.h"

namespace kestrovale::testing {

struct TestGatewayOptions {
  // Also listen with TLS (https and wss) on a second port, with a certificate for localhost,
  // 127.0.0.1 and ::1 issued by test_gateway_ca_file().
  bool tls = false;
};

class TestGateway {
 public:
  // Starts the gateway and waits until it reports its port; aborts the test program with a
  // message when it cannot be started (for example when tests/gateway was not built).
  TestGateway() : TestGateway(TestGatewayOptions{}) {}
  explicit TestGateway(TestGatewayOptions options);

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT", without a trailing "/".
  std::string base_url() const;

  // Queues one scripted reply (see tests/gateway/src/gateway.ts, ScriptedReply).
  void queue_reply(const nlohmann::ordered_json& reply);
  // Shorthand: the next request to `path` is answered with `status` and `body` as JSON.
  void queue_json(const std::string& path, int status, const nlohmann::ordered_json& body);
  // Every request the gateway received (not the control calls), oldest first: objects with
  // method, path, headers (lower-case names) and body (text).
  nlohmann::ordered_json requests() const;
  // Signs `email` in without a recorded request and answers the session's access token.
  std::string open_session(const std::string& email);
  // Adds {"apiKeys": [...], "conversations": [...]} to the account of the session (see
  // tests/gateway/src/data.ts).
  void seed(const std::string& access_token, nlohmann::ordered_json records);

  // The TLS port (0 without TestGatewayOptions::tls).
  std::uint16_t tls_port() const { return tls_port_; }
  // "ws://127.0.0.1:PORT/ws", the WebSocket endpoint.
  std::string ws_url() const;
  // The WebSocket side (see tests/gateway/src/websocket.ts): every connection so far, oldest
  // first, with its headers, hello and frames; scripted actions; closing a connection.
  nlohmann::ordered_json ws_connections() const;
  void ws_actions(const nlohmann::ordered_json& request);
  void ws_close(const nlohmann::ordered_json& request);

 private:
  nlohmann::ordered_json control(const std::string& method, const std::string& name,
                                 const std::optional<std::string>& body) const;

  os::Child child_;
  std::uint16_t port_ = 0;
  std::uint16_t tls_port_ = 0;
};

// The certificate of the authority that issued the gateway's TLS certificate (PEM).
std::string test_gateway_ca_file();

// A loopback port on which nothing listens (bound, then released).
std::uint16_t closed_loopback_port();

}  // namespace kestrovale::testing
