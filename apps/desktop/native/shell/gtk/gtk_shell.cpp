#include "shell/gtk/gtk_shell.h"

#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <map>
#include <optional>
#include <thread>

#include "os/glib_ptr.h"
#include "os/known_folders.h"
#include "shell/acl/authority.h"
#include "shell/assets/asset_protocol.h"
#include "shell/command_dispatcher.h"
#include "shell/core_commands.h"
#include "shell/event_hub.h"
#include "shell/gtk/gtk_dialogs.h"
#include "shell/gtk/main_queue.h"
#include "shell/invoke_key.h"
#include "shell/json_text.h"
#include "shell/page_bridge.h"
#include "shell/page_script_batch.h"
#include "shell/plugin_host.h"
#include "shell/trace.h"
#include "shell/window_badge.h"
#include "shell/window_host.h"

namespace kestrovale::shell::gtk {
namespace {

constexpr std::string_view kAppUrlPrefix = "kestrovale-app://localhost/";
constexpr std::string_view kNoDisplay = "failed to initialize GTK: cannot open display";
constexpr std::string_view kWindowExists = "a window with label `{}` already exists";
constexpr std::string_view kNoSuchWindow = "no window with label `{}`";
constexpr std::string_view kSetupFailed = "Failed to setup app: {}";
constexpr std::string_view kFocusEvent = "kestrovale://focus";
constexpr std::string_view kBlurEvent = "kestrovale://blur";
constexpr std::string_view kDragEnterEvent = "kestrovale://drag-enter";
constexpr std::string_view kDragOverEvent = "kestrovale://drag-over";
constexpr std::string_view kDragDropEvent = "kestrovale://drag-drop";
constexpr std::string_view kDragLeaveEvent = "kestrovale://drag-leave";
constexpr std::string_view kNotBuilt = "the application is not built yet";
// The exit code of a failure before or while the first window opens.
constexpr int kFatalExitCode = 101;
// The exit code of a run that ended because a page's web process kept dying.
constexpr int kWebProcessExitCode = 1;
constexpr std::string_view kLogTarget = "webview";
constexpr std::string_view kWebProcessEnded =
    "the web process of a window ended; reloading its page";
constexpr std::string_view kWebProcessEndedAgain =
    "the web process of a window ended again after its reload; the program ends";
// The test commands, and the windows whose pages may call them (test builds only).
constexpr std::array<std::string_view, 11> kTestHookCommands{
    "open_window",         "close_window",         "eval",
    "emit_from_worker",    "channel_burst",        "hide_window",
    "window_state",        "window_details",       "resize_window",
    "answer_file_chooser", "terminate_web_process"};
constexpr std::array<std::string_view, 2> kTestHookWindows{"main", "mobile-preview"};

class ShellApp;

// What a signal handler needs to know about its window.
struct WindowBinding {
  ShellApp* app = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // The files of the native drag over this window, once their names are known.
  std::optional<std::vector<std::string>> drag_paths;
  bool dropped = false;
  // The page was reloaded once after its web process died; a second death ends the program.
  bool reloaded_after_crash = false;
};

// A page call's reply while its answer is pending. Main thread only, as WebKit wants it.
struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const {
    webkit_script_message_reply_unref(reply);
  }
};
using ReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>;

// Channel messages of one webview, delivered on the main thread in send order.
class PageChannels : public ChannelSink {
 public:
  PageChannels(ShellApp* app, std::string label) : app_(app), label_(std::move(label)) {}
  void send(std::uint32_t channel_id, nlohmann::ordered_json message) override;

 private:
  ShellApp* app_;
  std::string label_;
};

class ShellApp : public App, public WindowHost, public PluginHost {
 public:
  ShellApp(const AppContext& context, InvokeHandler handler,
           std::vector<std::unique_ptr<Plugin>> plugins, ShellOptions options,
           std::string invoke_key, os::GObjectPtr<WebKitWebContext> web_context)
      : context_(context),
        plugins_(std::move(plugins)),
        options_(std::move(options)),
        invoke_key_(std::move(invoke_key)),
        bridge_script_(bridge_script(invoke_key_)),
        web_context_(std::move(web_context)),
        core_(context_, hub_, *this),
        badge_(context_.config.identifier, launcher_entry_publisher()) {
    dispatcher_.set_invoke_handler(std::move(handler));
    dispatcher_.set_authority(context_.authority);
    core_.register_with(dispatcher_);
    for (auto& plugin : plugins_) {
      plugin->register_commands(dispatcher_);
      for (std::string& script : plugin->page_scripts()) page_scripts_.push_back(std::move(script));
    }
    if (options_.test_hooks) register_test_hooks();
  }

