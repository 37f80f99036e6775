// The regular-expression engines behind records-dump -m.
#include "dump_regex.h"

#include <new>
#include <regex>

#if PLATFORM_POSIX_REGEX
#include <regex.h>
#endif

/* ===== std::regex ======================================================= */

// Compiles by std::regex, whose faults are exceptions; none leaves here.
static void *standard_compile(const char *pattern, bool ignore_case, std::string *problem) {
  try {
    const auto flags = std::regex::extended | std::regex::nosubs | (ignore_case ? std::regex::icase : std::regex::flag_type{});
    return new std::regex(pattern, flags);
  } catch (const std::regex_error &error) {
    *problem = error.what();
  } catch (const std::bad_alloc &) {
    *problem = "out of memory";
  }
  return nullptr;
}

// A search that fails on its own limits (error_complexity, error_stack)
// is taken as no match; fields are too short to reach them.
static bool standard_matches(const void *compiled, const char *text) {
  try {
    return std::regex_search(text, *static_cast<const std::regex *>(compiled));
  } catch (...) {
    return false;
  }
}

static void standard_release(void *compiled) { delete static_cast<std::regex *>(compiled); }

const regex_engine STANDARD_REGEX_ENGINE = {standard_compile, standard_matches, standard_release};

/* ===== The C library's ================================================== */

#if PLATFORM_POSIX_REGEX
static void *posix_compile(const char *pattern, bool ignore_case, std::string *problem) {
  regex_t *expression = new (std::nothrow) regex_t;
  if (expression == nullptr) {
    *problem = "out of memory";
    return nullptr;
  }
  const int error = regcomp(expression, pattern, REG_EXTENDED | REG_NOSUB | (ignore_case ? REG_ICASE : 0));
  if (error == 0) return expression;
  char text[256];
  regerror(error, expression, text, sizeof text);
  *problem = text;
  delete expression;
  return nullptr;
}

static bool posix_matches(const void *compiled, const char *text) {
  return regexec(static_cast<const regex_t *>(compiled), text, 0, nullptr, 0) == 0;
}

static void posix_release(void *compiled) {
  regfree(static_cast<regex_t *>(compiled));
  delete static_cast<regex_t *>(compiled);
}

const regex_engine POSIX_REGEX_ENGINE = {posix_compile, posix_matches, posix_release};
#endif
