// The program's start on Windows: wmain, so that the arguments arrive in
// UTF-16 whatever the ANSI code page, handed on as UTF-8.
#include "system/system.h"
#include "system/system_internal.h"

int wmain(int argc, wchar_t** argv) {
  return programMain(argc, utf8Arguments(argc, argv));
}
