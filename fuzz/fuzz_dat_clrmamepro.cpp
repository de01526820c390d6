// The clrmamepro DAT reader on the input bytes, read as the text they are
// or, where they would read as XML, as what a game block holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dat_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start != std::string::npos && text[start] == '<') text = "game ( " + text;
  checkDat(text);
  return 0;
}
