// Reading records from CSV: what spreadsheets write is taken, every
// refusal names the line where its row starts and the column.
#include "csv_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <io.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "byte_stream.h"
#include "fake_heap.h"
#include "kept_console.h"
#include "message.h"

namespace {

// A record's fields as text, in the order name, age, date, occupation.
typedef std::vector<std::string> fields;

// The strings are copies, so they outlive the record they came from, and a whole table can be
// compared with one EXPECT_EQ. Their order is the record's own, whatever the order of the columns
// in the table was.
fields fields_of(const info_t &record) { return {record.name, record.age, record.date, record.occupation}; }

// What reading a whole CSV gave.
struct import_result {
  // Rows read before a refusal stay here, so a test can check both that the bad row was refused
  // and that the good ones ahead of it were handed out.
  std::vector<fields> records;  // the records read, up to a refusal
  std::string messages;         // what was written on standard error
  // A warning alone leaves this false: tests tell a warning from a refusal by this flag together
  // with messages.
  bool refused;                 // csv_open or csv_next refused the input
};

// Reads every record of the open file in through the reader, as CSV or
// with tsv as TSV.
import_result import_from(int in, bool tsv = false, csv_encoding encoding = CSV_GUESS) {
  import_result result = {{}, "", false};
  // The name set here is the "records-dump: " that the expected messages begin with.
  message_program_set("records-dump");
  // Emptied before csv_open, so that kept_errors below gives the messages of this one import,
  // those written while opening included.
  kept_console_reset();
  csv_reader *reader = csv_open(in, tsv, "people.csv", encoding);
  // A null reader counts as a refusal with no records, and there is nothing to close then.
  if (reader == nullptr) {
    result.refused = true;
  } else {
    // One record is used for all rows: each csv_next may overwrite it, so fields_of has to copy it
    // out inside the loop, before the next call.
    info_t record;
    int status;
    while ((status = csv_next(reader, &record)) == 1) result.records.push_back(fields_of(record));
    // The loop ends on any status but 1: 0 is the end of the table, a negative one a refusal.
    result.refused = status < 0;
    // One call more than needed, made for each table whose reader opens: the reader has to repeat
    // its last answer, 0 after the end and exactly -1 after a refusal, and not go on to another
    // row.
    EXPECT_EQ(csv_next(reader, &record), result.refused ? -1 : 0) << "the end or the refusal stays";
    csv_close(reader);
  }
  // Taken after the extra csv_next and after csv_close, so a message that either of them writes or
  // repeats also appears here and breaks the exact comparisons in the tests.
  result.messages = kept_errors();
  return result;
}

// Reads every record of the table text, CSV or with tsv TSV.
import_result import(const std::string &text, bool tsv = false, csv_encoding encoding = CSV_GUESS) {
  // The descriptor belongs to this function and not to the reader: it is closed below, after
  // import_from has closed the reader.
  int in = descriptor_holding(text);
  import_result result = import_from(in, tsv, encoding);
  close(in);
  return result;
}

const std::string HEADER = "name,age,date,occupation\n";
const fields ADA = {"Ada", "36", "1815-12-10", "Mathematician"};
// The record whose fields are all empty. In CSV a row has to hold a quoted empty field to be read
// as this; without quotes it is a blank row and passed over.
const fields EMPTY = {"", "", "", ""};

// text (UTF-8) as UTF-16 with its byte-order mark, as Windows saves
// "Unicode text": little-endian, or with big big-endian.
std::string utf16(const std::string &text, bool big) {
  // The mark is the character U+FEFF in the byte order of the text, so its two bytes swap with
  // big.
  std::string out = big ? "\xfe\xff" : "\xff\xfe";
  // Appends one 16-bit unit, high byte first for big-endian and low byte first for little-endian.
  // Values must fit in 16 bits, which is why characters above that are split into two units below.
  auto unit = [&](unsigned value) {
    const char high = static_cast<char>(value >> 8), low = static_cast<char>(value & 0xff);
    out += big ? std::string{high, low} : std::string{low, high};
  };
  // The loop steps by whole characters, adding length at its end. The text must be valid UTF-8,
  // because the lead byte alone decides how many bytes are taken.
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    // The mask keeps the lead byte's value bits: 0x1f for two bytes, 0x0f for three, 0x07 for
    // four. For c3 ab the lead gives 3, and the loop below makes it 3 << 6 | 0x2b, which is 0xeb.
    unsigned long code = length == 1 ? lead : lead & (0x3f >> (length - 1));
    for (size_t k = 1; k < length; k++) code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    if (code >= 0x10000) {
      // A surrogate pair: the 20 bits left after taking off 0x10000 are split into ten and ten.
      // For f0 9f 98 80 the code is 0x1f600, which leaves 0xf600; its upper bits 0x3d give 0xd83d
      // and its lower bits 0x200 give 0xde00.
      unit(0xd800 + static_cast<unsigned>((code - 0x10000) >> 10));
      unit(0xdc00 + static_cast<unsigned>((code - 0x10000) & 0x3ff));
    } else {
      unit(static_cast<unsigned>(code));
    }
    i += length;
  }
  return out;
}

