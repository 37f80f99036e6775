// The start of both programs on Windows, whose command line is UTF-16:
// its words are handed to the program's own main (compiled as
// program_main) in UTF-8, as names are taken everywhere else.
#include <windows.h>

#include <cstdlib>

#include "message.h"

int program_main(int argc, char **argv);

int wmain(int argc, wchar_t **wide_argv) {
  char **argv = static_cast<char **>(calloc(static_cast<size_t>(argc) + 1, sizeof *argv));
  for (int i = 0; argv != nullptr && i < argc; i++) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide_argv[i], -1, nullptr, 0, nullptr, nullptr);
    argv[i] = size > 0 ? static_cast<char *>(malloc(static_cast<size_t>(size))) : nullptr;
    if (argv[i] == nullptr ||
        WideCharToMultiByte(CP_UTF8, 0, wide_argv[i], -1, argv[i], size, nullptr, nullptr) != size) {
      argv = nullptr;
    }
  }
  if (argv == nullptr) {
    message_program_set(PROGRAM_NAME);
    tell("out of memory for the command line");
    return 2;
  }
  return program_main(argc, argv);
}
