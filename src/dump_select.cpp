// records-dump's selection of records.
#include "dump_select.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

/* ===== Positions ======================================================== */

// Reads a position (from 1) at text into *value and moves text past it.
static bool read_position(const char **text, long *value) {
  const char *start = *text;
  if (*start < '0' || *start > '9') return false;  // strtol would take signs and spaces
  char *end;
  errno = 0;
  *value = strtol(start, &end, 10);
  *text = end;
  return errno == 0 && *value >= 1;
}

bool parse_number_list(const char *list, std::vector<number_range> *ranges) {
  const char *p = list;
  for (;;) {
    number_range range;
    if (!read_position(&p, &range.first)) return false;
    range.last = range.first;
    if (*p == '-') {
      p++;
      if (*p == ',' || *p == '\0')
        range.last = LONG_MAX;
      else if (!read_position(&p, &range.last) || range.last < range.first)
        return false;
    }
    ranges->push_back(range);
    if (*p == '\0') return true;
    if (*p++ != ',') return false;
  }
}

/* ===== Matching ========================================================= */

bool compile_matches(dump_selection *selection, std::string *problem) {
  const int flags = REG_EXTENDED | REG_NOSUB | (selection->ignore_case ? REG_ICASE : 0);
  for (field_match &match : selection->matches) {
    int error = regcomp(&match.expression, match.pattern, flags);
    if (error != 0) {
      char text[256];
      regerror(error, &match.expression, text, sizeof text);
      *problem = std::string("'") + match.field->label + "=" + match.pattern + "': " + text;
      return false;
    }
    match.compiled = true;
  }
  return true;
}

// True when any field of record contains text.
static bool contains(const info_t &record, const char *text, bool ignore_case) {
  for (const info_field &field : INFO_FIELDS) {
    const char *value = record_field(record, &field);
    if ((ignore_case ? strcasestr(value, text) : strstr(value, text)) != nullptr) return true;
  }
  return false;
}

// True when position is in one of the -n ranges (or none was given).
static bool in_numbers(const dump_selection *selection, long position) {
  if (selection->numbers.empty()) return true;
  for (const number_range &range : selection->numbers)
    if (position >= range.first && position <= range.last) return true;
  return false;
}

bool is_selected(const dump_selection *selection, const info_t &record, long position) {
  bool matched = in_numbers(selection, position);
  for (size_t i = 0; matched && i < selection->quick.size(); i++)
    matched = contains(record, selection->quick[i], selection->ignore_case);
  for (size_t i = 0; matched && i < selection->matches.size(); i++) {
    const field_match &match = selection->matches[i];
    matched = regexec(&match.expression, record_field(record, match.field), 0, nullptr, 0) == 0;
  }
  return matched != selection->invert;
}

void free_selection(dump_selection *selection) {
  for (field_match &match : selection->matches)
    if (match.compiled) regfree(&match.expression);
  selection->matches.clear();
}
