// The page actions: each finds the session's page address and makes its DevTools calls in order;
// the first failure ends the action.
#include <fmt/format.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "src/commands/browser/browser_internal.h"

namespace kestrovale::app::commands::browser {
namespace {

namespace asio = boost::asio;
using json = nlohmann::ordered_json;

// Reached only when the evaluation answers without a value. An element the script cannot find
// throws inside the page, so that case comes back as an evaluation failure instead.
constexpr std::string_view kSelectorNotFound = "selector not found: {}";
constexpr std::string_view kCentreMissingX = "selector center missing x";
constexpr std::string_view kCentreMissingY = "selector center missing y";

// Navigation reports the page as it stands after this pause, loaded or not.
constexpr auto kSettlePause = std::chrono::milliseconds(500);

// The scripts are joined as head, JSON string literal, tail. The literal brings its own quotes, so
// the head must stop right after the opening parenthesis.
constexpr std::string_view kSelectorHead =
    "(() => {\n"
    "          const el = document.querySelector(";
// getBoundingClientRect measures from the viewport's top left corner, the same origin DevTools
// uses for mouse events, so the result goes to the click unchanged. An element with left 100 and
// width 40 gives x = 120.
constexpr std::string_view kCentreTail =
    ");\n"
    "          if (!el) throw new Error(\"selector not found\");\n"
    "          const rect = el.getBoundingClientRect();\n"
    "          return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };\n"
    "        })()";
// Focus comes first because the text insertion that follows names no element. Clearing value makes
// the typed text replace what a field held; an element without a value property keeps its content.
constexpr std::string_view kFocusTail =
    ");\n"
    "          if (!el) throw new Error(\"selector not found\");\n"
    "          el.focus();\n"
    "          if (\"value\" in el) el.value = \"\";\n"
    "          return true;\n"
    "        })()";

// The goal's literal lands between this head and the tail's .toLowerCase(), so it must be a string
// even when there is no goal. An empty goal is falsy in the page: each record then scores 0.5, and
// the stable sort leaves the suggestions in document order. With the goal "Login", an element
// labelled "Login now" scores 1 and moves to the front.
constexpr std::string_view kDiscoveryHead =
    "(() => {\n"
    "          const goal = ";
// Lists the visible interactive elements (at most 80, in document order) with a selector, a
// label, a type and an action, and ranks the first five for the goal.
constexpr std::string_view kDiscoveryTail = R"JS(.toLowerCase();
          const escape = (value) =>
            window.CSS && typeof window.CSS.escape === "function"
              ? window.CSS.escape(value)
              : String(value).replace(/[^A-Za-z0-9_-]/g, (c) => "\\" + c);
          const visible = (el) => {
            const rect = el.getBoundingClientRect();
            const style = window.getComputedStyle(el);
            return rect.width > 0 && rect.height > 0 &&
              style.visibility !== "hidden" && style.display !== "none";
          };
          const labelOf = (el) => {
            const aria = el.getAttribute("aria-label");
            if (aria) return aria.trim();
            const labelledBy = el.getAttribute("aria-labelledby");
            if (labelledBy) {
              const named = document.getElementById(labelledBy);
              if (named && named.textContent) return named.textContent.trim();
            }
            if (el.id) {
              const label = document.querySelector('label[for="' + escape(el.id) + '"]');
              if (label && label.textContent) return label.textContent.trim();
            }
            return (el.innerText || el.textContent || el.getAttribute("placeholder") ||
              el.getAttribute("title") || "").trim();
          };
          const selectorOf = (el) => {
            if (el.id) return "#" + escape(el.id);
            const testId = el.getAttribute("data-testid");
            if (testId) return '[data-testid="' + escape(testId) + '"]';
            const test = el.getAttribute("data-test");
            if (test) return '[data-test="' + escape(test) + '"]';
            const name = el.getAttribute("name");
            if (name) return el.tagName.toLowerCase() + '[name="' + escape(name) + '"]';
            const steps = [];
            let node = el;
            while (node && steps.length < 4) {
              const parent = node.parentElement;
              const tag = node.tagName.toLowerCase();
              if (!parent) {
                steps.unshift(tag);
                break;
              }
              steps.unshift(tag + ":nth-child(" + (Array.prototype.indexOf.call(parent.children, node) + 1) + ")");
              node = parent;
            }
            return steps.join(" > ");
          };
          const records = [];
          const candidates = document.querySelectorAll(
            "a, button, input, textarea, select, [role=button], [role=link], [tabindex]");
          for (const el of candidates) {
            if (records.length >= 80) break;
            if (!visible(el)) continue;
            const label = labelOf(el).replace(/\s+/g, " ").slice(0, 120);
            const type = (el.getAttribute("role") || (el.tagName || "").toLowerCase() || "element").toLowerCase();
            const selector = selectorOf(el);
            const search = [label, type, el.id || "", el.getAttribute("name") || ""].join(" ").toLowerCase();
            const score = goal && search.includes(goal) ? 1 : 0.5;
            const suggestedAction = type.includes("input") || type.includes("textarea") ? "type" : "click";
            records.push({ selector, type, label: label || type, suggestedAction, score });
          }
          const reasoning = goal
            ? "Visible element matched the page goal or is a likely interaction target."
            : "Visible interactive element.";
          const suggestions = records.slice().sort((a, b) => b.score - a.score).slice(0, 5)
            .map((r) => ({ action: r.suggestedAction + " " + r.selector, confidence: r.score, reasoning }));
          const elements = records.map((r) => ({
            selector: r.selector, type: r.type, label: r.label, suggestedAction: r.suggestedAction }));
          return { elements, suggestions };
        })())JS";

