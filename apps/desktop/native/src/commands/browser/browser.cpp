/*
 * Offers browser automation as seven commands that differ in their argument record and in the
 * function they hand it to. Each runs prepare for the shared BrowserRuntimeState and its
 * arguments, awaits an outcome, and passes that outcome, success or failure, to
 * to_tool_exec_result. There are thus two ways to fail: a failed prepare is the command's own
 * error, while a failed browser action goes through the conversion. Sessions live in one map in
 * the state, guarded by its mutex, which closing holds for the whole teardown.
 */
#include "src/commands/browser/browser.h"

#include <fmt/format.h>

#include <boost/asio/awaitable.hpp>

#include "shell/runtime/runtime.h"
#include "src/command_router.h"
#include "src/commands/browser/browser_internal.h"

namespace kestrovale::app::commands::browser {

// session_id is the key into the session map. An id without an entry passes prepare and only fails
// at the lookup.
struct CloseArgs {
  std::string session_id;
};
struct NavigateArgs {
  std::string session_id;
  std::string url;
};
// An absent full_page is handed on as absent, so the default is chosen in screenshot and not here.
struct ScreenshotArgs {
  std::string session_id;
  std::optional<bool> full_page;
};
struct ClickArgs {
  std::string session_id;
  std::string selector;
};
// Neither selector nor text is checked in this file; an empty string reaches type_text as given.
struct TypeArgs {
  std::string session_id;
  std::string selector;
  std::string text;
};
// goal is optional in the same way as full_page: absent and empty stay distinct when passed on.
struct GetElementsArgs {
  std::string session_id;
  std::optional<std::string> goal;
};

}  // namespace kestrovale::app::commands::browser

namespace kestrovale::app::args {

namespace b = commands::browser;

// The kName values differ from the struct names: LaunchArgs is "BrowserCreateSessionArgs" here.
// The field keys are the ones expected inside the call's "args" object, so changing one changes
// what callers must send. Each specialization has to be declared before prepare is instantiated
// for its struct.
template <>
struct Record<b::LaunchArgs> {
  static constexpr std::string_view kName = "BrowserCreateSessionArgs";
  static constexpr auto fields() {
    return std::make_tuple(field("url", &b::LaunchArgs::url),
                           field("headless", &b::LaunchArgs::headless),
                           field("browserType", &b::LaunchArgs::browser_type));
  }
};
template <>
struct Record<b::CloseArgs> {
  static constexpr std::string_view kName = "BrowserCloseSessionArgs";
  static constexpr auto fields() {
    return std::make_tuple(field("sessionId", &b::CloseArgs::session_id));
  }
};
template <>
struct Record<b::NavigateArgs> {
  static constexpr std::string_view kName = "BrowserNavigateArgs";
  static constexpr auto fields() {
    return std::make_tuple(field("sessionId", &b::NavigateArgs::session_id),
                           field("url", &b::NavigateArgs::url));
  }
};
template <>
struct Record<b::ScreenshotArgs> {
  static constexpr std::string_view kName = "BrowserScreenshotArgs";
  static constexpr auto fields() {
    return std::make_tuple(field("sessionId", &b::ScreenshotArgs::session_id),
                           field("fullPage", &b::ScreenshotArgs::full_page));
  }
};
template <>
struct Record<b::ClickArgs> {
  static constexpr std::string_view kName = "BrowserClickArgs";
  static constexpr auto fields() {
    return std::make_tuple(field("sessionId", &b::ClickArgs::session_id),
                           field("selector", &b::ClickArgs::selector));
  }
};
template <>
struct Record<b::TypeArgs> {
  static constexpr std::string_view kName = "BrowserTypeArgs";
  static constexpr auto fields() {
    return std::make_tuple(field("sessionId", &b::TypeArgs::session_id),
                           field("selector", &b::TypeArgs::selector),
                           field("text", &b::TypeArgs::text));
  }
};
template <>
struct Record<b::GetElementsArgs> {
  static constexpr std::string_view kName = "BrowserGetElementsArgs";
  static constexpr auto fields() {
    return std::make_tuple(field("sessionId", &b::GetElementsArgs::session_id),
                           field("goal", &b::GetElementsArgs::goal));
  }
};

}  // namespace kestrovale::app::args

