/*
 * Runs an MCP server as a child process and exchanges JSON-RPC messages with it, one per line,
 * over its standard input and output. spawn_mcp_server leaves two coroutines running: one reads
 * replies, the other empties standard error. A request puts a slot under a fresh id into the
 * pending table, writes its line and waits, and the reader finds the slot by id and delivers the
 * outcome. Once the table is marked closed, new requests fail at once. Initialise before listing:
 * the stored capabilities decide which optional lists are asked for.
 */
#include "src/commands/mcp/mcp_client.h"

#include <fmt/format.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <cstdlib>

#include "os/os_error.h"
#include "os/utf8.h"
#include "shell/runtime/runtime.h"
#include "shell/trace.h"
#include "src/args.h"

namespace kestrovale::app::commands::mcp {
namespace {

using json = nlohmann::ordered_json;

constexpr std::string_view kLogTarget = "kestrovale_desktop::commands::mcp";
constexpr std::string_view kLogTaskFailed = "MCP server task failed";

constexpr std::string_view kSpawnFailed = "Failed to spawn MCP server '{}': {}";
constexpr std::string_view kStdinUnavailable = "MCP server stdin is not available";
constexpr std::string_view kStdoutUnavailable = "MCP server stdout is not available";
constexpr std::string_view kWriteFailed = "MCP request write failed: {}";
constexpr std::string_view kRequestFailed = "MCP request failed";
constexpr std::string_view kExitedUnexpectedly = "MCP server process exited unexpectedly";
constexpr std::string_view kReadFailed = "MCP stdout read failed: {}";
constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";
constexpr std::string_view kExitedBeforeReplying = "MCP server process exited before replying";
constexpr std::string_view kTimedOut = "MCP request timed out after {}ms: {}";
constexpr std::string_view kBeingStopped = "Server is being stopped";

constexpr std::string_view kProtocolVersion = "2024-11-05";
constexpr std::string_view kClientName = "kestrovale-desktop";
constexpr std::string_view kClientVersion = "1.0.0";
constexpr std::string_view kTransport = "stdio";

// The only variables of ours a server sees, besides its configured ones.
constexpr std::array<std::string_view, 7> kBaseVariables = {"PATH",   "HOME", "USER", "USERNAME",
                                                            "TMPDIR", "TMP",  "TEMP"};

// What ends a wait: `value` counts when ok is true, `error` when it is false.
struct ReplyOutcome {
  bool ok = false;
  json value;
  os::Error error;
};

// The failures that mean the server's process is gone carry this kind; see is_server_gone.
os::Error server_gone(std::string text) { return {os::ErrorKind::NotFound, 0, std::move(text)}; }

// Errors from the system take their text from os::os_error_text; others, such as asio's own, bring
// their message with them.
std::string error_code_text(const boost::system::error_code& ec) {
  if (ec.category() == boost::system::system_category()) return os::os_error_text(ec.value());
  return ec.message();
}

void log_task_failure(std::exception_ptr failure) {
  shell::trace::task_failure(kLogTarget, kLogTaskFailed, failure);
}

// One message line as the servers get every line of ours: compact, with the keys of every object,
// the caller's params included, in ascending byte order.
std::string sorted_line(const json& message) {
  // Copying into plain nlohmann::json does the sorting, since its objects are ordered maps:
  // {"name", "arguments"} is sent with "arguments" first. Line breaks inside strings are escaped
  // by dump, so the closing "\n" is the only one and a message cannot split in two. Invalid UTF-8
  // is replaced instead of throwing.
  return nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "\n";
}

}  // namespace

struct StdinPipe {
  explicit StdinPipe(asio::posix::stream_descriptor pipe) : descriptor(std::move(pipe)) {}
  asio::posix::stream_descriptor descriptor;
};

// A one-shot reply: the reader or a failure puts at most one outcome in; a request that has
// stopped waiting leaves it in the buffer, where it is dropped with the slot.
struct ReplySlot {
  explicit ReplySlot(const asio::any_io_executor& executor) : channel(executor, 1) {}
  asio::experimental::concurrent_channel<void(boost::system::error_code, ReplyOutcome)> channel;