TEST(CsvReadTest, WhatSpreadsheetsWriteIsTaken) {
  struct taken_case {
    const char *what;
    std::string csv;
    std::vector<fields> records;
  };
  // These tables must be read without any message, so they avoid what is taken with a warning,
  // such as a blank row without quotes or a last row without its line end. The last case fills the
  // fields to 39, 2, 39 and 49 bytes, the largest sizes taken; the refusal test below has the same
  // fields one byte longer.
  const taken_case cases[] = {
      {"a header only", HEADER, {}},
      {"CRLF line ends", "name,age,date,occupation\r\nAda,36,1815-12-10,Mathematician\r\n", {ADA}},
      {"a lone CR at the end", HEADER + "Ada,36,1815-12-10,Mathematician\r", {ADA}},
      {"a lone CR at the end after a quote", HEADER + "Ada,36,1815-12-10,\"Mathematician\"\r", {ADA}},
      {"a header only, ending in a lone CR", "name,age,date,occupation\r", {}},
      {"a byte-order mark", "\xef\xbb\xbf" + HEADER + "Ada,36,1815-12-10,Mathematician\n", {ADA}},
      {"header names in any case and order, with spaces",
       " Occupation ,DATE,  Name,age \nMathematician,1815-12-10,Ada,36\n", {ADA}},
      {"quoted header names", "\"name\",\"age\",\"date\",\"occupation\"\nAda,36,1815-12-10,Mathematician\n", {ADA}},
      {"semicolons", "name;age;date;occupation\nAda;36;1815-12-10;Mathematician\n", {ADA}},
      {"semicolons, commas are text", "name;age;date;occupation\nAda, Countess;36;;a,b\n",
       {{"Ada, Countess", "36", "", "a,b"}}},
      {"tabs", "Name\tAge\tDate\tOccupation\r\nAda\t36\t1815-12-10\tMathematician\r\n", {ADA}},
      {"empty lines anywhere", "\n\r\n" + HEADER + "\nAda,36,1815-12-10,Mathematician\n\r\n\n\"\",,,\n\n", {ADA, EMPTY}},
      {"an empty record", HEADER + "\"\",,,\n", {EMPTY}},
      {"quoted fields", HEADER + "\"Ada, \"\"the\"\" Countess\",\"36\",\"\",\"x\"\n", {{"Ada, \"the\" Countess", "36", "", "x"}}},
      {"quoted line breaks", HEADER + "\"Ada\r\nKing\",36,\"a\nb\",\"\"\n", {{"Ada\r\nKing", "36", "a\nb", ""}}},
      {"quotes inside an unquoted field", HEADER + "Ada \"A\" K,36,x\"y,o\n", {{"Ada \"A\" K", "36", "x\"y", "o"}}},
      {"a CR inside a line", HEADER + "A\rB,36,d,o\n", {{"A\rB", "36", "d", "o"}}},
      {"CR line ends, as older spreadsheets save them",
       "name,age,date,occupation\rAda,36,1815-12-10,Mathematician\r\rBob,1,,\r", {ADA, {"Bob", "1", "", ""}}},
      {"CR line ends, a quoted CR kept", "name,age,date,occupation\r\"A\rB\",1,d,o\r", {{"A\rB", "1", "d", "o"}}},
      {"empty columns beside the data, as a sheet's used range gives them",
       "name,age,,date,occupation,, \nAda,36,,1815-12-10,Mathematician,\"\",\n,,,\"\",,,\n", {ADA, EMPTY}},
      {"only an empty column's name", "name,age,date,occupation,\nAda,36,1815-12-10,Mathematician,\n", {ADA}},
      {"a column named by spaces and tabs alone", "name;age; \t;\t;date;occupation\nAda;36;;;1815-12-10;Mathematician\n", {ADA}},
      {"sep=; first", "sep=;\r\nname;age;date;occupation\r\nAda, A;36;1815-12-10;Mathematician\r\n",
       {{"Ada, A", "36", "1815-12-10", "Mathematician"}}},
      {"sep=, first, after a byte-order mark", "\xef\xbb\xbfSEP=,\nname,age,date,occupation\nAda;1,36,1815-12-10,Mathematician\n",
       {{"Ada;1", "36", "1815-12-10", "Mathematician"}}},
      {"sep= and a tab", "sep=\t\nname\tage\tdate\toccupation\nAda\t36\t1815-12-10\tMathematician\n", {ADA}},
      {"sep= and a bar, CR line ends", "sep=|\rname|age|date|occupation\rAda|36|1815-12-10|Mathematician\r", {ADA}},
      {"UTF-16, little-endian with its mark", utf16(HEADER + "Zo\xc3\xab,7,\xf0\x9f\x98\x80,\xe6\x97\xa5\n", false),
       {{"Zo\xc3\xab", "7", "\xf0\x9f\x98\x80", "\xe6\x97\xa5"}}},
      {"UTF-16, big-endian with its mark", utf16("sep=;\r\nname;age;date;occupation\r\nAda;36;1815-12-10;Mathematician\r\n", true),
       {ADA}},
      {"fields filled to their size",
       HEADER + std::string(39, 'n') + ",99," + std::string(39, 'd') + "," + std::string(49, 'o') + "\n",
       {{std::string(39, 'n'), "99", std::string(39, 'd'), std::string(49, 'o')}}},
  };
  for (const taken_case &c : cases) {
    import_result result = import(c.csv);
    EXPECT_FALSE(result.refused) << c.what;
    // An exact comparison with nothing, so a needless warning fails the case as well as a wrong
    // record does.
    EXPECT_EQ(result.messages, "") << c.what;
    EXPECT_EQ(result.records, c.records) << c.what;
  }
}

