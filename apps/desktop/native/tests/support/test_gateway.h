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

class TestGateway {
 public:
  // Starts the gateway and waits until it reports its port; aborts the test program with a
  // message when it cannot be started (for example when tests/gateway was not built).
  TestGateway();

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT", without a trailing "/".
  std::string base_url() const;

  // Queues one scripted reply (see tests/gateway/src/gateway.ts, ScriptedReply).
  void queue_reply(const nlohmann::json& reply);
  // Shorthand: the next request to `path` is answered with `status` and `body` as JSON.
  void queue_json(const std::string& path, int status, const nlohmann::json& body);
  // Every request the gateway received (not the control calls), oldest first: objects with
  // method, path, headers (lower-case names) and body (text).
  nlohmann::json requests() const;
  // Signs `email` in without a recorded request and answers the session's access token.
  std::string open_session(const std::string& email);
  // Adds {"apiKeys": [...], "conversations": [...]} to the account of the session (see
  // tests/gateway/src/data.ts).
  void seed(const std::string& access_token, nlohmann::json records);

 private:
  nlohmann::json control(const std::string& method, const std::string& name,
                         const std::optional<std::string>& body) const;

  os::Child child_;
  std::uint16_t port_ = 0;
};

// A loopback port on which nothing listens (bound, then released).
std::uint16_t closed_loopback_port();

}  // namespace kestrovale::testing
