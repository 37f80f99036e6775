// records-dump's selection: -q looks through whole records at once, so
// these cases put the text where a search of each field's text would
// not find it (behind a terminator, across two fields) and where it
// would (every field, the last bytes, across the scan's word bounds).
#include "dump_select.h"
#include "dump_regex.h"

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

// The records of block selected by -q of each of texts, looked at in
// order as records-dump reads a list file's block; the block's bytes end
// partial bytes into a record after them, and may end a second time
// later, as when a block is read again in the same place.
std::vector<bool> selected_in_block(const std::vector<info_t> &block, std::vector<const char *> texts,
                                    bool ignore_case = false, size_t partial = 0) {
  dump_selection selection;
  selection.quick = texts;
  selection.ignore_case = ignore_case;
  std::string problem;
  EXPECT_TRUE(compile_matches(&selection, &problem));
  quick_scan scan;
  std::vector<bool> selected;
  for (unsigned long serial = 1; serial <= 2; serial++) {  // the same bytes read twice, as two blocks
    const held_block held{reinterpret_cast<const unsigned char *>(block.data() + block.size() - 1) + partial, serial};
    for (size_t i = 0; i + 1 < block.size(); i++) {
      const bool in_block = is_selected_in_block(&selection, &scan, block[i], held, static_cast<long>(i + 1));
      EXPECT_EQ(in_block, is_selected(&selection, block[i], static_cast<long>(i + 1))) << "record " << i + 1;
      if (serial == 1) selected.push_back(in_block);
    }
  }
  free_selection(&selection);
  return selected;
}

TEST(DumpSelectTest, QuickOverABlockFindsWhatEachRecordHolds) {
  // The last record is the block's partial tail (its first bytes only).
  std::vector<info_t> block = {
      make_record("Ada", "36", "abaabab", "1990", '\0'),  // "abab" first seems to start where "abaa" does
      make_record("x", "1", "o", "dd", 'q'),        // "qq" only in cleared tails
      make_record("Bob", "2", "Teacher", "ZEND", '\0'),
      make_record("Bobq", "3", "Teacher", "tail", '\0'),
      make_record("ENDx", "4", "o", "ab", '\0'),
  };
  // Across the end of one record and the start of the next: "ZEND" ends
  // the third's date, the fourth's name begins "Bobq".
  memcpy(reinterpret_cast<char *>(&block[2]) + sizeof(info_t) - 4, "ZEND", 4);
  const struct {
    std::vector<const char *> texts;
    bool ignore_case;
    std::vector<bool> selected;
  } cases[] = {
      {{"Bob"}, false, {false, false, true, true}},
      {{"qq"}, false, {false, false, false, false}},       // behind terminators only
      {{"ENDBobq"}, false, {false, false, false, false}},  // across two records
      {{"ZEND"}, false, {false, false, true, false}},
      {{"ENDx"}, false, {false, false, false, false}},     // only in the partial tail
      {{"bob"}, true, {false, false, true, true}},
      {{"TEACHER", "q"}, true, {false, false, false, true}},
      {{"Teacher", "Ada"}, false, {false, false, false, false}},
      {{"aab"}, false, {true, false, false, false}},
      {{"zend"}, true, {false, false, true, false}},
      {{"ail"}, false, {false, false, false, true}},
      {{"abab"}, false, {true, false, false, false}},  // its places overlap
      {{"ABAB"}, true, {true, false, false, false}},
      {{""}, false, {true, true, true, true}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.texts[0]) + (c.ignore_case ? " with -i" : ""));
    EXPECT_EQ(selected_in_block(block, c.texts, c.ignore_case, 4), c.selected);
  }
}

TEST(DumpSelectTest, QuickOverABlockFindsTheTextAtItsEnd) {
  std::vector<info_t> block(3, make_record("n", "1", "o", "d", '\0'));
  block[1] = make_record("n", "1", "o", "0123456789abcdefghijklmnopqrstuvwxy-end", '\0');
  EXPECT_EQ(selected_in_block(block, {"-end"}), (std::vector<bool>{false, true}));
  EXPECT_EQ(selected_in_block(block, {"-END"}, true), (std::vector<bool>{false, true}));
  EXPECT_EQ(selected_in_block(block, {"y-end"}, false, 0), (std::vector<bool>{false, true}));
}

}  // namespace

// One table of extended expressions for every engine that -m may stand
// on: each gives these match or no-match answers, so that a selection is
// the same on every system. An expression the engine refuses is no match.
TEST(DumpSelectTest, EveryRegexEngineGivesTheSameAnswers) {
  const struct {
    const char *pattern;
    const char *text;
    bool ignore_case;
    bool matches;
  } cases[] = {
      {"Ada", "Ada Lovelace", false, true},
      {"^Ada$", "Ada Lovelace", false, false},
      {"^Ada L.*e$", "Ada Lovelace", false, true},
      {"lovelace", "Ada Lovelace", false, false},
      {"lovelace", "Ada Lovelace", true, true},
      {"LOVE", "Ada Lovelace", true, true},
      {"^(18|19)[0-9]{2}-", "1815-12-10", false, true},
      {"^(18|19)[0-9]{2}-", "2015-12-10", false, false},
      {"^[0-9]{3}$", "36", false, false},
      {"^[0-9]{1,2}$", "36", false, true},
      {"^[[:digit:]]+$", "36", false, true},
      {"^[[:alpha:] ]+$", "Ada Lovelace", false, true},
      {"[[:upper:]][[:lower:]]+ [[:upper:]]", "Ada Lovelace", false, true},
      {"[^a-z ]", "ada lovelace", false, false},
      {"[]x]", "a]b", false, true},
      {"[a-]", "-", false, true},
      {"a|b|c", "xyz c", false, true},
      {"(ab)+c", "ababc", false, true},
      {"(ab)+c", "aabbc", false, false},
      {"colou?r", "color", false, true},
      {"\\.", "1.5", false, true},
      {"\\.", "15", false, false},
      {"a.c", "a\nc", false, true},
      {"^$", "", false, true},
      {"x*", "", false, true},
      {"\xc3\xa9", "\xc3\x89mile \xc3\xa9", false, true},
      {"^.{2}$", "\xc3\xa9", false, true},  // bytes, not characters
      {"(", "(", false, false},
      {"[a", "[a", false, false},
      {"a{2,1}", "aa", false, false},
  };
  std::vector<std::pair<const char *, const regex_engine *>> engines = {{"std::regex", &STANDARD_REGEX_ENGINE}};
#if __has_include(<regex.h>)
  engines.push_back({"regcomp", &POSIX_REGEX_ENGINE});
#endif
  for (const auto &[engine_name, engine] : engines) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(engine_name) + ": " + c.pattern + " on " + c.text);
      std::string problem;
      void *compiled = engine->compile(c.pattern, c.ignore_case, &problem);
      EXPECT_EQ(compiled != nullptr && engine->matches(compiled, c.text), c.matches);
      EXPECT_EQ(compiled == nullptr, !problem.empty());
      if (compiled != nullptr) engine->release(compiled);
    }
  }
}
