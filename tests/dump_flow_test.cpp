// records-dump's command line and flow: selection over every output,
// writing lists (merge, delete, set, sort, salvage), the refusals that
// leave every file as it was, and inputs that never end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <pty.h>
#include <regex.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "dialogue.h"
#include "dump_fixture.h"
#include "run_program.h"
#include "test_files.h"

namespace {

// The fields stand in the order name, age, date, occupation. The five are chosen to tell rules
// apart: ADA and CARL share the age 36 but differ in the case of their occupation's first letter,
// which separates a plain search from one with -i, and ZOE has an empty date, bytes beyond ASCII
// and the age "7", which in byte order comes after "40".
const person ADA{"Ada Lovelace", "36", "1815-12-10", "Mathematician"};
const person BOB{"Bob", "40", "2001-02-03", "Builder"};
const person ZOE{"Zo\xc3\xab", "7", "", "\xe6\x97\xa5\xe6\x9c\xac"};
const person CARL{"Carl", "36", "1777-04-30", "mathematician"};
const person COUNTESS{"Ada Lovelace", "37", "1815-12-10", "Countess"};  // same name as ADA

// Two lists: a.dat holds positions 1 to 3, b.dat 4 to 6; the last record
// of b.dat repeats the first of a.dat.
const std::vector<person> A_LIST{ADA, BOB, ZOE};
// COUNTESS stands before ADA here, while a.dat starts with ADA. With both lists read, the three
// records of equal name arrive as ADA, COUNTESS, ADA from "a.dat b.dat" but as COUNTESS, ADA, ADA
// from "b.dat a.dat", so a sort by name that did not keep the input order would show in the
// expected lists.
const std::vector<person> B_LIST{CARL, COUNTESS, ADA};

using files = std::map<std::string, std::string>;

// A damaged list file, broken.dat, and what --salvage must take from it.
struct salvage_case {
  // Shown through SCOPED_TRACE when a check fails; it takes no part in what is run.
  const char *title;
  // The whole content of the file with its two-byte count, so that a case can damage the count as
  // well as the records.
  std::string bytes;
  // The records in the order they are to be written. An empty vector also stands for a failed run:
  // expect_salvage then expects exit status 1, one message more and no rescued.dat.
  std::vector<person> taken;
  // Only the first line's prefix is left out. A second line within the text, such as the one that
  // tells how many records were salvaged, carries its own "records-dump: broken.dat: ", and the
  // final line end belongs to the text too.
  std::string err;  // after "records-dump: broken.dat: "
};

// Adds to the temporary directory of DumpProgramTest the helpers that compare whole directories
// and salvage results. Each test gets a directory of its own, so files made by one test are not
// seen by another.
class DumpFlowTest : public DumpProgramTest {
 protected:
  // Salvages c.bytes into rescued.dat, and from a stream: where nothing
  // could be taken, nothing is written.
  void expect_salvage(const salvage_case &c) {
    // A failure inside this helper is reported at the helper's own line, which is the same for all
    // cases; the title tells which of them was running.
    SCOPED_TRACE(c.title);
    write_file(at("broken.dat"), c.bytes);
    program_run run = dump({"--salvage", "broken.dat", "-o", "rescued.dat"});
    // Whether there is a record to take decides four things below: the extra "nothing written"
    // line on standard error, the exit status, whether rescued.dat exists and whether its content
    // is compared.
    const bool any = !c.taken.empty();
    EXPECT_EQ(run.err, "records-dump: broken.dat: " + c.err +
                           (any ? "" : "records-dump: rescued.dat: nothing written: --salvage found no record to take in "
                                       "'broken.dat'\n"));
    EXPECT_EQ(run.exit_code, any ? 0 : 1);
    // The file must be missing when nothing was taken, not merely empty: an empty list file would
    // still be a file of two bytes, and would pass for the result of a salvage.
    EXPECT_EQ(access(at("rescued.dat").c_str(), F_OK) == 0, any);
    if (any) {
      // The comparison is made outside the macro, so a failure says only that the files differ.
      // EXPECT_EQ would print both lists, which are binary and in some cases over 130000 bytes
      // long.
      EXPECT_TRUE(read_file(at("rescued.dat")) == list_file(c.taken));
    }
    // A rescued.dat left from this case would make the access check of the next one true even if
    // that run wrote nothing. The call is made in the cases without a file as well.
    remove_tree(at("rescued.dat"));
    // The same bytes through standard input, which is a stream without a name or a size. With
    // nothing to take the expected count is "0" rather than no output, and the listing below is
    // then empty.
    program_run counted = dump({"--salvage", "--count"}, c.bytes);
    EXPECT_EQ(counted.out, std::to_string(c.taken.size()) + "\n") << "a stream is salvaged alike";
    std::string listing;
    for (const person &p : c.taken) listing += listed(p);
    EXPECT_EQ(dump({"--salvage"}, c.bytes).out, listing);
  }
  // Files that are already there and not named in contents stay, so a test that runs several cases
  // empties the directory first.
  void write_files(const files &contents) {
    for (const auto &[name, bytes] : contents) write_file(at(name), bytes);
  }
  // Every file of the directory with its content.
  files directory_files() {
    // A map makes the result independent of the order in which the names are listed, and comparing
    // it with an expected map finds a missing file, a changed one and one too many, such as a
    // temporary file left behind, in one step.
    files found;
    for (const std::string &name : list_directory(directory)) found[name] = read_file(at(name));
    return found;
  }
};

// The names column that "--tsv -p name" shows for records.
std::string names_column(const std::vector<person> &records) {
  // The header line is there even for no records, so an empty selection is expected to give
  // "name\n" and not an empty output. ADA and COUNTESS give the same line here.
  std::string out = "name\n";
  for (const person &p : records) out += p.name + "\n";
  return out;
}

// Runs each selection three times, as a table, as a count and as a written list, and expects the
// same records from all three. Positions run on over both files, so -n 5- means the second and
// third records of b.dat, COUNTESS and ADA.
TEST_F(DumpFlowTest, SelectionAppliesToEveryOutput) {
  // Different options narrow each other and repeated -n widen: "-q a -q 7" needs both texts
  // somewhere in a record, which leaves CARL (1777) and COUNTESS (37), while "-n 1 -n 6" takes
  // both positions. In "-n 2-5 -q a", positions 2 to 5 are BOB, ZOE, CARL and COUNTESS, of which
  // only the last two hold an "a". The order is selection, then --uniq, then --sort.
  const struct {
    std::vector<std::string> options;
    std::vector<person> selected;
  } cases[] = {
      {{}, {ADA, BOB, ZOE, CARL, COUNTESS, ADA}},
      {{"-q", "Ada"}, {ADA, COUNTESS, ADA}},
      {{"-q", "mathematician"}, {CARL}},
      {{"-q", "MATHEMATICIAN", "-i"}, {ADA, CARL, ADA}},
      {{"--quick=\xe6\x97\xa5"}, {ZOE}},
      {{"-m", "name=^B"}, {BOB}},
      {{"-m", "age=^3", "-m", "occupation=^M"}, {ADA, ADA}},
      {{"-i", "--match", "occupation=^m.*n$"}, {ADA, CARL, ADA}},
      {{"-m", "date=^$"}, {ZOE}},
      {{"-m", "name=(Bob|Carl)"}, {BOB, CARL}},
      {{"-m", "name=^[\\1B]o"}, {BOB}},  // a backslash in brackets is itself, no back-reference
      {{"-m", "name=\\\\1|^C"}, {CARL}},  // an escaped backslash, then 1
      {{"-n", "3"}, {ZOE}},
      {{"-n", "1,4-5"}, {ADA, CARL, COUNTESS}},
      {{"-n", "5-"}, {COUNTESS, ADA}},
      {{"-n", "2-2,2"}, {BOB}},
      {{"-n", "7-"}, {}},
      {{"-n", "2-5", "-q", "a"}, {CARL, COUNTESS}},
      {{"-q", "a", "-q", "7"}, {CARL, COUNTESS}},
      {{"-n", "1", "-n", "6"}, {ADA, ADA}},
      {{"-v", "-q", "Ada"}, {BOB, ZOE, CARL}},
      {{"-v", "-n", "2-5"}, {ADA, ADA}},
      {{"-q", "nobody"}, {}},
      {{"-u"}, {ADA, BOB, ZOE, CARL, COUNTESS}},
      {{"-u", "-n", "2-"}, {BOB, ZOE, CARL, COUNTESS, ADA}},  // selection first: the first ADA is not selected
      {{"-S", "name"}, {ADA, COUNTESS, ADA, BOB, CARL, ZOE}},  // stable: equal names keep input order
      {{"-S", "name", "-r"}, {ZOE, CARL, BOB, ADA, COUNTESS, ADA}},
      {{"--sort=age,name"}, {ADA, ADA, CARL, COUNTESS, BOB, ZOE}},  // byte order: "7" after "40"
      {{"-S", "age", "-S", "name"}, {ADA, ADA, CARL, COUNTESS, BOB, ZOE}},  // keys in order, as sort -k gives them
      {{"-u", "-S", "occupation", "-q", "a"}, {COUNTESS, ADA, CARL}},
  };
  write_file(at("a.dat"), list_file(A_LIST));
  write_file(at("b.dat"), list_file(B_LIST));
  for (const auto &c : cases) {
    std::string title;
    for (const std::string &option : c.options) title += option + " ";
    SCOPED_TRACE(title);
    std::vector<std::string> arguments = c.options;
    // The files go behind the options here, and each run below puts its own output option in front
    // of or behind the whole, so the selection is the same text in all three runs.
    arguments.insert(arguments.end(), {"a.dat", "b.dat"});

    std::vector<std::string> tsv = arguments;
    // The column of names is easy to read in a failure but cannot tell ADA from COUNTESS. The list
    // written further down is compared in whole records and settles which of them was selected.
    tsv.insert(tsv.begin(), {"--tsv", "-p", "name"});
    program_run shown = dump(tsv);
    EXPECT_EQ(shown.out, names_column(c.selected));
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(shown.exit_code, 0);

    std::vector<std::string> count = arguments;
    count.insert(count.begin(), "--count");
    // A selection that takes nothing is counted as "0" too: the inputs were read whole, so there
    // is a count to give.
    EXPECT_EQ(dump(count).out, std::to_string(c.selected.size()) + "\n");

    std::vector<std::string> written = arguments;
    // out.dat is written over by each case in turn, and the exit status is looked at first, so
    // that a refused run is not judged only by the file an earlier case left.
    written.insert(written.end(), {"-o", "out.dat"});
    program_run run = dump(written);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(read_file(at("out.dat")) == list_file(c.selected));
  }
}

// Compares what --set shows with what it writes: the edit is first written to out.dat, then shown
// without -o in the listing and three other formats, and each must equal the same format of
// out.dat. The expected text thus comes from the program itself, and the check of out.dat against
// list_file is what ties it to known records.
TEST_F(DumpFlowTest, SetWithoutOutputShowsWhatWouldBeWritten) {
  write_file(at("a.dat"), list_file(A_LIST));
  const person OLDER{"Ada Lovelace", "37", "1815-12-10", "Mathematician"};
  const std::vector<std::string> edit{"-m", "name=^Ada", "--set", "age=37", "a.dat"};
  std::vector<std::string> written = edit;
  written.insert(written.end(), {"-o", "out.dat"});
  // Fatal checks, because every comparison in the loop takes out.dat for the right answer; without
  // a sound out.dat they would say nothing.
  ASSERT_EQ(dump(written).exit_code, 0);
  ASSERT_TRUE(read_file(at("out.dat")) == list_file({OLDER, BOB, ZOE}));
  for (const char *format : {"", "--csv", "--tsv", "--json"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> shown = edit, of_written = {"out.dat"};
    // The empty format stands for the default listing. It must not be passed on as an argument,
    // since an empty argument is taken as the name of an input.
    if (format[0] != '\0') {
      shown.insert(shown.begin(), format);
      of_written.insert(of_written.begin(), format);
    }
    program_run preview = dump(shown);
    EXPECT_EQ(preview.err, "");
    EXPECT_EQ(preview.exit_code, 0);
    EXPECT_EQ(preview.out, dump(of_written).out) << "what -o would write";
  }
  std::vector<std::string> counted = edit;
  counted.insert(counted.begin(), "-c");
  // -m selects one record of the three, yet the count is 3. Together with --set the selection says
  // which records are changed, and those not selected are still part of the result.
  EXPECT_EQ(dump(counted).out, "3\n") << "--set writes every record";
  EXPECT_TRUE(read_file(at("a.dat")) == list_file(A_LIST));
}

// With all four fields given, only their order differs from the default, so a shortcut that took
// "four columns" to mean "the usual columns" would show. Header and values must follow the same
// order. CSV lines end in a carriage return and line feed, TSV lines in a line feed alone.
TEST_F(DumpFlowTest, FourColumnsInAnotherOrderAreWrittenInThatOrder) {
  write_file(at("a.dat"), list_file({ADA, BOB}));
  program_run csv = dump({"-p", "occupation,date,age,name", "--csv", "a.dat"});
  EXPECT_EQ(csv.out, "occupation,date,age,name\r\nMathematician,1815-12-10,36,Ada Lovelace\r\nBuilder,2001-02-03,40,Bob\r\n");
  EXPECT_EQ(csv.exit_code, 0);
  program_run tsv = dump({"--tsv", "--fields=name,occupation,age,date", "a.dat"});
  EXPECT_EQ(tsv.out, "name\toccupation\tage\tdate\nAda Lovelace\tMathematician\t36\t1815-12-10\nBob\tBuilder\t40\t2001-02-03\n");
  program_run json = dump({"--json", "-p", "date,name,occupation,age", "-n", "2", "a.dat"});
  EXPECT_EQ(json.out, "[\n  {\"date\": \"2001-02-03\", \"name\": \"Bob\", \"occupation\": \"Builder\", \"age\": \"40\"}\n]\n");
  EXPECT_EQ(json.exit_code, 0);
}

TEST_F(DumpFlowTest, RecordsPastTheCountAreNotTakenWithoutSalvage) {
  std::string bytes = list_file({ADA, BOB, ZOE, CARL});
  // The count is stored low byte first in the first two bytes, and for four records the high byte
  // is already zero, so changing one byte makes it 2. The records are 133 bytes long, so the
  // counted ones end at 2 + 2 * 133 = 268 and 266 bytes follow.
  bytes[0] = 2;  // two more whole records than the count says
  write_file(at("more.dat"), bytes);
  // The two inputs differ in the message alone: for a file the number of bytes behind the last
  // record is told, for a stream only that there are more, since their number could be learned
  // only by reading to an end that may never come.
  for (const std::string &input : {std::string("file"), std::string("stream")}) {
    SCOPED_TRACE(input);
    program_run run = input == "file" ? dump({"--tsv", "-p", "name", "more.dat"}) : dump({"--tsv", "-p", "name"}, bytes);
    EXPECT_EQ(run.out, names_column({ADA, BOB}));
    const std::string name = input == "file" ? "more.dat" : "-";
    EXPECT_EQ(run.err, "records-dump: " + name + ": " +
                           (input == "file" ? "266 trailing bytes after record 2" : "more bytes after record 2") +
                           ", at byte offset 268\n");
    // The two counted records are shown before the fault is found, so a failing status here does
    // not mean an empty output.
    EXPECT_EQ(run.exit_code, 1);
  }
  EXPECT_EQ(dump({"--salvage", "-c", "more.dat"}).out, "4\n") << "salvage takes them";
}

TEST_F(DumpFlowTest, ListingStreamsEachFileUnderItsHeading) {
  write_file(at("a.dat"), list_file(A_LIST));
  write_file(at("b.dat"), list_file(B_LIST));
  // Positions 3 and 4 are the last record of a.dat and the first of b.dat, so one range reaches
  // over the border between two files and each heading is followed by a single record.
  program_run run = dump({"-n", "3-4", "a.dat", "b.dat"});
  EXPECT_EQ(run.out, "==> a.dat <==" + listed(ZOE) + "\n==> b.dat <==" + listed(CARL));
  program_run piped = dump({"-q", "Bob"}, list_file(A_LIST));  // no FILE: standard input
  EXPECT_EQ(piped.out, listed(BOB));
  EXPECT_EQ(piped.exit_code, 0);
  // One table joins four things the reader has to cope with: a UTF-8 byte order mark before the
  // header, semicolons as separators, columns in another order with capital letters in their
  // names, and an empty last field in Bob's row.
  write_file(at("c.csv"), "\xef\xbb\xbfOccupation;Name;Age;Date\r\nmathematician;Carl;36;1777-04-30\r\nx;Bob;1;\r\n");
  program_run table = dump({"-q", "Carl", "--from-csv", "c.csv"});
  EXPECT_EQ(table.out, listed(CARL)) << "a CSV table is listed like a list file";
  EXPECT_EQ(table.exit_code, 0);
  // b.dat is given first, so equal names come out as COUNTESS, then the ADA of b.dat, then the ADA
  // of a.dat. Sorting needs the records of all files at once, which is why there is one listing
  // and no heading per file.
  program_run sorted = dump({"-S", "name", "b.dat", "a.dat"});
  EXPECT_EQ(sorted.out, listed(COUNTESS) + listed(ADA) + listed(ADA) + listed(BOB) + listed(CARL) + listed(ZOE))
      << "one merged listing, without headings";
  // Keeps the count of 2, the whole first record and one byte of the second: 2 + 133 + 1 = 136
  // bytes. The first message gives 136, where the file ends, and the second 135, where the last
  // whole record ends.
  write_file(at("broken.dat"), list_file({BOB, ZOE}).substr(0, 2 + 133 + 1));
  program_run salvaged = dump({"--salvage", "broken.dat"});
  EXPECT_EQ(salvaged.out, listed(BOB));
  EXPECT_EQ(salvaged.err,
            "records-dump: broken.dat: truncated: the count says 2 records, but only 1 whole record is there; record 2 "
            "is cut at byte offset 136\nrecords-dump: broken.dat: salvaged 1 record (the count says 2); reading stopped "
            "at byte offset 135, where 1 byte remains, too few for a record\n");
  EXPECT_EQ(salvaged.exit_code, 0) << "what --salvage could take is a success";
  EXPECT_EQ(dump({"broken.dat"}).exit_code, 1);
}

// A count has no way to say that it covers only a part, so a fault in one input keeps it back
// altogether, wherever that input stands among the others. The listings differ in this: they show
// the sound records before a fault.
TEST_F(DumpFlowTest, ACountIsPrintedOnlyForInputsReadWhole) {
  write_file(at("a.dat"), list_file(A_LIST));
  // Two whole records end at 268, so 300 bytes leave 32 of the third.
  write_file(at("cut.dat"), list_file(people(10)).substr(0, 300));  // cut in its third record
  std::string unterminated = list_file({ADA, BOB});
  // The age field starts 40 bytes into a record and is three bytes long. Three digits fill it and
  // leave no room for the terminating zero, which makes record 2 unsound while the file's length
  // and alignment stay as they were.
  unterminated.replace(2 + 133 + 40, 3, "123");
  write_file(at("unsound.dat"), unterminated);
  for (const char *unread : {"cut.dat", "unsound.dat"}) {
    SCOPED_TRACE(unread);
    for (const std::vector<std::string> &arguments :
         std::vector<std::vector<std::string>>{{"-c", unread}, {"-c", "a.dat", unread}, {"-c", unread, "a.dat"}}) {
      program_run run = dump(arguments);
      EXPECT_EQ(run.out, "") << "no count for a part";
      EXPECT_NE(run.err, "");
      EXPECT_EQ(run.exit_code, 1);
    }
  }
  // Two whole records from cut.dat and three from a.dat.
  program_run salvaged = dump({"-c", "--salvage", "cut.dat", "a.dat"});
  EXPECT_EQ(salvaged.out, "5\n") << "what --salvage takes is the whole";
  EXPECT_EQ(salvaged.exit_code, 0);
}

TEST_F(DumpFlowTest, SalvageTakesEverySoundRecordWhateverTheCountSays) {
  const std::vector<person> many = people(1000);
  const std::string sound = list_file(many);
  // Takes the bytes by value and changes only the copy, so the same sound list serves several
  // cases. The low byte goes first. The count is signed: 0xfffe is read as -2, which is how the
  // negative case comes about.
  auto with_count = [](std::string bytes, uint16_t count) {
    bytes[0] = static_cast<char>(count & 0xff);
    bytes[1] = static_cast<char>(count >> 8);
    return bytes;
  };
  std::string unsound = list_file({ADA, BOB, ZOE, CARL});
  // Both replacements are as long as what they replace, so the records behind them keep their
  // places. Record 2 starts at 135 and its age at 175, the offset the message names; record 4
  // starts at 2 + 3 * 133 = 401, and its 40 bytes of name are filled to the last.
  unsound.replace(2 + 133 + 40, 3, "123");      // record 2's age
  unsound.replace(2 + 3 * 133, 40, std::string(40, 'x'));  // record 4's name
  // The numbers follow from 133 bytes per record behind a count of 2. A thousand records end at
  // 133002; with a count of 10, the rest starts at 1332 and is 990 * 133 = 131670 bytes long.
  // Without the last 100 bytes the file ends at 132902, the 999th record ends at 132869, and 33
  // bytes remain.
  const salvage_case cases[] = {
      {"a count too small", with_count(sound, 10), many,
       "131670 trailing bytes after record 10, at byte offset 1332\nrecords-dump: broken.dat: salvaged 1000 records (the "
       "count says 10); reading stopped at byte offset 133002, the end of the file\n"},
      {"a count of none", with_count(sound, 0), many,
       "133000 trailing bytes after the record count, at byte offset 2\nrecords-dump: broken.dat: salvaged 1000 records "
       "(the count says 0); reading stopped at byte offset 133002, the end of the file\n"},
      {"a negative count", with_count(sound, 0xfffe), many,
       "negative record count -2 at byte offset 0\nrecords-dump: broken.dat: salvaged 1000 records (the count says -2); "
       "reading stopped at byte offset 133002, the end of the file\n"},
      {"a count too large and a cut last record", with_count(sound.substr(0, sound.size() - 100), 2000),
       std::vector<person>(many.begin(), many.end() - 1),
       "truncated: the count says 2000 records, but only 999 whole records are there; record 1000 is cut at byte offset "
       "132902\nrecords-dump: broken.dat: salvaged 999 records (the count says 2000); reading stopped at byte offset "
       "132869, where 33 bytes remain, too few for a record\n"},
      {"unsound records are passed over", unsound, {ADA, ZOE},
       "record 2: the age field has no zero terminator (byte offset 175)\nrecords-dump: broken.dat: salvaged 2 records "
       "(the count says 4; 2 unsound records passed over); reading stopped at byte offset 534, the end of the file\n"},
      {"no count", "x", {},
       "shorter than 2 bytes: no record count\nrecords-dump: broken.dat: salvaged 0 records: the file ends before its "
       "record count\n"},
  };
  for (const auto &c : cases) expect_salvage(c);
}

TEST_F(DumpFlowTest, SalvageFindsWhereRecordsStartAgainAfterBytesLostOrPutInBetween) {
  const std::vector<person> five{ADA, BOB, ZOE, CARL, COUNTESS};
  const std::string sound = list_file(five);
  // index counts from 0 while the messages count from 1: record_at(1) is 135, the start of what
  // they call record 2.
  auto record_at = [](int index) { return static_cast<size_t>(2 + 133 * index); };
  // This and the next lambda work on a copy of the sound list, so each case is damaged on its own
  // and offsets taken from record_at are right for the list before the damage.
  auto inserted = [&](size_t at, const std::string &bytes) { return std::string(sound).insert(at, bytes); };
  auto lost = [&](size_t at, size_t count) { return std::string(sound).erase(at, count); };
  const std::string ff(10, '\xff');
  // An insertion passes over just the bytes put in, and all five records come back. A lost byte
  // costs its record: the remaining 132 bytes of record 2 are passed over. Where two insertions
  // are chained, the later place is filled first, so that the offset of the earlier one still
  // holds. Exactly 133 extra bytes leave everything behind them aligned, so they count as one
  // unsound record and not as a break.
  const salvage_case cases[] = {
      {"a stray byte after record 1", inserted(record_at(1), "X"), five,
       "record 2 is not where it should be, at byte offset 135: bytes are missing or extra before it\n"
       "records-dump: broken.dat: salvaged 5 records (the count says 5; the records' alignment broke at byte offset "
       "135, 1 byte passed over to where records start again); reading stopped at byte offset 668, the end of the "
       "file\n"},
      {"a byte lost from record 2", lost(record_at(1), 1), {ADA, ZOE, CARL, COUNTESS},
       "record 2 is not where it should be, at byte offset 135: bytes are missing or extra before it\n"
       "records-dump: broken.dat: salvaged 4 records (the count says 5; the records' alignment broke at byte offset "
       "135, 132 bytes passed over to where records start again); reading stopped at byte offset 666, the end of the "
       "file\n"},
      {"ten bytes 0xff after record 2", inserted(record_at(2), ff), five,
       "record 3 is not where it should be, at byte offset 268: bytes are missing or extra before it\n"
       "records-dump: broken.dat: salvaged 5 records (the count says 5; the records' alignment broke at byte offset "
       "268, 10 bytes passed over to where records start again); reading stopped at byte offset 677, the end of the "
       "file\n"},
      {"more than a record of them", inserted(record_at(2), std::string(300, '\xff')), five,
       "record 3 is not where it should be, at byte offset 268: bytes are missing or extra before it\n"
       "records-dump: broken.dat: salvaged 5 records (the count says 5; the records' alignment broke at byte offset "
       "268, 300 bytes passed over to where records start again); reading stopped at byte offset 967, the end of the "
       "file\n"},
      {"before the last record, and twice", inserted(record_at(4), "12345").insert(record_at(1), "?"), five,
       "record 2 is not where it should be, at byte offset 135: bytes are missing or extra before it\n"
       "records-dump: broken.dat: salvaged 5 records (the count says 5; the records' alignment broke 2 times, first "
       "at byte offset 135, 6 bytes passed over to where records start again); reading stopped at byte offset 673, "
       "the end of the file\n"},
      {"a record's worth of them is an unsound record", inserted(record_at(2), std::string(133, '\xff')), five,
       "record 3: the name field has no zero terminator (byte offset 268)\nrecords-dump: broken.dat: salvaged 5 "
       "records (the count says 5; 1 unsound record passed over); reading stopped at byte offset 800, the end of the "
       "file\n"},
  };
  for (const auto &c : cases) expect_salvage(c);
}

// Zeros and short names are the hard cases for finding records again: 133 zero bytes read as a
// record with four empty fields, and a name that lost its start is still a name. The cases require
// that neither turns into a record the list did not hold, and that an empty record which is the
// list's own is kept.
TEST_F(DumpFlowTest, SalvageMakesUpNoRecordFromZerosOrFromNamesOutOfPlace) {
  const person GRACE{"Grace Hopper", "85", "Rear admiral", "1906-12-09"};
  const std::string three = list_file({ADA, BOB, GRACE});
  std::vector<person> names;  // records as records saves them when only a name is given
  // With only the name filled, nearly all of a record is zeros, so there is little to tell one
  // alignment from another.
  for (int i = 1; i <= 10; i++) names.push_back({"Name" + std::to_string(i), "", "", ""});
  const std::string ten = list_file(names);
  std::vector<person> without_7 = names;
  // Index 6 is record 7, the one that the case with five lost bytes damages.
  without_7.erase(without_7.begin() + 6);
  const person EMPTY{"", "", "", ""};
  // The empty record stands in the middle, and the damage in its case comes later, before record
  // 4. It reads soundly at its own place and must not be dropped as zeros put in between.
  const std::string with_empty = list_file({ADA, EMPTY, BOB, CARL});
  // Takes bytes by value, so three, ten and with_empty stay whole for the other cases.
  auto inserted = [](std::string bytes, size_t at, const std::string &more) { return bytes.insert(at, more); };
  // Record 3 of three starts at 268, where the zeros go in. In the case of lost bytes, record 7
  // starts at 800 and the five bytes from 802 are taken out, which leaves "Na" with zeros behind
  // it: it looks like a sound short name, but the 133 - 5 = 128 bytes must be passed over. Of the
  // 300 zeros behind the last list, two records' worth are passed over and 34 remain.
  const salvage_case cases[] = {
      {"101 zeros before record 3", inserted(three, 268, std::string(101, '\0')), {ADA, BOB, GRACE},
       "record 3 is not where it should be, at byte offset 268: bytes are missing or extra before it\n"
       "records-dump: broken.dat: salvaged 3 records (the count says 3; the records' alignment broke at byte offset "
       "268, 101 bytes passed over to where records start again); reading stopped at byte offset 502, the end of the "
       "file\n"},
      {"a record's worth of zeros before record 3", inserted(three, 268, std::string(133, '\0')), {ADA, BOB, GRACE},
       "record 3 is not where it should be, at byte offset 268: bytes are missing or extra before it\n"
       "records-dump: broken.dat: salvaged 3 records (the count says 3; the records' alignment broke at byte offset "
       "268, 133 bytes passed over to where records start again); reading stopped at byte offset 534, the end of the "
       "file\n"},
      {"200 zeros before record 3", inserted(three, 268, std::string(200, '\0')), {ADA, BOB, GRACE},
       "record 3 is not where it should be, at byte offset 268: bytes are missing or extra before it\n"
       "records-dump: broken.dat: salvaged 3 records (the count says 3; the records' alignment broke at byte offset "
       "268, 200 bytes passed over to where records start again); reading stopped at byte offset 601, the end of the "
       "file\n"},
      {"5 bytes lost in record 7 of names only", std::string(ten).erase(2 + 6 * 133 + 2, 5), without_7,
       "record 7 is not where it should be, at byte offset 800: bytes are missing or extra before it\n"
       "records-dump: broken.dat: salvaged 9 records (the count says 10; the records' alignment broke at byte offset "
       "800, 128 bytes passed over to where records start again); reading stopped at byte offset 1327, the end of the "
       "file\n"},
      {"a stray byte before record 8 of names only", inserted(ten, 2 + 7 * 133, "\xff"), names,
       "record 8 is not where it should be, at byte offset 933: bytes are missing or extra before it\n"
       "records-dump: broken.dat: salvaged 10 records (the count says 10; the records' alignment broke at byte offset "
       "933, 1 byte passed over to where records start again); reading stopped at byte offset 1333, the end of the "
       "file\n"},
      {"the list's own empty record is kept", inserted(with_empty, 2 + 3 * 133, "\xff"), {ADA, EMPTY, BOB, CARL},
       "record 4 is not where it should be, at byte offset 401: bytes are missing or extra before it\n"
       "records-dump: broken.dat: salvaged 4 records (the count says 4; the records' alignment broke at byte offset "
       "401, 1 byte passed over to where records start again); reading stopped at byte offset 535, the end of the "
       "file\n"},
      {"zeros reserved behind the last record", list_file({ADA, BOB}) + std::string(300, '\0'), {ADA, BOB},
       "300 trailing bytes after record 2, at byte offset 268\nrecords-dump: broken.dat: salvaged 2 records (the "
       "count says 2; the records' alignment broke at byte offset 268, 266 bytes passed over to where records start "
       "again); reading stopped at byte offset 534, where 34 bytes remain, too few for a record\n"},
  };
  for (const auto &c : cases) expect_salvage(c);
}

TEST_F(DumpFlowTest, SalvageKeepsTheAlignmentWhereTheNextRecordIsAtItsPlace) {
  // Records with one field filled look aligned at many shifts; a sound
  // record with bytes behind a terminator (written without clearing)
  // before them is no broken alignment, wherever it stands.
  std::vector<person> sparse{ADA};
  for (const char *name : {"B0", "B1", "B2", "B3"}) sparse.push_back({name, "", "", ""});
  // The record with the extra bytes is tried as the first, the middle and the last of the five,
  // since what stands before and behind it is what a search for the alignment goes by.
  for (const size_t dirty : {size_t{0}, size_t{2}, size_t{4}}) {
    SCOPED_TRACE("bytes behind the name of record " + std::to_string(dirty + 1));
    std::string bytes = list_file(sparse);
    // The first byte written is the one behind the name's terminator, so the name itself reads as
    // before. For ADA, whose name has 12 bytes, that is offset 2 + 12 + 1 = 15. The length does
    // not change.
    bytes.replace(2 + 133 * dirty + sparse[dirty].name.size() + 1, 4, "XYZW");
    write_file(at("dirty.dat"), bytes);
    // Asserted first, because the point of the test is a sound list: if --check refused it, a
    // message from --salvage would be in order.
    ASSERT_EQ(dump({"--check", "dirty.dat"}).exit_code, 0) << "a sound list";
    const program_run run = dump({"--salvage", "dirty.dat", "-o", "rescued.dat"});
    // Nothing is said about a list without a fault, not even the line that tells how many records
    // were salvaged.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, 0);
    // Compared with the changed bytes and not with list_file(sparse), so XYZW behind the
    // terminator must be carried over as well.
    EXPECT_TRUE(read_file(at("rescued.dat")) == bytes) << "every record taken as it is";
  }
}

TEST_F(DumpFlowTest, WhatCannotBeReadIsRefusedEvenInSalvage) {
  // An existing list under the output's name, to show that a failed read leaves it whole. The
  // third set of arguments has no output; there the file is just not touched.
  write_file(at("keep.dat"), list_file(A_LIST));
  ASSERT_EQ(mkdir(at("d").c_str(), 0700), 0);
  for (const std::vector<std::string> &arguments : std::vector<std::vector<std::string>>{
           {"--salvage", "d", "-o", "keep.dat"}, {"d", "-o", "keep.dat"}, {"--check", "--salvage", "d"}}) {
    program_run run = dump(arguments);
    // Only the first line is compared, as a run with -o has more to say than one with --check.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "records-dump: d: cannot read: Is a directory");
    EXPECT_EQ(run.err.find("--salvage takes"), std::string::npos) << "no advice to salvage what cannot be read";
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(read_file(at("keep.dat")) == list_file(A_LIST));
  }
}

// Builds the expected order with std::stable_sort and compares whole lists, in both directions.
// std::string compares its characters as unsigned bytes, the order the program has to follow.
TEST_F(DumpFlowTest, SortIsStableAndInByteOrder) {
  // Enough records with equal keys that an unstable sort would mix them.
  std::vector<person> many = people(200);
  // These three come after the 200 others, at positions 201 to 203, where the last check picks
  // them out by number.
  many.push_back({"\xc3\xa9mile", "1", "", ""});  // bytes above 0x7f sort after ASCII
  many.push_back({"B", "1", "", ""});
  many.push_back({"a", "1", "", ""});
  write_file(at("many.dat"), list_file(many));
  for (bool reverse : {false, true}) {
    std::vector<person> expected = many;
    std::stable_sort(expected.begin(), expected.end(), [reverse](const person &x, const person &y) {
      // Reversing swaps the two records that are compared, not the finished order. Two records
      // with equal keys are then still neither less than the other, and stay in input order with
      // -r too; turning the sorted list round would turn them round as well.
      const person &a = reverse ? y : x, &b = reverse ? x : y;
      return a.occupation != b.occupation ? a.occupation < b.occupation : a.age < b.age;
    });
    std::vector<std::string> arguments{"-S", "occupation,age", "many.dat", "-o", "sorted.dat"};
    if (reverse) arguments.insert(arguments.begin(), "-r");
    program_run run = dump(arguments);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(read_file(at("sorted.dat")) == list_file(expected)) << "reverse " << reverse;
  }
  // -n counts positions in the file, before the sort, so 201- takes the three records added last.
  // By their first bytes 0x42, 0x61 and 0xc3 they come out as B, a and the one with the accent.
  program_run names = dump({"--tsv", "-p", "name", "-S", "name", "-n", "201-", "many.dat"});
  EXPECT_EQ(names.out, "name\nB\na\n\xc3\xa9mile\n");
}

// The text regcomp gives for pattern, so that the test does not depend on
// the C library's wording.
std::string regex_error(const char *pattern) {
  regex_t expression;
  // The flags must be those the program compiles its patterns with, as the expected messages are
  // built from this result: the same pattern may be sound in one syntax and faulty in another.
  int error = regcomp(&expression, pattern, REG_EXTENDED | REG_NOSUB);
  char text[256];
  regerror(error, &expression, text, sizeof text);
  // Only a successful regcomp leaves something to free. The message has been copied into text
  // before that, cut to the size of the buffer if need be.
  if (error == 0) regfree(&expression);
  return text;
}

// Each case must end with status 2, one message and the hint to --help, with nothing on standard
// output. A fault of the command line is thus kept apart from a fault of an input, which gives
// status 1.
TEST_F(DumpFlowTest, UsageErrorsAreToldBeforeAnyInputIsRead) {
  const std::string fields = "the fields are name, age, date, occupation";
  // Some cases fix which of several faults is told: in "--csv --csv --json -c" the first two
  // formats that clash are named, and "32768-,x" is too large before its x is looked at. A number
  // of twenty digits, more than 64 bits hold, must be called too large like 32768 and not wrap
  // round to a small one.
  const struct {
    std::vector<std::string> arguments;
    std::string problem;
  } cases[] = {
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"--bogus=1"}, "unrecognized option '--bogus=1'"},
      {{"-x"}, "invalid option -- 'x'"},
      {{"-vx"}, "invalid option -- 'x'"},
      {{"--csv", "-xv"}, "invalid option -- 'x'"},
      {{"--csv=1"}, "option '--csv' doesn't allow an argument"},
      {{"--he=1"}, "option '--help' doesn't allow an argument"},
      {{"--s", "name"}, "option '--s' is ambiguous; possibilities: '--sort' '--set' '--salvage'"},
      {{"--from=x.csv"}, "option '--from=x.csv' is ambiguous; possibilities: '--from-csv' '--from-tsv'"},
      {{"--output"}, "option '--output' requires an argument"},
      {{"--out"}, "option '--output' requires an argument"},
      {{"-m"}, "option requires an argument -- 'm'"},
      {{"-vm"}, "option requires an argument -- 'm'"},
      {{"--csv", "--json"}, "--csv and --json cannot be given together"},
      {{"-c", "-o", "out.dat"}, "--count and --output cannot be given together"},
      {{"--tsv", "--check", "--tsv"}, "--tsv and --check cannot be given together"},
      {{"--csv", "--csv", "--json", "-c"}, "--csv and --json cannot be given together"},
      {{"-o", "a.dat", "-o", "b.dat"}, "--output given twice"},
      {{"-n", "0"}, "--number: '0' is not a list of positions such as 3, 1,4-7 or 10-"},
      {{"-n", "5-3"}, "--number: '5-3' is not a list of positions such as 3, 1,4-7 or 10-"},
      {{"-n", "1,"}, "--number: '1,' is not a list of positions such as 3, 1,4-7 or 10-"},
      {{"-n", "-3"}, "--number: '-3' is not a list of positions such as 3, 1,4-7 or 10-"},
      {{"-n", " 3"}, "--number: ' 3' is not a list of positions such as 3, 1,4-7 or 10-"},
      {{"-n", "1-2-3"}, "--number: '1-2-3' is not a list of positions such as 3, 1,4-7 or 10-"},
      {{"-n", "99999999999999999999"}, "--number: '99999999999999999999' is too large: positions go up to 32767"},
      {{"-n", "2147483648"}, "--number: '2147483648' is too large: positions go up to 32767"},
      {{"-n", "1-32768"}, "--number: '1-32768' is too large: positions go up to 32767"},
      {{"-n", "32768-,x"}, "--number: '32768-,x' is too large: positions go up to 32767"},
      {{"-n", ""}, "--number: '' is not a list of positions such as 3, 1,4-7 or 10-"},
      {{"-m", "name=("}, "--match: 'name=(': " + regex_error("(")},
      {{"-m", "age=a{2,1}"}, "--match: 'age=a{2,1}': " + regex_error("a{2,1}")},
      {{"-m", "occupation=((a|a)*)*\\1\\1b"},
       "--match: 'occupation=((a|a)*)*\\1\\1b': back-references (\\1 to \\9) are not part of extended regular expressions"},
      {{"-m", "name=(a)[x]\\9"},
       "--match: 'name=(a)[x]\\9': back-references (\\1 to \\9) are not part of extended regular expressions"},
      {{"-m", "nmae=x"}, "--match: unknown field 'nmae'; " + fields},
      {{"-m", "name"}, "--match: 'name' is not FIELD=REGEX"},
      {{"-S", "name,job"}, "--sort: unknown field 'job'; " + fields},
      {{"-S", "name,name"}, "--sort: field 'name' given twice"},
      {{"--csv", "-p", ""}, "--fields: unknown field ''; " + fields},
      {{"-p", "name"}, "--fields needs --csv, --tsv or --json"},
      {{"-r"}, "--reverse needs --sort"},
      {{"-v"}, "--invert needs --quick, --match or --number"},
      {{"-v", "-i", "-o", "missing.dat"}, "--invert needs --quick, --match or --number"},
      {{"--invert", "-S", "name", "-u"}, "--invert needs --quick, --match or --number"},
      {{"--set", "age=123", "-o", "out.dat"}, "--set age=123: the age field holds at most 2 bytes"},
      {{"--set", "name=" + std::string(40, 'n'), "-o", "out.dat"},
       "--set name=" + std::string(40, 'n') + ": the name field holds at most 39 bytes"},
      {{"--set", "job=x", "-o", "out.dat"}, "--set: unknown field 'job'; " + fields},
      {{"-", "--from-csv", "-"}, "standard input (-) is given as more than one input"},
      {{"--encoding=utf-8"}, "--encoding needs --from-csv or --from-tsv"},
      {{"--encoding", "latin1", "--from-csv", "t.csv"}, "--encoding: unknown encoding 'latin1'; give utf-8 or windows-1252"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.problem);
    std::vector<std::string> arguments = c.arguments;
    // missing.dat is placed first, so an input is named ahead of the fault. The comparison of the
    // whole standard error below would fail if "cannot read" were said about it.
    arguments.insert(arguments.begin(), "missing.dat");  // would be told if it were read
    program_run run = dump(arguments);
    EXPECT_EQ(run.err, "records-dump: " + c.problem + "\nTry 'records-dump --help' for more information.\n");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    // The directory was empty at the start and no case makes a file, so the out.dat named by some
    // of them must not have been created either.
    EXPECT_TRUE(list_directory(directory).empty());
  }
}