namespace kestrovale::app::commands::browser {
namespace {

namespace asio = boost::asio;
using json = nlohmann::ordered_json;

// The state and the argument record of a call, or the failure that ends the call itself.
template <class Args>
struct Prepared {
  // A shared owner, so the state stays alive while the command's coroutine is suspended.
  std::shared_ptr<BrowserRuntimeState> state;
  Args args;
};

template <class Args>
os::Result<Prepared<Args>> prepare(const Call& call) {
  // The state comes first, so a call without it fails before its arguments are looked at.
  auto state = call.state<BrowserRuntimeState>();
  if (!state.has_value()) return state.error();
  // All fields sit under the single key "args", so one read covers the whole record and one bad
  // field fails it.
  auto args = call.arg<Args>("args");
  if (!args.has_value()) return args.error();
  return Prepared<Args>{std::move(state).value(), std::move(args).value()};
}

asio::awaitable<CommandResult> browser_create_session(Call call) {
  auto p = prepare<LaunchArgs>(call);
  if (!p.has_value()) co_return p.error();
  // The only command that passes its record whole; the others name an existing session.
  auto outcome = co_await launch_browser_session(p->state, std::move(p->args));
  co_return to_tool_exec_result(outcome);
}

// Removes the session and tears it down with the lock held, so that nothing reaches the session
// while its browser ends.
BrowserOutcome close_session(BrowserRuntimeState& state, const std::string& session_id) {
  return with_browser_sessions(state, [&](SessionMap& sessions) -> BrowserOutcome {
    // Lookup and removal happen under the same lock, so two closes of one id cannot both find it:
    // the later one answers NotFound.
    const auto found = sessions.find(session_id);
    if (found == sessions.end()) {
      return os::Error::not_found(fmt::format(kSessionNotFound, session_id));
    }
    // Takes the pointer out of the map before the erase, which could otherwise destroy the session
    // that the teardown below still uses.
    const std::shared_ptr<BrowserSession> session = std::move(found->second);
    sessions.erase(found);
    close_browser_session(*session);
    return json{{"sessionId", session_id}, {"closed", true}};
  });
}

asio::awaitable<CommandResult> browser_close_session(Call call) {
  auto p = prepare<CloseArgs>(call);
  if (!p.has_value()) co_return p.error();
  // The job has its own copies of the state pointer and the id, so it refers to nothing in this
  // coroutine's frame while it runs elsewhere.
  auto job = [state = p->state, id = p->args.session_id] { return close_session(*state, id); };
  // Waiting for the lock and ending a browser can both block, so they run on the blocking pool and
  // not on the thread that drives the coroutine.
  auto outcome = co_await shell::runtime::run_blocking(std::move(job));
  co_return to_tool_exec_result(outcome);
}

asio::awaitable<CommandResult> browser_navigate(Call call) {
  auto p = prepare<NavigateArgs>(call);
  if (!p.has_value()) co_return p.error();
  // The strings are moved out of the record, so p->args must not be read after this call. The same
  // holds for the commands below.
  auto outcome = co_await navigate(p->state, std::move(p->args.session_id), std::move(p->args.url));
  co_return to_tool_exec_result(outcome);
}

asio::awaitable<CommandResult> browser_screenshot(Call call) {
  auto p = prepare<ScreenshotArgs>(call);
  if (!p.has_value()) co_return p.error();
  auto outcome = co_await screenshot(p->state, std::move(p->args.session_id), p->args.full_page);
  co_return to_tool_exec_result(outcome);
}

asio::awaitable<CommandResult> browser_click(Call call) {
  auto p = prepare<ClickArgs>(call);
  if (!p.has_value()) co_return p.error();
  auto outcome =
      co_await click(p->state, std::move(p->args.session_id), std::move(p->args.selector));
  co_return to_tool_exec_result(outcome);
}

asio::awaitable<CommandResult> browser_type(Call call) {
  auto p = prepare<TypeArgs>(call);
  if (!p.has_value()) co_return p.error();
  auto outcome = co_await type_text(p->state, std::move(p->args.session_id),
                                    std::move(p->args.selector), std::move(p->args.text));
  co_return to_tool_exec_result(outcome);
}

asio::awaitable<CommandResult> browser_get_elements(Call call) {
  auto p = prepare<GetElementsArgs>(call);
  if (!p.has_value()) co_return p.error();
  auto outcome =
      co_await get_elements(p->state, std::move(p->args.session_id), std::move(p->args.goal));
  co_return to_tool_exec_result(outcome);
}

}  // namespace

// Holds the lock across all teardowns, so no command that takes it can reach a session that is
// half closed. Sessions are closed while still in the map and cleared together afterwards, because
// erasing inside the loop would invalidate its iterator. It runs on the calling thread and blocks
// it until the last session is done; with no sessions it does nothing.
void close_all_browser_sessions(BrowserRuntimeState& state) {
  std::lock_guard lock(state.mutex);
  for (auto& [id, session] : state.sessions) close_browser_session(*session);
  state.sessions.clear();
}

// The state is not passed in here: each call looks it up when it runs, so BrowserRuntimeState must
// be available to calls by then, or prepare fails.
void register_browser_commands(Router& router) {
  router.add_task("browser_create_session", &browser_create_session);
  router.add_task("browser_navigate", &browser_navigate);
  router.add_task("browser_screenshot", &browser_screenshot);
  router.add_task("browser_click", &browser_click);
  router.add_task("browser_type", &browser_type);
  router.add_task("browser_get_elements", &browser_get_elements);
  router.add_task("browser_close_session", &browser_close_session);
}

}  // namespace kestrovale::app::commands::browser
