// Native dialogs without the toolkit: file and folder pickers, the save dialog and message boxes.
// The window shell supplies the implementation; commands and tests see only this interface.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/result.h"

namespace kestrovale::shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for any
};

struct FileDialogRequest {
  std::string parent_label = {};  // the window the dialog belongs to; none when unknown
  std::string title = {};
  std::vector<FileFilter> filters = {};
  std::optional<std::string> default_path = {};
  bool directory = false;  // pick folders rather than files
  bool multiple = false;
  bool can_create_directories = true;
};

enum class MessageKind { Info, Warning, Error };

struct MessageRequest {
  std::string parent_label = {};
  std::string title = {};
  std::string message = {};
  MessageKind kind = MessageKind::Info;
  std::string ok_label = {};                     // empty: the toolkit's own "OK"
  std::optional<std::string> cancel_label = {};  // set: a question with OK and Cancel
};

// Each method may be called from any thread and returns at once; `done` runs exactly once, on
// the window shell's main thread, when the dialog has closed (or could not be shown).
class DialogService {
 public:
  // The chosen paths; empty when the user cancelled.
  using PathsDone = std::function<void(os::Result<std::vector<std::string>>)>;
  // The chosen path; none when the user cancelled.
  using PathDone = std::function<void(os::Result<std::optional<std::string>>)>;
  // True when the user pressed OK.
  using AnswerDone = std::function<void(os::Result<bool>)>;

  virtual ~DialogService() = default;
  virtual void open(FileDialogRequest request, PathsDone done) = 0;
  virtual void save(FileDialogRequest request, PathDone done) = 0;
  virtual void message(MessageRequest request, AnswerDone done) = 0;
};

// For a program without a display: every dialog fails with "no display to show a dialog on".
std::shared_ptr<DialogService> no_display_dialogs();

// The folder picker for a command running on the run time: shows a one-folder picker and
// resumes on the caller's executor with the folder, or none when the user cancelled.
boost::asio::awaitable<os::Result<std::optional<std::string>>> pick_folder(
    std::shared_ptr<DialogService> dialogs, FileDialogRequest request);

}  // namespace kestrovale::shell