// A list of positions is a set, not an order: "5-,2" over the six records gives BOB, COUNTESS,
// ADA, as they come in the input. In brackets the characters stand for themselves: "^[]\1]"
// matches a date that starts with "]", a backslash or "1", which takes the 1815 and 1777 dates and
// leaves out 2001 and the empty one.
TEST_F(DumpFlowTest, ListsOfFieldsPositionsAndExpressionsAreReadAsWritten) {
  const std::string usage = "\nTry 'records-dump --help' for more information.\n";
  const std::string csv = "name,age,date,occupation\nAda Lovelace,36,1815-12-10,Mathematician\nBob,40,2001-02-03,Builder\n";
  // out and err are compared whole and each run has a status of its own, as cases that succeed and
  // usage faults stand in one table.
  const struct {
    std::vector<std::string> arguments;
    std::string out, err;
    int exit_code;
  } cases[] = {
      // A later --fields takes the place of an earlier one, as a later
      // --sort does not.
      {{"--tsv", "-p", "name,age", "-p", "age", "a.dat"}, "age\n36\n40\n7\n", "", 0},
      {{"--tsv", "-p", "age", "--fields=name", "-p", "age", "a.dat"}, "age\n36\n40\n7\n", "", 0},
      // An open range before another range or position.
      {{"--tsv", "-p", "name", "-n", "3-,1", "a.dat", "b.dat"}, names_column({ADA, ZOE, CARL, COUNTESS, ADA}), "", 0},
      {{"--tsv", "-p", "name", "-n", "5-,2", "a.dat", "b.dat"}, names_column({BOB, COUNTESS, ADA}), "", 0},
      // "]" first in brackets is one of the characters: the \1 after it is
      // inside them, no back-reference.
      {{"--tsv", "-p", "name", "-m", "date=^[]\\1]", "a.dat", "b.dat"}, names_column({ADA, CARL, COUNTESS, ADA}), "",
       0},
      {{"--tsv", "-p", "name", "-m", "name=[^]\\1]b$", "a.dat", "b.dat"}, names_column({BOB}), "", 0},
      // -v over the rows of a table as over the records of a list.
      {{"--tsv", "-p", "name", "-v", "-q", "Ada", "--from-csv", "c.csv"}, names_column({BOB}), "", 0},
      {{"--tsv", "-p", "name", "-v", "-n", "2", "--from-csv", "c.csv"}, names_column({ADA}), "", 0},
      {{"--tsv", "-p", "name", "-v", "-m", "age=^4", "--from-tsv", "t.tsv"}, names_column({ADA}), "", 0},
      // An empty output name is a usage fault, before any input is read.
      {{"-o", "", "missing.dat"}, "", "records-dump: --output needs a file name" + usage, 2},
      {{"--output=", "missing.dat"}, "", "records-dump: --output needs a file name" + usage, 2},
  };
  write_file(at("a.dat"), list_file(A_LIST));
  write_file(at("b.dat"), list_file(B_LIST));
  write_file(at("c.csv"), csv);
  write_file(at("t.tsv"), "name\tage\tdate\toccupation\nAda Lovelace\t36\t1815-12-10\tMathematician\n"
                          "Bob\t40\t2001-02-03\tBuilder\n");
  for (const auto &c : cases) {
    std::string title;
    // Each argument is put in quotes, so that an empty one can be seen in the trace.
    for (const std::string &argument : c.arguments) title += "'" + argument + "' ";
    SCOPED_TRACE(title);
    program_run run = dump(c.arguments);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exit_code, c.exit_code);
  }
  // No case may leave a file behind, above all not the two whose output name is empty.
  EXPECT_EQ(list_directory(directory), (std::vector<std::string>{"a.dat", "b.dat", "c.csv", "t.tsv"}));
}

