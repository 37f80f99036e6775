// The regular-expression engines behind records-dump -m: only whether an
// extended expression matches somewhere in a text matters, so any engine
// that answers that the same way serves. The C library's POSIX engine
// where there is one; std::regex in its POSIX extended grammar elsewhere
// (Windows), which the tests hold to the same answers for one table of
// expressions.
#ifndef RECORDS_DUMP_REGEX_H
#define RECORDS_DUMP_REGEX_H

#include <string>

#include "platform.h"

// One engine's three steps.
struct regex_engine {
  // Compiles the extended expression pattern. Returns the compiled form,
  // or null with the engine's own message in *problem.
  void *(*compile)(const char *pattern, bool ignore_case, std::string *problem);
  // True when the compiled expression matches somewhere in text.
  bool (*matches)(const void *compiled, const char *text);
  // Frees a compiled expression.
  void (*release)(void *compiled);
};

// std::regex, extended grammar; on every system.
extern const regex_engine STANDARD_REGEX_ENGINE;

#if PLATFORM_POSIX_REGEX
// The C library's regcomp and regexec.
extern const regex_engine POSIX_REGEX_ENGINE;
#define REGEX_ENGINE POSIX_REGEX_ENGINE
#else
#define REGEX_ENGINE STANDARD_REGEX_ENGINE
#endif

#endif