TEST(CsvReadTest, ALastLineWithoutItsLineEndIsToldAsACut) {
  // Some spreadsheets end the last row so: a CSV table's is taken, with a warning.
  import_result csv = import(HEADER + "Bob,40,d,o\r\nAda,36,1815-12-10,Mathematician");
  EXPECT_FALSE(csv.refused);
  EXPECT_EQ(csv.messages, "records-dump: people.csv: line 3: warning: the last line has no line end, as every line "
                          "before it has: if the table was cut short, so is this row\n");
  EXPECT_EQ(csv.records, (std::vector<fields>{{"Bob", "40", "d", "o"}, ADA}));
  // --tsv ends every line: a table without its last line end is cut.
  import_result tsv = import("name\tage\tdate\toccupation\nBob\t40\td\to\nAda\t3", true);
  // The cut row has two fields instead of four, yet the missing line end is what gets told, and
  // the row is not handed out. The difference from CSV is that the TSV writer ends each line, so
  // here a missing end proves a cut.
  EXPECT_TRUE(tsv.refused);
  EXPECT_EQ(tsv.messages, "records-dump: people.csv: line 3: the last line has no line end, as every line before it "
                          "has: the table is cut short\n");
  EXPECT_EQ(tsv.records, (std::vector<fields>{{"Bob", "40", "d", "o"}}));
  // A lone CR ends a line at the end; a header alone needs no line end.
  for (const std::string &whole : {HEADER + "Ada,36,1815-12-10,Mathematician\r", std::string("name,age,date,occupation")}) {
    // Neither table may bring the warning from above: in the first the lone CR counts as the last
    // line's end although the header ended in LF, and in the second there is no earlier line to
    // compare with.
    EXPECT_EQ(import(whole).messages, "") << whole;
    EXPECT_FALSE(import(whole).refused) << whole;
  }
}

TEST(CsvReadTest, AUtf16TableMayEndInACharacterOutsideTheBasicPlane) {
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    // Its last four bytes are the surrogate pair, and no line end follows.
    import_result result = import(utf16(HEADER + "Zo\xc3\xab,7,d,\xf0\x9f\x98\x80", big));
    // The messages are shown on a failure but not compared: the row has no line end after a header
    // that has one, so the warning of the test above is expected here.
    EXPECT_FALSE(result.refused) << result.messages;
    EXPECT_EQ(result.records, (std::vector<fields>{{"Zo\xc3\xab", "7", "d", "\xf0\x9f\x98\x80"}}));
  }
}

TEST(CsvReadTest, BlankRowsArePassedOverAndToldOnceButTheEmptyRecordIsTaken) {
  // ADA_FIELDS is the record that the row text ada below has to be read as.
  const fields &ADA_FIELDS = ADA, &NONE = EMPTY;
  const std::string ada = "Ada,36,1815-12-10,Mathematician\r\n";
  const struct {
    const char *what;
    std::string table;
    bool tsv;
    std::vector<fields> records;
    std::string messages;  // after "records-dump: people.csv: "
  } cases[] = {
      {"one blank row", HEADER + ",,,\r\n" + ada, false, {ADA_FIELDS},
       "warning: a blank row (every field empty) passed over, at line 2\n"},
      {"several, told once", HEADER + ada + ",,,\r\n,,,\r\n" + ada + ",,,", false, {ADA_FIELDS, ADA_FIELDS},
       "warning: 3 blank rows (every field empty) passed over, the first at line 3\n"},
      {"semicolons", "sep=;\r\nname;age;date;occupation\r\n;;;\r\nAda;36;1815-12-10;Mathematician\r\n", false,
       {ADA_FIELDS}, "warning: a blank row (every field empty) passed over, at line 3\n"},
      {"fewer fields, as some sheets end a blank row", HEADER + ada + ",,\n,\n", false, {ADA_FIELDS},
       "warning: 2 blank rows (every field empty) passed over, the first at line 3\n"},
      {"empty columns beside the data", "name,age,,date,occupation,\n,,,,,\nAda,36,,1815-12-10,Mathematician,\n", false,
       {ADA_FIELDS},
       "warning: a blank row (every field empty) passed over, at line 2\n"},
      {"the empty record, quoted as --csv writes it", HEADER + "\"\",,,\r\n" + ada + ",\"\",,\r\n", false,
       {NONE, ADA_FIELDS, NONE}, ""},
      {"a TSV row of empty fields is the empty record", "name\tage\tdate\toccupation\n\t\t\t\n", true, {NONE}, ""},
  };
  for (const auto &c : cases) {
    import_result result = import(c.table, c.tsv);
    EXPECT_FALSE(result.refused) << c.what;
    // An empty messages field stands for no output at all, so the program and file name are put in
    // front only when there is a warning to expect.
    EXPECT_EQ(result.messages, c.messages.empty() ? "" : "records-dump: people.csv: " + c.messages) << c.what;
    EXPECT_EQ(result.records, c.records) << c.what;
  }
}