  // try_send does not wait, and the buffer of one takes the outcome even when nobody is receiving
  // yet, as when the reply comes before mcp_request has reached await_reply.
  void deliver(ReplyOutcome outcome) { channel.try_send(boost::system::error_code(), outcome); }
};

// The restart window opens when the object is made, with no restarts counted. restart_server
// overwrites it in a replacement.
McpServerProcess::McpServerProcess(McpServerConfig server_config, os::Child server_child,
                                   std::unique_ptr<StdinPipe> stdin_pipe)
    : config(std::move(server_config)),
      child(std::move(server_child)),
      stdin(std::move(stdin_pipe)),
      restart_window(McpRestartWindow{Clock::now(), 0}) {}

// Defined here because destroying the unique_ptr needs the complete StdinPipe, which only this
// source file has.
McpServerProcess::~McpServerProcess() = default;

// The page's form of a catalog, with keys in the order they are added. A protocol version the
// server did not give is written as null and not left out.
nlohmann::ordered_json catalog_json(const McpCatalog& catalog) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["tools"] = catalog.tools;
  out["resources"] = catalog.resources;
  out["prompts"] = catalog.prompts;
  out["protocolVersion"] = catalog.protocol_version.has_value()
                               ? nlohmann::ordered_json(*catalog.protocol_version)
                               : nlohmann::ordered_json(nullptr);
  out["transport"] = kTransport;
  nlohmann::ordered_json support = nlohmann::ordered_json::object();
  support["tools"] = catalog.feature_support.tools;
  support["resources"] = catalog.feature_support.resources;
  support["prompts"] = catalog.feature_support.prompts;
  out["featureSupport"] = std::move(support);
  return out;
}

bool is_server_gone(const os::Error& error) { return error.kind == os::ErrorKind::NotFound; }

// Fails every waiting request and shuts the table for later ones. It may run twice for one server,
// as when a stop is followed by the reader seeing the output end; the second call finds no slots
// and leaves the first reason in place.
asio::awaitable<void> close_pending_requests(std::shared_ptr<McpServerProcess> server,
                                             os::Error failure) {
  std::map<std::uint64_t, std::shared_ptr<ReplySlot>> taken;
  {
    auto pending = co_await server->pending.lock();
    // The first failure is kept. After a stop, later requests therefore get the stop's text and
    // not the "gone" error of the reader, which would set off a restart.
    if (!pending->closed.has_value()) pending->closed = failure;
    // Slots are taken out under the lock and answered after it, so a slot belongs either to this
    // function or to handle_line and gets one outcome.
    taken.swap(pending->slots);
  }
  for (auto& [id, slot] : taken) slot->deliver(ReplyOutcome{false, nullptr, failure});
}