  void attach_plugins() {
    for (auto& plugin : plugins_) plugin->attach(*this);
  }

  void set_dialogs(std::shared_ptr<GtkDialogs> dialogs) { dialogs_ = std::move(dialogs); }

  int run() override;

  bool is_focused(std::string_view label) const override {
    auto found = windows_.find(label);
    return found != windows_.end() && gtk_window_is_active(GTK_WINDOW(found->second->window));
  }

  // Anything batched for the pages goes first, so that scripts reach each page in order.
  void evaluate_script(std::string_view label, const std::string& script) override {
    batch_.flush();
    evaluate_now(label, script);
  }

  void emit(std::string_view event, const nlohmann::ordered_json& payload) {
    core_.emit(event, payload);
  }
  // Batched delivery (see post_batched_to_main) of an event whose payload another thread wrote.
  void batch_event(std::string_view event, std::string_view payload_text) {
    hub_.for_each_delivery_of_text(
        event, payload_text,
        [this](std::string_view label, std::string_view script) { batch_.add(label, script); });
  }
  void batch_script(std::string_view label, std::string_view script) { batch_.add(label, script); }

  void emit_to_pages(std::string_view event, const nlohmann::ordered_json& payload) override {
    emit(event, payload);
  }
  os::Result<void> show_window(std::string_view label) override {
    GtkWidget* window = find_window(label);
    if (window == nullptr) return no_such_window(label);
    gtk_widget_show(window);
    return {};
  }
  // A minimised window stays minimised: giving the focus does not restore it.
  os::Result<void> focus_window(std::string_view label) override {
    GtkWidget* window = find_window(label);
    if (window == nullptr) return no_such_window(label);
    GdkWindow* surface = gtk_widget_get_window(window);
    if (surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0) {
      return {};
    }
    gtk_window_present(GTK_WINDOW(window));
    return {};
  }
  void post_to_main(std::function<void()> fn) override { gtk::post_to_main(std::move(fn)); }
  // Shows, unminimises and focuses the window: false when there is none.
  bool raise_window(std::string_view label) {
    GtkWidget* window = find_window(label);
    if (window == nullptr) return false;
    gtk_widget_show(window);
    gtk_window_deiconify(GTK_WINDOW(window));
    gtk_window_present(GTK_WINDOW(window));
    return true;
  }
  // The same request as the user closing the window: false when there is none.
  bool request_close(std::string_view label) {
    GtkWidget* window = find_window(label);
    if (window == nullptr) return false;
    gtk_window_close(GTK_WINDOW(window));
    return true;
  }
  // The urgency hint asks the window manager to draw attention to the window while it has a
  // count; a window that is gone keeps only its share of the launcher entry's total.
  os::Result<void> set_badge_count(const std::string& label, std::optional<std::int64_t> count) {
    if (auto published = badge_.set(label, count); !published.has_value()) return published;
    auto found = windows_.find(label);
    if (found != windows_.end()) {
      gtk_window_set_urgency_hint(GTK_WINDOW(found->second->window), count.has_value());
    }
    return {};
  }

  os::Result<void> create_window(const WindowOptions& options);
  // Ends the main loop; the run's exit code is the first non-zero one asked for.
  void quit(int exit_code);

  // Signal handlers.
  void on_message(WindowBinding& binding, JSCValue* value, WebKitScriptMessageReply* reply);
  void on_web_process_terminated(WindowBinding& binding, WebKitWebProcessTerminationReason reason);
  void on_destroyed(WindowBinding& binding);
  void on_focus(WindowBinding& binding, bool focused) {
    core_.emit(focused ? kFocusEvent : kBlurEvent, nullptr, binding.label);
  }
  void on_load_started(WindowBinding& binding) { hub_.forget_webview(binding.label); }
  void on_drag(WindowBinding& binding, std::string_view event, nlohmann::ordered_json payload) {
    core_.emit(event, payload, binding.label);
  }
  AssetResponse serve(std::string_view path) const {
    return serve_asset(context_.assets, context_.config.security.content_security_policy, path);
  }
  // The driver may ask for the view before the ready step has run.
  WebKitWebView* main_view() {
    open_startup_windows();
    auto found = windows_.find("main");
    return found == windows_.end() ? nullptr : found->second->view;
  }
  void open_startup_windows();
  void drag_left(const std::string& label) {
    auto found = windows_.find(label);
    if (found == windows_.end()) return;
    WindowBinding& binding = *found->second;
    if (binding.dropped || !binding.drag_paths.has_value()) return;
    binding.drag_paths.reset();
    on_drag(binding, kDragLeaveEvent, nullptr);
  }
  GtkWidget* find_window(std::string_view label) const {
    auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second->window;
  }