TEST(CsvReadTest, BytesThatAreNotUtf8AreKeptWithOneWarningPerFile) {
  // CSV_UTF8 has to be given here: left to guess, the reader would take this table for
  // Windows-1252 and convert the bytes instead of keeping them.
  import_result result = import(HEADER + "Ada,36,d,o\nJos\xe9,40,d,\xff\nRen\xe9,1,d,o\n", false, CSV_UTF8);
  EXPECT_FALSE(result.refused);
  EXPECT_EQ(result.messages, "records-dump: people.csv: line 3, column 1: warning: bytes that are not UTF-8, kept as they are\n");
  const std::vector<fields> expected = {{"Ada", "36", "d", "o"}, {"Jos\xe9", "40", "d", "\xff"}, {"Ren\xe9", "1", "d", "o"}};
  EXPECT_EQ(result.records, expected);
  // Valid characters of every length, and no warning.
  EXPECT_EQ(import(HEADER + "\xc3\xa9,1,\xe2\x82\xac,\xf0\x9f\x98\x80\n").messages, "");
  // Overlong forms and surrogates are not UTF-8.
  for (const char *invalid : {"\xc0\xae", "\xed\xa0\x80", "\xf4\x90\x80\x80"})
    EXPECT_NE(import(HEADER + "a,1,d," + invalid + "\n", false, CSV_UTF8).messages, "") << invalid;
  // TSV is what --tsv writes: its bytes are kept as they are.
  EXPECT_EQ(import("name\tage\tdate\toccupation\nJos\xe9\t1\td\to\n", true).records,
            (std::vector<fields>{{"Jos\xe9", "1", "d", "o"}}));
}

