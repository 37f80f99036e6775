// The listing of a record: its exact bytes, control bytes shown as escapes
// only for a terminal, and the real program's listing through a pipe.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "record_lines.h"
#include "run_program.h"
#include "test_files.h"

namespace {

// A record holding the four texts, the rest of each field zero bytes.
info_t record_of(const std::string &name, const std::string &age, const std::string &date,
                 const std::string &occupation) {
  info_t record;
  memset(&record, 0, sizeof record);
  memcpy(record.name, name.data(), name.size());
  memcpy(record.age, age.data(), age.size());
  memcpy(record.date, date.data(), date.size());
  memcpy(record.occupation, occupation.data(), occupation.size());
  return record;
}

// The listing that put_record_lines writes for record, checking that it stays
// inside the RECORD_LINES_MAX bytes it may use.
std::string listed(const info_t &record, bool escaped) {
  std::string buffer(RECORD_LINES_MAX + 64, '\xa5');
  const char *end = put_record_lines(&record, escaped, buffer.data());
  const size_t length = static_cast<size_t>(end - buffer.data());
  EXPECT_LE(length, RECORD_LINES_MAX);
  EXPECT_EQ(buffer.substr(RECORD_LINES_MAX), std::string(64, '\xa5')) << "written past RECORD_LINES_MAX";
  return buffer.substr(0, length);
}

std::string listing_of(const std::string &name, const std::string &age, const std::string &date,
                       const std::string &occupation) {
  return "\nDate:  " + date + "\nName:  " + name + "\nAge:  " + age + "\nOccupation:  " + occupation + "\n\n";
}

struct listing_case {
  const char *title;
  info_t record;
  std::string plain;    // the listing for a pipe or a file: the bytes as they are
  std::string escaped;  // the listing for a terminal
};

TEST(Listing, ShowsFieldsAsTheyAreAndEscapesControlsOnlyForATerminal) {
  const std::string n39(39, 'n'), d39(39, 'd'), o49(49, 'o');
  const listing_case cases[] = {
      {"plain text", record_of("Ada Lovelace", "36", "1815-12-10", "Mathematician"),
       listing_of("Ada Lovelace", "36", "1815-12-10", "Mathematician"),
       listing_of("Ada Lovelace", "36", "1815-12-10", "Mathematician")},
      {"empty fields", record_of("", "", "", ""), listing_of("", "", "", ""), listing_of("", "", "", "")},
      {"every field full", record_of(n39, "99", d39, o49), listing_of(n39, "99", d39, o49),
       listing_of(n39, "99", d39, o49)},
      {"UTF-8 text", record_of("Zoë", "", "", "\xf0\x9f\x93\x9a"), listing_of("Zoë", "", "", "\xf0\x9f\x93\x9a"),
       listing_of("Zoë", "", "", "\xf0\x9f\x93\x9a")},
      {"C0, DEL and C1 controls", record_of("A\x1b[2JB", "3\x7f", "\x9b" "1", "x\xc2\x9by"),
       listing_of("A\x1b[2JB", "3\x7f", "\x9b" "1", "x\xc2\x9by"),
       listing_of("A\\x1b[2JB", "3\\x7f", "\\x9b1", "x\\xc2\\x9by")},
      // Every byte escaped: the most that a listing can take.
      {"full fields of controls", record_of(std::string(39, '\x01'), "\x7f\x7f", std::string(39, '\x9b'),
                                            std::string(49, '\x1b')),
       listing_of(std::string(39, '\x01'), "\x7f\x7f", std::string(39, '\x9b'), std::string(49, '\x1b')), ""},
  };
  for (const listing_case &c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(listed(c.record, false), c.plain);
    std::string escaped = listed(c.record, true);
    if (!c.escaped.empty()) {
      EXPECT_EQ(escaped, c.escaped);
    }
    EXPECT_EQ(escaped.find_first_of(std::string("\x1b\x7f\x9b\x01", 4)), std::string::npos) << escaped;
  }
}

TEST(Listing, ThroughAPipeTheProgramListsTheExactBytes) {
  const std::string directory = make_temporary_directory();
  program_run run = run_program(RECORDS_BINARY, "eA\x1b[2JB\n3\x7f\n\x9b" "1\nx\xc2\x9by\nrq", directory);
  remove_tree(directory);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find(listing_of("A\x1b[2JB", "3\x7f", "\x9b" "1", "x\xc2\x9by")), std::string::npos)
      << run.out;
}

}  // namespace
