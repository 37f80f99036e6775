// records-dump's selection of records.
#include "dump_select.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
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

/* ===== Quick texts ====================================================== */

// byte in lower case as the C library has it in the "C" locale, which
// records-dump keeps: only A to Z change.
static unsigned char fold(unsigned char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte | 0x20) : byte;
}

// Makes each -q text ready: in lower case under -i, its first and last bytes apart.
static void prepare_quick_texts(dump_selection *selection) {
  selection->quick_texts.clear();
  for (const char *given : selection->quick) {
    quick_text quick{given, 0, 0};
    if (selection->ignore_case)
      for (char &byte : quick.text) byte = static_cast<char>(fold(static_cast<unsigned char>(byte)));
    if (!quick.text.empty()) {
      quick.first = static_cast<unsigned char>(quick.text.front());
      quick.last = static_cast<unsigned char>(quick.text.back());
    }
    selection->quick_texts.push_back(quick);
  }
}

// Each field's text is looked through sixteen start positions at a time
// for those where the text's first, middle and last bytes are; only there
// is the text compared. strstr on each field would cost a call and a
// scan of its own each, for every record.
typedef unsigned char byte_vector __attribute__((vector_size(16)));

// The sixteen bytes at p.
static byte_vector load_vector(const unsigned char *p) {
  byte_vector bytes;
  memcpy(&bytes, p, sizeof bytes);
  return bytes;
}

// Marks the bytes of bytes equal to byte, or under -i to either case of
// it (byte is in lower case then): two comparisons cost less than folding
// sixteen bytes.
template <bool ignore_case>
static byte_vector marks_of(byte_vector bytes, unsigned char byte) {
  byte_vector marks = reinterpret_cast<byte_vector>(bytes == byte);
  if constexpr (ignore_case) {
    const unsigned char upper = byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte & ~0x20) : byte;
    marks |= reinterpret_cast<byte_vector>(bytes == upper);
  }
  return marks;
}

// Bit i set when byte i of marks (each all ones or zero) is all ones.
static uint32_t marked_bits(byte_vector marks) {
#if defined(__SSE2__)
  return static_cast<uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(marks)));
#else
  uint32_t bits = 0;
  for (unsigned i = 0; i < sizeof marks; i++) bits |= static_cast<uint32_t>(marks[i] >> 7) << i;
  return bits;
#endif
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
  const byte_vector zero = {};
  const uint32_t zeros = marked_bits(reinterpret_cast<byte_vector>(load_vector(text) == zero)) |
                         marked_bits(reinterpret_cast<byte_vector>(load_vector(text + 16) == zero)) << 16;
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

// True when every -q text is in some field of record.
static bool contains_all(const dump_selection *selection, const info_t &record) {
  for (const quick_text &quick : selection->quick_texts)
    if (!(selection->ignore_case ? contains<true>(record, quick) : contains<false>(record, quick))) return false;
  return true;
}

/* ===== Matching ========================================================= */

bool compile_matches(dump_selection *selection, std::string *problem) {
  prepare_quick_texts(selection);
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

/* ===== Selecting ======================================================== */

// True when position is in one of the -n ranges (or none was given).
static bool in_numbers(const dump_selection *selection, long position) {
  if (selection->numbers.empty()) return true;
  for (const number_range &range : selection->numbers)
    if (position >= range.first && position <= range.last) return true;
  return false;
}

bool is_selected(const dump_selection *selection, const info_t &record, long position) {
  bool matched = in_numbers(selection, position);
  if (matched && !selection->quick_texts.empty()) matched = contains_all(selection, record);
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