 private:
  os::GObjectPtr<WebKitUserContentManager> new_content_manager(WindowBinding& binding);
  static os::Error no_such_window(std::string_view label) {
    return os::Error::not_found(fmt::format(fmt::runtime(kNoSuchWindow), label));
  }
  void send_reply(std::uint64_t id, const std::string& envelope);
  void evaluate_now(std::string_view label, const std::string& script) {
    auto found = windows_.find(label);
    if (found == windows_.end()) return;
    webkit_web_view_evaluate_javascript(found->second->view, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
  void register_test_hooks();
  void start_test_control();
  void post_test_control_line(std::string line);
  bool run_test_hook(ShellCall& call);
  static std::string label_of(const nlohmann::ordered_json& args);
  nlohmann::ordered_json window_details(std::string_view label) const;

  const AppContext context_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  ShellOptions options_;
  std::string invoke_key_;
  std::string bridge_script_;
  std::vector<std::string> page_scripts_;  // the plug-ins', after the bridge
  os::GObjectPtr<WebKitWebContext> web_context_;
  // The JavaScript context the latest page message arrived in, held so that it outlives any
  // answer still pending. Answers are made in it: values of a context of our own (a second
  // JavaScript machine on the main thread) corrupt WebKit's heap, and the program dies in
  // WebKit's allocator after a few hundred calls made while a page receives many events.
  os::GObjectPtr<JSCContext> reply_context_;
  // The page calls not answered yet, by the id their responder carries. Main thread only.
  std::map<std::uint64_t, ReplyPtr> pending_replies_;
  std::uint64_t next_reply_id_ = 1;
  int exit_code_ = 0;
  EventHub hub_;
  CoreCommands core_;
  CommandDispatcher dispatcher_;
  std::map<std::string, std::unique_ptr<WindowBinding>, std::less<>> windows_;
  // The page scripts of the main loop's current round.
  PageScriptBatch batch_{
      [this](std::string_view label, const std::string& script) { evaluate_now(label, script); }};
  bool startup_windows_opened_ = false;
  BadgeBook badge_;
  std::shared_ptr<GtkDialogs> dialogs_;
};

// The message is written on the sending thread, so that a large one costs the main thread only
// its delivery. A channel message starts its round at once: it may be a request the page must
// answer (a gateway message), which a few milliseconds of batching would hold up.
void PageChannels::send(std::uint32_t channel_id, nlohmann::ordered_json message) {
  gtk::post_batched_to_main(
      [app = app_, label = label_, script = callback_script(channel_id, message)] {
        app->batch_script(label, script);
      },
      gtk::BatchStart::AtOnce);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* binding = static_cast<WindowBinding*>(data);
  binding->app->on_message(*binding, value, reply);
  return TRUE;  // answered later, through the reply we keep a reference on
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* binding = static_cast<WindowBinding*>(data);
  binding->app->on_destroyed(*binding);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* binding = static_cast<WindowBinding*>(data);
  binding->app->on_focus(*binding, true);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* binding = static_cast<WindowBinding*>(data);
  binding->app->on_focus(*binding, false);
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_STARTED) return;
  auto* binding = static_cast<WindowBinding*>(data);
  binding->app->on_load_started(*binding);
}

void on_view_close(WebKitWebView*, gpointer data) {
  gtk_widget_destroy(static_cast<WindowBinding*>(data)->window);
}

void on_web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* binding = static_cast<WindowBinding*>(data);
  binding->app->on_web_process_terminated(*binding, reason);
}

nlohmann::ordered_json drag_position(gint x, gint y) { return {{"x", x}, {"y", y}}; }

// Native file drags: the page hears enter (with the paths), over, drop (with the paths) and
// leave, while WebKit goes on handling the drag for the page itself.
void on_drag_data_received(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data,
                           guint, guint, gpointer user) {
  auto* binding = static_cast<WindowBinding*>(user);
  const os::GStrvPtr uris(gtk_selection_data_get_uris(data));
  if (uris == nullptr || binding->drag_paths.has_value()) return;
  std::vector<std::string> paths;
  for (gchar** uri = uris.get(); *uri != nullptr; ++uri) {
    const os::GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
    if (path != nullptr) paths.emplace_back(path.get());
  }
  binding->drag_paths = paths;
  binding->dropped = false;
  binding->app->on_drag(*binding, kDragEnterEvent,
                        {{"paths", paths}, {"position", drag_position(x, y)}});
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer user) {
  auto* binding = static_cast<WindowBinding*>(user);
  if (binding->drag_paths.has_value()) {
    binding->app->on_drag(*binding, kDragOverEvent, {{"position", drag_position(x, y)}});
  }
  return FALSE;
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer user) {
  auto* binding = static_cast<WindowBinding*>(user);
  if (binding->drag_paths.has_value()) {
    binding->dropped = true;
    binding->app->on_drag(*binding, kDragDropEvent,
                          {{"paths", *binding->drag_paths}, {"position", drag_position(x, y)}});
    binding->drag_paths.reset();
  }
  return FALSE;
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer user) {
  auto* binding = static_cast<WindowBinding*>(user);
  if (!binding->drag_paths.has_value()) return;
  // GTK sends a leave right before every drop: only a leave that no drop follows is reported.
  ShellApp* app = binding->app;
  const std::string label = binding->label;
  post_to_main([app, label] { app->drag_left(label); });
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* app = static_cast<const ShellApp*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  AssetResponse response = app->serve(path != nullptr ? path : "/");
  // The stream keeps the bytes (a copy of the body) for as long as WebKit reads it.
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  const auto stream =
      os::GObjectPtr<GInputStream>::take(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  const auto reply = os::GObjectPtr<WebKitURISchemeResponse>::take(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status), nullptr);
  if (!response.mime_type.empty()) {
    webkit_uri_scheme_response_set_content_type(reply.get(), response.mime_type.c_str());
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<ShellApp*>(data)->main_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

// The message's value is read here and never kept; its JavaScript context is kept for the
// answers. The reply waits in `pending_replies_` until the answer comes, from whatever thread, and
// is answered and released on the main thread.
void ShellApp::on_message(WindowBinding& binding, JSCValue* value,
                          WebKitScriptMessageReply* reply) {
  const std::uint64_t id = next_reply_id_++;
  pending_replies_.emplace(id, ReplyPtr(webkit_script_message_reply_ref(reply)));
  auto responder = std::make_shared<Responder>([this, id](bool ok, nlohmann::ordered_json answer) {
    gtk::post_to_main(
        [this, id, envelope = reply_envelope(ok, answer)] { send_reply(id, envelope); });
  });
  reply_context_ = os::GObjectPtr<JSCContext>::wrap(jsc_value_get_context(value));
  const os::GCharPtr text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
  const char* uri = webkit_web_view_get_uri(binding.view);
  auto call = read_bridge_message(text != nullptr ? text.get() : "", invoke_key_,
                                  uri != nullptr ? uri : "");
  if (!call.has_value()) {
    responder->reject(call.error().text);
    return;
  }
  dispatcher_.dispatch(binding.label, std::move(call).value(), responder,
                       std::make_shared<PageChannels>(this, binding.label));
}

void ShellApp::send_reply(std::uint64_t id, const std::string& envelope) {
  auto found = pending_replies_.find(id);
  if (found == pending_replies_.end()) return;
  const ReplyPtr reply = std::move(found->second);
  pending_replies_.erase(found);
  const auto text =
      os::GObjectPtr<JSCValue>::take(jsc_value_new_string(reply_context_.get(), envelope.c_str()));
  webkit_script_message_reply_return_value(reply.get(), text.get());
}

// A page whose web process died shows nothing and answers nothing: it is loaded again once; when
// the reloaded page's process dies too, the program ends with a failure status.
void ShellApp::on_web_process_terminated(WindowBinding& binding,
                                         WebKitWebProcessTerminationReason reason) {
  const std::string_view why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                               : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                   ? "exceeded its memory limit"
                                   : "terminated by request";
  if (!binding.reloaded_after_crash) {
    trace::error(kLogTarget, kWebProcessEnded, {{"window", binding.label}, {"reason", why}});
    binding.reloaded_after_crash = true;
    webkit_web_view_reload(binding.view);
    return;
  }
  trace::error(kLogTarget, kWebProcessEndedAgain, {{"window", binding.label}, {"reason", why}});
  quit(kWebProcessExitCode);
}

void ShellApp::quit(int exit_code) {
  if (exit_code_ == 0) exit_code_ = exit_code;
  gtk_main_quit();
}

void ShellApp::on_destroyed(WindowBinding& binding) {
  const std::string label = binding.label;  // erasing destroys `binding`
  hub_.forget_webview(label);
  windows_.erase(label);
  if (windows_.empty()) quit(0);
}

os::GObjectPtr<WebKitUserContentManager> ShellApp::new_content_manager(WindowBinding& binding) {
  auto owner = os::GObjectPtr<WebKitUserContentManager>::take(webkit_user_content_manager_new());
  WebKitUserContentManager* manager = owner.get();
  // The handler must be connected before it is registered.
  const std::string signal =
      fmt::format("script-message-with-reply-received::{}", kMessageHandlerName);
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_script_message), &binding);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, std::string(kMessageHandlerName).c_str(), nullptr);
  // Scripts run in the order added: the bridge first, which the plug-ins' scripts call.
  const std::string allowed = std::string(kAppUrlPrefix) + "*";
  const char* allow_list[] = {allowed.c_str(), nullptr};
  auto add = [manager, &allow_list](const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  };
  add(bridge_script_);
  for (const std::string& source : page_scripts_) add(source);
  return owner;
}