// by_value asks for the result as plain JSON. Without it DevTools describes an object by a handle
// and evaluated_value finds no "value" to read, so scripts that return objects need true.
// awaitPromise makes the reply wait if the expression yields a promise.
json evaluate_params(std::string expression, bool by_value) {
  json params = json::object();
  params["expression"] = std::move(expression);
  if (by_value) params["returnByValue"] = true;
  params["awaitPromise"] = true;
  return params;
}

// One half of a click. The caller sends it twice with the same point, first as mousePressed and
// then as mouseReleased, and both halves carry the same button and a click count of 1.
json mouse_event(std::string_view type, double x, double y) {
  json params = json::object();
  params["type"] = type;
  params["x"] = x;
  params["y"] = y;
  params["button"] = "left";
  params["clickCount"] = 1;
  return params;
}

// The reply's result value, or nullptr when the reply holds none.
const json* evaluated_value(const json& reply) {
  // The page's value sits two levels down, as in {"result": {"type": "object", "value": {...}}}.
  // The pointer returned leads into `reply`, so it is valid only while the caller keeps that
  // object alive and unchanged.
  if (!reply.is_object()) return nullptr;
  const auto result = reply.find("result");
  if (result == reply.end() || !result->is_object()) return nullptr;
  const auto value = result->find("value");
  // A value that is JSON null still gives a non-null pointer; nullptr means the key itself is
  // absent, as it is for undefined.
  return value == result->end() ? nullptr : &*value;
}

// Keeps an empty string as it is, unlike non_empty below. The presence test must come first,
// because operator[] on a const object has no defined result for a missing key.
json string_or_null(const json& info, std::string_view key) {
  if (info.is_object() && info.contains(key) && info[std::string(key)].is_string()) {
    return info[std::string(key)];
  }
  return nullptr;
}

// Folds the error of required_json_string into nullopt, so a missing, non-string or empty entry
// all mean "not known".
std::optional<std::string> non_empty(const json& info, std::string_view key) {
  auto text = required_json_string(info, key);
  if (!text.has_value()) return std::nullopt;
  return std::move(text).value();
}

// Takes the session's id and looks it up afresh, because the caller has been suspended in several
// awaits since it last asked for the session. The null answer only signals success; navigate
// checks it for an error and nothing else.
BrowserOutcome write_back(BrowserRuntimeState& state, const std::string& session_id,
                          const json& info) {
  return with_browser_sessions(state, [&](SessionMap& sessions) -> BrowserOutcome {
    const auto found = sessions.find(session_id);
    // A session closed meanwhile has nothing to update.
    if (found == sessions.end()) return json(nullptr);
    // Both fields are overwritten each time. A page without a title therefore clears the stored
    // one instead of leaving the title of the page before it.
    found->second->page_url = non_empty(info, "url");
    found->second->page_title = non_empty(info, "title");
    return json(nullptr);
  });
}

}  // namespace

