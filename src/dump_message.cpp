// records-dump's messages on standard error.
#include "dump_message.h"

#include <cstdio>
#include <cstring>

#include "platform.h"
#include "terminal_text.h"

const char DUMP_PROGRAM[] = "records-dump";

std::string shown_name(const char *name) {
  const size_t length = strlen(name);
  if (!platform_error_is_terminal() || !needs_escaping(name, length)) return name;
  std::string shown(4 * length, '\0');
  shown.resize(escape_controls(name, length, shown.data()));
  return shown;
}

void complain(const char *name, const char *text) {
  fprintf(stderr, "%s: %s: %s\n", DUMP_PROGRAM, shown_name(name).c_str(), text);
}