// A CSV table in Windows-1252, as Excel and LibreOffice save it on a
// Western system: every byte from 0x80 up, and a separator line.
TEST(CsvReadTest, ATableThatIsNotUtf8IsReadInWindows1252WithANotice) {
  // Every byte from 0x80 up but the quote's, 16 to a row's occupation
  // (at most 48 bytes once UTF-8).
  std::string table = "sep=;\r\nname;age;date;occupation\r\nZo\xeb M\xfcller;7;\x93q\x94 \x80;o\r\n";
  // Eight rows of 16 bytes each, 0x80 to 0x8f in the first and 0xf0 to 0xff in the last, because
  // one occupation field could not hold all 128 characters.
  for (int byte = 0x80; byte <= 0xff; byte += 16) {
    table += "x;1;d;";
    for (int i = byte; i < byte + 16; i++) table += static_cast<char>(i);
    table += "\r\n";
  }
  // The UTF-8 expected for bytes 0x80 to 0x9f, written out because their characters do not follow
  // from the byte's number as those from 0xa0 up do.
  const std::string utf8_high =
      "\xe2\x82\xac\xc2\x81\xe2\x80\x9a\xc6\x92\xe2\x80\x9e\xe2\x80\xa6\xe2\x80\xa0\xe2\x80\xa1\xcb\x86\xe2\x80\xb0\xc5\xa0"
      "\xe2\x80\xb9\xc5\x92\xc2\x8d\xc5\xbd\xc2\x8f\xc2\x90\xe2\x80\x98\xe2\x80\x99\xe2\x80\x9c\xe2\x80\x9d\xe2\x80\xa2"
      "\xe2\x80\x93\xe2\x80\x94\xcb\x9c\xe2\x84\xa2\xc5\xa1\xe2\x80\xba\xc5\x93\xc2\x9d\xc5\xbe\xc5\xb8";
  std::string all = utf8_high;  // 0xa0 to 0xff are the characters of those numbers
  for (int byte = 0xa0; byte <= 0xff; byte++) {
    // The two-byte form of a character below 0x800. For 0xe9 the upper bits give 0xc0 | 3, which
    // is c3, and the lower six give 0x80 | 0x29, which is a9.
    all += static_cast<char>(0xc0 | byte >> 6);
    all += static_cast<char>(0x80 | (byte & 0x3f));
  }
  // Guessed or named, the encoding must give the same records; the notice is written only for the
  // guess, since a user who named it knows it already.
  for (csv_encoding encoding : {CSV_GUESS, CSV_WINDOWS_1252}) {
    SCOPED_TRACE(encoding);
    import_result result = import(table, false, encoding);
    EXPECT_FALSE(result.refused);
    EXPECT_EQ(result.messages, encoding == CSV_GUESS
                                   ? "records-dump: people.csv: not UTF-8: read as Windows-1252 (--encoding names another)\n"
                                   : "");
    // One row with names and quotes, then the eight rows of high bytes. An ASSERT, because the
    // lines below index into the records.
    ASSERT_EQ(result.records.size(), 9u) << result.messages;
    EXPECT_EQ(result.records[0][0], "Zo\xc3\xab M\xc3\xbcller");
    EXPECT_EQ(result.records[0][2], "\xe2\x80\x9cq\xe2\x80\x9d \xe2\x82\xac");
    std::string read;
    // Joins the occupations of rows 1 to 8 again, so that they can be compared in one piece with
    // the characters of 0x80 to 0xff. Row 0 is left out, as it holds other text.
    for (size_t i = 1; i < result.records.size(); i++) read += result.records[i][3];
    EXPECT_TRUE(read == all);
  }
  // UTF-8 is read as UTF-8, with or without a mark, and a mark wins over the option.
  const std::string utf8 = HEADER + "Zo\xc3\xab,1,d,o\n";
  for (const std::string &text : {utf8, "\xef\xbb\xbf" + utf8}) {
    // The text without a mark is left to the guess. The one with a mark is read with Windows-1252
    // asked for, and must still come out as UTF-8.
    import_result result = import(text, false, text == utf8 ? CSV_GUESS : CSV_WINDOWS_1252);
    EXPECT_EQ(result.messages, "");
    EXPECT_EQ(result.records, (std::vector<fields>{{"Zo\xc3\xab", "1", "d", "o"}}));
  }
  // Forced, UTF-8 bytes are Windows-1252's too; TSV as well.
  EXPECT_EQ(import(utf8, false, CSV_WINDOWS_1252).records, (std::vector<fields>{{"Zo\xc3\x83\xc2\xab", "1", "d", "o"}}));
  EXPECT_EQ(import("name\tage\tdate\toccupation\nZo\xeb\t1\td\to\n", true, CSV_WINDOWS_1252).records,
            (std::vector<fields>{{"Zo\xc3\xab", "1", "d", "o"}}));
  // The guess looks at the first 64 KiB: a character cut at their end is
  // no fault, and a byte beyond them that is not UTF-8 is kept, with the warning.
  std::string rows = HEADER;
  while (rows.size() < 64 * 1024 - 50) rows += "Ann,1,d,occupation\n";
  // Puts the two-byte character across the 64 KiB limit. "Bo,1,d," is 7 bytes, so the filler
  // brings the length to 65535 and c3 becomes the last byte inside, a9 the first beyond. The loop
  // above stops at 65499 bytes, which makes 29 filler bytes; with the character the field has 31
  // and stays within the 49 an occupation may have.
  rows += "Bo,1,d," + std::string(64 * 1024 - 1 - rows.size() - 7, 'o') + "\xc3\xa9\nRen\xe9,3,d,o\n";
  // Guards the arithmetic above: if HEADER or the filler rows change, this tells that the
  // character no longer lies across the limit.
  ASSERT_EQ(rows[64 * 1024 - 1], '\xc3');
  import_result late = import(rows);
  // Only the text of the warning is looked for, because its line number depends on how many filler
  // rows the loop has added.
  EXPECT_NE(late.messages.find("warning: bytes that are not UTF-8, kept as they are"), std::string::npos) << late.messages;
  ASSERT_GE(late.records.size(), 2u);
  // The byte e9 comes out unconverted, which shows that the table was still taken for UTF-8
  // despite the character cut at the limit.
  EXPECT_EQ(late.records.back()[0], "Ren\xe9");
}

