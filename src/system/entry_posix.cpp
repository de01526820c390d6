// The program's start on POSIX systems: arguments are already bytes.
#include "system/system.h"

int main(int argc, char** argv) { return programMain(argc, argv); }
