#include "shell/dialogs.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kestrovale::shell {
namespace {

namespace asio = boost::asio;

constexpr std::string_view kNoDisplay = "no display to show a dialog on";

class NoDisplayDialogs final : public DialogService {
 public:
  void open(FileDialogRequest, PathsDone done) override { done(failure()); }
  void save(FileDialogRequest, PathDone done) override { done(failure()); }
  void message(MessageRequest, AnswerDone done) override { done(failure()); }

 private:
  static os::Error failure() { return os::Error::internal(std::string(kNoDisplay)); }
};

using Picked = os::Result<std::vector<std::string>>;

// Starts an open dialog for an awaiting coroutine: the dialog answers on the main thread, the
// coroutine resumes on its own executor.
struct StartOpen {
  std::shared_ptr<DialogService> dialogs;

  template <class Handler>
  void operator()(Handler handler, FileDialogRequest request) const {
    auto owned = std::make_shared<Handler>(std::move(handler));
    dialogs->open(std::move(request), [owned](Picked picked) {
      auto executor = asio::get_associated_executor(*owned);
      asio::post(executor, [owned, result = std::optional<Picked>(std::move(picked))]() mutable {
        (*owned)(std::move(result));
      });
    });
  }
};

// Not a coroutine itself: g++ 12 mishandles an initiation object built inside a co_await.
asio::awaitable<std::optional<Picked>> open_for(std::shared_ptr<DialogService> dialogs,
                                                FileDialogRequest request) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<Picked>)>(
      StartOpen{std::move(dialogs)}, asio::use_awaitable, std::move(request));
}

}  // namespace

std::shared_ptr<DialogService> no_display_dialogs() { return std::make_shared<NoDisplayDialogs>(); }

asio::awaitable<os::Result<std::optional<std::string>>> pick_folder(
    std::shared_ptr<DialogService> dialogs, FileDialogRequest request) {
  request.directory = true;
  request.multiple = false;
  std::optional<Picked> picked = co_await open_for(std::move(dialogs), std::move(request));
  if (!picked->has_value()) co_return std::move(*picked).error();
  if ((*picked)->empty()) co_return std::optional<std::string>();
  co_return std::optional<std::string>((*picked)->front());
}

}  // namespace kestrovale::shell