os::Result<void> ShellApp::create_window(const WindowOptions& o) {
  if (windows_.contains(o.label)) {
    return os::Error::invalid(fmt::format(fmt::runtime(kWindowExists), o.label));
  }
  auto binding = std::make_unique<WindowBinding>();
  binding->app = this;
  binding->label = o.label;
  binding->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(binding->window);
  gtk_window_set_title(window, o.title.c_str());
  gtk_window_set_default_size(window, o.width, o.height);
  GdkGeometry geometry{};
  int hints = 0;
  if (o.min_width > 0 || o.min_height > 0) {
    geometry.min_width = o.min_width;
    geometry.min_height = o.min_height;
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (o.max_width > 0 || o.max_height > 0) {
    geometry.max_width = o.max_width > 0 ? o.max_width : G_MAXINT;
    geometry.max_height = o.max_height > 0 ? o.max_height : G_MAXINT;
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) {
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
  gtk_window_set_resizable(window, o.resizable);
  gtk_window_set_decorated(window, o.decorations);
  if (o.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);

  const auto manager = new_content_manager(*binding);
  const bool automated = options_.automation && o.label == "main";
  // The view's floating reference passes to the window it is added to.
  binding->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager",
                   manager.get(), "is-controlled-by-automation", automated, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(binding->view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(binding->view));

  WindowBinding* raw = binding.get();
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), raw);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), raw);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), raw);
  g_signal_connect(binding->view, "load-changed", G_CALLBACK(on_load_changed), raw);
  g_signal_connect(binding->view, "close", G_CALLBACK(on_view_close), raw);
  g_signal_connect(binding->view, "web-process-terminated", G_CALLBACK(on_web_process_ended), raw);
  g_signal_connect(binding->view, "drag-data-received", G_CALLBACK(on_drag_data_received), raw);
  g_signal_connect(binding->view, "drag-motion", G_CALLBACK(on_drag_motion), raw);
  g_signal_connect(binding->view, "drag-drop", G_CALLBACK(on_drag_drop), raw);
  g_signal_connect(binding->view, "drag-leave", G_CALLBACK(on_drag_leave), raw);
  windows_.emplace(o.label, std::move(binding));

  webkit_web_view_load_uri(raw->view, (std::string(kAppUrlPrefix) + o.url).c_str());
  if (o.visible) gtk_widget_show_all(raw->window);
  if (o.visible && o.focus) gtk_window_present(window);
  return {};
}

