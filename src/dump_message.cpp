// records-dump's messages on standard error.
#include "dump_message.h"

#include <cstdio>

#include "platform.h"
#include "terminal_text.h"

const char DUMP_PROGRAM[] = "records-dump";

std::string shown_name(const char *name) {
  static char shown[SHOWN_NAME_CAPACITY];
  return show_name(name, platform_error_is_terminal(), shown);
}

void complain(const char *name, const char *text) {
  // An empty name is quoted, or the message would seem to lack it.
  fprintf(stderr, "%s: %s: %s\n", DUMP_PROGRAM, name[0] == '\0' ? "''" : shown_name(name).c_str(), text);
}
