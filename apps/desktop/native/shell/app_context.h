// The application context: built once at start-up from the built-in configuration and handed
// whole to the builder. Nothing in it changes while the program runs.
#pragma once

#include <string>

namespace kestrovale::shell {

struct AppContext {
  std::string identifier;    // reverse-domain identifier, e.g. "com.kestrovale.desktop"
  std::string product_name;  // e.g. "Kestrovale Desktop"
};

}  // namespace kestrovale::shell