TEST(CsvReadTest, EveryRefusalNamesTheLineWhereItsRowStartsAndTheColumn) {
  struct refused_case {
    std::string csv;
    std::string message;  // after "records-dump: people.csv: "
    // How many rows must have been handed out before the refusal; 0 also covers a refusal in the
    // header.
    size_t records_before;
    csv_encoding encoding = CSV_GUESS;
  };
  const std::string ok = "Ada,36,d,o\n";
  const refused_case cases[] = {
      {"", "the table is empty: it has no header row; the columns are name, age, date and occupation", 0},
      {"\n\r\n\n", "the table is empty: it has no header row; the columns are name, age, date and occupation", 0},
      {"sep=;", "the table is empty: it has no header row; the columns are name, age, date and occupation", 0},
      {"\xef\xbb\xbf\xef\xbb\xbfname,age,date,occupation\n", "line 1, column 1: a second byte-order mark starts the header row", 0},
      {"name,age,date\n", "line 1: the header row has no column \"occupation\"", 0},
      {"name age date occupation\n",
       "line 1, column 1: unknown column \"name age date occupation\"; the columns are name, age, date and occupation", 0},
      {"name,age,email,date,occupation\n",
       "line 1, column 3: unknown column \"email\"; the columns are name, age, date and occupation", 0},
      {"name,age,,date,occupation, \nAda,36,,d,o,x\n", "line 2, column 6: a field in a column without a name holds text", 0},
      {"name,age,,date,occupation\nAda,36,\"x\",d,o\n", "line 2, column 3: a field in a column without a name holds text", 0},
      {"name,age,date,occupation,\nAda,36,d,o\n", "line 2, column 5: 4 fields instead of 5", 0},
      {"name,age,date,occupation,\nAda,36,d,o,,\n", "line 2, column 6: more than 5 fields", 0},
      {"name,age,date,occupation," + std::string(252, ',') + "\n", "line 1, column 257: more than 256 columns", 0},
      {"sep=:\nname:age:date:occupation\n",
       "line 1: sep= names no separator this reader takes: a comma, a semicolon, a tab or a bar", 0},
      {"sep=\nname,age,date,occupation\n",
       "line 1: sep= names no separator this reader takes: a comma, a semicolon, a tab or a bar", 0},
      {"sep=;x\nname;age;date;occupation\n",
       "line 1, column 1: unknown column \"sep=\"; the columns are name, age, date and occupation", 0},
      {std::string("n\0a\0m\0e\0,\0", 10),
       "line 1: the table seems to be UTF-16 without its byte-order mark; save it as UTF-8, or as UTF-16 with the mark", 0},
      {std::string("\0n\0a\0m\0e", 8),
       "line 1: the table seems to be UTF-16 without its byte-order mark; save it as UTF-8, or as UTF-16 with the mark", 0},
      {std::string("\xff\xfen\0a\0m\0e\0,\0\x00\xd8", 14),
       "line 1: the table is UTF-16 but bytes here are not: a surrogate without its pair, or half a character at the end", 0},
      {std::string("\xfe\xff\0n\0a\0m\0e\0,\xdc\x00", 14),
       "line 1: the table is UTF-16 but bytes here are not: a surrogate without its pair, or half a character at the end", 0},
      {std::string("\xff\xfen\0a\0m\0e\0,", 11),
       "line 1: the table is UTF-16 but bytes here are not: a surrogate without its pair, or half a character at the end", 0},
      {"name,age,\x1b[2J,date\n",
       "line 1, column 3: unknown column \"\\x1b[2J\"; the columns are name, age, date and occupation", 0},
      {"name,caf\xe9,\xc3\xa9t\xc3\xa9\n",
       "line 1, column 2: unknown column \"caf\\xe9\"; the columns are name, age, date and occupation", 0, CSV_UTF8},
      {"name,caf\xe9\n",
       "not UTF-8: read as Windows-1252 (--encoding names another)\nrecords-dump: people.csv: line 1, column 2: unknown "
       "column \"caf\xc3\xa9\"; the columns are name, age, date and occupation", 0},
      {"name,\xc3\xa9t\xc3\xa9\n",
       "line 1, column 2: unknown column \"\xc3\xa9t\xc3\xa9\"; the columns are name, age, date and occupation", 0},
      {"name,Age,date,AGE\n", "line 1, column 4: the column \"age\" is given twice", 0},
      {"name," + std::string(70, 'x') + "\n",
       "line 1, column 2: unknown column \"" + std::string(64, 'x') + "...\"; the columns are name, age, date and occupation", 0},
      {std::string("name,a\0e", 8), "line 1, column 2: a zero byte in the header row", 0},
      {"\xef\xbb" "name,age,date,occupation\n", "line 1, column 1: the input starts with part of a byte-order mark", 0},
      {HEADER + ok + "A,1,d\n", "line 3, column 4: 3 fields instead of 4", 1},
      {HEADER + "Ada\n", "line 2, column 2: 1 field instead of 4", 0},
      {HEADER + "A,1,d,o,x\n", "line 2, column 5: more than 4 fields", 0},
      {HEADER + "A,1,d,o,\n", "line 2, column 5: more than 4 fields", 0},
      {HEADER + std::string(40, 'n') + ",1,d,o\n", "line 2, column 1: the name field is longer than 39 bytes", 0},
      {HEADER + "A,123,d,o\n", "line 2, column 2: the age field is longer than 2 bytes", 0},
      {HEADER + "A,1," + std::string(40, 'd') + ",o\n", "line 2, column 3: the date field is longer than 39 bytes", 0},
      {HEADER + "A,1,d,\"" + std::string(50, 'o') + "\"\n", "line 2, column 4: the occupation field is longer than 49 bytes", 0},
      {"occupation;name;age;date\n" + std::string("o;A;1;d\0x\n", 10), "line 2, column 4: a zero byte in the date field", 0},
      {HEADER + ok + "\"A\nB\",1,d,\"o\n\nrest", "line 3, column 4: a quoted field has no closing quote", 1},
      {HEADER + "\"A\"B,1,d,o\n", "line 2, column 1: text after the closing quote of a quoted field", 0},
      {HEADER + "\"A\nB\",1,\"d\" ,o\n", "line 2, column 3: text after the closing quote of a quoted field", 0},
      {HEADER + "\"x\n\n\",1,d,o\n" + "A,1,d\n", "line 5, column 4: 3 fields instead of 4", 1},
      {"name,age,date,occupation\r\"x\ry\",1,d,o\rA,1,d\r", "line 4, column 4: 3 fields instead of 4", 1},
  };
  for (const refused_case &c : cases) {
    import_result result = import(c.csv, false, c.encoding);
    EXPECT_TRUE(result.refused) << c.message;
    // Compared whole, so a refusal has to write exactly this and nothing after it. The one case
    // with a notice before its refusal carries both lines in message.
    EXPECT_EQ(result.messages, "records-dump: people.csv: " + c.message + "\n");
    EXPECT_EQ(result.records.size(), c.records_before) << c.message;
  }
}

