#include "shell/events.h"

#include <nlohmann/json.hpp>

namespace kestrovale::shell {

void EventEmitter::emit_texts(std::string_view event, std::vector<std::string> payload_texts) {
  for (const std::string& text : payload_texts) emit(event, nlohmann::ordered_json::parse(text));
}

}  // namespace kestrovale::shell
