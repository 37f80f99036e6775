// records-dump's selection of records.
#include "dump_select.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "byte_vector.h"
#include "dump_regex.h"

/* ===== Positions ======================================================== */

// Reads a position (from 1) at text into *value and moves text past it.
// Returns NUMBERS_READ, or why it is not a position.
static number_list_result read_position(const char **text, long *value) {
  const char *start = *text;
  if (*start < '0' || *start > '9') return NUMBERS_NOT_A_LIST;  // strtol would take signs and spaces
  char *end;
  errno = 0;
  *value = strtol(start, &end, 10);
  *text = end;
  if (errno == ERANGE || (errno == 0 && *value > MAX_POSITION)) return NUMBERS_TOO_LARGE;
  return errno == 0 && *value >= 1 ? NUMBERS_READ : NUMBERS_NOT_A_LIST;
}

number_list_result parse_number_list(const char *list, std::vector<number_range> *ranges) {
  const char *next = list;
  for (;;) {
    number_range range;
    number_list_result result = read_position(&next, &range.first);
    if (result != NUMBERS_READ) return result;
    range.last = range.first;
    if (*next == '-') {
      next++;
      if (*next == ',' || *next == '\0') {
        range.last = LONG_MAX;
      } else {
        result = read_position(&next, &range.last);
        if (result != NUMBERS_READ) return result;
        if (range.last < range.first) return NUMBERS_NOT_A_LIST;
      }
    }
    ranges->push_back(range);
    if (*next == '\0') return NUMBERS_READ;
    if (*next++ != ',') return NUMBERS_NOT_A_LIST;
  }
}

/* ===== Quick texts ====================================================== */

// byte in lower case as the C library has it in the "C" locale, which
// records-dump keeps: only A to Z change.
static unsigned char fold(unsigned char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte | 0x20) : byte;
}

// byte in upper case, when it is a lower case letter.
static unsigned char unfold(unsigned char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte & ~0x20) : byte;
}

// How often byte is met in the fields of records, as a rough rank (higher
// is more often): digits, '-', '/' and spaces fill ages, dates and names;
// lower case letters as in English text, capitals less; other bytes seldom.
static int commonness(unsigned char byte, bool ignore_case) {
  static const char by_frequency[] = "zqjxkvbpygfwmucldrhsnioate";  // rarest first
  if ((byte >= '0' && byte <= '9') || byte == '-' || byte == '/' || byte == ' ') return 60;
  const unsigned char lower = fold(byte);
  const char *letter = lower >= 'a' && lower <= 'z' ? strchr(by_frequency, lower) : nullptr;
  if (letter == nullptr) return 0;
  const int rank = static_cast<int>(letter - by_frequency) + 1;
  if (ignore_case) return rank + rank / 2;
  return byte == lower ? rank : rank / 2;
}

// Makes each -q text ready: in lower case under -i, its first, last and
// rarest bytes apart.
static void prepare_quick_texts(dump_selection *selection) {
  selection->quick_texts.clear();
  for (const char *given : selection->quick) {
    quick_text quick{given, 0, 0, 0};
    if (selection->ignore_case)
      for (char &byte : quick.text) byte = static_cast<char>(fold(static_cast<unsigned char>(byte)));
    if (!quick.text.empty()) {
      quick.first = static_cast<unsigned char>(quick.text.front());
      quick.last = static_cast<unsigned char>(quick.text.back());
    }
    for (size_t i = 1; i < quick.text.size(); i++)
      if (commonness(static_cast<unsigned char>(quick.text[i]), selection->ignore_case) <
          commonness(static_cast<unsigned char>(quick.text[quick.rare]), selection->ignore_case))
        quick.rare = i;
    selection->quick_texts.push_back(quick);
  }
}

// Each field's text is looked through sixteen start positions at a time
// for those where the text's first, middle and last bytes are; only there
// is the text compared. strstr on each field would cost a call and a
// scan of its own each, for every record.

// Marks the bytes of bytes equal to byte, or under -i to either case of
// it (byte is in lower case then): two comparisons cost less than folding
// sixteen bytes.
template <bool ignore_case>
static byte_vector marks_of(byte_vector bytes, unsigned char byte) {
  byte_vector marks = equal(bytes, byte);
  if constexpr (ignore_case) marks |= equal(bytes, unfold(byte));
  return marks;
}

// The longest text a field holds, its terminator left out.
static constexpr size_t LONGEST_TEXT = [] {
  size_t longest = 0;
  for (const info_field &field : INFO_FIELDS) longest = field.size - 1 > longest ? field.size - 1 : longest;
  return longest;
}();
static_assert(LONGEST_TEXT + sizeof(byte_vector) <= sizeof(info_t), "a step of sixteen fits before the longest text");