bool ShellApp::run_test_hook(ShellCall& call) {
  const nlohmann::ordered_json& args = call.args;
  if (call.command == "open_window") {
    WindowOptions o;
    o.label = args.value("label", "");
    o.url = args.value("url", "index.html");
    o.title = o.label;
    auto created = create_window(o);
    created.has_value() ? call.responder->resolve(nullptr)
                        : call.responder->reject(created.error().text);
    return true;
  }
  if (call.command == "close_window") {
    auto found = windows_.find(args.value("label", ""));
    if (found != windows_.end()) gtk_window_close(GTK_WINDOW(found->second->window));
    call.responder->resolve(found != windows_.end());
    return true;
  }
  if (call.command == "hide_window") {
    GtkWidget* window = find_window(args.value("label", ""));
    if (window != nullptr) gtk_widget_hide(window);
    call.responder->resolve(window != nullptr);
    return true;
  }
  if (call.command == "window_state") {
    GtkWidget* window = find_window(label_of(args));
    if (window == nullptr) {
      call.responder->resolve(nullptr);
    } else {
      call.responder->resolve({{"visible", gtk_widget_get_visible(window) == TRUE},
                               {"active", gtk_window_is_active(GTK_WINDOW(window)) == TRUE}});
    }
    return true;
  }
  if (call.command == "answer_file_chooser") {
    // Null while no chooser is shown, so that a test can wait for one.
    std::optional<std::string> action;
    if (dialogs_ != nullptr) {
      action = dialogs_->answer_open_chooser(args.value("paths", std::vector<std::string>()));
    }
    call.responder->resolve(action.has_value() ? nlohmann::ordered_json{{"action", *action}}
                                               : nlohmann::ordered_json());
    return true;
  }
  if (call.command == "window_details") {
    const bool exists = find_window(label_of(args)) != nullptr;
    call.responder->resolve(exists ? window_details(label_of(args))
                                   : nlohmann::ordered_json(nullptr));
    return true;
  }
  if (call.command == "resize_window") {
    GtkWidget* window = find_window(label_of(args));
    if (window != nullptr) {
      gtk_window_resize(GTK_WINDOW(window), args.value("width", 1), args.value("height", 1));
    }
    call.responder->resolve(window != nullptr);
    return true;
  }
  if (call.command == "terminate_web_process") {
    auto found = windows_.find(label_of(args));
    if (found != windows_.end()) webkit_web_view_terminate_web_process(found->second->view);
    call.responder->resolve(found != windows_.end());
    return true;
  }
  if (call.command == "eval") {
    evaluate_script(args.value("label", ""), args.value("script", ""));
    call.responder->resolve(nullptr);
    return true;
  }
  if (call.command == "emit_from_worker" || call.command == "channel_burst") {
    // Sent from a thread of its own, as a running command would.
    std::thread([this, call] {
      if (call.command == "emit_from_worker") {
        gtk::post_to_main([this, event = call.args.value("event", ""),
                           payload = call.args.value("payload", nlohmann::ordered_json())] {
          emit(event, payload);
        });
      } else {
        const auto id = call.args.value("channel", 0u);
        for (int i = 0; i < call.args.value("count", 0); ++i) call.channels->send(id, i);
      }
      call.responder->resolve(nullptr);
    }).detach();
    return true;
  }
  return false;
}

