// The phone-sized preview window: opened on the application's own page for one project, and
// closed together with every Expo server.
#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "os/files.h"
#include "src/commands/mobile_preview/mobile_preview_internal.h"

namespace kestrovale::app::commands::mobile_preview {
namespace {

namespace asio = boost::asio;
using json = nlohmann::ordered_json;

// The one label used to raise, create and close the window, so at most one preview window is
// addressed at a time. The open answer reports it to the caller too.
constexpr std::string_view kWindowLabel = "mobile-preview";
constexpr std::string_view kWindowTitle = "Mobile preview";
constexpr std::string_view kPagePath = "mobile-preview?";
constexpr std::string_view kWorkspaceNotAccessible = "workspace path is not accessible: ";
constexpr std::string_view kCreateFailed = "failed to create mobile preview window: ";
constexpr std::string_view kCloseFailed = "failed to close mobile preview window: ";

constexpr std::size_t kMaxPresetLength = 64;

// application/x-www-form-urlencoded, byte by byte.
std::string form_encode(std::string_view text) {
  // Letters, digits and `*-._` stay as they are, a space becomes "+", and other bytes become "%"
  // with two upper-case hex digits: "/a b" gives "%2Fa+b", and the two UTF-8 bytes of "é" give
  // "%C3%A9".
  std::string out;
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative. Without this cast they would format
    // as a negative number instead of two hex digits.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || c == '*' || c == '-' || c == '.' || c == '_') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += fmt::format("%{:02X}", byte);
    }
  }
  return out;
}

bool valid_preset(std::string_view preset) {
  // The empty check is needed because all_of is true for an empty range.
  if (preset.empty() || preset.size() > kMaxPresetLength) return false;
  return std::all_of(preset.begin(), preset.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

// Builds the page's address from the encoded paths and whichever options are present. Workspace
// "/w", project "/w/app" and port 8081 give
// "mobile-preview?workspacePath=%2Fw&projectRoot=%2Fw%2Fapp&port=8081".
std::string page_address(const std::string& workspace, const std::string& project,
                         std::optional<std::uint16_t> port,
                         const std::optional<std::string>& preset) {
  std::string query = "workspacePath=" + form_encode(workspace);
  query += "&projectRoot=" + form_encode(project);
  if (port.has_value()) query += "&port=" + std::to_string(*port);
  // A preset that fails the check is dropped without an error, and the page opens without a
  // device. One that passes needs no encoding, since its permitted characters are ones form_encode
  // leaves unchanged.
  if (preset.has_value() && valid_preset(*preset)) query += "&device=" + *preset;
  return std::string(kPagePath) + query;
}

shell::NewWindow preview_window(std::string url) {
  // The starting size must stay inside the limits given with it: 380 lies within 320 to 500, and
  // 780 within 640 to 1024.
  return shell::NewWindow{.label = std::string(kWindowLabel),
                          .url = std::move(url),
                          .title = std::string(kWindowTitle),
                          .width = 380,
                          .height = 780,
                          .min_width = 320,
                          .min_height = 640,
                          .max_width = 500,
                          .max_height = 1024,
                          .resizable = true,
                          .decorations = false,
                          .center = true,
                          .visible = true,
                          .focus = true};
}

// The window requests, awaited: the backend answers from its main thread.
asio::awaitable<os::Result<bool>> raise(shell::WindowService& windows) {
  // Turns the callback interface into an awaitable. `windows` is captured by reference, so the
  // caller has to keep the service alive until the answer arrives; the commands below do so
  // through their shared_ptr parameter.
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(os::Result<bool>)>(
      [&windows](auto handler) {
        // The completion handler can only be moved. Holding it by shared_ptr makes the callback
        // copyable and lets the posted function below share it.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        windows.raise(std::string(kWindowLabel), [shared](os::Result<bool> r) {
          // Posting to the handler's own executor resumes the waiting coroutine there, not inside
          // the callback on the backend's thread.
          auto executor = asio::get_associated_executor(*shared);
          asio::post(executor, [shared, r = std::move(r)]() mutable { (*shared)(std::move(r)); });
        });
      },
      asio::use_awaitable);
}

