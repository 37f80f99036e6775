// The output formats of records-dump, byte for byte, written to memory.
#include "dump_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "json_check.h"
#include "kept_console.h"
#include "platform.h"

namespace {

// A record with the given field texts (each cut to fit its field).
info_t make_record(const std::string &name, const std::string &age, const std::string &date, const std::string &occupation) {
  info_t record = {};
  strncpy(record.name, name.c_str(), sizeof record.name - 1);
  strncpy(record.age, age.c_str(), sizeof record.age - 1);
  strncpy(record.date, date.c_str(), sizeof record.date - 1);
  strncpy(record.occupation, occupation.c_str(), sizeof record.occupation - 1);
  return record;
}

// What one run of a format wrote, and whether dump_end said it went out.
struct run_output {
  std::string text;
  bool written;
};

// A new output in format (on a terminal when terminal is set) with the
// named columns (none: the default), to a standard output kept from here
// on (with failing_output, one where every write fails as on a full
// disk); it is too large for the stack.
dump_output *new_output(dump_format format, bool terminal, const std::vector<const char *> &columns,
                        bool failing_output = false) {
  kept_console_reset(failing_output);
  auto *output = new dump_output{};
  output->format = format;
  output->terminal = terminal;
  for (const char *column : columns) output->columns[output->column_count++] = find_field(column);
  return output;
}

// Writes records in format (on a terminal when terminal is set) with the
// named columns (none: the default), heading i before record i, and
// returns what came out.
run_output render(dump_format format, bool terminal, const std::vector<const char *> &columns,
                  const std::vector<info_t> &records, const std::vector<const char *> &headings = {}) {
  dump_output *output = new_output(format, terminal, columns);
  dump_begin(output);
  size_t heading = 0;
  for (const info_t &record : records) {
    if (heading < headings.size()) dump_heading(output, headings[heading++]);
    dump_record(output, record);
  }
  bool written = dump_end(output);
  EXPECT_EQ(output->records_written, static_cast<long>(records.size()));
  delete output;
  return {kept_output(), written};
}

const info_t ADA = make_record("Ada Lovelace", "36", "1815-12-10", "Mathematician");
const info_t ALAN = make_record("Alan, \"the\" Turing", "41", "1912-06-23", "two\nlines");

TEST(DumpFormatTest, EachFormatWithNoneOneAndTwoRecords) {
  struct format_case {
    dump_format format;
    std::vector<info_t> records;
    std::string expected;
  };
  const std::string listing_ada = "\nDate:  1815-12-10\nName:  Ada Lovelace\nAge:  36\nOccupation:  Mathematician\n\n";
  const format_case cases[] = {
      {DUMP_RECORD_LINES, {}, ""},
      {DUMP_RECORD_LINES, {ADA}, listing_ada},
      {DUMP_RECORD_LINES, {ADA, ALAN},
       listing_ada + "\nDate:  1912-06-23\nName:  Alan, \"the\" Turing\nAge:  41\nOccupation:  two\nlines\n\n"},
      {DUMP_CSV, {}, "name,age,date,occupation\r\n"},
      {DUMP_CSV, {ADA}, "name,age,date,occupation\r\nAda Lovelace,36,1815-12-10,Mathematician\r\n"},
      {DUMP_CSV, {ADA, ALAN},
       "name,age,date,occupation\r\nAda Lovelace,36,1815-12-10,Mathematician\r\n"
       "\"Alan, \"\"the\"\" Turing\",41,1912-06-23,\"two\nlines\"\r\n"},
      {DUMP_TSV, {}, "name\tage\tdate\toccupation\n"},
      {DUMP_TSV, {ADA, ALAN},
       "name\tage\tdate\toccupation\nAda Lovelace\t36\t1815-12-10\tMathematician\n"
       "Alan, \"the\" Turing\t41\t1912-06-23\ttwo\\nlines\n"},
      {DUMP_JSON, {}, "[]\n"},
      {DUMP_JSON, {ADA},
       "[\n  {\"name\": \"Ada Lovelace\", \"age\": \"36\", \"date\": \"1815-12-10\", \"occupation\": \"Mathematician\"}\n]\n"},
      {DUMP_JSON, {ADA, ALAN},
       "[\n  {\"name\": \"Ada Lovelace\", \"age\": \"36\", \"date\": \"1815-12-10\", \"occupation\": \"Mathematician\"},\n"
       "  {\"name\": \"Alan, \\\"the\\\" Turing\", \"age\": \"41\", \"date\": \"1912-06-23\", \"occupation\": \"two\\nlines\"}\n]\n"},
  };
  for (const format_case &c : cases) {
    run_output run = render(c.format, false, {}, c.records);
    EXPECT_TRUE(run.written);
    EXPECT_EQ(run.text, c.expected) << "format " << c.format << ", " << c.records.size() << " records";
    if (c.format == DUMP_JSON) {
      EXPECT_EQ(json_problem(run.text), "");
    }
  }
}

TEST(DumpFormatTest, ChosenColumnsInTheirOrder) {
  const std::vector<const char *> columns = {"occupation", "name"};
  EXPECT_EQ(render(DUMP_CSV, false, columns, {ADA}).text, "occupation,name\r\nMathematician,Ada Lovelace\r\n");
  EXPECT_EQ(render(DUMP_TSV, false, {"age"}, {ADA}).text, "age\n36\n");
  EXPECT_EQ(render(DUMP_JSON, false, columns, {ADA}).text,
            "[\n  {\"occupation\": \"Mathematician\", \"name\": \"Ada Lovelace\"}\n]\n");
  // The listing shows every field whatever the columns.
  EXPECT_EQ(render(DUMP_RECORD_LINES, false, columns, {ADA}).text, render(DUMP_RECORD_LINES, false, {}, {ADA}).text);
}

TEST(DumpFormatTest, FieldsAreFoundByTheirNamesOnly) {
  // (INFO_FIELDS is a copy per translation unit: compare what a field is.)
  for (const info_field &field : INFO_FIELDS) {
    const info_field *found = find_field(field.label);
    ASSERT_NE(found, nullptr) << field.label;
    EXPECT_EQ(found->offset, field.offset) << field.label;
    EXPECT_EQ(found->size, field.size) << field.label;
  }
  for (const char *unknown : {"", "Name", "nam", "names", "email"}) EXPECT_EQ(find_field(unknown), nullptr) << unknown;
}

TEST(DumpFormatTest, TsvEscapesItsSeparatorsAndTheBackslash) {
  const info_t record = make_record("a\tb", "\\", "c\rd\ne", "\\n");
  EXPECT_EQ(render(DUMP_TSV, false, {}, {record}).text, "name\tage\tdate\toccupation\na\\tb\t\\\\\tc\\rd\\ne\t\\\\n\n");
}

TEST(DumpFormatTest, CsvQuotesWhatNeedsIt) {
  const info_t record = make_record("a\rb", "\"", "x;y\tz", "\"q\" here,");
  EXPECT_EQ(render(DUMP_CSV, false, {}, {record}).text,
            "name,age,date,occupation\r\n\"a\rb\",\"\"\"\",x;y\tz,\"\"\"q\"\" here,\"\r\n");
}

// One field as CSV or TSV writes it, byte by byte: the text up to its
// terminator or the field's end; CSV quotes it when it holds a comma, a
// quote or a line break, doubling its quotes; TSV writes tab, line feed,
// carriage return and backslash as \t, \n, \r and \\.
std::string table_field(dump_format format, const char *field, size_t size) {
  const std::string text(field, strnlen(field, size));
  std::string shown;
  if (format == DUMP_TSV) {
    for (char c : text) {
      if (c == '\t') shown += "\\t";
      else if (c == '\n') shown += "\\n";
      else if (c == '\r') shown += "\\r";
      else if (c == '\\') shown += "\\\\";
      else shown += c;
    }
    return shown;
  }
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  for (char c : text) shown += c == '"' ? std::string("\"\"") : std::string(1, c);
  return "\"" + shown + "\"";
}

// Records are written sixteen or more bytes at a time, and read where they
// lie with bytes behind them: a byte that CSV or TSV treats apart, or one
// of the controls that the scan looks at twice (tab for CSV, 0x01, 0x0b,
// 0x0c), at every place of every text length of every field, with bytes
// that need quoting in the field's tail and behind the record, comes out
// as the plain rule above says, in the four columns and in one.
TEST(DumpFormatTest, TableFieldsWithEveryByteAtEveryPlace) {
  const char SPECIAL[] = {',', '"', '\r', '\n', '\t', '\\', '\x01', '\x0b', '\x0c', 'x'};
  const info_t others = ADA;  // the fields not looked at
  for (dump_format format : {DUMP_CSV, DUMP_TSV}) {
    for (const info_field &field : INFO_FIELDS) {
      std::vector<info_t> records;
      for (size_t length = 0; length <= field.size; length++)
        for (size_t place = 0; place < std::max<size_t>(length, 1); place++)
          for (char special : SPECIAL) {
            info_t record = others;
            char *text = reinterpret_cast<char *>(&record) + field.offset;
            memset(text, ',', field.size);  // the tail behind the terminator
            memset(text, 'a', length);
            if (length < field.size) text[length] = '\0';
            if (length > 0) text[place] = special;
            records.push_back(record);
          }
      // The records in one block, as a list file's are read, with bytes
      // that would be quoted behind the last.
      std::vector<char> block(records.size() * sizeof(info_t) + DUMP_ROOM_BEHIND, '"');
      memcpy(block.data(), records.data(), records.size() * sizeof(info_t));
      const info_t *in_block = reinterpret_cast<const info_t *>(block.data());
      const char separator = format == DUMP_CSV ? ',' : '\t';
      const std::string line_end = format == DUMP_CSV ? "\r\n" : "\n";
      for (bool all_columns : {true, false}) {
        std::string expected;
        for (const info_t &record : records) {
          if (!all_columns) {
            const std::string alone =
                table_field(format, reinterpret_cast<const char *>(&record) + field.offset, field.size);
            // A CSV row of one empty field is written "", as an empty line reads back as no row.
            expected += format == DUMP_CSV && alone.empty() ? "\"\"" : alone;
          } else {
            for (size_t column : {0, 1, 3, 2}) {  // name, age, date, occupation
              const info_field &shown = INFO_FIELDS[column];
              if (column != 0) expected += separator;
              expected += table_field(format, reinterpret_cast<const char *>(&record) + shown.offset, shown.size);
            }
          }
          expected += line_end;
        }
        const std::vector<const char *> columns =
            all_columns ? std::vector<const char *>{} : std::vector<const char *>{field.label};
        dump_output *output = new_output(format, false, columns);
        dump_begin(output);
        const size_t header = size_t{output->buffered};
        for (size_t i = 0; i < records.size(); i++) dump_record_with_room(output, in_block[i]);
        EXPECT_TRUE(dump_end(output));
        delete output;
        const std::string text = kept_output();
        EXPECT_EQ(text.substr(header), expected) << "format " << format << ", field " << field.label
                                                 << (all_columns ? ", all columns" : ", alone");
        // The copy that dump_record makes gives the same.
        EXPECT_EQ(render(format, false, columns, records).text.substr(header), expected);
      }
    }
  }
}

// Control bytes, as stored and as a terminal is shown them: C0, DEL, the
// raw byte 0x9b (an 8-bit CSI), the character U+009B, and U+00A0, which is
// no control and stays.
const std::string CONTROLS = "\x1b[2J\x7f\x9b" "1m\xc2\x9b\xc2\xa0";
const std::string SHOWN = "\\x1b[2J\\x7f\\x9b1m\\xc2\\x9b\xc2\xa0";

TEST(DumpFormatTest, ATerminalIsShownControlsAsEscapesAndAPipeGetsTheBytes) {
  const info_t record = make_record(CONTROLS, "1", "d", "o\tp");
  struct terminal_case {
    dump_format format;
    std::string on_terminal;  // the record's line as a terminal is shown it
    std::string on_pipe;      // the same on a pipe
  };
  const terminal_case cases[] = {
      {DUMP_RECORD_LINES, "\nDate:  d\nName:  " + SHOWN + "\nAge:  1\nOccupation:  o\\x09p\n\n",
       "\nDate:  d\nName:  " + CONTROLS + "\nAge:  1\nOccupation:  o\tp\n\n"},
      {DUMP_CSV, "name,age,date,occupation\r\n" + SHOWN + ",1,d,o\\x09p\r\n",
       "name,age,date,occupation\r\n" + CONTROLS + ",1,d,o\tp\r\n"},
      {DUMP_TSV, "name\tage\tdate\toccupation\n" + SHOWN + "\t1\td\to\\tp\n",
       "name\tage\tdate\toccupation\n" + CONTROLS + "\t1\td\to\\tp\n"},
  };
  for (const terminal_case &c : cases) {
    EXPECT_EQ(render(c.format, true, {}, {record}).text, c.on_terminal) << "format " << c.format;
    EXPECT_EQ(render(c.format, false, {}, {record}).text, c.on_pipe) << "format " << c.format;
  }
  // A quote survives the escaping, and the field stays quoted.
  EXPECT_EQ(render(DUMP_CSV, true, {"name"}, {make_record("\x1b\"", "", "", "")}).text, "name\r\n\"\\x1b\"\"\"\r\n");
  // TSV's own escapes first: the backslash of \xNN is not doubled.
  EXPECT_EQ(render(DUMP_TSV, true, {"name"}, {make_record("\\\x1b", "", "", "")}).text, "name\n\\\\\\x1b\n");
}

TEST(DumpFormatTest, JsonEscapesEveryControlWhereverItGoes) {
  const info_t record = make_record(CONTROLS, "", "", "");
  const std::string expected = "[\n  {\"name\": \"\\u001b[2J\\u007f\\u009b1m\\u009b\xc2\xa0\"}\n]\n";
  for (bool terminal : {false, true}) {
    run_output run = render(DUMP_JSON, terminal, {"name"}, {record});
    EXPECT_EQ(run.text, expected) << "terminal " << terminal;
    EXPECT_EQ(json_problem(run.text), "");
  }
}

// Both edges of each range of controls, and the characters just outside
// them, which stay as they are.
TEST(DumpFormatTest, JsonEscapesBothEdgesOfEachControlRange) {
  struct edge_case {
    std::string bytes;
    std::string expected;  // inside the quotes
  };
  const edge_case cases[] = {
      {std::string("a\0b", 3), "a"},  // U+0000 ends the field's text
      {"\x01", "\\u0001"},
      {"\x1f", "\\u001f"},
      {"\x20", " "},
      {"\x7e", "~"},
      {"\x7f", "\\u007f"},
      {"\xc2\x80", "\\u0080"},
      {"\xc2\x9f", "\\u009f"},
      {"\xc2\xa0", "\xc2\xa0"},
      {"\t\n\r\"\\", "\\t\\n\\r\\\"\\\\"},
  };
  for (const edge_case &c : cases) {
    SCOPED_TRACE(c.expected);
    for (bool terminal : {false, true}) {
      run_output run = render(DUMP_JSON, terminal, {"occupation"}, {make_record("", "", "", c.bytes)});
      EXPECT_EQ(run.text, "[\n  {\"occupation\": \"" + c.expected + "\"}\n]\n");
      EXPECT_EQ(json_problem(run.text), "");
    }
  }
}

// A CSV row of one empty field is "", as an empty line reads back as a row
// of no fields; a row of several empty fields needs no quotes.
TEST(DumpFormatTest, ALoneEmptyCsvFieldIsQuoted) {
  const info_t empty = make_record("", "", "", "o");
  EXPECT_EQ(render(DUMP_CSV, false, {"name"}, {empty, ADA}).text, "name\r\n\"\"\r\nAda Lovelace\r\n");
  EXPECT_EQ(render(DUMP_CSV, true, {"age"}, {empty}).text, "age\r\n\"\"\r\n");
  // Commas alone are a spreadsheet's blank row, which a reader passes over.
  EXPECT_EQ(render(DUMP_CSV, false, {"name", "age"}, {empty}).text, "name,age\r\n\"\",\r\n");
  EXPECT_EQ(render(DUMP_CSV, true, {"age", "name"}, {empty}).text, "age,name\r\n\"\",\r\n");
  const info_t none = make_record("", "", "", "");
  EXPECT_EQ(render(DUMP_CSV, false, {}, {none, ADA}).text.substr(0, 36), "name,age,date,occupation\r\n\"\",,,\r\nAda");
  EXPECT_EQ(render(DUMP_TSV, false, {}, {none}).text, "name\tage\tdate\toccupation\n\t\t\t\n");
}

// Each byte of a sequence that is not valid UTF-8 comes out as the escape
// of its value; valid characters of every length stay as they are.
TEST(DumpFormatTest, JsonTakesOnlyValidUtf8AsCharacters) {
  struct utf8_case {
    const char *what;
    std::string bytes;
    std::string expected;  // inside the quotes
  };
  const utf8_case cases[] = {
      {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"the largest character", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      {"overlong two bytes", "\xc0\xaf", "\\u00c0\\u00af"},
      {"overlong three bytes", "\xe0\x80\xaf", "\\u00e0\\u0080\\u00af"},
      {"overlong four bytes", "\xf0\x80\x80\xaf", "\\u00f0\\u0080\\u0080\\u00af"},
      {"a surrogate", "\xed\xa0\x80", "\\u00ed\\u00a0\\u0080"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080"},
      {"a lead byte beyond any", "\xf5\x80\x80\x80", "\\u00f5\\u0080\\u0080\\u0080"},
      {"a cut character at the end", "a\xe2\x82", "a\\u00e2\\u0082"},
      {"a stray continuation byte", "\xa9x", "\\u00a9x"},
  };
  for (const utf8_case &c : cases) {
    run_output run = render(DUMP_JSON, false, {"occupation"}, {make_record("", "", "", c.bytes)});
    EXPECT_EQ(run.text, "[\n  {\"occupation\": \"" + c.expected + "\"}\n]\n") << c.what;
    EXPECT_EQ(json_problem(run.text), "") << c.what;
  }
}

TEST(DumpFormatTest, HeadingsComeBeforeEachFilesRecordsInTheListingOnly) {
  const info_t bob = make_record("Bob", "7", "d", "o");
  const std::string bob_listing = "\nDate:  d\nName:  Bob\nAge:  7\nOccupation:  o\n\n";
  EXPECT_EQ(render(DUMP_RECORD_LINES, false, {}, {bob, bob}, {"a.dat", "b.dat"}).text,
            "==> a.dat <==" + bob_listing + "\n==> b.dat <==" + bob_listing);
  EXPECT_EQ(render(DUMP_CSV, false, {"name"}, {bob}, {"a.dat"}).text, "name\r\nBob\r\n");
  EXPECT_EQ(render(DUMP_JSON, false, {"name"}, {bob}, {"a.dat"}).text, "[\n  {\"name\": \"Bob\"}\n]\n");

  // A file name of any length, escaped on a terminal as a whole would be,
  // though it is written in pieces: characters cross every piece boundary.
  std::string name, shown;
  for (int i = 0; i < 1500; i++) {
    name += i % 3 == 0 ? "\xc2\x9b" : i % 3 == 1 ? "\xe2\x82\xac" : "\x1b";
    shown += i % 3 == 0 ? "\\xc2\\x9b" : i % 3 == 1 ? "\xe2\x82\xac" : "\\x1b";
  }
  EXPECT_EQ(render(DUMP_RECORD_LINES, true, {}, {bob}, {name.c_str()}).text, "==> " + shown + " <==" + bob_listing);
  EXPECT_EQ(render(DUMP_RECORD_LINES, false, {}, {bob}, {name.c_str()}).text, "==> " + name + " <==" + bob_listing);

  // A whole four-byte character ending where a piece would end, followed
  // by a stray byte that goes on no character: the piece keeps the whole
  // character, and only the stray byte is escaped.
  const std::string before(1020, 'a');
  const std::string cut_name = before + "\xf0\x9f\x98\x80" + "\x80" + "b";
  EXPECT_EQ(render(DUMP_RECORD_LINES, true, {}, {bob}, {cut_name.c_str()}).text,
            "==> " + before + "\xf0\x9f\x98\x80\\x80b <==" + bob_listing);
}

TEST(DumpFormatTest, ManyBuffersFullComeOutWholeAndInOrder) {
  std::vector<info_t> records;
  std::string expected = "name,age,date,occupation\r\n";
  for (int i = 0; i < 5000; i++) {
    const std::string number = std::to_string(i);
    records.push_back(make_record("person " + number, number.substr(0, 2), "day " + number, std::string(40, 'o')));
    expected += "person " + number + "," + number.substr(0, 2) + ",day " + number + "," + std::string(40, 'o') + "\r\n";
  }
  ASSERT_GT(expected.size(), 3 * DUMP_BUFFER_SIZE);
  EXPECT_EQ(render(DUMP_CSV, false, {}, records).text, expected);
}

TEST(DumpFormatTest, AFieldWithoutItsTerminatorIsShownWholeAndNoFurther) {
  info_t record = make_record("", "", "", "");
  memset(record.age, '9', sizeof record.age);
  memset(record.occupation, 'x', sizeof record.occupation);
  EXPECT_EQ(render(DUMP_CSV, false, {"age", "occupation"}, {record}).text,
            "age,occupation\r\n999," + std::string(50, 'x') + "\r\n");
}

// What is gathered reaches the stream at dump_flush, before anything the
// caller writes after it; on a terminal each record goes at once.
TEST(DumpFormatTest, RecordsReachTheStreamAtAFlushOrAtOnceOnATerminal) {
  for (bool terminal : {false, true}) {
    dump_output *output = new_output(DUMP_CSV, terminal, {"age"});
    dump_begin(output);
    dump_record(output, ADA);
    EXPECT_EQ(kept_output(), terminal ? "age\r\n36\r\n" : "") << "terminal " << terminal;
    EXPECT_TRUE(dump_flush(output));
    ASSERT_EQ(platform_write_output("-- a message --", 15), 0);
    dump_record(output, ADA);
    EXPECT_TRUE(dump_end(output));
    EXPECT_EQ(kept_output(), "age\r\n36\r\n-- a message --36\r\n") << "terminal " << terminal;
    delete output;
  }
}

TEST(DumpFormatTest, AFailedWriteIsToldWithItsErrorNumber) {
  dump_output *output = new_output(DUMP_CSV, false, {}, true);
  dump_begin(output);
  dump_record(output, ADA);
  EXPECT_FALSE(dump_flush(output));
  EXPECT_EQ(errno, ENOSPC);
  errno = 0;
  dump_record(output, ADA);
  EXPECT_FALSE(dump_end(output));
  EXPECT_EQ(errno, ENOSPC);
  delete output;
}

}  // namespace