namespace {

// One line of the server's output: a reply to a waiting request, or something to skip. What a
// reply hands on (tool descriptions, results) keeps the keys of its objects in the server's order.
asio::awaitable<void> handle_line(std::shared_ptr<McpServerProcess> server, std::string_view raw) {
  const std::string_view line = os::trim_unicode_whitespace(raw);
  if (line.empty()) co_return;
  auto parsed = args::parse_json_as_sent(line);
  // Output that is not a JSON object is skipped without failing the connection, so a server that
  // prints a stray log line to its standard output keeps working.
  if (!parsed.has_value() || !parsed->is_object()) co_return;
  json message = std::move(parsed).value();
  const auto id = message.find("id");
  // Our ids are unsigned integers, so a message without an id, or with a text or negative one,
  // cannot be a reply to us.
  if (id == message.end() || !id->is_number_unsigned()) co_return;
  std::shared_ptr<ReplySlot> slot;
  {
    auto pending = co_await server->pending.lock();
    auto found = pending->slots.find(id->get<std::uint64_t>());
    // Nobody waits under this id: the request may have timed out and been removed by
    // forget_request, and its late reply is dropped.
    if (found == pending->slots.end()) co_return;
    slot = std::move(found->second);
    pending->slots.erase(found);
  }
  if (const auto error = message.find("error"); error != message.end()) {
    const auto text = error->is_object() ? error->find("message") : error->end();
    const bool has_text = error->is_object() && text != error->end() && text->is_string();
    // Delivered with the kind Io, so a server that is alive and reports a failure is not
    // restarted.
    slot->deliver(
        {false, nullptr,
         os::Error::io(has_text ? text->get<std::string>() : std::string(kRequestFailed))});
    co_return;
  }
  const auto result = message.find("result");
  slot->deliver({true, result == message.end() ? json(nullptr) : std::move(*result), {}});
}

// Reads the server's output line by line until it ends or fails, then fails whatever still waits
// and whatever comes later: once the output has ended, a request could only wait out its limit.
// The end of the output is taken for the end of the process: when a process exits, its output can
// be seen ending while its input still takes writes for a moment, so a write succeeding tells
// nothing.
asio::awaitable<void> mcp_stdout_reader(std::shared_ptr<McpServerProcess> server,
                                        asio::posix::stream_descriptor out) {
  std::string buffer;
  // Stays empty when the output simply ends, which closes the table as "server gone" and allows a
  // restart. Any text in it closes the table with an Io error, which is_server_gone does not
  // accept.
  std::string failure;
  for (;;) {
    auto [ec, n] = co_await asio::async_read_until(out, asio::dynamic_buffer(buffer), '\n',
                                                   asio::as_tuple(asio::use_awaitable));
    std::string line;
    if (ec) {
      if (ec != asio::error::eof)
        failure = fmt::format(fmt::runtime(kReadFailed), error_code_text(ec));
      // A read error ends the loop at once and drops an unfinished line. At a plain end, leftover
      // bytes are still handled as a last line, and the check at the bottom of the loop then stops
      // it.
      if (!failure.empty() || buffer.empty()) break;
      line = std::move(buffer);  // the last line, without a line feed
      buffer.clear();
    } else {
      // n counts up to and including the line feed. One read can bring more than a line: with
      // "a\nbc" in the buffer n is 2, the line is "a", and "bc" stays for the next round.
      line = buffer.substr(0, n - 1);
      buffer.erase(0, n);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Checked per complete line, because a read can end in the middle of a multi-byte character.
    if (!os::is_valid_utf8(line)) {
      failure = fmt::format(fmt::runtime(kReadFailed), kInvalidUtf8);
      break;
    }
    co_await handle_line(server, line);
    if (ec) break;
  }
  // Named, not built inside the co_await: g++ 12 destroys such temporaries twice.
  os::Error closed = failure.empty() ? server_gone(std::string(kExitedUnexpectedly))
                                     : os::Error::io(std::move(failure));
  co_await close_pending_requests(server, std::move(closed));
}

// Reads the server's standard error to its end and throws it away: a server whose log filled the
// pipe would otherwise stop in the middle of a write and answer nothing more.
asio::awaitable<void> drain_stderr(asio::posix::stream_descriptor err) {
  // Each read overwrites the last one; nothing from here reaches the log.
  std::array<char, 65536> scratch{};
  for (;;) {
    auto [ec, n] =
        co_await err.async_read_some(asio::buffer(scratch), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
  }
}

// The whole environment of the child, since it is launched with clear_env. A base variable that is
// unset or not valid UTF-8 is left out, and the configured entries follow.
std::vector<std::pair<std::string, std::optional<std::string>>> server_environment(
    const McpServerConfig& config) {
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  for (std::string_view name : kBaseVariables) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value != nullptr && os::is_valid_utf8(value)) env.emplace_back(name, value);
  }
  for (const auto& [name, value] : config.env) env.emplace_back(name, value);
  return env;
}

// Writes one line under the stdin lock. The system's text on failure.
asio::awaitable<os::Result<void>> write_line(std::shared_ptr<McpServerProcess> server,
                                             std::string line) {
  // The lock is held until the whole line is out. async_write may need several partial writes, and
  // without the lock the lines of two concurrent requests could mix.
  auto pipe = co_await server->stdin.lock();
  auto [ec, n] = co_await asio::async_write((*pipe)->descriptor, asio::buffer(line),
                                            asio::as_tuple(asio::use_awaitable));
  if (ec) co_return os::Error::io(error_code_text(ec), ec.value());
  co_return os::Result<void>();
}

}  // namespace