TEST_F(DumpFlowTest, HelpListsEveryOption) {
  program_run help = dump({"-h"});
  EXPECT_EQ(help.exit_code, 0);
  // Looks for the options as the help spells them, with their arguments, and leaves the wording
  // and order around them free. An option whose argument is renamed has to be changed here too.
  for (const char *option : {"--quick=TEXT", "--match=FIELD=REGEX", "--number=LIST", "--ignore-case", "--invert",
                             "--uniq", "--sort=FIELD", "--reverse", "--csv", "--tsv", "--json", "--fields=FIELD",
                             "--count", "--check", "--output=LIST", "--set=FIELD=VALUE", "--salvage",
                             "--from-csv=CSV", "--from-tsv=TSV", "--encoding=ENCODING", "--help", "--version"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  EXPECT_EQ(dump({"-V"}).out, dump({"--version"}).out);
  EXPECT_EQ(dump({"--vers"}).out, dump({"--version"}).out) << "a unique start of a long option stands for it";
  EXPECT_EQ(dump({"--he"}).out, help.out);
}

// Each case gives the directory before and the files that may differ after it, and the whole
// directory is compared. A refused run must leave even its output file with the old bytes, and a
// successful one may not leave any other file behind.
TEST_F(DumpFlowTest, WritingListsLeavesExactlyTheseFiles) {
  const std::string a = list_file(A_LIST), b = list_file(B_LIST);
  const std::string two = list_file({ADA, BOB});
  // Two bytes of count, one whole record and 60 bytes of the second end at offset 195, which the
  // messages name.
  const std::string truncated = two.substr(0, 2 + 133 + 60);
  std::string unterminated = two;
  unterminated.replace(2 + 133 + 40, 3, "123");  // the second record's age
  const std::string big = list_file(people(20000));
  // A full list of 32767 records, put together as 20000 + 12767. It must equal what positions 1 to
  // 32767 of big.dat read twice give, so this relies on people(12767) being the first 12767
  // records of people(20000).
  std::vector<person> most = people(20000), rest = people(12767);
  most.insert(most.end(), rest.begin(), rest.end());
  const std::string full = list_file(most);
  const person fixed_ada{"Ada Lovelace", "37", "1815-12-10", "Mathematician"};
  // The limit of 32767 is for what is written, not for what is read: big.dat given twice brings
  // 40000 records, of which "-n 2-" leaves 39999 and is refused, "-n 1-32767" just fits, and -u
  // brings them back to 20000. A list may be input and output at once, as the merge into a.dat
  // shows. A table takes its positions where it stands on the command line: CARL is 1 and ADA 2.
  const struct {
    const char *title;
    files before;
    std::vector<std::string> arguments;
    // Empty for the refused runs, which means that nothing at all may have changed.
    files after;  // with every other file of before as it was
    std::string err;
    int exit_code;
  } cases[] = {
      {"merge into one of the inputs", {{"a.dat", a}, {"b.dat", b}}, {"a.dat", "b.dat", "-o", "a.dat"},
       {{"a.dat", list_file({ADA, BOB, ZOE, CARL, COUNTESS, ADA})}}, "", 0},
      {"delete a record", {{"a.dat", a}}, {"-v", "-m", "name=^Bob$", "a.dat", "-o", "a.dat"},
       {{"a.dat", list_file({ADA, ZOE})}}, "", 0},
      {"set a field of the selected records only", {{"a.dat", a}}, {"-m", "name=^Ada", "--set", "age=37", "a.dat", "--output=a.dat"},
       {{"a.dat", list_file({fixed_ada, BOB, ZOE})}}, "", 0},
      {"set two fields, sorted", {{"a.dat", a}}, {"-n", "2-", "--set", "age=", "--set", "date=now", "-S", "name", "a.dat", "-o", "new.dat"},
       {{"new.dat", list_file({ADA, {"Bob", "", "now", "Builder"}, {ZOE.name, "", "now", ZOE.occupation}})}}, "", 0},
      {"sort in place", {{"b.dat", b}}, {"-S", "name", "b.dat", "-o", "b.dat"},
       {{"b.dat", list_file({COUNTESS, ADA, CARL})}}, "", 0},
      {"a CSV table beside a list", {{"a.dat", a}, {"c.csv", "name,age,date,occupation\r\nCarl,36,1777-04-30,mathematician\r\n"}},
       {"--from-csv", "c.csv", "-n", "1-2", "a.dat", "-o", "out.dat"}, {{"out.dat", list_file({CARL, ADA})}}, "", 0},
      {"salvage a truncated list", {{"broken.dat", truncated}}, {"--salvage", "broken.dat", "-o", "rescued.dat"},
       {{"rescued.dat", list_file({ADA})}},
       "records-dump: broken.dat: truncated: the count says 2 records, but only 1 whole record is there; record 2 is cut at byte offset 195\n"
       "records-dump: broken.dat: salvaged 1 record (the count says 2); reading stopped at byte offset 135, where 60 "
       "bytes remain, too few for a record\n", 0},
      {"salvage beside a sound list", {{"a.dat", a}, {"broken.dat", unterminated}},
       {"--salvage", "broken.dat", "a.dat", "-o", "a.dat"}, {{"a.dat", list_file({ADA, ADA, BOB, ZOE})}},
       "records-dump: broken.dat: record 2: the age field has no zero terminator (byte offset 175)\n"
       "records-dump: broken.dat: salvaged 1 record (the count says 2; 1 unsound record passed over); reading stopped "
       "at byte offset 268, the end of the file\n", 0},
      {"salvage trailing bytes", {{"broken.dat", two + "junk"}}, {"--salvage", "broken.dat", "-o", "broken.dat"},
       {{"broken.dat", two}},
       "records-dump: broken.dat: 4 trailing bytes after record 2, at byte offset 268\n"
       "records-dump: broken.dat: salvaged 2 records (the count says 2); reading stopped at byte offset 268, where 4 "
       "bytes remain, too few for a record\n", 0},
      {"a salvage that finds nothing: an empty file", {{"keep.dat", a}, {"broken.dat", ""}},
       {"--salvage", "broken.dat", "-o", "keep.dat"}, {},
       "records-dump: broken.dat: shorter than 2 bytes: no record count\n"
       "records-dump: broken.dat: salvaged 0 records: the file ends before its record count\n"
       "records-dump: keep.dat: nothing written: --salvage found no record to take in 'broken.dat'\n", 1},
      {"a salvage that finds nothing: one byte", {{"keep.dat", a}, {"broken.dat", "x"}},
       {"--salvage", "broken.dat", "-o", "keep.dat"}, {}, "", 1},
      {"a salvage that finds nothing: 1000 bytes 0xff", {{"keep.dat", a}, {"broken.dat", std::string(1000, '\xff')}},
       {"--salvage", "broken.dat", "-o", "keep.dat"}, {},
       "records-dump: broken.dat: negative record count -1 at byte offset 0\n"
       "records-dump: broken.dat: salvaged 0 records (the count says -1; 7 unsound records passed over); reading "
       "stopped at byte offset 933, where 67 bytes remain, too few for a record\n"
       "records-dump: keep.dat: nothing written: --salvage found no record to take in 'broken.dat'\n", 1},
      {"a salvage that finds nothing beside a sound list", {{"a.dat", a}, {"broken.dat", ""}},
       {"--salvage", "broken.dat", "a.dat", "-o", "new.dat"}, {{"new.dat", a}}, "", 0},
      {"an unsound input without --salvage", {{"a.dat", a}, {"broken.dat", truncated}}, {"a.dat", "broken.dat", "-o", "a.dat"}, {},
       "records-dump: broken.dat: truncated: the count says 2 records, but only 1 whole record is there; record 2 is cut at byte offset 195\n"
       "records-dump: a.dat: nothing written: 'broken.dat' is not sound (--salvage takes the records that read soundly)\n", 1},
      {"a missing input, even with --salvage", {{"a.dat", a}}, {"--salvage", "a.dat", "missing.dat", "-o", "a.dat"}, {},
       "records-dump: missing.dat: cannot read: No such file or directory\nrecords-dump: a.dat: nothing written\n", 1},
      {"more than 32767 records", {{"big.dat", big}}, {"big.dat", "-n", "2-", "big.dat", "-o", "big.dat"}, {},
       "records-dump: big.dat: nothing written: more records than a list file holds (32767)\n", 1},
      {"as many as a list holds", {{"big.dat", big}}, {"big.dat", "-n", "1-32767", "big.dat", "-o", "full.dat"},
       {{"full.dat", full}}, "", 0},
      {"--uniq brings it under the limit", {{"big.dat", big}}, {"-u", "big.dat", "big.dat", "-o", "u.dat"}, {{"u.dat", big}}, "", 0},
      {"a refused --set", {{"a.dat", a}}, {"--set", "age=100", "a.dat", "-o", "a.dat"}, {},
       "records-dump: --set age=100: the age field holds at most 2 bytes\nTry 'records-dump --help' for more information.\n", 2},
      {"a refused CSV row", {{"a.dat", a}, {"c.csv", "name,age,date,occupation\nA,100,d,o\n"}}, {"a.dat", "--from-csv", "c.csv", "-o", "a.dat"}, {},
       "", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    // Files of the case before would otherwise count as unexpected ones in the comparison at the
    // end.
    for (const std::string &name : list_directory(directory)) remove_tree(at(name));
    write_files(c.before);
    program_run run = dump(c.arguments);
    // An empty err means that the text is left open, not that there must be none; the status still
    // prints the message if it is wrong.
    if (!c.err.empty()) {
      EXPECT_EQ(run.err, c.err);
    }
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(run.out, "");
    files expected = c.before;
    // Lays the changed and new files over those from before; the ones not named in after are
    // expected with their old bytes.
    for (const auto &[name, bytes] : c.after) expected[name] = bytes;
    EXPECT_TRUE(directory_files() == expected);
  }
}

TEST_F(DumpFlowTest, AListToStandardOutputButNeverToATerminal) {
  write_file(at("a.dat"), list_file(A_LIST));
  // All three records hold an "o" in some field, so the list comes through the pipe whole. "-" as
  // the output means standard output and not a file of that name.
  program_run piped = dump({"-q", "o", "a.dat", "-o", "-"});
  EXPECT_TRUE(piped.out == list_file({ADA, BOB, ZOE}));
  EXPECT_EQ(piped.exit_code, 0);

  int master;
  // forkpty gives the child a pseudo-terminal as its standard input, output and error, so the
  // message that reaches it is read from master. The child has to change directory itself, as it
  // does not go through run_program.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // _exit ends the child without running the test program's own clean-up a second time. Status
    // 126 differs from the 1 that is expected, so a failed chdir is not taken for the refusal.
    if (chdir(directory.c_str()) != 0) _exit(126);
    exec_program(DUMP_BINARY, {"a.dat", "-o", "-"});
  }
  std::string seen;
  read_until_containing(master, seen, "\n", PATIENCE_MS);
  // The terminal turns the line feed into a carriage return and line feed. The comparison is
  // exact, so not one byte of the list may have come before the message.
  EXPECT_EQ(seen, "records-dump: -: standard output is a terminal; a list file is binary (redirect it to a file)\r\n");
  int status = wait_for_exit(pid, PATIENCE_MS);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  // Closed only after the child has ended: closing the master hangs up the terminal, and the
  // signal from that could end the program before its own status is known.
  close(master);
}

TEST_F(DumpFlowTest, AnOutputNamingADescriptorOnATerminalIsRefused) {
  write_file(at("a.dat"), list_file(A_LIST));
  // Standard output a file; the output the terminal, by a descriptor or
  // by a name of its own.
  const struct {
    // The redirections are done from left to right. "7>&1 > out.txt" first makes descriptor 7 a
    // copy of the terminal and then sends standard output to the file; the other way round, 7
    // would be the file too.
    const char *output, *redirections;
  } cases[] = {{"/dev/fd/7", " 7>&1 > out.txt"}, {"/dev/tty", " > out.txt"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.output);
    int master;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(directory.c_str()) != 0) _exit(126);
      // The shell is needed for the redirections, and exec puts the program in its place, so the
      // status waited for is the program's own. The wrapper variable stands unquoted, so that it
      // vanishes when it is empty or not set.
      exec_program("/bin/sh", {"-c", std::string("exec $RECORDS_TEST_WRAPPER ") + DUMP_BINARY + " a.dat -o " +
                                         c.output + c.redirections});
    }
    std::string seen;
    read_until_containing(master, seen, "\n", PATIENCE_MS);
    EXPECT_EQ(seen, std::string("records-dump: ") + c.output +
                        ": is a terminal; a list file is binary (redirect it to a file)\r\n");
    int status = wait_for_exit(pid, PATIENCE_MS);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    close(master);
    // Standard output is a file here, so the refusal cannot be read off it: the program has to
    // look at the output it was given. That file stays empty.
    EXPECT_EQ(read_file(at("out.txt")), "");
  }
}

