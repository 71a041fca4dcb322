#include "src/generated_context.h"

namespace kestrovale::app {

shell::AppContext generated_context() {
  return shell::AppContext{
      .identifier = "com.kestrovale.desktop",
      .product_name = "Kestrovale Desktop",
  };
}

}  // namespace kestrovale::app