std::string ShellApp::label_of(const nlohmann::ordered_json& args) {
  return args.value("label", "");
}

nlohmann::ordered_json ShellApp::window_details(std::string_view label) const {
  const WindowBinding& binding = *windows_.find(label)->second;
  GtkWindow* window = GTK_WINDOW(binding.window);
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  const char* title = gtk_window_get_title(window);
  const char* uri = webkit_web_view_get_uri(binding.view);
  return {{"visible", gtk_widget_get_visible(binding.window) == TRUE},
          {"active", gtk_window_is_active(window) == TRUE},
          {"title", title != nullptr ? title : ""},
          {"decorated", gtk_window_get_decorated(window) == TRUE},
          {"resizable", gtk_window_get_resizable(window) == TRUE},
          {"width", width},
          {"height", height},
          {"uri", uri != nullptr ? uri : ""}};
}

void ShellApp::register_test_hooks() {
  dispatcher_.add_namespace("test", [this](ShellCall& call) { return run_test_hook(call); });
  const acl::Authority none{acl::AuthorityTables{}};
  dispatcher_.set_authority(acl::with_extra_grants(context_.authority ? *context_.authority : none,
                                                   "test", kTestHookCommands, kTestHookWindows));
}

void ShellApp::start_test_control() {
  if (!options_.test_hooks || !options_.test_control) return;
  // Control lines on standard input: {"cmd": NAME, "args": {...}}; each answer is one line on
  // standard output.
  std::thread([this] {
    // Plain reads: a stdio reader blocked here would hold the stream's lock.
    std::string pending;
    char chunk[4096];
    for (;;) {
      const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      pending.append(chunk, static_cast<std::size_t>(got));
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        post_test_control_line(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
    }
  }).detach();
}

void ShellApp::post_test_control_line(std::string line) {
  gtk::post_to_main([this, line = std::move(line)] {
    auto request = nlohmann::ordered_json::parse(line, nullptr, false);
    ShellCall call;
    call.window_label = "main";
    call.command = request.is_object() ? request.value("cmd", "") : "";
    call.args = request.is_object() ? request.value("args", nlohmann::ordered_json::object())
                                    : nlohmann::ordered_json::object();
    call.responder = std::make_shared<Responder>([](bool ok, nlohmann::ordered_json value) {
      fmt::print("{}\n", reply_envelope(ok, value));
      std::fflush(stdout);
    });
    if (!run_test_hook(call)) call.responder->reject("unknown test command");
  });
}

// The windows the configuration declares for creation at start.
std::vector<WindowOptions> configured_windows(const AppContext& context) {
  std::vector<WindowOptions> windows;
  for (const WindowConfig& c : context.config.windows) {
    if (!c.create) continue;
    WindowOptions o;
    o.label = c.label;
    o.url = c.url;
    o.title = c.title;
    o.width = static_cast<int>(c.width);
    o.height = static_cast<int>(c.height);
    o.min_width = static_cast<int>(c.min_width.value_or(0));
    o.min_height = static_cast<int>(c.min_height.value_or(0));
    o.center = c.center;
    o.resizable = c.resizable;
    o.focus = c.focus;
    o.visible = c.visible;
    windows.push_back(std::move(o));
  }
  return windows;
}

void ShellApp::open_startup_windows() {
  if (startup_windows_opened_) return;
  startup_windows_opened_ = true;
  for (const WindowOptions& o : options_.startup_windows) {
    auto created = create_window(o);
    if (created.has_value()) continue;
    fmt::print(stderr, fmt::runtime(kSetupFailed), created.error().text);
    std::fputc('\n', stderr);
    std::exit(kFatalExitCode);
  }
}

// A request to stop ends the loop as closing the last window does, so that the caller's orderly
// end runs.
gboolean on_stop_signal(gpointer data) {
  static_cast<ShellApp*>(data)->quit(0);
  return G_SOURCE_CONTINUE;
}

int ShellApp::run() {
  // The ready step: the configured windows are created once the loop runs.
  gtk::post_to_main([this] { open_startup_windows(); });
  start_test_control();
  g_unix_signal_add(SIGTERM, on_stop_signal, this);
  g_unix_signal_add(SIGINT, on_stop_signal, this);
  gtk::set_batch_flush([this] { batch_.flush(); });
  gtk_main();
  gtk::set_batch_flush({});
  return exit_code_;
}

}  // namespace

