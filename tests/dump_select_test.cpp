// records-dump's selection: -q looks through whole records at once, so
// these cases put the text where a search of each field's text would
// not find it (behind a terminator, across two fields) and where it
// would (every field, the last bytes, across the scan's word bounds).
#include "dump_select.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A record whose every byte is filler, with each field's text (and its
// terminator) written at the field's start.
info_t make_record(const char *name, const char *age, const char *occupation, const char *date, char filler = 'k') {
  info_t record;
  memset(&record, filler, sizeof record);
  const char *texts[] = {name, age, occupation, date};
  for (size_t i = 0; i < std::size(INFO_FIELDS); i++)
    memcpy(reinterpret_cast<char *>(&record) + INFO_FIELDS[i].offset, texts[i], strlen(texts[i]) + 1);
  return record;
}

// True when -q of each of texts (with -i when ignore_case) selects record.
bool quick_selects(const info_t &record, std::vector<const char *> texts, bool ignore_case = false) {
  dump_selection selection;
  selection.quick = texts;
  selection.ignore_case = ignore_case;
  std::string problem;
  EXPECT_TRUE(compile_matches(&selection, &problem));
  bool selected = is_selected(&selection, record, 1);
  free_selection(&selection);
  return selected;
}

TEST(DumpSelectTest, QuickFindsATextOnlyInsideOneFieldsText) {
  const info_t plain = make_record("Ada", "36", "Engineer", "1990-01-01");
  // The name's slot ends in filler, and the age begins with it: "kkq" runs across them.
  const info_t across = make_record("x", "kq", "o", "d");
  const info_t long_date =
      make_record("n", "1", "abcdefghijklmnopqrstuvwxyz0123", "0123456789abcdefghijklmnopqrstuvwxy-end");
  const struct {
    const info_t *record;
    std::vector<const char *> texts;
    bool ignore_case;
    bool selected;
  } cases[] = {
      {&plain, {"Ada"}, false, true},
      {&plain, {"36"}, false, true},
      {&plain, {"gineer"}, false, true},
      {&plain, {"1990-01-01"}, false, true},
      {&plain, {"kk"}, false, false},    // only behind the terminators
      {&plain, {"Adak"}, false, false},  // runs over the name's terminator
      {&across, {"kkq"}, false, false},  // across two fields
      {&across, {"kq"}, false, true},
      {&long_date, {"qrstuvwx"}, false, true},  // across byte 64 of the record
      {&long_date, {"xy-end"}, false, true},    // the date's last bytes, the record's last text
      {&long_date, {"-end"}, false, true},
      {&long_date, {"end-"}, false, false},
      {&plain, {""}, false, true},  // the empty text is in every field
      {&plain, {"kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"}, false, false},  // longer than any field
      {&plain, {"Ada", "Engineer"}, false, true},
      {&plain, {"Ada", "Teacher"}, false, false},
      {&plain, {"aDA"}, false, false},
      {&plain, {"aDA"}, true, true},
      {&plain, {"ENGINEER", "1990"}, true, true},
      {&plain, {"KK"}, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.texts[0]) + (c.ignore_case ? " with -i" : ""));
    EXPECT_EQ(quick_selects(*c.record, c.texts, c.ignore_case), c.selected);
  }
}

TEST(DumpSelectTest, IgnoreCaseFoldsOnlyAToZ) {
  const info_t record = make_record("\xc4gir", "1", "[at]", "d");
  EXPECT_TRUE(quick_selects(record, {"\xc4GIR"}, true));
  EXPECT_FALSE(quick_selects(record, {"\xe4gir"}, true));  // Latin-1 a umlaut is not the capital's lower case here
  EXPECT_FALSE(quick_selects(record, {"{AT}"}, true));     // '[' is 'A' - 6, '{' is 'a' + 26: neither is a letter
}

}  // namespace
