// records-dump: crafted list files in every format, and list files made
// from CSV.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dialogue.h"
#include "dump_fixture.h"
#include "run_program.h"
#include "test_files.h"

namespace {

// The empty string stands for the plain listing, and the test loop passes no option for it, since
// an empty argument would not mean the same. A format added here also needs its branch in shown,
// which otherwise expects no output.
const char *const FORMATS[] = {"", "--csv", "--json", "--check"};

// How records-dump must show records in format ("" is the listing).
std::string shown(const std::vector<person> &records, const std::string &format) {
  // The fields are pasted in as they are, so this holds just for records that need no CSV quoting
  // or JSON escaping. The fields that do are spelled out by hand in
  // QuotingAndEscapingByEachFormatsRules.
  std::string out;
  if (format == "") {
    for (const person &p : records) out += listed(p);
  } else if (format == "--csv") {
    out = "name,age,date,occupation\r\n";
    for (const person &p : records) out += p.name + "," + p.age + "," + p.date + "," + p.occupation + "\r\n";
  } else if (format == "--json") {
    // An out that is still empty marks the first record, which opens the array, while later ones
    // put a comma before themselves. No records leave out empty to the end, which gives "[]" on
    // one line.
    for (const person &p : records)
      out += std::string(out.empty() ? "[" : ",") + "\n  {\"name\": \"" + p.name + "\", \"age\": \"" + p.age +
             "\", \"date\": \"" + p.date + "\", \"occupation\": \"" + p.occupation + "\"}";
    out += out.empty() ? "[]\n" : "\n]\n";
  }
  return out;
}

using DumpTest = DumpProgramTest;

// The values stand in the order name, age, date, occupation, as in the CSV header. In a list
// file's record the occupation comes before the date.
const person ADA{"Ada Lovelace", "36", "1815-12-10", "Mathematician"};
const person ZOE{"Zo\xc3\xab", "7", "", "\xe6\x97\xa5\xe6\x9c\xac"};
// The longest text that each slot takes: with the terminator these fill 40, 3, 40 and 50 bytes,
// which add up to the record's 133.
const person FULL{std::string(39, 'n'), "99", std::string(39, 'd'), std::string(49, 'o')};

TEST_F(DumpTest, CraftedFilesInEveryFormat) {
  const std::string two = list_file({ADA, ZOE});
  std::string unterminated = two;
  // A list file is a 2-byte count and then records of 133 bytes, with the age 40 bytes into its
  // record. So this writes at 2 + 133 + 40 = 175, the offset the message must name, and fills all
  // 3 bytes of the age's slot, leaving no room for a zero.
  unterminated.replace(2 + 133 + 40, 3, "123");  // the second record's age
  const struct {
    const char *title;
    std::string bytes;
    // The whole records before the fault, which must be shown even when the run ends with exit
    // code 1. The cut case keeps 2 + 133 + 60 = 195 bytes: record 1 is whole and record 2 breaks
    // off after 60 bytes.
    std::vector<person> shown_records;
    std::string message;
    std::string stream_message = "";  // when a stream is told otherwise
  } cases[] = {
      {"no records", list_file({}), {}, ""},
      {"one record", list_file({ADA}), {ADA}, ""},
      {"many records, full fields, non-ASCII", list_file({ADA, FULL, ZOE, ADA}), {ADA, FULL, ZOE, ADA}, ""},
      {"empty file", "", {}, "shorter than 2 bytes: no record count"},
      {"one byte", std::string(1, '\x01'), {}, "shorter than 2 bytes: no record count"},
      {"negative count", "\xff\xff" + list_file({ADA}).substr(2), {}, "negative record count -1 at byte offset 0"},
      {"truncated",
       two.substr(0, 2 + 133 + 60),
       {ADA},
       "truncated: the count says 2 records, but only 1 whole record is there; record 2 is cut at byte offset 195"},
      {"trailing bytes", two + "extra", {ADA, ZOE}, "5 trailing bytes after record 2, at byte offset 268",
       "more bytes after record 2, at byte offset 268"},
      {"a field without its terminator",
       unterminated,
       {ADA},
       "record 2: the age field has no zero terminator (byte offset 175)"},
  };
  for (const auto &c : cases) {
    write_file(at("list.dat"), c.bytes);
    for (const char *format : FORMATS) {
      SCOPED_TRACE(std::string(c.title) + " " + format);
      std::vector<std::string> arguments;
      if (*format != '\0') arguments.push_back(format);
      arguments.push_back("list.dat");
      program_run run = dump(arguments);
      const bool sound = c.message.empty();
      // With --check the findings go to standard error and the exit code alone. The other formats
      // stay well formed on a bad file: one without a count still gives the CSV header or "[]".
      EXPECT_EQ(run.out, std::string(format) == "--check" ? "" : shown(c.shown_records, format));
      EXPECT_EQ(run.err, sound ? "" : "records-dump: list.dat: " + c.message + "\n");
      EXPECT_EQ(run.exit_code, sound ? 0 : 1);
      // The same bytes through standard input, where the size shows late
      // and reading stops at the first byte past the last record.
      arguments.back() = "-";
      program_run piped = dump(arguments, c.bytes);
      EXPECT_EQ(piped.out, run.out);
      EXPECT_EQ(piped.err, sound ? "" : "records-dump: -: " + (c.stream_message.empty() ? c.message : c.stream_message) + "\n");
      EXPECT_EQ(piped.exit_code, run.exit_code);
    }
  }
}

TEST_F(DumpTest, SeveralFilesAndTheirFaults) {
  write_file(at("a.dat"), list_file({ADA}));
  write_file(at("b.dat"), list_file({ZOE}));
  write_file(at("bad.dat"), "x");
  program_run listing = dump({"a.dat", "missing.dat", "bad.dat", "b.dat"});
  // An empty line comes before each heading but the first. bad.dat could be read, so it gets a
  // heading though it has no records to list; missing.dat could not be opened and gets none.
  EXPECT_EQ(listing.out, "==> a.dat <==" + listed(ADA) + "\n==> bad.dat <==" + "\n==> b.dat <==" + listed(ZOE));
  EXPECT_EQ(listing.err,
            "records-dump: missing.dat: cannot read: No such file or directory\n"
            "records-dump: bad.dat: shorter than 2 bytes: no record count\n");
  EXPECT_EQ(listing.exit_code, 1);
  // The heading depends on how many files are named, not on how many can be read: a.dat keeps its
  // heading here though it is the one file listed.
  EXPECT_EQ(dump({"missing.dat", "a.dat"}).out, "==> a.dat <==" + listed(ADA)) << "no gap for a file not read";
  for (const char *format : {"--csv", "--json"}) {
    program_run table = dump({format, "a.dat", "b.dat"});
    EXPECT_EQ(table.out, shown({ADA, ZOE}, format)) << "one table of all records";
    EXPECT_EQ(table.exit_code, 0);
  }
}

TEST_F(DumpTest, EveryInputThatCannotBeReadIsToldInOneWording) {
  write_file(at("a.dat"), list_file({ADA}));
  // Opening a directory for reading succeeds on Linux and the read then fails, so this reaches a
  // later error path than the missing file does.
  ASSERT_EQ(mkdir(at("d").c_str(), 0700), 0);
  const struct {
    std::vector<std::string> inputs;
    std::string err;
  } cases[] = {
      {{"missing.dat"}, "records-dump: missing.dat: cannot read: No such file or directory\n"},  // at the open
      {{"a.dat/x"}, "records-dump: a.dat/x: cannot read: Not a directory\n"},
      {{"d"}, "records-dump: d: cannot read: Is a directory\n"},  // at the first read
      {{"--from-csv", "missing.csv"}, "records-dump: missing.csv: cannot read: No such file or directory\n"},
      {{"--from-csv", "d"}, "records-dump: d: cannot read: Is a directory\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.inputs.back());
    std::vector<std::string> arguments = c.inputs;
    // A readable file goes first, so that the fault comes when there is already something to show
    // or count. With -c its one record must not be printed as a total.
    arguments.insert(arguments.begin(), "a.dat");
    program_run listed_run = dump(arguments);
    EXPECT_EQ(listed_run.err, c.err);
    EXPECT_EQ(listed_run.exit_code, 1);
    // A count would seem to be all there is: none is printed.
    arguments.insert(arguments.begin(), "-c");
    program_run counted = dump(arguments);
    EXPECT_EQ(counted.out, "");
    EXPECT_EQ(counted.err, c.err);
    EXPECT_EQ(counted.exit_code, 1);
  }
  // A file named twice is counted twice, 1 + 1, with one sum for all inputs.
  EXPECT_EQ(dump({"-c", "a.dat", "a.dat"}).out, "2\n");
}

TEST_F(DumpTest, QuotingAndEscapingByEachFormatsRules) {
  const person tricky{"a,b", "\"", "line\r\nbreak", "\x1b[31m\xff"};
  write_file(at("t.dat"), list_file({tricky}));
  EXPECT_EQ(dump({"--csv", "t.dat"}).out,
            "name,age,date,occupation\r\n\"a,b\",\"\"\"\",\"line\r\nbreak\",\x1b[31m\xff\r\n");
  EXPECT_EQ(dump({"--json", "t.dat"}).out,
            "[\n  {\"name\": \"a,b\", \"age\": \"\\\"\", \"date\": \"line\\r\\nbreak\", \"occupation\": "
            "\"\\u001b[31m\\u00ff\"}\n]\n");
  EXPECT_EQ(dump({"t.dat"}).out, listed(tricky)) << "piped output carries the bytes as they are";
}

TEST_F(DumpTest, ATerminalSeesControlBytesAsEscapes) {
  write_file(at("t.dat"), list_file({{"\x1b]0;owned\x07", "", "", "ok"}}));
  int master;
  // The child gets a pseudo-terminal as its standard output, which the piped runs of dump do not
  // give. If chdir fails, _exit ends the child at once, so that it does not go on running the
  // tests as a second copy.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    exec_program(DUMP_BINARY, {"t.dat"});
  }
  std::string seen;
  read_until_containing(master, seen, "Occupation:  ok", PATIENCE_MS);
  EXPECT_NE(seen.find("Name:  \\x1b]0;owned\\x07"), std::string::npos) << seen;
  EXPECT_EQ(seen.find('\x1b'), std::string::npos) << "no raw escape reaches the terminal";
  // The master side stays open until the child has ended. Closing it sooner would hang up the
  // child's terminal, and the signal from that could end the program before it exits with 0.
  int status = wait_for_exit(pid, PATIENCE_MS);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(master);
}

TEST_F(DumpTest, UsageErrors) {
  // An unknown option, two formats at once, and an option without its value. Exit code 2 tells
  // wrong usage from the 1 that faulty input gives.
  for (const std::vector<std::string> &arguments : std::vector<std::vector<std::string>>{
           {"--bogus", "a.dat"}, {"--csv", "--json", "a.dat"}, {"--output"}}) {
    program_run run = dump(arguments);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("records-dump: "), std::string::npos);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(dump({"--help"}).exit_code, 0);
  EXPECT_EQ(dump({"--version"}).out, "records-dump " RECORDS_VERSION "\n");
}

TEST_F(DumpTest, ACsvDumpReadBackGivesTheSameBytes) {
  const person tricky{"a,b \"c\"", "", "line\nbreak\r\n", "\xe2\x82\xac, end"};
  const std::string original = list_file({ADA, tricky, FULL, ZOE});
  write_file(at("list.dat"), original);
  program_run csv = dump({"--csv", "list.dat"});
  write_file(at("list.csv"), csv.out);
  program_run back = dump({"--from-csv", "list.csv", "--output", "again.dat"});
  EXPECT_EQ(back.err, "");
  EXPECT_EQ(back.exit_code, 0);
  // Equal bytes mean more than equal texts: the count and whatever stands behind each terminator
  // must match list_file's output too.
  EXPECT_TRUE(read_file(at("again.dat")) == original);
  // A header alone is a valid table and makes a file with a count of 0. Its line ends in a bare
  // newline here, while the dump writes \r\n: both are read.
  program_run empty = dump({"--from-csv", "-", "--output", "empty.dat"}, "name,age,date,occupation\n");
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(read_file(at("empty.dat")), list_file({}));
}

TEST_F(DumpTest, ATsvDumpReadBackGivesTheSameBytes) {
  // The name holds a backslash before t and n as plain text, the age a real tab. Both must come
  // back as they were, so the dump has to escape backslashes as well as tabs and line breaks.
  const person tricky{"C:\\temp\\new", "\t", "line\nbreak\r\n", "\\t is a tab, \"quoted\", a,b"};
  const std::string original = list_file({ADA, tricky, FULL, ZOE});
  write_file(at("list.dat"), original);
  program_run tsv = dump({"--tsv", "list.dat"});
  program_run back = dump({"--from-tsv", "-", "-o", "again.dat"}, tsv.out);
  EXPECT_EQ(back.err, "");
  EXPECT_EQ(back.exit_code, 0);
  EXPECT_TRUE(read_file(at("again.dat")) == original);
  // As CSV, the escapes stay, with a warning.
  program_run as_csv = dump({"--from-csv", "-", "-o", "kept.dat"}, tsv.out);
  EXPECT_EQ(as_csv.err, "records-dump: -: line 3, column 1: warning: \\t, \\n, \\r and \\\\ kept as they are; --from-tsv undoes them\n");
  EXPECT_EQ(as_csv.exit_code, 0);
}

TEST_F(DumpTest, RefusedCsvWritesNothing) {
  const std::string head = "name,age,date,occupation\n";
  const struct {
    std::string csv;
    std::string message;
  } cases[] = {
      {"name,age\nA,1\n", "-: line 1: the header row has no column \"occupation\""},
      {head + "A,1,d,o\n" + std::string(40, 'n') + ",1,d,o\n", "-: line 3, column 1: the name field is longer than 39 bytes"},
      {head + "A,123,d,o\n", "-: line 2, column 2: the age field is longer than 2 bytes"},
      {head + "A,1," + std::string(40, 'd') + ",o\n", "-: line 2, column 3: the date field is longer than 39 bytes"},
      {head + "A,1,d," + std::string(50, 'o') + "\n", "-: line 2, column 4: the occupation field is longer than 49 bytes"},
      {head + "A,1,d\n", "-: line 2, column 4: 3 fields instead of 4"},
      {head + "\"A,1,d,o\n", "-: line 2, column 1: a quoted field has no closing quote"},
      {head + repeat("A,1,d,o\n", 32768), "keep.dat: nothing written: more records than a list file holds (32767)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    write_file(at("keep.dat"), "old");
    program_run run = dump({"--from-csv", "-", "--output", "keep.dat"}, c.csv);
    // A fault in the input is told under "-" and needs a second line to say that the output was
    // left alone. Too many records is told under keep.dat, and that message says so itself.
    const bool refused_row = c.message.starts_with("-: ");
    EXPECT_EQ(run.err, "records-dump: " + c.message + "\n" + (refused_row ? "records-dump: keep.dat: nothing written\n" : ""));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(read_file(at("keep.dat")), "old");
    // The CSV comes through standard input, so keep.dat must be the sole entry: a temporary file
    // left behind by the refused save would show here.
    EXPECT_EQ(list_directory(directory), std::vector<std::string>{"keep.dat"});
  }
  // The largest list that the signed 16-bit count can hold, one record fewer than the refused case
  // above: 2 + 133 * 32767 = 4358013 bytes.
  program_run full = dump({"--from-csv", "-", "--output", "full.dat"}, head + repeat("A,1,d,o\r\n", 32767));
  EXPECT_EQ(full.exit_code, 0);
  EXPECT_EQ(read_file(at("full.dat")).size(), 2 + 133 * 32767u);
}

}  // namespace