// Forwards events to the application once it exists; before that there is no page to reach.
class GtkShellBuilder::ForwardingEmitter : public EventEmitter {
 public:
  void attach(ShellApp* app) { app_.store(app); }
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    ShellApp* app = app_.load();
    if (app == nullptr) return;
    // The payload is written here, on the sending thread, once for all its listeners.
    gtk::post_batched_to_main([app, event = std::string(event), text = json_text(payload)] {
      app->batch_event(event, text);
    });
  }
  void emit_texts(std::string_view event, std::vector<std::string> payload_texts) override {
    ShellApp* app = app_.load();
    if (app == nullptr) return;
    gtk::post_batched_to_main([app, event = std::string(event), texts = std::move(payload_texts)] {
      for (const std::string& text : texts) app->batch_event(event, text);
    });
  }

 private:
  std::atomic<ShellApp*> app_ = nullptr;
};

// Hands badge changes to the application's main thread once the application exists.
class GtkShellBuilder::ForwardingBadge : public WindowBadge {
 public:
  void attach(ShellApp* app) { app_.store(app); }
  void set_count(std::string window_label, std::optional<std::int64_t> count, Done done) override {
    ShellApp* app = app_.load();
    if (app == nullptr) {
      done(os::Error::internal(std::string(kNotBuilt)));
      return;
    }
    post_to_main([app, label = std::move(window_label), count, done = std::move(done)] {
      done(app->set_badge_count(label, count));
    });
  }