// Writing to a name such as /dev/fd/7 has to go through the open descriptor, which keeps its mode
// and its position. Replacing the file or opening it anew at its start would lose the "old" line
// that the appending cases expect to keep.
TEST_F(DumpFlowTest, AnOutputNamingAnOpenDescriptorIsWrittenThroughIt) {
  const std::string a = list_file(A_LIST);
  write_file(at("a.dat"), a);
  const std::string dump_binary = DUMP_BINARY;
  // ">>" opens for appending, so the list follows the old line. "7<>" opens without cutting the
  // file and starts at its first byte, so the list, being longer than the old four bytes, covers
  // them all.
  const struct {
    std::string command;  // after records-dump a.dat -o
    std::string log;      // what log.txt ("old\n" before) holds after it
  } cases[] = {
      {"/dev/stdout >> log.txt", "old\n" + a},
      {"/proc/self/fd/1 >> log.txt", "old\n" + a},
      {"/dev/fd/1 >> log.txt", "old\n" + a},
      {"/dev/fd/7 7>> log.txt", "old\n" + a},
      {"./link 7>> log.txt", "old\n" + a},  // a link to /dev/fd/7
      {"/dev/fd/7 7<> log.txt", a},  // over the old bytes, from where it stands
  };
  ASSERT_EQ(symlink("/dev/fd/7", at("link").c_str()), 0);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command);
    write_file(at("log.txt"), "old\n");
    program_run run = run_program("/bin/sh", "", directory, {},
                                  {"-c", "exec $RECORDS_TEST_WRAPPER " + dump_binary + " a.dat -o " + c.command});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(read_file(at("log.txt")) == c.log);
  }
  // Read three bytes through descriptor 7 first: the list goes after them.
  write_file(at("log.txt"), "old\n");
  // dd reads from descriptor 7 itself, and both programs share its position. After three bytes the
  // list starts at offset 3, over the line end of "old\n", which gives "old" with the list right
  // behind it.
  program_run moved = run_program(
      "/bin/sh", "", directory, {},
      {"-c", "{ dd bs=3 count=1 <&7 >/dev/null 2>&1; exec $RECORDS_TEST_WRAPPER " + dump_binary + " a.dat -o /dev/fd/7; } 7<> log.txt"});
  EXPECT_EQ(moved.exit_code, 0) << moved.err;
  EXPECT_TRUE(read_file(at("log.txt")) == "old" + a);
  // Never onto an input, by any of these names.
  for (const std::string &command : {dump_binary + " a.dat -o /dev/stdout >> a.dat",
                                     dump_binary + " a.dat -o /dev/fd/7 7>> a.dat",
                                     dump_binary + " -o /proc/self/fd/1 < a.dat >> a.dat"}) {
    SCOPED_TRACE(command);
    program_run run = run_program("/bin/sh", "", directory, {}, {"-c", "exec $RECORDS_TEST_WRAPPER " + command});
    // The message depends on how the output is reached: through descriptor 7 it is named as given,
    // while a name of descriptor 1 is called standard output. An input that comes by "<" has no
    // name and is told as "-".
    const bool seven = command.find("fd/7") != std::string::npos;
    const std::string input = command.find(" < ") != std::string::npos ? "-" : "a.dat";
    EXPECT_EQ(run.err, "records-dump: " + input + ": " +
                           (seven ? "is the output '/dev/fd/7' too" : "is standard output too") +
                           "; nothing read or written\n");
    EXPECT_EQ(run.exit_code, 2) << "as records FILE >> FILE";
    EXPECT_TRUE(read_file(at("a.dat")) == a);
  }
  // The name looks like one of an open descriptor, but nothing is open as 99, so it fails like an
  // output that cannot be opened, with status 1 and not as a usage fault.
  program_run other = dump({"a.dat", "-o", "/dev/fd/99"});
  EXPECT_EQ(other.exit_code, 1) << "a descriptor that is not open is no file either";
}