// Launches the process and starts its two background coroutines. It does not greet the server;
// callers follow with mcp_initialize and mcp_list_catalog.
os::Result<std::shared_ptr<McpServerProcess>> spawn_mcp_server(McpServerConfig config,
                                                               asio::any_io_executor executor) {
  std::vector<std::string> argv = {config.command};
  argv.insert(argv.end(), config.args.begin(), config.args.end());
  auto child = os::launch({.argv = std::move(argv),
                           .env = server_environment(config),
                           .clear_env = true,
                           .stdin_source = os::StdinSource::Pipe,
                           .capture_stdout = true,
                           .capture_stderr = true,
                           .kill_with_parent = true});
  if (!child.has_value()) {
    return os::Error::io(
        fmt::format(fmt::runtime(kSpawnFailed), config.server_id, child.error().text),
        child.error().os_errno);
  }
  if (!child->stdin_pipe().valid()) return os::Error::internal(std::string(kStdinUnavailable));
  if (!child->stdout_pipe().valid()) return os::Error::internal(std::string(kStdoutUnavailable));
  // release() hands the descriptors over to the asio objects, which close them from then on. This
  // has to happen before `child` is moved into the server object.
  asio::posix::stream_descriptor in(executor, child->stdin_pipe().release());
  asio::posix::stream_descriptor out(executor, child->stdout_pipe().release());
  asio::posix::stream_descriptor err(executor, child->stderr_pipe().release());
  auto server = std::make_shared<McpServerProcess>(std::move(config), std::move(child).value(),
                                                   std::make_unique<StdinPipe>(std::move(in)));
  // The reader holds a shared pointer, so the server object lives at least until its output ends,
  // even after it has left the map. Killing the process ends the output and lets the reader
  // finish.
  asio::co_spawn(executor, mcp_stdout_reader(server, std::move(out)), &log_task_failure);
  asio::co_spawn(executor, drain_stderr(std::move(err)), &log_task_failure);
  return server;
}

namespace {

asio::awaitable<void> forget_request(std::shared_ptr<McpServerProcess> server, std::uint64_t id) {
  auto pending = co_await server->pending.lock();
  pending->slots.erase(id);
}

// Waits for the slot's outcome or the end of `limit`, whichever comes first.
asio::awaitable<std::optional<ReplyOutcome>> await_reply(std::shared_ptr<ReplySlot> slot,
                                                         std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, limit);
  // as_tuple turns errors into values. The "||" operator waits for the first operation that does
  // not throw and cancels the other; index 0 is the reply, index 1 the timer.
  auto receive = slot->channel.async_receive(asio::as_tuple(asio::use_awaitable));
  auto expire = timer.async_wait(asio::as_tuple(asio::use_awaitable));
  auto first = co_await (std::move(receive) || std::move(expire));
  if (first.index() == 1) co_return std::nullopt;
  auto [ec, outcome] = std::get<0>(std::move(first));
  if (ec) co_return ReplyOutcome{false, nullptr, server_gone(std::string(kExitedBeforeReplying))};
  co_return std::move(outcome);
}

}  // namespace