// The selector enters the script as a JSON literal, so its quotes and backslashes stay data:
// a[name="q"] becomes "a[name=\"q\"]". The script pieces are arguments to the format string, not
// part of it, so their braces are not taken for placeholders.
std::string centre_script(std::string_view selector) {
  return fmt::format("{}{}{}", kSelectorHead, json_string_literal(selector), kCentreTail);
}

std::string focus_script(std::string_view selector) {
  return fmt::format("{}{}{}", kSelectorHead, json_string_literal(selector), kFocusTail);
}

// `goal` may be empty, which the script takes as no goal at all.
std::string discovery_script(std::string_view goal) {
  return fmt::format("{}{}{}", kDiscoveryHead, json_string_literal(goal), kDiscoveryTail);
}

asio::awaitable<BrowserOutcome> navigate(std::shared_ptr<BrowserRuntimeState> state,
                                         std::string session_id, std::string url) {
  // The address is judged before the session is looked up, so a bad address is reported even for
  // an unknown session and makes no DevTools call.
  if (auto allowed = check_browser_url(url); !allowed.has_value()) co_return allowed.error();
  auto address = lock_browser_runtime(*state, session_id);
  if (!address.has_value()) co_return address.error();
  auto enabled = co_await cdp_call(*address, "Page.enable", json::object());
  if (!enabled.has_value()) co_return enabled;
  json params = json::object();
  params["url"] = url;
  auto navigated = co_await cdp_call(*address, "Page.navigate", std::move(params));
  if (!navigated.has_value()) co_return navigated;
  // Page.navigate can answer before the new document has loaded, and reading at once could still
  // describe the old page. The timer suspends this coroutine without blocking the thread it runs
  // on.
  asio::steady_timer pause(co_await asio::this_coro::executor, kSettlePause);
  co_await pause.async_wait(asio::use_awaitable);
  // Asks the page itself instead of repeating `url`, since a redirect may have led elsewhere. The
  // same object is stored in the session and returned to the caller.
  auto info = co_await read_page_info(*address);
  if (!info.has_value()) co_return info;
  auto written = write_back(*state, session_id, *info);
  if (!written.has_value()) co_return written;
  co_return info;
}

asio::awaitable<BrowserOutcome> screenshot(std::shared_ptr<BrowserRuntimeState> state,
                                           std::string session_id, std::optional<bool> full_page) {
  auto address = lock_browser_runtime(*state, session_id);
  if (!address.has_value()) co_return address.error();
  auto enabled = co_await cdp_call(*address, "Page.enable", json::object());
  if (!enabled.has_value()) co_return enabled;
  json params = json::object();
  params["format"] = "png";
  params["fromSurface"] = true;
  // An absent choice counts as true; only an explicit false keeps the capture to the visible area.
  params["captureBeyondViewport"] = full_page.value_or(true);
  auto captured = co_await cdp_call(*address, "Page.captureScreenshot", std::move(params));
  if (!captured.has_value()) co_return captured;
  // DevTools delivers the PNG as base64 text, which is passed on undecoded. An empty string counts
  // as missing and ends the action with an error.
  auto data = required_json_string(*captured, "data");
  if (!data.has_value()) co_return data.error();
  // The image is worth having even when the page cannot say what it is.
  auto info = co_await read_page_info(*address);
  // An empty object stands in when the page could not be read, so string_or_null turns both title
  // and url into null and the keys stay present.
  const json page = info.has_value() ? *info : json::object();
  json result = json::object();
  result["sessionId"] = session_id;
  result["screenshot"] = std::move(data).value();
  result["title"] = string_or_null(page, "title");
  result["url"] = string_or_null(page, "url");
  co_return result;
}

