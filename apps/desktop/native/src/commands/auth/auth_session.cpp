/*
 * Keeps a desktop sign-in on the machine as two independent pieces: one secret in the credential
 * store and one small file in the app's data folder. The three token methods reach the store
 * through session_credential_entry, which connects on first use and shares that one outcome. The
 * four marker methods touch only the file system, so they still work when the connection failed.
 * Nothing here ties the two pieces together, so a caller that wants both changed must call for
 * both.
 */
#include "src/commands/auth/auth_session.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "os/files.h"
#include "os/known_folders.h"
#include "os/os_error.h"
#include "os/unique_fd.h"

namespace kestrovale::app::commands::auth {
namespace {

// A text with a {} takes exactly one argument, the cause. The forms are filled in at run time,
// where the compiler does not check them: a second placeholder would make fmt throw just when a
// failure is being reported.
constexpr std::string_view kInitializeFailed = "Could not initialize secure desktop storage: {}";
constexpr std::string_view kStoreFailed = "Could not store desktop session securely: {}";
constexpr std::string_view kLoadFailed = "Could not load desktop session securely: {}";
constexpr std::string_view kInvalidUtf8 = "Stored desktop session is invalid UTF-8: {}";
constexpr std::string_view kClearFailed = "Could not clear secure desktop session: {}";
constexpr std::string_view kNoDataDirectory = "Could not resolve a local data directory";
constexpr std::string_view kPrepareMarkerFailed = "Could not prepare logout state directory: {}";
constexpr std::string_view kMarkFailed = "Could not mark local logout state: {}";
constexpr std::string_view kClearMarkerFailed = "Could not clear local logout state: {}";

constexpr std::string_view kAppIdentifier = "com.kestrovale.desktop";
constexpr std::string_view kMarkerName = "auth.logout-pending";
constexpr std::string_view kMarkerContent = "pending";

// Keeps the cause's kind and errno, so callers can still branch on them after the text is wrapped.
// With kLoadFailed and the cause "locked" the text is "Could not load desktop session securely:
// locked".
os::Error failed(std::string_view form, const os::Error& cause) {
  return os::Error{cause.kind, cause.os_errno, fmt::format(fmt::runtime(form), cause.text)};
}

// Where the first malformed UTF-8 sequence starts, described as a decoder would; nullopt for
// valid text.
std::optional<std::string> utf8_error(std::string_view bytes) {
  // The smallest code point allowed for each sequence length, indexed by length; slot 0 is filler.
  // A lower value is an overlong form: C0 80 decodes to 0, which is under 0x80, and is refused.
  constexpr std::array<char32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // A continuation byte in the lead's place, or a lead of F8 and above, gives length 0 and is
    // refused below.
    const std::size_t length = lead < 0x80             ? 1
                               : (lead & 0xE0) == 0xC0 ? 2
                               : (lead & 0xF0) == 0xE0 ? 3
                               : (lead & 0xF8) == 0xF0 ? 4
                                                       : 0;
    // The mask keeps the lead's payload bits: 0x1F, 0x0F and 0x07 for lengths 2, 3 and 4. E2 82 AC
    // gives 0x2, then 0x82, then 0x20AC.
    char32_t code = length <= 1 ? lead : lead & (0x7F >> length);
    std::size_t k = 1;
    for (; length > 1 && k < length && i + k < bytes.size(); ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) break;
      code = (code << 6) | (next & 0x3F);
    }
    // Must come before the general test, because k < length holds for both: E2 82 at the end of
    // the text is incomplete, while E2 82 41 is invalid.
    if (length > 1 && k < length && i + k == bytes.size()) {
      return fmt::format("incomplete utf-8 byte sequence from index {}", i);
    }
    // The last tests refuse values past U+10FFFF, such as F4 90 80 80 (0x110000), and UTF-16
    // surrogates. Refusing length 0 also guarantees that the loop advances.
    if (length == 0 || k < length || code < kSmallest[length] || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return fmt::format("invalid utf-8 sequence from index {}", i);
    }
    i += length;
  }
  return std::nullopt;
}

// For failures known only by their errno. Callers pass errno straight after the failed call,
// before formatting can change it.
os::Error file_failure(std::string_view form, int err) {
  return os::Error{os::os_error(err).kind, err,
                   fmt::format(fmt::runtime(form), os::os_error_text(err))};
}

}  // namespace