// The length of field's text in record (its size when it has no zero
// byte), from the first 32 bytes where the text ends in them, as most do.
static size_t text_length(const unsigned char *record, const info_field &field) {
  const unsigned char *text = record + field.offset;
  const uint32_t zeros = marked_bits(equal(load_vector(text), 0)) | marked_bits(equal(load_vector(text + 16), 0)) << 16;
  if (zeros != 0) return std::min(static_cast<size_t>(std::countr_zero(zeros)), field.size);
  if (field.size <= 32) return field.size;
  return 32 + strnlen(reinterpret_cast<const char *>(text) + 32, field.size - 32);
}
static_assert([] {
  for (const info_field &field : INFO_FIELDS)
    if (field.offset + 32 > sizeof(info_t)) return false;
  return true;
}(), "32 bytes from the start of every field are inside the record");

// True when the bytes at p are quick's text (in either case under -i).
template <bool ignore_case>
static bool same_text(const unsigned char *p, const quick_text &quick) {
  for (size_t i = 0; i < quick.text.size(); i++)
    if ((ignore_case ? fold(p[i]) : p[i]) != static_cast<unsigned char>(quick.text[i])) return false;
  return true;
}

// True when any field of record contains quick, as strstr (or strcasestr
// in the "C" locale) would find it in one of them.
template <bool ignore_case>
static bool contains(const info_t &record, const quick_text &quick) {
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&record);
  const size_t length = quick.text.size();
  if (length == 0) return true;  // in every field
  const size_t middle = length / 2;
  const unsigned char middle_byte = static_cast<unsigned char>(quick.text[middle]);
  // A step's loads stay inside the record when it starts here at the latest.
  const size_t last_step = sizeof(info_t) - length + 1 - sizeof(byte_vector);
#pragma GCC unroll 4  // so that each field's place and size are constants
  for (const info_field &field : INFO_FIELDS) {
    if (field.size - 1 < length) continue;  // longer than any text the field holds
    const size_t text = text_length(bytes, field);
    if (text < length) continue;
    // The places in the field's text where the text may start, sixteen at
    // a time; a step moved back to stay in the record marks some places
    // before them, which are left out.
    const size_t first = field.offset;
    const size_t last = field.offset + text - length;
    for (size_t step = first; step <= last; step += sizeof(byte_vector)) {
      const size_t at = std::min(step, last_step);
      uint32_t starts = marked_bits(marks_of<ignore_case>(load_vector(bytes + at), quick.first) &
                                    marks_of<ignore_case>(load_vector(bytes + at + middle), middle_byte) &
                                    marks_of<ignore_case>(load_vector(bytes + at + length - 1), quick.last));
      for (; starts != 0; starts &= starts - 1) {
        const size_t start = at + static_cast<size_t>(std::countr_zero(starts));
        if (start >= step && start <= last && same_text<ignore_case>(bytes + start, quick)) return true;
      }
    }
  }
  return false;
}

// True when quick is in some field of record.
static bool contains_text(const dump_selection *selection, const info_t &record, const quick_text &quick) {
  return selection->ignore_case ? contains<true>(record, quick) : contains<false>(record, quick);
}

// True when every -q text is in some field of record.
static bool contains_all(const dump_selection *selection, const info_t &record) {
  for (const quick_text &quick : selection->quick_texts)
    if (!contains_text(selection, record, quick)) return false;
  return true;
}

/* ===== Quick texts in a block =========================================== */

// The first place from from on where quick's bytes (in either case under
// -i) start and end before end, or end when there is none. The C
// library's memchr, fast over long runs, looks for the text's rarest
// byte (under -i for each case of it apart, each search kept until it is
// passed); only where it is are the other bytes compared.
template <bool ignore_case>
static const unsigned char *find_in_block(const quick_text &quick, const unsigned char *from,
                                          const unsigned char *end) {
  const size_t length = quick.text.size();
  if (static_cast<size_t>(end - from) < length) return end;
  // Offsets from from of the rare byte: where it may be, and where each
  // case of it is next (stop when not there).
  const size_t stop = static_cast<size_t>(end - from) - length + 1 + quick.rare;
  const unsigned char rare = static_cast<unsigned char>(quick.text[quick.rare]);
  const unsigned char other = ignore_case ? unfold(rare) : rare;
  size_t next_rare = 0, next_other = other == rare ? stop : 0;
  bool rare_known = false, other_known = other == rare;
  for (size_t at = quick.rare; at < stop;) {
    if (!rare_known || next_rare < at) {
      const void *hit = memchr(from + at, rare, stop - at);
      next_rare = hit == nullptr ? stop : static_cast<size_t>(static_cast<const unsigned char *>(hit) - from);
      rare_known = true;
    }
    if (!other_known || next_other < at) {
      const void *hit = memchr(from + at, other, stop - at);
      next_other = hit == nullptr ? stop : static_cast<size_t>(static_cast<const unsigned char *>(hit) - from);
      other_known = true;
    }
    const size_t hit = std::min(next_rare, next_other);
    if (hit >= stop) break;
    if (same_text<ignore_case>(from + hit - quick.rare, quick)) return from + hit - quick.rare;
    at = hit + 1;
  }
  return end;
}