asio::awaitable<BrowserOutcome> click(std::shared_ptr<BrowserRuntimeState> state,
                                      std::string session_id, std::string selector) {
  auto address = lock_browser_runtime(*state, session_id);
  if (!address.has_value()) co_return address.error();
  // The script only locates the element. The click itself is sent as mouse input to a point, so
  // the browser decides by position what receives it, for instance an overlay that covers the
  // element.
  auto reply = co_await cdp_call(*address, "Runtime.evaluate",
                                 evaluate_params(centre_script(selector), true));
  if (!reply.has_value()) co_return reply;
  // An exception thrown in the page still arrives as a successful DevTools reply, so this check
  // must come before the value is read.
  auto checked = check_evaluation_exception(*reply);
  if (!checked.has_value()) co_return checked;
  const json* centre = evaluated_value(*checked);
  if (centre == nullptr) co_return os::Error::not_found(fmt::format(kSelectorNotFound, selector));
  // The type is tested before get<double>, which would throw on a non-number. Whole and fractional
  // numbers both pass, and x is reported first when both are missing.
  if (!centre->is_object() || !centre->contains("x") || !(*centre)["x"].is_number()) {
    co_return os::Error::invalid(std::string(kCentreMissingX));
  }
  if (!centre->contains("y") || !(*centre)["y"].is_number()) {
    co_return os::Error::invalid(std::string(kCentreMissingY));
  }
  const double x = (*centre)["x"].get<double>();
  const double y = (*centre)["y"].get<double>();
  // Press must precede release, and both use the same x and y, so that the page sees one complete
  // click.
  auto pressed =
      co_await cdp_call(*address, "Input.dispatchMouseEvent", mouse_event("mousePressed", x, y));
  if (!pressed.has_value()) co_return pressed;
  auto released =
      co_await cdp_call(*address, "Input.dispatchMouseEvent", mouse_event("mouseReleased", x, y));
  if (!released.has_value()) co_return released;
  json result = json::object();
  result["sessionId"] = session_id;
  result["clicked"] = true;
  result["selector"] = selector;
  co_return result;
}

asio::awaitable<BrowserOutcome> type_text(std::shared_ptr<BrowserRuntimeState> state,
                                          std::string session_id, std::string selector,
                                          std::string text) {
  auto address = lock_browser_runtime(*state, session_id);
  if (!address.has_value()) co_return address.error();
  // The script's return value is not needed here, so it is not asked for by value. Only a thrown
  // exception matters: a missing element stops the action before any text is sent.
  auto reply = co_await cdp_call(*address, "Runtime.evaluate",
                                 evaluate_params(focus_script(selector), false));
  if (!reply.has_value()) co_return reply;
  auto checked = check_evaluation_exception(*reply);
  if (!checked.has_value()) co_return checked;
  json params = json::object();
  params["text"] = std::move(text);
  // Input.insertText has no target of its own and writes to whatever holds the focus, which is why
  // the focus script has to run first.
  auto inserted = co_await cdp_call(*address, "Input.insertText", std::move(params));
  if (!inserted.has_value()) co_return inserted;
  json result = json::object();
  result["sessionId"] = session_id;
  result["typed"] = true;
  result["selector"] = selector;
  co_return result;
}

asio::awaitable<BrowserOutcome> get_elements(std::shared_ptr<BrowserRuntimeState> state,
                                             std::string session_id,
                                             std::optional<std::string> goal) {
  auto address = lock_browser_runtime(*state, session_id);
  if (!address.has_value()) co_return address.error();
  // The page does the searching and ranking in a single evaluation; this side only unpacks the two
  // lists.
  auto reply = co_await cdp_call(*address, "Runtime.evaluate",
                                 evaluate_params(discovery_script(goal.value_or("")), true));
  if (!reply.has_value()) co_return reply;
  auto checked = check_evaluation_exception(*reply);
  if (!checked.has_value()) co_return checked;
  const json* found = evaluated_value(*checked);
  // Unlike click, a reply without a value is no error here: it becomes an empty object and so two
  // empty lists.
  const json value = found != nullptr ? *found : json::object();
  // Returns a copy of the list, or an empty array when the key is missing, so the answer holds
  // both keys in either case.
  const auto list = [&value](const char* key) {
    return value.is_object() && value.contains(key) ? value[key] : json::array();
  };
  json result = json::object();
  result["sessionId"] = session_id;
  result["elements"] = list("elements");
  result["suggestions"] = list("suggestions");
  co_return result;
}

}  // namespace kestrovale::app::commands::browser
