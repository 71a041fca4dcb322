// The native dialogs on GTK: file choosers (through the desktop portal where there is one) and
// message boxes, shown without blocking the main loop.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string_view>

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

 private:
  GtkWindow* parent(std::string_view label) const { return find_ ? find_(label) : nullptr; }

  FindWindow find_;
};

}  // namespace kestrovale::shell::gtk
