// The XML DAT reader (software lists and Logiqx) on the input bytes, read
// as the XML they are or as what a datafile element holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dat_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find_first_not_of(" \t\r\n") == std::string::npos ||
      text[text.find_first_not_of(" \t\r\n")] != '<')
    text = "<datafile>" + text;
  checkDat(text);
  return 0;
}
