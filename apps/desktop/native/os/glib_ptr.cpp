/*
 * Consumes the GError: its owner frees it once the Io error has been built.
 */
#include "os/glib_ptr.h"

#include <string>

namespace kestrovale::os {

Error error_from(GErrorPtr error, std::string_view no_reason) {
  if (error == nullptr || error->message == nullptr) return Error::io(std::string(no_reason));
  return Error::io(error->message);
}

}  // namespace kestrovale::os