TEST(CsvReadTest, TsvIsReadAsTsvWritesIt) {
  const std::string head = "name\tage\tdate\toccupation\n";
  // The backslashes are doubled once more by C++: "C:\\\\temp" is C:\\temp in the table and
  // C:\temp in the record. Sizes count after the escapes are undone: 48 letters and a written \n
  // take 50 bytes in the table but 49 in the record, which just fits.
  const struct {
    std::string tsv;
    std::vector<fields> records;
  } taken[] = {
      {head + "C:\\\\temp\t1\ta\\tb\tx\\ny\\r\\\\\n", {{"C:\\temp", "1", "a\tb", "x\ny\r\\"}}},
      {head + "\"q\"\t1\t\"\t,;\n", {{"\"q\"", "1", "\"", ",;"}}},  // quotes and commas are text
      {"Occupation\tName\tAge\tDate\r\no\tAda\t36\t\r\n", {{"Ada", "36", "", "o"}}},
      {head + std::string(39, 'n') + "\t1\td\t" + std::string(48, 'o') + "\\n\n",
       {{std::string(39, 'n'), "1", "d", std::string(48, 'o') + "\n"}}},
  };
  for (const auto &c : taken) {
    import_result result = import(c.tsv, true);
    EXPECT_FALSE(result.refused) << c.tsv;
    EXPECT_EQ(result.messages, "") << c.tsv;
    EXPECT_EQ(result.records, c.records) << c.tsv;
  }
  // Escapes are undone before the size check, so 1\t2 is three bytes and too long for an age. A
  // backslash at the very end of the input is told as a bad escape, ahead of the missing line end.
  // Commas separate nothing here: a,b,c,d is one field, and a header with commas is one unknown
  // column.
  const struct {
    std::string tsv;
    std::string message;  // after "records-dump: people.csv: "
  } refused[] = {
      {head + "a\\qb\t1\td\to\n", "line 2, column 1: a backslash that is not one of the escapes \\t, \\n, \\r and \\\\"},
      {head + "a\t1\td\to\\\n", "line 2, column 4: a backslash that is not one of the escapes \\t, \\n, \\r and \\\\"},
      {head + "a\t1\td\to\\", "line 2, column 4: a backslash that is not one of the escapes \\t, \\n, \\r and \\\\"},
      {head + "a\t1\\t2\td\to\n", "line 2, column 2: the age field is longer than 2 bytes"},
      {head + "a,b,c,d\n", "line 2, column 2: 1 field instead of 4"},
      {"name,age,date,occupation\n", "line 1, column 1: unknown column \"name,age,date,occupation\"; the columns are name, "
                                      "age, date and occupation"},
  };
  for (const auto &c : refused) {
    import_result result = import(c.tsv, true);
    EXPECT_TRUE(result.refused) << c.message;
    EXPECT_EQ(result.messages, "records-dump: people.csv: " + c.message + "\n");
  }
  // The same table read as CSV keeps the escapes, and says once that
  // --from-tsv undoes them.
  import_result as_csv = import(head + "C:\\\\temp\t1\td\to\nx\\ty\t1\td\to\n");
  // The second row has an escape too, but the warning comes once, for the first place. It goes
  // with tab-separated tables: the check with commas below has the same backslashes and must stay
  // silent.
  EXPECT_EQ(as_csv.messages,
            "records-dump: people.csv: line 2, column 1: warning: \\t, \\n, \\r and \\\\ kept as they are; --from-tsv "
            "undoes them\n");
  EXPECT_EQ(as_csv.records, (std::vector<fields>{{"C:\\\\temp", "1", "d", "o"}, {"x\\ty", "1", "d", "o"}}));
  EXPECT_EQ(import("name,age,date,occupation\nC:\\\\temp,1,d,o\n").messages, "") << "commas: no TSV to mistake";
}