// Sends one request and waits for its reply. A missing process is reported with the NotFound kind;
// a timeout, a stop or an error reply comes back as Io.
asio::awaitable<os::Result<json>> mcp_request(std::shared_ptr<McpServerProcess> server,
                                              std::string method, json params,
                                              std::chrono::milliseconds limit) {
  // Ids are not reused for a server, so a late reply to a timed-out request cannot be taken for
  // the answer to a newer one.
  const std::uint64_t id = server->next_id.fetch_add(1);
  const json request = {{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
  std::string line = sorted_line(request);
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  auto slot = std::make_shared<ReplySlot>(executor);
  {
    // `closed` is tested and the slot added under one lock. A request either sees the table closed
    // or has its slot there when close_pending_requests collects them, so none is left waiting in
    // between. The slot has to be in place before the line is written, because the reply can
    // arrive before this coroutine runs again.
    auto pending = co_await server->pending.lock();
    if (pending->closed.has_value()) co_return *pending->closed;
    pending->slots.insert_or_assign(id, slot);
  }
  auto written = co_await write_line(server, std::move(line));
  if (!written.has_value()) {
    co_await forget_request(server, id);
    const int err = written.error().os_errno;
    // EPIPE means nobody holds the other end of the pipe any more, so it counts as a gone server.
    // Other write errors stay Io and cause no restart.
    const auto kind = err == EPIPE ? os::ErrorKind::NotFound : os::ErrorKind::Io;
    co_return os::Error{kind, err, fmt::format(fmt::runtime(kWriteFailed), written.error().text)};
  }
  // The limit starts here, after the line has been written.
  auto outcome = co_await await_reply(slot, limit);
  if (!outcome.has_value()) {
    // Removing the slot keeps the table from growing with every timeout.
    co_await forget_request(server, id);
    co_return os::Error::io(fmt::format(fmt::runtime(kTimedOut), limit.count(), method));
  }
  if (!outcome->ok) co_return std::move(outcome->error);
  co_return std::move(outcome->value);
}

asio::awaitable<void> terminate_mcp_server(std::shared_ptr<McpServerProcess> server) {
  // Io and not "server gone", and set before the kill: a tool call waiting during a stop would
  // otherwise take the ending for a crash and start the server again.
  os::Error stopped = os::Error::io(std::string(kBeingStopped));
  co_await close_pending_requests(server, std::move(stopped));
  auto child = co_await server->child.lock();
  // A failed kill leaves nothing to wait for; a child that has already been reaped is no error.
  if (!child->stopper()->stop().has_value()) co_return;
  // The pointer stays valid because `child` holds the lock in this coroutine's frame until the
  // wait is over. The wait itself blocks its thread, so it runs through run_blocking and not on
  // the executor.
  os::Child* target = &*child;
  auto wait = [target] { return target->wait(); };
  (void)co_await shell::runtime::run_blocking(std::move(wait));
}

asio::awaitable<void> stop_mcp_server(McpRuntimeState& state, std::string server_id) {
  std::shared_ptr<McpServerProcess> server;
  {
    auto servers = co_await state.servers.lock();
    auto found = servers->find(server_id);
    if (found == servers->end()) co_return;
    // The entry leaves the map under the lock and the process is ended after it, so other servers
    // can be found meanwhile. Two stops of one id cannot both get the pointer.
    server = std::move(found->second);
    servers->erase(found);
  }
  co_await terminate_mcp_server(std::move(server));
}

// Greets the server, stores what it says about itself for the listings, then sends the
// notification that ends the handshake. On an error reply nothing is stored.
asio::awaitable<os::Result<void>> mcp_initialize(std::shared_ptr<McpServerProcess> server) {
  json params = {{"protocolVersion", kProtocolVersion},
                 {"capabilities", json::object()},
                 {"clientInfo", {{"name", kClientName}, {"version", kClientVersion}}}};
  std::string method = "initialize";
  auto reply = co_await mcp_request(server, std::move(method), std::move(params), kInitializeLimit);
  if (!reply.has_value()) co_return reply.error();
  // A reply without usable fields still gets stored, with no version and no capabilities, so the
  // optional lists are then skipped.
  McpInitializeInfo info;
  if (reply->is_object()) {
    const auto version = reply->find("protocolVersion");
    if (version != reply->end() && version->is_string()) info.protocol_version = *version;
    const auto capabilities = reply->find("capabilities");
    if (capabilities != reply->end()) info.capabilities = *capabilities;
  }
  {
    auto stored = co_await server->init_info.lock();
    *stored = std::move(info);
  }
  const json notification = {
      {"jsonrpc", "2.0"}, {"method", "notifications/initialized"}, {"params", json::object()}};
  // The server learns nothing new from a lost notification that the next request would not tell
  // it; its requests are answered regardless.
  std::string line = sorted_line(notification);
  (void)co_await write_line(server, std::move(line));
  co_return os::Result<void>();
}

namespace {

// A reply without the member, or with something other than an array there, counts as an empty list
// and not as an error.
std::vector<json> list_member(const json& reply, std::string_view key) {
  if (!reply.is_object()) return {};
  const auto found = reply.find(key);
  if (found == reply.end() || !found->is_array()) return {};
  return found->get<std::vector<json>>();
}

}  // namespace

// Asks for an optional list only when the greeting declared `key` among its capabilities;
// otherwise no request is sent. A failed request gives the same empty, unsupported result, so it
// cannot fail the catalog. A reply without the array counts as supported but empty.
asio::awaitable<McpFeatureList> mcp_list_feature(std::shared_ptr<McpServerProcess> server,
                                                 std::string key, std::string method) {
  bool declared = false;
  {
    auto info = co_await server->init_info.lock();
    declared = info->has_value() && (*info)->capabilities.is_object() &&
               (*info)->capabilities.contains(key);
  }
  if (!declared) co_return McpFeatureList();
  json params = json::object();
  auto reply =
      co_await mcp_request(server, std::move(method), std::move(params), kFeatureListLimit);
  McpFeatureList list;
  if (!reply.has_value()) co_return list;
  list.items = list_member(*reply, key);
  list.supported = true;
  co_return list;
}

// The tool list is required and its failure is the answer; resources and prompts only add to it.
// The requests run one after another, so their limits add up in the worst case.
asio::awaitable<os::Result<McpCatalog>> mcp_list_catalog(std::shared_ptr<McpServerProcess> server) {
  // Keep the arguments as named variables: temporaries built inside a co_await are what the note
  // in mcp_stdout_reader warns about.
  std::string method = "tools/list";
  json params = json::object();
  auto tools = co_await mcp_request(server, std::move(method), std::move(params), kToolsListLimit);
  if (!tools.has_value()) co_return tools.error();
  McpCatalog catalog;
  catalog.tools = list_member(*tools, "tools");
  std::string resources_key = "resources";
  std::string resources_method = "resources/list";
  auto resources =
      co_await mcp_list_feature(server, std::move(resources_key), std::move(resources_method));
  std::string prompts_key = "prompts";
  std::string prompts_method = "prompts/list";
  auto prompts =
      co_await mcp_list_feature(server, std::move(prompts_key), std::move(prompts_method));
  catalog.resources = std::move(resources.items);
  catalog.prompts = std::move(prompts.items);
  {
    auto info = co_await server->init_info.lock();
    if (info->has_value()) catalog.protocol_version = (*info)->protocol_version;
  }
  // Tools are marked as supported without asking the capabilities, since the tool listing has
  // succeeded by this point.
  catalog.feature_support = {true, resources.supported, prompts.supported};
  co_return catalog;
}

}  // namespace kestrovale::app::commands::mcp