SessionStorage::SessionStorage(SessionStorageOptions options) : options_(std::move(options)) {
  // A function given by the caller wins. The folder is looked up again for each marker operation;
  // the result is not cached.
  if (!options_.data_dir) {
    options_.data_dir = [] { return os::app_data_dir(kAppIdentifier); };
  }
}

os::Result<std::shared_ptr<os::CredentialStore>> SessionStorage::session_credential_entry() {
  // Concurrent first calls wait here for the single connect, and later reads of store_ need no
  // lock because it is not written again. If connect throws, the flag stays unset and the next
  // call tries again.
  std::call_once(initialized_, [this] {
    auto connected = options_.connect();
    if (connected.has_value()) {
      store_.emplace(std::move(connected).value());
    } else {
      // The error is stored already wrapped, so the token methods pass it on without adding a
      // second prefix.
      store_.emplace(failed(kInitializeFailed, connected.error()));
    }
  });
  return *store_;
}

os::Result<void> SessionStorage::store_refresh_token(std::string_view token) {
  auto store = session_credential_entry();
  if (!store.has_value()) return store.error();
  auto written = (*store)->write(options_.entry, token);
  if (!written.has_value()) return failed(kStoreFailed, written.error());
  return {};
}

os::Result<std::optional<std::string>> SessionStorage::load_refresh_token() {
  auto store = session_credential_entry();
  if (!store.has_value()) return store.error();
  auto secret = (*store)->read(options_.entry);
  // Tested before the general failure, since having no stored token is a normal answer.
  if (!secret.has_value() && secret.error().kind == os::ErrorKind::NotFound) {
    return std::optional<std::string>();
  }
  if (!secret.has_value()) return failed(kLoadFailed, secret.error());
  // The message names only a position, so no byte of the token gets into it.
  if (auto bad = utf8_error(*secret); bad.has_value()) {
    return os::Error::invalid(fmt::format(fmt::runtime(kInvalidUtf8), *bad));
  }
  return std::optional<std::string>(std::move(secret).value());
}

os::Result<void> SessionStorage::clear_refresh_token() {
  auto store = session_credential_entry();
  if (!store.has_value()) return store.error();
  auto removed = (*store)->remove(options_.entry);
  if (!removed.has_value() && removed.error().kind != os::ErrorKind::NotFound) {
    return failed(kClearFailed, removed.error());
  }
  return {};
}

os::Result<std::filesystem::path> SessionStorage::logout_marker_path() const {
  auto folder = options_.data_dir();
  // The lookup's own error is dropped for one fixed text of kind NotFound.
  if (!folder.has_value()) return os::Error::not_found(std::string(kNoDataDirectory));
  return *folder / std::string(kMarkerName);
}

os::Result<void> SessionStorage::write_logout_marker() {
  auto path = logout_marker_path();
  if (!path.has_value()) return path.error();
  std::error_code ec;
  // A folder that already exists is no error here, so repeated calls work.
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return file_failure(kPrepareMarkerFailed, ec.value());
  // O_TRUNC lets a repeated call rewrite the marker. Its content is not read back in this class;
  // only the path's existence is tested.
  os::UniqueFd file(::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file.valid()) return file_failure(kMarkFailed, errno);
  if (auto written = os::write_all(file.get(), kMarkerContent); !written.has_value()) {
    return file_failure(kMarkFailed, written.error().os_errno);
  }
  // Closed by hand so that an error reported at close is not lost; release first, or the
  // destructor would close the descriptor a second time.
  if (::close(file.release()) != 0) return file_failure(kMarkFailed, errno);
  return {};
}

os::Result<bool> SessionStorage::logout_marker_exists() const {
  auto path = logout_marker_path();
  if (!path.has_value()) return path.error();
  struct stat info {};
  return ::stat(path->c_str(), &info) == 0;
}

os::Result<void> SessionStorage::clear_logout_marker() {
  auto path = logout_marker_path();
  if (!path.has_value()) return path.error();
  // unlink, not a recursive removal: a folder at the marker's path is a fault to report, never
  // something to delete.
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) {
    return file_failure(kClearMarkerFailed, errno);
  }
  return {};
}

}  // namespace kestrovale::app::commands::auth
