// The native dialogs on GTK: file choosers (through the desktop portal where there is one) and
// message boxes, shown without blocking the main loop.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/dialogs.h"

namespace kestrovale::shell::gtk {

class GtkDialogs final : public DialogService {
 public:
  // Finds the window a dialog belongs to by label; nullptr for none. Main thread only.
  using FindWindow = std::function<GtkWindow*(std::string_view label)>;

  // Set on the main thread once the application exists; dialogs asked for before that have no
  // parent window.
  void set_window_finder(FindWindow find) { find_ = std::move(find); }

  void open(FileDialogRequest request, PathsDone done) override;
  void save(FileDialogRequest request, PathDone done) override;
  void message(MessageRequest request, AnswerDone done) override;

  // Closes the most recently shown file chooser as if the user had picked `paths` (none: Cancel)
  // and answers its action ("open", "select-folder" or "save"); none when no chooser is shown.
  // The test commands answer pickers this way, since no user is there to do it. Main thread only.
  std::optional<std::string> answer_open_chooser(std::vector<std::string> paths);

  struct Chooser;

 private:
  GtkWindow* parent(std::string_view label) const { return find_ ? find_(label) : nullptr; }
  void show_chooser(const FileDialogRequest& request, GtkFileChooserAction action,
                    std::function<void(std::vector<std::string>)> chosen);

  FindWindow find_;
  // The choosers on screen, oldest first. Main thread only.
  std::vector<Chooser*> open_choosers_;
};

}  // namespace kestrovale::shell::gtk