// Uses the same bridge as raise: shared handler, then a post to the coroutine's executor. The
// boolean is passed through unchanged and becomes the answer of mobile_preview_close.
asio::awaitable<os::Result<bool>> request_close(shell::WindowService& windows) {
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(os::Result<bool>)>(
      [&windows](auto handler) {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        windows.request_close(std::string(kWindowLabel), [shared](os::Result<bool> r) {
          auto executor = asio::get_associated_executor(*shared);
          asio::post(executor, [shared, r = std::move(r)]() mutable { (*shared)(std::move(r)); });
        });
      },
      asio::use_awaitable);
}

asio::awaitable<os::Result<void>> create(shell::WindowService& windows, shell::NewWindow window) {
  // The window description travels as an initiation argument and is moved on to the service, so it
  // need not outlive the call in this frame.
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(os::Result<void>)>(
      [&windows](auto handler, shell::NewWindow spec) {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        windows.create(std::move(spec), [shared](os::Result<void> r) {
          auto executor = asio::get_associated_executor(*shared);
          asio::post(executor, [shared, r = std::move(r)]() mutable { (*shared)(std::move(r)); });
        });
      },
      asio::use_awaitable, std::move(window));
}

json open_answer(bool already_open) {
  return {{"windowLabel", kWindowLabel}, {"alreadyOpen", already_open}};
}

}  // namespace

asio::awaitable<CommandResult> mobile_preview_open(Call call,
                                                   std::shared_ptr<shell::WindowService> windows) {
  // All arguments and both paths are checked before the window service is touched, so a rejected
  // call leaves the windows unchanged. The first failure is the one reported.
  auto workspace = call.arg<std::string>("workspacePath");
  if (!workspace.has_value()) co_return workspace.error();
  auto project = call.arg<std::string>("projectRoot");
  if (!project.has_value()) co_return project.error();
  auto port = call.arg<std::optional<std::uint16_t>>("port");
  // Two levels: the outer result says whether the argument was accepted, the inner optional
  // whether a port was given. Hence the single dereference when the address is built.
  if (!port.has_value()) co_return port.error();
  auto preset = call.arg<std::optional<std::string>>("devicePreset");
  if (!preset.has_value()) co_return preset.error();
  auto root = confine_project_path(*workspace, *project);
  if (!root.has_value()) co_return root.error();
  auto workspace_root = os::canonicalize(std::filesystem::path(*workspace));
  if (!workspace_root.has_value()) {
    co_return os::Error::invalid(std::string(kWorkspaceNotAccessible) +
                                 workspace_root.error().text);
  }
  os::Result<bool> raised = co_await raise(*windows);
  // Only a successful "true" ends here, and the open window keeps the page it has. A failed raise
  // is treated like "no window": creation is tried, and its error is the one the caller sees.
  if (raised.has_value() && *raised) co_return open_answer(true);
  shell::NewWindow window =
      preview_window(page_address(path_text(*workspace_root), path_text(*root), *port, *preset));
  os::Result<void> created = co_await create(*windows, std::move(window));
  if (!created.has_value()) {
    co_return os::Error::io(std::string(kCreateFailed) + created.error().text);
  }
  co_return open_answer(false);
}

asio::awaitable<CommandResult> mobile_preview_close(Call call,
                                                    std::shared_ptr<shell::WindowService> windows) {
  auto state = call.state<MobilePreviewState>();
  if (!state.has_value()) co_return state.error();
  std::map<std::string, std::shared_ptr<MobilePreviewSession>> taken;
  {
    // The lock covers only the swap with an empty map. Stopping a server suspends the coroutine,
    // and holding the lock through that would block other users of the sessions. After the swap
    // this call alone works through the taken entries.
    auto guard = co_await (*state)->sessions->lock();
    taken.swap(guard->by_root);
  }
  // One session after another, in the order of their project roots. The "stopped" event goes out
  // only after the stop has been awaited.
  for (auto& [key, session] : taken) {
    co_await stop_expo_session(session);
    emit_mobile_preview_lifecycle(call.shared_events().get(),
                                  {.project_root = session->project_root_text,
                                   .phase = "stopped",
                                   .port = session->port,
                                   .pid = session->pid});
  }
  // Comes after the servers, so an error here concerns the window alone: the sessions are already
  // out of the map and their stops have been awaited.
  os::Result<bool> closed = co_await request_close(*windows);
  if (!closed.has_value()) co_return os::Error::io(std::string(kCloseFailed) + closed.error().text);
  co_return json(*closed);
}

}  // namespace kestrovale::app::commands::mobile_preview
