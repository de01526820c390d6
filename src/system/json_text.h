// JSON that nlohmann-json writes, as one line of text with every string in
// it inert: for the programs and the page that write JSON with the library.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "system/terminal_text.h"

// Bytes of a string that are no UTF-8 become U+FFFD; DEL and the C1
// controls, which the library leaves raw, are escaped as the other controls
// are.
inline std::string jsonText(const nlohmann::ordered_json& value) {
  return escaped(value.dump(-1, ' ', false,
                            nlohmann::ordered_json::error_handler_t::replace),
                 escapeJsonControls);
}
