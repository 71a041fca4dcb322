#include "support/fake_devtools.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <mutex>
#include <thread>

namespace kestrovale::testing {

struct FakeDevTools::Server {
  using Socket = boost::asio::ip::tcp::socket;

  explicit Server(Script script)
      : script_(std::move(script)),
        acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    boost::asio::co_spawn(io_, accept_loop(), boost::asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Server() {
    io_.stop();
    thread_.join();
  }

  boost::asio::awaitable<void> accept_loop() {
    while (true) {
      Socket socket = co_await acceptor_.async_accept(boost::asio::use_awaitable);
      boost::asio::co_spawn(io_, serve(std::move(socket)), boost::asio::detached);
    }
  }

  boost::asio::awaitable<void> serve(Socket socket) {
    namespace websocket = boost::beast::websocket;
    websocket::stream<Socket, false> ws(std::move(socket));
    co_await ws.async_accept(boost::asio::use_awaitable);
    boost::beast::flat_buffer buffer;
    co_await ws.async_read(buffer, boost::asio::use_awaitable);
    const auto request =
        nlohmann::ordered_json::parse(boost::beast::buffers_to_string(buffer.data()));
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    for (const DevToolsFrame& frame : script_(request)) {
      if (frame.kind == DevToolsFrame::Kind::Close) {
        co_await ws.async_close(websocket::close_code::normal, boost::asio::use_awaitable);
        co_return;
      }
      ws.text(frame.kind == DevToolsFrame::Kind::Text);
      co_await ws.async_write(boost::asio::buffer(frame.data), boost::asio::use_awaitable);
    }
    while (true) {
      buffer.clear();
      co_await ws.async_read(buffer, boost::asio::use_awaitable);
    }
  }

  Script script_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<nlohmann::ordered_json> requests_;
};

FakeDevTools::FakeDevTools(Script script) : server_(std::make_unique<Server>(std::move(script))) {}

FakeDevTools::~FakeDevTools() = default;

std::string FakeDevTools::url() const {
  return "ws://127.0.0.1:" + std::to_string(server_->acceptor_.local_endpoint().port()) +
         "/devtools/page/FAKE";
}

std::vector<nlohmann::ordered_json> FakeDevTools::requests() const {
  std::lock_guard lock(server_->mutex_);
  return server_->requests_;
}

}  // namespace kestrovale::testing
