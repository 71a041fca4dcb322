#include "support/test_gateway.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/unique_fd.h"

namespace kestrovale::testing {
namespace {

using json = nlohmann::ordered_json;

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "test gateway: %s\n", why.c_str());
  std::abort();
}

os::Child start_gateway(const TestGatewayOptions& options) {
  std::vector<std::string> argv = {"node", KESTROVALE_TEST_GATEWAY_MAIN, "--port", "0",
                                   "--exit-on-stdin-close"};
  if (options.tls) argv.emplace_back("--tls");
  auto child = os::launch({
      .argv = std::move(argv),
      // A pipe that only closes when this process ends, so the gateway never outlives the test.
      .stdin_source = os::StdinSource::Pipe,
      .capture_stdout = true,
  });
  if (!child.has_value()) give_up("cannot start node: " + child.error().text);
  return std::move(child).value();
}

// The gateway's first line, {"http":PORT} (and "https"), read with a generous deadline.
json read_ports(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string line;
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd waiting{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) {
      give_up("no port reported in time; got: " + line);
    }
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) give_up("ended before reporting its port (is tests/gateway built?); got: " + line);
    line.append(buffer, static_cast<size_t>(n));
  }
  const json ports = json::parse(line.substr(0, line.find('\n')), nullptr, false);
  if (!ports.is_object() || !ports.contains("http")) give_up("unexpected first line: " + line);
  return ports;
}

size_t collect(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

}  // namespace

TestGateway::TestGateway(TestGatewayOptions options) : child_(start_gateway(options)) {
  const json ports = read_ports(child_.stdout_pipe().get());
  port_ = ports["http"].get<std::uint16_t>();
  if (options.tls) tls_port_ = ports.value("https", std::uint16_t{0});
}

std::string TestGateway::ws_url() const { return fmt::format("ws://127.0.0.1:{}/ws", port_); }

json TestGateway::ws_connections() const {
  return control("GET", "ws/connections", std::nullopt)["connections"];
}

void TestGateway::ws_actions(const json& request) { control("POST", "ws/actions", request.dump()); }

void TestGateway::ws_close(const json& request) { control("POST", "ws/close", request.dump()); }

std::string TestGateway::base_url() const { return fmt::format("http://127.0.0.1:{}", port_); }

void TestGateway::queue_reply(const json& reply) { control("POST", "replies", reply.dump()); }

void TestGateway::queue_json(const std::string& path, int status, const json& body) {
  queue_reply({{"path", path}, {"status", status}, {"body", body}});
}

json TestGateway::requests() const { return control("GET", "requests", std::nullopt)["requests"]; }

std::string TestGateway::open_session(const std::string& email) {
  const json answer = control("POST", "session", json{{"email", email}}.dump());
  if (!answer.contains("accessToken")) give_up("no session: " + answer.dump());
  return answer["accessToken"].get<std::string>();
}

void TestGateway::seed(const std::string& access_token, json records) {
  records["accessToken"] = access_token;
  const json answer = control("POST", "seed", records.dump());
  if (!answer.contains("seeded")) give_up("seed refused: " + answer.dump());
}

json TestGateway::control(const std::string& method, const std::string& name,
                          const std::optional<std::string>& body) const {
  CURL* handle = curl_easy_init();
  if (handle == nullptr) give_up("no curl handle");
  const std::string url = fmt::format("{}/__control/{}", base_url(), name);
  std::string answer;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROXY, "");
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (body.has_value()) curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 30L);
  const CURLcode code = curl_easy_perform(handle);
  curl_easy_cleanup(handle);
  if (code != CURLE_OK) give_up(std::string("control call failed: ") + curl_easy_strerror(code));
  return json::parse(answer);
}

std::string test_gateway_ca_file() { return KESTROVALE_TEST_GATEWAY_CA; }

std::uint16_t closed_loopback_port() {
  os::UniqueFd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(sock.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    give_up("cannot find a free port");
  }
  return ntohs(address.sin_port);
}

}  // namespace kestrovale::testing
