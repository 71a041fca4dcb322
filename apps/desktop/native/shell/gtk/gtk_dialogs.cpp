#include "shell/gtk/gtk_dialogs.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "os/glib_ptr.h"
#include "shell/gtk/main_queue.h"

namespace kestrovale::shell::gtk {

using Chosen = std::function<void(std::vector<std::string> paths)>;

struct GtkDialogs::Chooser {
  os::GObjectPtr<GtkFileChooserNative> native;
  GtkFileChooserAction action;
  Chosen chosen;
  std::vector<Chooser*>* open_list;

  // Hands the answer on and frees the chooser; called once.
  void finish(std::vector<std::string> paths) {
    std::erase(*open_list, this);
    g_signal_handlers_disconnect_by_data(native.get(), this);
    chosen(std::move(paths));
    delete this;
  }
};

namespace {

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* chooser = static_cast<GtkDialogs::Chooser*>(data);
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = files; item != nullptr; item = item->next) {
      paths.emplace_back(static_cast<char*>(item->data));
    }
    g_slist_free_full(files, g_free);
  }
  chooser->finish(std::move(paths));
}

std::string_view action_name(GtkFileChooserAction action) {
  switch (action) {
    case GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER:
      return "select-folder";
    case GTK_FILE_CHOOSER_ACTION_SAVE:
      return "save";
    default:
      return "open";
  }
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& extension : f.extensions) {
      const std::string pattern = extension == "*" ? "*" : "*." + extension;
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

// A folder starts the dialog there; a file path preselects the file (or, to save, its name).
void apply_default_path(GtkFileChooser* chooser, const std::filesystem::path& path,
                        GtkFileChooserAction action) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
  } else if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    if (path.has_parent_path())
      gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
  } else {
    gtk_file_chooser_set_filename(chooser, path.c_str());
  }
}

}  // namespace

void GtkDialogs::show_chooser(const FileDialogRequest& request, GtkFileChooserAction action,
                              Chosen chosen) {
  auto native = os::GObjectPtr<GtkFileChooserNative>::take(gtk_file_chooser_native_new(
      request.title.c_str(), parent(request.parent_label), action, nullptr, nullptr));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native.get());
  gtk_file_chooser_set_select_multiple(chooser, request.multiple);
  gtk_file_chooser_set_create_folders(chooser, request.can_create_directories);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  }
  add_filters(chooser, request.filters);
  if (request.default_path.has_value()) apply_default_path(chooser, *request.default_path, action);
  auto* entry = new Chooser{std::move(native), action, std::move(chosen), &open_choosers_};
  open_choosers_.push_back(entry);
  g_signal_connect(entry->native.get(), "response", G_CALLBACK(on_chooser_response), entry);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(entry->native.get()));
}

std::optional<std::string> GtkDialogs::answer_open_chooser(std::vector<std::string> paths) {
  if (open_choosers_.empty()) return std::nullopt;
  Chooser* chooser = open_choosers_.back();
  const std::string action(action_name(chooser->action));
  gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser->native.get()));
  chooser->finish(std::move(paths));
  return action;
}

namespace {

struct MessageState {
  DialogService::AnswerDone done;
  bool answered = false;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* state = static_cast<MessageState*>(data);
  if (!state->answered) state->done(response == GTK_RESPONSE_OK);
  state->answered = true;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A box closed with its parent window never sends a response: it counts as Cancel.
void on_message_destroy(GtkWidget*, gpointer data) {
  auto* state = static_cast<MessageState*>(data);
  if (!state->answered) state->done(false);
  delete state;
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::Info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

}  // namespace

void GtkDialogs::open(FileDialogRequest request, PathsDone done) {
  post_to_main([this, request = std::move(request), done = std::move(done)]() mutable {
    const auto action =
        request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    show_chooser(request, action, [done = std::move(done)](std::vector<std::string> paths) {
      done(std::move(paths));
    });
  });
}

void GtkDialogs::save(FileDialogRequest request, PathDone done) {
  post_to_main([this, request = std::move(request), done = std::move(done)]() mutable {
    show_chooser(request, GTK_FILE_CHOOSER_ACTION_SAVE,
                 [done = std::move(done)](std::vector<std::string> paths) {
                   done(paths.empty() ? std::optional<std::string>()
                                      : std::optional<std::string>(std::move(paths.front())));
                 });
  });
}

void GtkDialogs::message(MessageRequest request, AnswerDone done) {
  post_to_main([this, request = std::move(request), done = std::move(done)]() mutable {
    GtkWidget* dialog = gtk_message_dialog_new(
        parent(request.parent_label), GTK_DIALOG_DESTROY_WITH_PARENT, message_type(request.kind),
        GTK_BUTTONS_NONE, "%s", request.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    if (request.cancel_label.has_value()) {
      const char* cancel =
          request.cancel_label->empty() ? "_Cancel" : request.cancel_label->c_str();
      gtk_dialog_add_button(GTK_DIALOG(dialog), cancel, GTK_RESPONSE_CANCEL);
    }
    const char* ok = request.ok_label.empty() ? "_OK" : request.ok_label.c_str();
    gtk_dialog_add_button(GTK_DIALOG(dialog), ok, GTK_RESPONSE_OK);
    auto* state = new MessageState{std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), state);
    g_signal_connect(dialog, "destroy", G_CALLBACK(on_message_destroy), state);
    gtk_widget_show(dialog);
  });
}

}  // namespace kestrovale::shell::gtk