TEST(CsvReadTest, AnInputThatCannotBeReadIsToldAsAReadError) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows opens no directory as a descriptor, and a pipe's closed ends are left to the POSIX build";
#else
  // Opening a directory for reading succeeds on POSIX and the read then fails, which gives a read
  // error without a broken disk.
  int directory = open(".", O_RDONLY);
  ASSERT_GE(directory, 0);
  import_result result = import_from(directory);
  close(directory);
  EXPECT_TRUE(result.refused);
  EXPECT_EQ(result.messages, "records-dump: people.csv: cannot read: Is a directory\n");

  // A descriptor that is closed, as a closed standard input is.
  int ends[2];
  // The pipe serves to get a descriptor number that was just valid and is now closed. Nothing may
  // open a descriptor between the closes and the import, or the number could name that one
  // instead.
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  close(ends[1]);
  result = import_from(ends[1]);
  EXPECT_TRUE(result.refused);
  EXPECT_EQ(result.messages, "records-dump: people.csv: cannot read: Bad file descriptor\n");
#endif
}

#ifndef _WIN32
// Sends prefix and then pattern without end to socket, until the other
// end is closed. Returns the bytes sent.
size_t send_endless(int socket, const std::string &prefix, const std::string &pattern) {
  // Holds what is still to be sent. It starts with the prefix and is filled up with the pattern to
  // at least 4096 bytes before each send.
  std::string block = prefix;
  size_t sent = 0;
  for (;;) {
    while (block.size() < 4096) block += pattern;
    // Without MSG_NOSIGNAL, sending to a socket whose other end is gone raises SIGPIPE, which
    // would end the whole test program instead of returning an error here.
    ssize_t count = send(socket, block.data(), block.size(), MSG_NOSIGNAL);
    // The only way out of the loop: the sender goes on until the test shuts the socket down.
    if (count <= 0) return sent;
    sent += static_cast<size_t>(count);
    // What is sent next goes on where the pattern stopped.
    const size_t into_pattern = (sent >= prefix.size() ? sent - prefix.size() : 0) % pattern.size();
    // A send may take only part of the block, so the next one is built from the total sent. With a
    // prefix of 26 bytes and the pattern "n\n", 4095 bytes sent are 4069 into the pattern, an odd
    // number, so the next block starts with the line feed.
    block = sent < prefix.size() ? prefix.substr(sent) : pattern.substr(into_pattern);
  }
}
#endif

// A row without end is refused within the first buffers of it: memory and
// reading are bounded by the record, not by the input.
TEST(CsvReadTest, AnEndlessRowIsRefusedAtOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "the endless input comes through a socket pair, which Windows has not";
#else
  struct endless_case {
    std::string prefix;
    std::string pattern;
    std::string message;
  };
  // Each input runs into a different bound: the size of a plain field, the size of a quoted one
  // that spans lines, the number of fields when all are empty, the length of a column name shown,
  // and a zero byte in the header. A reader that looked for the end of the row first would never
  // return.
  const endless_case cases[] = {
      {HEADER, "n", "line 2, column 1: the name field is longer than 39 bytes"},
      {HEADER + "\"", "n\n", "line 2, column 1: the name field is longer than 39 bytes"},
      {HEADER, ",", "line 2, column 5: more than 4 fields"},
      {"name,", "x",
       "line 1, column 2: unknown column \"" + std::string(64, 'x') + "...\"; the columns are name, age, date and occupation"},
      {"", std::string(1, '\0'), "line 1, column 1: a zero byte in the header row"},
  };
  for (const endless_case &c : cases) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    size_t sent = 0;
    // The sender needs its own thread: send blocks once the socket's buffers are full, and they
    // empty only while import_from reads. It uses c, ends and sent by reference, so it must be
    // joined before this turn of the loop ends.
    std::thread sender([&] { sent = send_endless(ends[1], c.prefix, c.pattern); });
    import_result result = import_from(ends[0]);
    // Makes a blocked send fail and so lets the sender return. It has to come before the join,
    // which would otherwise wait for good.
    shutdown(ends[0], SHUT_RDWR);  // the sender stops
    sender.join();
    // Closed only after the join, because until then the sender may still be using ends[1].
    close(ends[0]);
    close(ends[1]);
    EXPECT_TRUE(result.refused);
    EXPECT_EQ(result.messages, "records-dump: people.csv: " + c.message + "\n");
    // What the socket buffers beyond the reads is bounded too.
    EXPECT_LE(sent, 1024u * 1024) << c.message;
  }
#endif
}

TEST(CsvReadTest, NoMemoryForTheReaderIsAMessage) {
  int in = descriptor_holding(HEADER);
  // Set after the descriptor has been made and taken back right after the import, so that the
  // failing allocation falls to the import and not to the rest of the test.
  fake_heap_fail_at(1);
  import_result result = import_from(in);
  fake_heap_fail_at(0);
  close(in);
  EXPECT_TRUE(result.refused);
  // There is no line or column in this message, since the failure has nothing to do with a place
  // in the table.
  EXPECT_EQ(result.messages, "records-dump: people.csv: out of memory\n");
}

}  // namespace