TEST_F(DumpFlowTest, StandardOutputThatIsAnInputIsRefused) {
  const std::string a = list_file(A_LIST);
  const std::string dump_binary = DUMP_BINARY;
  // Covers the listing, CSV, a count, a list to "-", standard input and a table, also where the
  // file is only the second input. With ">>" onto an input the program could go on reading what it
  // has just written.
  for (const std::string &command : {dump_binary + " a.dat >> a.dat", dump_binary + " --csv b.dat a.dat >> a.dat",
                                     dump_binary + " -c a.dat >> a.dat", dump_binary + " a.dat -o - >> a.dat",
                                     dump_binary + " -o - < a.dat >> a.dat", dump_binary + " --from-tsv a.dat >> a.dat"}) {
    SCOPED_TRACE(command);
    // Written anew for every command, so damage done by one does not become the starting point of
    // the next.
    write_file(at("a.dat"), a);
    write_file(at("b.dat"), list_file(B_LIST));
    program_run run = run_program("/bin/sh", "", directory, {}, {"-c", "exec $RECORDS_TEST_WRAPPER " + command});
    const std::string input = command.find(" < ") != std::string::npos ? "-" : "a.dat";
    EXPECT_EQ(run.err, "records-dump: " + input + ": is standard output too; nothing read or written\n");
    EXPECT_EQ(run.exit_code, 2) << "as records FILE >> FILE";
    EXPECT_TRUE(read_file(at("a.dat")) == a);
  }
  program_run check = run_program("/bin/sh", "", directory, {}, {"-c", "exec $RECORDS_TEST_WRAPPER " + dump_binary + " --check a.dat >> a.dat"});
  EXPECT_EQ(check.exit_code, 0) << "--check writes nothing";
  program_run other = run_program("/bin/sh", "", directory, {}, {"-c", "exec $RECORDS_TEST_WRAPPER " + dump_binary + " a.dat >> b.txt"});
  EXPECT_EQ(other.exit_code, 0);
  // The same device is input and output here, but it does not get back as input what is written to
  // it. The run goes on and fails for another reason: /dev/null gives no bytes, so there is no
  // count.
  program_run device = run_program("/bin/sh", "", directory, {}, {"-c", "exec $RECORDS_TEST_WRAPPER " + dump_binary + " /dev/null > /dev/null"});
  EXPECT_EQ(device.err, "records-dump: /dev/null: shorter than 2 bytes: no record count\n") << "only a plain file is refused";
}

