/*
 * Keeps the open browsers in a map that is reached under one mutex, and ends a browser when its
 * session is closed or destroyed. Access to the map goes through one function that takes the lock,
 * refuses a poisoned state and runs the caller's section; the address lookup and the test helper
 * are built on it. Closing a session works outside that lock.
 */
#include <fmt/format.h>
#include <signal.h>

#include <stdexcept>

#include "os/files.h"
#include "src/commands/browser/browser_internal.h"

namespace kestrovale::app::commands::browser {
namespace {

using json = nlohmann::ordered_json;

// fetch_add returns the value before the increment, so the first caller gets 1.
std::atomic<std::uint64_t> browser_sequence{1};

}  // namespace

json to_tool_exec_result(const BrowserOutcome& outcome) {
  if (outcome.has_value()) return json{{"success", true}, {"result", *outcome}};
  return json{{"success", false}, {"error", outcome.error().text}};
}

BrowserSession::~BrowserSession() { close_browser_session(*this); }

void close_browser_session(BrowserSession& session) {
  if (session.browser_process.has_value()) {
    // The browser's helpers (renderers, GPU and network services) share its process group, so
    // one signal ends them all and none keeps a file of the profile open.
    (void)session.browser_process->signal_group(SIGKILL);
    (void)session.browser_process->wait();
    // Emptying the optional, like clearing the path below, records that this part is done, which
    // makes the destructor harmless after an explicit close.
    session.browser_process.reset();
  }
  if (!session.profile_dir.empty()) {
    (void)os::remove_tree(session.profile_dir);
    session.profile_dir.clear();
  }
}

std::uint64_t next_browser_sequence() { return browser_sequence.fetch_add(1); }

os::Result<json> with_browser_sessions(
    BrowserRuntimeState& state, const std::function<os::Result<json>(SessionMap&)>& section) {
  // The mutex is not recursive, so a section must not call this function or lock_browser_runtime
  // on the same state.
  std::lock_guard lock(state.mutex);
  if (state.poisoned) return os::Error::internal(std::string(kLockPoisoned));
  try {
    return section(state.sessions);
  } catch (...) {
    state.poisoned = true;
    throw;
  }
}

os::Result<std::string> lock_browser_runtime(BrowserRuntimeState& state,
                                             const std::string& session_id) {
  auto address = with_browser_sessions(state, [&](SessionMap& sessions) -> os::Result<json> {
    const auto found = sessions.find(session_id);
    if (found == sessions.end()) {
      return os::Error::not_found(fmt::format(kSessionNotFound, session_id));
    }
    // The address travels as a JSON string because sections return JSON; it is unpacked again
    // below, after the lock is released.
    return json(found->second->websocket_url);
  });
  if (!address.has_value()) return std::move(address).error();
  return address->get<std::string>();
}

void poison_browser_state_for_testing(BrowserRuntimeState& state) {
  try {
    (void)with_browser_sessions(
        state, [](SessionMap&) -> os::Result<json> { throw std::runtime_error("section failed"); });
  } catch (const std::runtime_error&) {
  }
}

}  // namespace kestrovale::app::commands::browser