// False when quick (the index-th -q text) cannot be in record, as the
// block holding it has no place from record on where its bytes are before
// the record's end.
static bool may_contain(const dump_selection *selection, quick_scan *scan, size_t index, const info_t &record,
                        const held_block &block) {
  const quick_text &quick = selection->quick_texts[index];
  if (quick.text.empty()) return true;
  if (scan->serial != block.serial) {  // a new block: nothing is known of it
    scan->next.assign(selection->quick_texts.size(), nullptr);
    scan->none_to = nullptr;
    scan->serial = block.serial;
  }
  const unsigned char *start = reinterpret_cast<const unsigned char *>(&record);
  const unsigned char *&next = scan->next[index];
  if (next == nullptr || next < start)  // not looked for yet, or in a record before this one
    next = selection->ignore_case ? find_in_block<true>(quick, start, block.end)
                                  : find_in_block<false>(quick, start, block.end);
  if (next < start + sizeof(info_t)) return true;
  // The records from this one on that end by next lack this text.
  if (scan->none_to == nullptr || scan->none_to < next) scan->none_to = next;
  return false;
}

/* ===== Matching ========================================================= */

// The end of the bracket expression that starts at open ("["), or null
// when it has none (regcomp then tells what is wrong).
static const char *bracket_end(const char *open) {
  const char *next = open + 1;
  if (*next == '^') next++;
  if (*next == ']') next++;  // a "]" first is one of the characters
  while (*next != '\0' && *next != ']') {
    if (*next == '[' && (next[1] == ':' || next[1] == '.' || next[1] == '=')) {  // [:alpha:], [.a.], [=a=]
      const char close[] = {next[1], ']', '\0'};
      const char *end = strstr(next + 2, close);
      if (end == nullptr) return nullptr;
      next = end + 2;
    } else {
      next++;
    }
  }
  return *next == ']' ? next : nullptr;
}

// True when pattern holds a back-reference, \1 to \9, outside a bracket
// expression (where a backslash is itself).
static bool has_back_reference(const char *pattern) {
  for (const char *p = pattern; *p != '\0'; p++) {
    if (*p == '\\') {
      if (p[1] >= '1' && p[1] <= '9') return true;
      if (p[1] != '\0') p++;
    } else if (*p == '[') {
      const char *end = bracket_end(p);
      if (end == nullptr) return false;
      p = end;
    }
  }
  return false;
}

bool compile_matches(dump_selection *selection, std::string *problem) {
  prepare_quick_texts(selection);
  for (field_match &match : selection->matches) {
    // Extended expressions have none, and the C library's take time that
    // grows exponentially with the text on some of them.
    if (has_back_reference(match.pattern)) {
      *problem = std::string("'") + match.field->label + "=" + match.pattern +
                 "': back-references (\\1 to \\9) are not part of extended regular expressions";
      return false;
    }
    std::string engine_problem;
    match.expression = REGEX_ENGINE.compile(match.pattern, selection->ignore_case, &engine_problem);
    if (match.expression == nullptr) {
      *problem = std::string("'") + match.field->label + "=" + match.pattern + "': " + engine_problem;
      return false;
    }
  }
  return true;
}

/* ===== Selecting ======================================================== */

// True when position is in one of the -n ranges (or none was given).
static bool in_numbers(const dump_selection *selection, long position) {
  if (selection->numbers.empty()) return true;
  for (const number_range &range : selection->numbers)
    if (position >= range.first && position <= range.last) return true;
  return false;
}

// True when record holds every -m expression.
static bool matches_all(const dump_selection *selection, const info_t &record) {
  for (const field_match &match : selection->matches)
    if (!REGEX_ENGINE.matches(match.expression, record_field(record, match.field))) return false;
  return true;
}

bool is_selected(const dump_selection *selection, const info_t &record, long position) {
  bool matched = in_numbers(selection, position) && contains_all(selection, record) && matches_all(selection, record);
  return matched != selection->invert;
}

bool is_selected_after_scan(const dump_selection *selection, quick_scan *scan, const info_t &record,
                            const held_block &block, long position) {
  bool matched = in_numbers(selection, position);
  for (size_t i = 0; matched && i < selection->quick_texts.size(); i++)
    matched = may_contain(selection, scan, i, record, block) &&
              contains_text(selection, record, selection->quick_texts[i]);
  matched = matched && matches_all(selection, record);
  return matched != selection->invert;
}

void free_selection(dump_selection *selection) {
  for (field_match &match : selection->matches)
    if (match.expression != nullptr) REGEX_ENGINE.release(match.expression);
  selection->matches.clear();
}