TEST_F(DumpFlowTest, StandardErrorThatIsAnInputOrTheOutputIsNeverWrittenInto) {
  // A message would go into the list: nothing is read or written, and the
  // status alone tells (a usage fault, as for records F 2>> F), as
  // standard output is no terminal here.
  const std::string a = list_file(A_LIST);
  const std::string dump_binary = DUMP_BINARY;
  // In "missing.dat a.dat 2>> a.dat" the first message would come before a.dat is even opened, so
  // the check has to look at all names before any is read. The others reach the file as output,
  // through standard input, together with standard output, or by a link.
  for (const std::string &command :
       {dump_binary + " a.dat -o /dev/stderr 2>> a.dat", dump_binary + " --check a.dat missing.dat 2>> a.dat",
        dump_binary + " missing.dat a.dat 2>> a.dat", dump_binary + " b.dat -o a.dat 2>> a.dat",
        dump_binary + " - < a.dat 2>> a.dat", dump_binary + " --salvage a.dat -o a.dat 2>> a.dat",
        dump_binary + " a.dat >> a.dat 2>&1", dump_binary + " l.dat 2>> a.dat"}) {
    SCOPED_TRACE(command);
    write_file(at("a.dat"), a);
    write_file(at("b.dat"), list_file(B_LIST));
    // symlink fails when the name exists, so the link of the command before has to go first.
    remove(at("l.dat").c_str());
    ASSERT_EQ(symlink("a.dat", at("l.dat").c_str()), 0);  // another name of it
    program_run run = run_program("/bin/sh", "", directory, {}, {"-c", "exec $RECORDS_TEST_WRAPPER " + command});
    // Standard error goes into the file under test, so there is no message to compare: the status,
    // the empty output and the unchanged file are the whole result.
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(read_file(at("a.dat")) == a) << read_file(at("a.dat"));
  }
  program_run other = run_program("/bin/sh", "", directory, {},
                                  {"-c", "exec $RECORDS_TEST_WRAPPER " + dump_binary + " missing.dat a.dat 2>> b.txt"});
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_EQ(read_file(at("b.txt")), "records-dump: missing.dat: cannot read: No such file or directory\n")
      << "another file takes the messages as ever";
}

TEST_F(DumpFlowTest, AListNamingATerminalStandardOutputIsRefusedAsMinusIs) {
  write_file(at("a.dat"), list_file(A_LIST));
  // Both names lead to descriptor 1, so the message says "standard output is a terminal" as for
  // "-", and not "is a terminal" as for another descriptor or /dev/tty; only the name in front is
  // the one given.
  for (const char *output : {"/dev/stdout", "/proc/self/fd/1"}) {
    SCOPED_TRACE(output);
    int master;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(directory.c_str()) != 0) _exit(126);
      exec_program(DUMP_BINARY, {"a.dat", "-o", output});
    }
    std::string seen;
    read_until_containing(master, seen, "\n", PATIENCE_MS);
    EXPECT_EQ(seen, std::string("records-dump: ") + output +
                        ": standard output is a terminal; a list file is binary (redirect it to a file)\r\n");
    int status = wait_for_exit(pid, PATIENCE_MS);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    close(master);
  }
}

TEST_F(DumpFlowTest, StandardInputIsReadFromWhereItStands) {
  // Five bytes taken first, then a sound list: its offsets count from there.
  const std::string one = list_file({ADA});
  const std::string dump_binary = std::string("$RECORDS_TEST_WRAPPER ") + DUMP_BINARY;
  // One block of five bytes is read and no more. dd takes it from the same open file as the
  // program after it, so that one starts at the sixth byte.
  const std::string skip = "dd bs=5 count=1 of=/dev/null 2>/dev/null; ";
  write_file(at("p.dat"), "12345" + one);
  // The braces make the redirection hold for both commands. With "< p.dat" at each of them the
  // file would be opened twice and the program would start at byte 0.
  program_run sound = run_program("/bin/sh", "", directory, {}, {"-c", "{ " + skip + dump_binary + " --check; } < p.dat"});
  EXPECT_EQ(sound.err, "");
  EXPECT_EQ(sound.exit_code, 0);
  write_file(at("p.dat"), "12345" + one + "abc");
  program_run trailing = run_program("/bin/sh", "", directory, {}, {"-c", "{ " + skip + dump_binary + " --check; } < p.dat"});
  // The three bytes lie at 5 + 135 = 140 in the file but are told at 135, counted from where
  // standard input stood when the program started.
  EXPECT_EQ(trailing.err, "records-dump: -: 3 trailing bytes after record 1, at byte offset 135\n");
  EXPECT_EQ(trailing.exit_code, 1);
}

TEST_F(DumpFlowTest, FaultsComeFromTheBytesReadNotTheSizeTheSystemReports) {
  // A file of /proc reports no size and holds text: its first record is
  // unsound, not "cut at byte offset 0".
  program_run run = dump({"--check", "/proc/self/status"});
  EXPECT_EQ(run.err, "records-dump: /proc/self/status: record 1: the name field has no zero terminator (byte offset 2)\n");
  EXPECT_EQ(run.exit_code, 1);
}

TEST_F(DumpFlowTest, AnEndlessInputToAListIsRefusedAtTheFirstRecordTooMany) {
  const std::string dump_binary = std::string("$RECORDS_TEST_WRAPPER ") + DUMP_BINARY;
  // The row of yes has a quoted empty field, which makes it an empty record; four bare empty
  // fields would be a blank row and be passed over. /dev/zero reads as a count of 0 with empty
  // records behind it. Both inputs never end, so the run ends only if it stops at record 32768.
  for (const std::string &command : {"{ echo name,age,date,occupation; exec yes '\"\",,,'; } | " + dump_binary + " --from-csv - -o x.dat",
                                     dump_binary + " --salvage /dev/zero -o x.dat"}) {
    SCOPED_TRACE(command);
    program_run run = run_program("/bin/sh", "", directory, {}, {"-c", command});
    EXPECT_EQ(run.err, "records-dump: x.dat: nothing written: more records than a list file holds (32767)\n");
    EXPECT_EQ(run.exit_code, 1);
    // Neither x.dat nor a file it was being prepared in may remain.
    EXPECT_TRUE(list_directory(directory).empty());
  }
}

TEST_F(DumpFlowTest, ANamedPipeWithNothingWritingToItIsRefusedAtOnce) {
  // Opening a FIFO to read waits, by default, until something opens it to write, and here nothing
  // does. The program has to find that out without waiting, for each way of naming an input.
  ASSERT_EQ(mkfifo(at("p").c_str(), 0600), 0);
  for (const std::vector<std::string> &arguments : std::vector<std::vector<std::string>>{
           {"p"}, {"--check", "p"}, {"--salvage", "p"}, {"-c", "p"}, {"--from-csv", "p"}, {"--from-tsv", "p"},
           {"p", "-o", "out.dat"}}) {
    SCOPED_TRACE(arguments.front() + " " + arguments.back());
    program_run run = dump(arguments);  // a wait would be ended, and failed, by the run's own limit
    // The rest of standard error is not compared, since the run with -o goes on to say that
    // nothing was written.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), "records-dump: p: cannot read: a pipe with nothing writing to it\n");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(access(at("out.dat").c_str(), F_OK), -1);
  }
}