 private:
  std::atomic<ShellApp*> app_ = nullptr;
};

// Hands window requests to the application's main thread once the application exists.
class GtkShellBuilder::ForwardingWindows : public WindowService {
 public:
  void attach(ShellApp* app) { app_.store(app); }
  void raise(std::string label, Done done) override {
    ShellApp* app = app_.load();
    if (app == nullptr) return done(false);
    post_to_main([app, label = std::move(label), done = std::move(done)] {
      done(app->raise_window(label));
    });
  }
  void create(NewWindow window, std::function<void(os::Result<void>)> done) override {
    ShellApp* app = app_.load();
    if (app == nullptr) return done(os::Error::internal(std::string(kNotBuilt)));
    post_to_main([app, window = std::move(window), done = std::move(done)] {
      WindowOptions o;
      o.label = window.label;
      o.url = window.url;
      o.title = window.title;
      o.width = window.width;
      o.height = window.height;
      o.min_width = window.min_width;
      o.min_height = window.min_height;
      o.max_width = window.max_width;
      o.max_height = window.max_height;
      o.decorations = window.decorations;
      o.center = window.center;
      o.resizable = window.resizable;
      o.focus = window.focus;
      o.visible = window.visible;
      done(app->create_window(o));
    });
  }
  void request_close(std::string label, Done done) override {
    ShellApp* app = app_.load();
    if (app == nullptr) return done(false);
    post_to_main([app, label = std::move(label), done = std::move(done)] {
      done(app->request_close(label));
    });
  }

 private:
  std::atomic<ShellApp*> app_ = nullptr;
};

GtkShellBuilder::GtkShellBuilder(ShellOptions options)
    : options_(std::move(options)),
      invoke_key_(new_invoke_key()),
      events_(std::make_shared<ForwardingEmitter>()),
      dialogs_(std::make_shared<GtkDialogs>()),
      badge_(std::make_shared<ForwardingBadge>()),
      windows_(std::make_shared<ForwardingWindows>()) {}

GtkShellBuilder::~GtkShellBuilder() = default;

std::shared_ptr<EventEmitter> GtkShellBuilder::events() { return events_; }

std::shared_ptr<DialogService> GtkShellBuilder::dialogs() { return dialogs_; }

std::shared_ptr<WindowBadge> GtkShellBuilder::window_badge() { return badge_; }

std::shared_ptr<WindowService> GtkShellBuilder::windows() { return windows_; }

os::Result<std::unique_ptr<App>> GtkShellBuilder::create_app(
    const AppContext& context, InvokeHandler handler,
    std::vector<std::unique_ptr<Plugin>> plugins) {
  if (!gtk_init_check(nullptr, nullptr)) return os::Error::internal(std::string(kNoDisplay));
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

  auto app_dir = os::app_data_dir(context.config.identifier);
  if (!app_dir.has_value()) return app_dir.error();
  const std::string data_dir = (*app_dir / "webview").string();
  const std::string cache_dir = (*app_dir / "webview-cache").string();
  const auto data = os::GObjectPtr<WebKitWebsiteDataManager>::take(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  auto owned_context = os::GObjectPtr<WebKitWebContext>::take(
      webkit_web_context_new_with_website_data_manager(data.get()));
  WebKitWebContext* web_context = owned_context.get();
  webkit_web_context_set_sandbox_enabled(web_context, TRUE);

  ShellOptions options = options_;
  if (options.startup_windows.empty()) options.startup_windows = configured_windows(context);
  auto app = std::make_unique<ShellApp>(context, std::move(handler), std::move(plugins),
                                        std::move(options), invoke_key_, std::move(owned_context));
  webkit_web_context_register_uri_scheme(web_context, std::string(kAppScheme).c_str(),
                                         on_scheme_request, app.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kAppScheme).c_str());
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started),
                     app.get());
  }
  events_->attach(app.get());
  dialogs_->set_window_finder([shell = app.get()](std::string_view label) {
    GtkWidget* window = shell->find_window(label);
    return window != nullptr ? GTK_WINDOW(window) : nullptr;
  });
  badge_->attach(app.get());
  app->set_dialogs(dialogs_);
  windows_->attach(app.get());
  app->attach_plugins();
  return std::unique_ptr<App>(std::move(app));
}

}  // namespace kestrovale::shell::gtk