TEST_F(DumpFlowTest, TheEmptyRecordComesBackFromItsTableAndBlankRowsDoNot) {
  const person EMPTY{"", "", "", ""};
  // Empty records stand in the middle and at the end, so losing either of them, or taking the last
  // for the end of the table, changes the list that comes back.
  const std::string list = list_file({ADA, EMPTY, BOB, EMPTY});
  write_file(at("a.dat"), list);
  for (const char *format : {"csv", "tsv"}) {
    SCOPED_TRACE(format);
    program_run table = dump({std::string("--") + format, "a.dat"});
    ASSERT_EQ(table.exit_code, 0);
    write_file(at(std::string("a.") + format), table.out);
    // What the program exported is read back without change, so the test fixes no spelling for an
    // empty record: it only has to differ from a blank row.
    program_run back = dump({std::string("--from-") + format, std::string("a.") + format, "-o", "back.dat"});
    EXPECT_EQ(back.err, "");
    EXPECT_EQ(back.exit_code, 0);
    EXPECT_TRUE(read_file(at("back.dat")) == list) << "the empty records come back, in their places";
  }
  // A sheet's blank rows, as it saves formatted empty cells: passed over, told once.
  write_file(at("sheet.csv"), "name;age;date;occupation\r\nAda Lovelace;36;1815-12-10;Mathematician\r\n;;;\r\n;;;\r\n");
  program_run sheet = dump({"--from-csv", "sheet.csv", "-o", "sheet.dat"});
  EXPECT_EQ(sheet.err, "records-dump: sheet.csv: warning: 2 blank rows (every field empty) passed over, the first at line 3\n");
  EXPECT_EQ(sheet.exit_code, 0);
  EXPECT_TRUE(read_file(at("sheet.dat")) == list_file({ADA}));
  // Blank rows without end end all the same.
  const std::string dump_binary = std::string("$RECORDS_TEST_WRAPPER ") + DUMP_BINARY;
  program_run endless = run_program("/bin/sh", "", directory, {},
                                    {"-c", "{ echo name,age,date,occupation; exec yes ,,,; } | " + dump_binary +
                                               " --from-csv - -o x.dat"});
  EXPECT_EQ(endless.err, "records-dump: -: line 32769: more than 32767 blank rows (every field empty); a list holds at "
                         "most 32767 records\nrecords-dump: x.dat: nothing written\n");
  EXPECT_EQ(endless.exit_code, 1);
  EXPECT_EQ(access(at("x.dat").c_str(), F_OK), -1);
}

TEST_F(DumpFlowTest, ATableCutByAFileSizeLimitIsNotTakenAsWhole) {
  write_file(at("a.dat"), list_file(people(40)));
  const std::string dump_binary = std::string("$RECORDS_TEST_WRAPPER ") + DUMP_BINARY;
  // The limit is one block, less than the table of 40 records needs, so the shell's a.tsv ends
  // where the block does. The limit is set inside this shell and does not reach the test or its
  // later runs.
  program_run cut = run_program("/bin/sh", "", directory, {}, {"-c", "ulimit -f 1; exec " + dump_binary + " --tsv a.dat > a.tsv"});
  ASSERT_EQ(cut.exit_code, 1) << cut.err;
  const std::string table = read_file(at("a.tsv"));
  ASSERT_FALSE(table.empty());
  // The test rests on a cut inside a line: a table cut right behind a line end looks like a
  // shorter whole one, and the missing line end is the sign the reader goes by.
  ASSERT_NE(table.back(), '\n') << "cut within a line";
  program_run back = dump({"--from-tsv", "a.tsv", "-o", "b.dat"});
  // The line ends that are there count the whole lines, so the cut one is the next.
  EXPECT_NE(back.err.find("a.tsv: line " + std::to_string(std::count(table.begin(), table.end(), '\n') + 1) +
                          ": the last line has no line end, as every line before it has: the table is cut short\n"),
            std::string::npos)
      << back.err;
  EXPECT_EQ(back.exit_code, 1);
  EXPECT_EQ(access(at("b.dat").c_str(), F_OK), -1) << "nothing written";
}

TEST_F(DumpFlowTest, AReadErrorOnStandardInputIsToldAndFails) {
  // The test's own memory at offset 0, which nothing maps: every read of
  // it fails with EIO, for whoever holds the descriptor.
  const int memory = open("/proc/self/mem", O_RDONLY);
  if (memory < 0) GTEST_SKIP() << "no /proc/self/mem here";
  // Number 9 is fixed because the shell commands below name it in "<&9". A descriptor made by dup2
  // stays open over exec, so the shell inherits it.
  ASSERT_EQ(dup2(memory, 9), 9);
  close(memory);
  // Every way of reading standard input: listed, salvaged, counted, checked, as both kinds of
  // table and into a list. None may take the failed read for the end of the input, which would
  // give an empty or shortened result.
  for (const char *options : {"-", "--salvage -", "-c -", "--check -", "--from-csv -", "--from-tsv -", "- -o out.dat"}) {
    SCOPED_TRACE(options);
    program_run run = run_program("/bin/sh", "", directory, {},
                                  {"-c", std::string("exec $RECORDS_TEST_WRAPPER ") + DUMP_BINARY + " " + options + " <&9"});
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), "records-dump: -: cannot read: Input/output error\n");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(access(at("out.dat").c_str(), F_OK), -1);
  // Descriptor 9 belongs to the test program itself, and would otherwise be handed to the programs
  // that later tests start.
  close(9);
}

TEST_F(DumpFlowTest, AnEmptyNameIsQuoted) {
  // The empty argument is a name that does not exist, not a missing one: the program does not fall
  // back to standard input. Without the quotes the message would show nothing where the name
  // belongs.
  program_run run = dump({""});
  EXPECT_EQ(run.err, "records-dump: '': cannot read: No such file or directory\n");
  EXPECT_EQ(run.exit_code, 1);
}

TEST_F(DumpFlowTest, HelpAndVersionThatCannotBeWrittenAreAWriteError) {
  const std::string dump_binary = DUMP_BINARY;
  for (const char *option : {"--help", "--version"}) {
    // Writes to /dev/full fail as on a full disk. The help may be short enough to stay in a buffer
    // until the end, so the failure has to be noticed when the buffer is written out and not only
    // while printing.
    program_run full = run_program("/bin/sh", "", directory, {}, {"-c", "exec $RECORDS_TEST_WRAPPER " + dump_binary + " " + option + " > /dev/full"});
    EXPECT_EQ(full.err, "records-dump: write error: No space left on device\n") << option;
    EXPECT_EQ(full.exit_code, 1);
    // ">&-" closes standard output, so the write fails with another error, and the message must
    // give that one.
    program_run closed = run_program("/bin/sh", "", directory, {}, {"-c", "exec $RECORDS_TEST_WRAPPER " + dump_binary + " " + option + " >&-"});
    EXPECT_EQ(closed.err, "records-dump: write error: Bad file descriptor\n") << option;
    EXPECT_EQ(closed.exit_code, 1);
  }
}

// Streams closed at the start stay closed to the program, though the null
// device sits in their place so that no file takes their numbers.
TEST_F(DumpFlowTest, StreamsClosedAtTheStartStayClosedAndTakeNoFile) {
  const std::string dump_binary = DUMP_BINARY;
  write_file(at("a.dat"), list_file(A_LIST));
  // Only for this test: puts the wrapper and the program in front, so that a command holds just
  // the options and redirections.
  const auto shell = [&](const std::string &command) {
    return run_program("/bin/sh", "", directory, {}, {"-c", "exec $RECORDS_TEST_WRAPPER " + dump_binary + " " + command});
  };
  const program_run from_closed = shell("- <&-");
  EXPECT_EQ(from_closed.err, "records-dump: -: cannot read: Bad file descriptor\n");
  EXPECT_EQ(from_closed.exit_code, 1);
  // Each file opened while all three are closed is itself: the input read
  // whole, the output written whole and nothing said into either.
  const program_run copied = shell("-o b.dat a.dat <&- 2>&- >&-");
  EXPECT_EQ(copied.exit_code, 0);
  EXPECT_EQ(read_file(at("b.dat")), list_file(A_LIST));
  EXPECT_EQ(read_file(at("a.dat")), list_file(A_LIST));
}

TEST_F(DumpFlowTest, AnOutputThatCannotBeWrittenIsToldOnce) {
  write_file(at("big.dat"), list_file(people(2000)));
  // "-c" prints a few bytes only, so its failure shows when the output is flushed, while the
  // listings fail in the middle. In either case there is to be one message, not one per failed
  // write.
  for (const char *options : {"", "--json", "-S name", "-c", "-o -"}) {
    SCOPED_TRACE(options);
    program_run run = run_program("/bin/sh", "", directory, {},
                                  {"-c", std::string("exec $RECORDS_TEST_WRAPPER ") + DUMP_BINARY + " " + options + " big.dat > /dev/full"});
    EXPECT_EQ(run.err, "records-dump: standard output: No space left on device\n");
    EXPECT_EQ(run.exit_code, 1);
  }
  // Nothing more is read once the output failed: the next input is not
  // even opened.
  for (const char *options : {"", "--csv", "--tsv -p name"}) {
    // missing.dat would add a "cannot read" line to standard error, so the exact comparison below
    // shows that it was not tried.
    SCOPED_TRACE(options);
    program_run run = run_program("/bin/sh", "", directory, {},
                                  {"-c", std::string("exec $RECORDS_TEST_WRAPPER ") + DUMP_BINARY + " " + options +
                                             " big.dat missing.dat > /dev/full"});
    EXPECT_EQ(run.err, "records-dump: standard output: No space left on device\n");
    EXPECT_EQ(run.exit_code, 1);
  }
}

// A reader that stops reading ends records-dump quietly, as it ends cat,
// whatever was said before on standard error; the output is far more than
// a pipe holds, so a write comes after the reader is gone.
TEST_F(DumpFlowTest, AReaderThatGoesAwayEndsTheProgramAsItEndsAFilter) {
  write_file(at("big.dat"), list_file(people(2000)));
  write_file(at("odd.csv"), "name,age,date,occupation\nA\xff,1,2,3\n");
  // The two runs with odd.csv have already written a warning when the pipe breaks. It must be
  // there whole, with no message about the broken pipe behind it.
  const struct {
    const char *options;
    std::string err;
  } cases[] = {
      {"big.dat", ""},
      {"--csv big.dat", ""},
      {"-o - big.dat", ""},
      {"--from-csv odd.csv big.dat", "records-dump: odd.csv: not UTF-8: read as Windows-1252 (--encoding names another)\n"},
      {"--encoding=utf-8 --from-csv odd.csv big.dat",
       "records-dump: odd.csv: line 2, column 1: warning: bytes that are not UTF-8, kept as they are\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.options);
    // PIPESTATUS is a feature of bash, so sh will not do. It holds the status of the first program
    // of the pipe, where the pipe's own would be that of head. The argument after the script
    // becomes $0, which passes the program's path without further quoting.
    program_run run = run_program(
        "/bin/bash", "", directory, {},
        {"-c",
         std::string("$RECORDS_TEST_WRAPPER \"$0\" ") + c.options + " | head -c 1 > /dev/null; exit ${PIPESTATUS[0]}",
         DUMP_BINARY});
    // A shell reports a program ended by a signal as 128 plus the signal's number. The program
    // thus has to die of SIGPIPE and may not turn the failed write into an exit status of its own.
    EXPECT_EQ(run.exit_code, 128 + SIGPIPE);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(DumpFlowTest, AListToStandardOutputPastTheFileSizeLimitFailsAsOnAFullDisk) {
  // With SIGXFSZ at its default action, which would end the program with
  // part of a list written and nothing said.
  ASSERT_NE(signal(SIGXFSZ, SIG_DFL), SIG_ERR);
  write_file(at("big.dat"), list_file(people(2000)));
  // The list is 2 + 2000 * 133 = 266002 bytes long, far beyond eight blocks, so the limit is met
  // in the middle of the writing.
  program_run run = run_program("/bin/sh", "", directory, {},
                                {"-c", "ulimit -f 8 && exec $RECORDS_TEST_WRAPPER \"$0\" big.dat -o - > out.dat", DUMP_BINARY});
  // Zero means that no signal ended the run: the program itself met the error, told it and left
  // with status 1.
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.err, "records-dump: standard output: File too large\n");
  EXPECT_EQ(run.exit_code, 1);
}

TEST_F(DumpFlowTest, EveryOutputPastTheFileSizeLimitFailsAsOnAFullDisk) {
  // SIGXFSZ at its default action, as for a list to standard output.
  ASSERT_NE(signal(SIGXFSZ, SIG_DFL), SIG_ERR);
  write_file(at("big.dat"), list_file(people(2000)));
  // The limit is met on different paths: records written as they are read, the formats' own
  // writers, and a sort or --uniq before the writing. All must tell it in the same words.
  for (const char *options : {"", "--csv", "--tsv", "--json", "-S name", "-u --csv"}) {
    SCOPED_TRACE(options);
    program_run run = run_program(
        "/bin/sh", "", directory, {},
        {"-c", std::string("ulimit -f 8 && exec $RECORDS_TEST_WRAPPER ") + DUMP_BINARY + " " + options + " big.dat > out.txt"});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.err, "records-dump: standard output: File too large\n");
    EXPECT_EQ(run.exit_code, 1);
  }
}

TEST_F(DumpFlowTest, ACsvInputIsNeverTheOutput) {
  const std::string csv = "name,age,date,occupation\nAda,36,1815,M\n";
  write_file(at("x.csv"), csv);
  ASSERT_EQ(symlink("x.csv", at("link.csv").c_str()), 0);
  // The output is the same file by its plain name, by another path to it, through a link and by
  // its full path, so comparing the names would not be enough. A list, unlike a table, may be
  // written back onto itself, since the result is a list again.
  for (const std::vector<std::string> &arguments : std::vector<std::vector<std::string>>{
           {"--from-csv", "x.csv", "--output", "x.csv"},
           {"--from-csv", "./x.csv", "-o", "x.csv"},
           {"--from-csv", "x.csv", "-o", "link.csv"},
           {"missing.dat", "--from-csv", "link.csv", "-o", directory + "/x.csv"}}) {
    SCOPED_TRACE(arguments[1]);
    program_run run = dump(arguments);
    // In each of the four lists the input is third from the end: input, the output option, output.
    // A new case must keep this order for the message to be built rightly.
    const std::string &output = arguments.back(), &input = arguments[arguments.size() - 3];
    EXPECT_EQ(run.err, "records-dump: " + output + ": is the CSV input '" + input + "' too; nothing written\n")
        << "refused before any input is read";
    EXPECT_EQ(run.exit_code, 2);
    // The table must hold its old bytes, and the link must still be there beside it and not have
    // been replaced by a list.
    EXPECT_EQ(read_file(at("x.csv")), csv);
    EXPECT_EQ(list_directory(directory), (std::vector<std::string>{"link.csv", "x.csv"}));
  }
  // Standard input is the file itself, opened by the shell, and its name is not known to the
  // program, so only the open file can show that it is the output.
  program_run piped = run_program("/bin/sh", "", directory, {},
                                  {"-c", std::string("exec $RECORDS_TEST_WRAPPER ") + DUMP_BINARY + " --from-csv - -o x.csv < x.csv"});
  EXPECT_EQ(piped.err, "records-dump: x.csv: is the CSV input '-' too; nothing written\n");
  EXPECT_EQ(piped.exit_code, 2);
  EXPECT_EQ(read_file(at("x.csv")), csv);
  EXPECT_EQ(dump({"--from-csv", "x.csv", "-o", "x.dat"}).exit_code, 0) << "another output is fine";
}

TEST_F(DumpFlowTest, AnEndlessStreamStopsAtTheFirstBytePastTheLastRecord) {
  const std::string dump_binary = DUMP_BINARY;
  // /dev/zero reads as a count of 0, so the byte at offset 2 is already one too many. The FIFO
  // gets the count 1 and then zeros, which make one empty record that ends at 2 + 133 = 135.
  // Waiting for the end to tell how many bytes there are would never finish, so the messages give
  // no number.
  const struct {
    const char *title;
    std::string shell;
    std::string err;
  } cases[] = {
      {"a device as FILE", "exec $RECORDS_TEST_WRAPPER " + dump_binary + " --check /dev/zero",
       "records-dump: /dev/zero: more bytes after the record count, at byte offset 2\n"},
      {"standard input", "exec $RECORDS_TEST_WRAPPER " + dump_binary + " - < /dev/zero",
       "records-dump: -: more bytes after the record count, at byte offset 2\n"},
      // The shell holds the FIFO open, so that it has a writer before the program opens it.
      {"a FIFO after a record", "mkfifo f && exec 3<>f && { (printf '\\001\\000'; exec cat /dev/zero) > f 3>&- & } && exec $RECORDS_TEST_WRAPPER " + dump_binary +
                                    " --check f",
       "records-dump: f: more bytes after record 1, at byte offset 135\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    program_run run = run_program("/bin/sh", "", directory, {}, {"-c", c.shell});
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exit_code, 1);
    // The third case makes a FIFO of this name, which mkfifo could not do if it were there.
    remove_tree(at("f"));
  }
}

TEST_F(DumpFlowTest, FileNamesAreEscapedOnATerminalOnly) {
  // An escape and a bell around a text make the sequence that sets a terminal's title, so a name
  // shown raw would act on the terminal.
  const std::string name = "\x1b]0;owned\x07.dat";
  program_run piped = dump({name});
  EXPECT_EQ(piped.err, "records-dump: " + name + ": cannot read: No such file or directory\n") << "a pipe gets the bytes";
  int master;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    exec_program(DUMP_BINARY, {name});
  }
  std::string seen;
  // "directory" is the last word of the message, so by then the part that shows the name has
  // arrived.
  read_until_containing(master, seen, "directory", PATIENCE_MS);
  EXPECT_NE(seen.find("records-dump: \\x1b]0;owned\\x07.dat: cannot read: No such file or directory"), std::string::npos) << seen;
  // Looks at all that was seen and not just at the message, so that a raw escape anywhere before
  // it fails as well.
  EXPECT_EQ(seen.find('\x1b'), std::string::npos);
  int status = wait_for_exit(pid, PATIENCE_MS);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  close(master);
}

TEST_F(DumpFlowTest, ArgumentsInUsageErrorsAreEscapedOnATerminal) {
  const struct {
    // Each case brings an escape into a message by another way: a faulty expression, a value that
    // is too long (four bytes for an age of two), an unknown field and an unknown option.
    std::vector<std::string> arguments;
    std::string shown;
  } cases[] = {
      {{"-m", "name=\x1b[31m("}, "--match: 'name=\\x1b[31m(': "},
      {{"--set", "age=\x1b[2J", "-o", "x.dat"}, "--set age=\\x1b[2J: the age field holds at most 2 bytes"},
      {{"-S", "name,\x1b]0;x\x07"}, "--sort: unknown field '\\x1b]0;x\\x07'"},
      {{"--\x1b[2J"}, "unrecognized option '--\\x1b[2J'"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.shown);
    int master;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(directory.c_str()) != 0) _exit(126);
      exec_program(DUMP_BINARY, c.arguments);
    }
    std::string seen;
    // Waits for the end of the hint to --help, the last line of a usage error, so that the message
    // above it is complete.
    read_until_containing(master, seen, "information.", PATIENCE_MS);
    EXPECT_NE(seen.find("records-dump: " + c.shown), std::string::npos) << seen;
    EXPECT_EQ(seen.find('\x1b'), std::string::npos) << "no raw escape reaches the terminal";
    int status = wait_for_exit(pid, PATIENCE_MS);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
    close(master);
  }
}

// A file name that holds a terminal's controls and a line end, in every
// message of records-dump that shows a file's name: on a terminal no
// control reaches it, through a pipe each message stays one line; a name
// in a sentence is quoted, the name a message is about stands first.
TEST_F(DumpFlowTest, ANameIsEscapedInEveryMessageThatShowsIt) {
  const std::string n = "a\x1b[2J\nb";  // "@" in what is told
  // The length 2 has to be given, as the zero byte would end the text otherwise. It is a count of
  // 2 with three bytes behind it, too few for a record.
  const std::string truncated = std::string("\x02\x00", 2) + "abc";
  const std::string header = "name,age,date,occupation\n";
  const struct {
    const char *title;
    files given;
    std::vector<std::string> arguments;
    // Only the start of each line is given, so the system's wording and the details of a fault
    // stay open, but the number of lines is checked. "@" is replaced by the name as it is shown in
    // the run at hand.
    std::vector<std::string> told;  // each line's start, after "records-dump: "
  } cases[] = {
      {"an input that cannot be read", {}, {n + ".dat"}, {"@.dat: cannot read: "}},
      {"an unsound list", {{n + ".dat", truncated}}, {n + ".dat"}, {"@.dat: truncated: "}},
      {"a salvage", {{n + ".dat", truncated}}, {"--salvage", "--count", n + ".dat"},
       {"@.dat: truncated: ", "@.dat: salvaged 0 records ("}},
      {"a table's fault", {{n + ".csv", header + "Ada,3666,x,y\n"}}, {"--from-csv", n + ".csv"},
       {"@.csv: line 2, column 2: "}},
      {"an unsound input that stops a write", {{n + ".dat", truncated}}, {n + ".dat", "-o", "out.dat"},
       {"@.dat: truncated: ", "out.dat: nothing written: '@.dat' is not sound"}},
      {"a salvage that takes nothing", {{n + ".dat", ""}}, {"--salvage", n + ".dat", "-o", "out.dat"},
       {"@.dat: shorter than 2 bytes", "@.dat: salvaged 0 records:",
        "out.dat: nothing written: --salvage found no record to take in '@.dat'"}},
      {"a table that is the output", {{n + ".csv", header}}, {"--from-csv", n + ".csv", "-o", n + ".csv"},
       {"@.csv: is the CSV input '@.csv' too; nothing written"}},
  };
  for (bool terminal : {false, true}) {
    // The line end in the name is escaped in both runs, since a raw one would split the message;
    // the escape character is written as \x1b on a terminal only and reaches a pipe as it is.
    const std::string shown = terminal ? "a\\x1b[2J\\x0ab" : "a\x1b[2J\\x0ab";
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.title) + (terminal ? ", on a terminal" : ", through a pipe"));
      for (const std::string &name : list_directory(directory)) remove_tree(at(name));
      write_files(c.given);
      std::string err;
      if (!terminal) {
        err = dump(c.arguments).err;
      } else {
        int master;
        pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
          // Standard output goes to the null device, so the terminal gets standard error alone.
          // Otherwise the count that --count prints would be taken for one more message.
          const int null = open("/dev/null", O_WRONLY);
          if (chdir(directory.c_str()) != 0 || null < 0 || dup2(null, STDOUT_FILENO) < 0) _exit(126);
          exec_program(DUMP_BINARY, c.arguments);
        }
        // No text marks the end of every case's messages, so this reads on until the program has
        // ended and the terminal gives no more. The byte waited for must not occur in a message.
        read_until_containing(master, err, "\x01", PATIENCE_MS);  // to the end: it never comes
        wait_for_exit(pid, PATIENCE_MS);
        close(master);
        EXPECT_EQ(err.find('\x1b'), std::string::npos) << "no control reaches the terminal";
      }
      const std::string line_end = terminal ? "\r\n" : "\n";
      std::vector<std::string> lines;
      // Cuts the text at the line ends and drops what follows the last one, which is why the next
      // check asks that the text ends with a line end. On a terminal the two-byte line end is
      // looked for.
      for (size_t at = 0, end; (end = err.find(line_end, at)) != std::string::npos; at = end + line_end.size())
        lines.push_back(err.substr(at, end - at));
      EXPECT_TRUE(err.ends_with(line_end)) << err;
      EXPECT_EQ(lines.size(), c.told.size()) << err;
      // Bounded by both lengths, as the check before is not fatal and a run with too few or too
      // many lines still gets here.
      for (size_t i = 0; i < lines.size() && i < c.told.size(); i++) {
        std::string told = "records-dump: " + c.told[i];
        // Replaces every "@", as a message may show the name twice. The loop ends because the
        // shown name holds no "@" itself.
        for (size_t at; (at = told.find('@')) != std::string::npos;) told.replace(at, 1, shown);
        EXPECT_EQ(lines[i].substr(0, told.size()), told);
      }
    }
  }
}

}  // namespace
