// The whole dialogue of the real program, driven through pipes: input
// bytes against standard output, standard error and the files left behind.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <iostream>
#include <map>
#include <string>

#include "dialogue.h"
#include "run_program.h"
#include "test_files.h"

namespace {

const person ADA{"Ada Lovelace", "36", "1815-12-10", "Mathematician"};
const person ALAN{"Alan Turing", "41", "1912-06-23", "Computer scientist"};
const person EMPTY{"", "", "", ""};
// Each text is the longest its field keeps beside the terminator: 39 of 40 bytes for name and
// date, 2 of 3 for age, 49 of 50 for occupation.
const person FULL{std::string(39, 'n'), "99", std::string(39, 'd'), std::string(49, 'o')};
// What the table's over-long answers leave: 45 n's and 60 d's end as 39 each, "123" as "12" and
// 5000 o's as 49.
const person CUT{std::string(39, 'n'), "12", std::string(39, 'd'), std::string(49, 'o')};

// Gives each test a directory of its own, in which the program runs, so that relative file names
// in the input land there. Tests that loop over cases replace it between runs, and TearDown
// removes the one in use last.
class DialogueTest : public ::testing::Test {
 protected:
  void SetUp() override { directory = make_temporary_directory(); }
  void TearDown() override { remove_tree(directory); }

  // Every file left in the directory, by name.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> found;
    // Names and whole contents go into the map, so one comparison finds a wrong byte, a file not
    // written and a stray file left behind.
    for (const std::string &name : list_directory(directory)) found[name] = read_file(directory + "/" + name);
    return found;
  }
  std::string directory;
};

// One row of the table below, filled by position. The last two members have defaults, so most rows
// stop at files; a row that sets posix_only without an old.dat must still give "" for existing.
struct dialogue_case {
  const char *title;
  std::string input;
  std::string out;
  std::string err;
  std::map<std::string, std::string> files;
  std::string existing = "";  // content of old.dat before the run, if any
  const char *posix_only = nullptr;  // why the case cannot run on Windows, where it cannot
};

// Set where the program under test is the Windows build, run under wine.
#ifndef RECORDS_UNDER_WINE
#define RECORDS_UNDER_WINE 0
#endif

TEST_F(DialogueTest, InputGivesExactlyTheseOutputsAndFiles) {
  // Three records make 2 + 3 * 133 = 401 bytes, longer than the 135 of the one-record list that
  // replaces them, so a leftover tail would show.
  const std::string old_list = list_file({ALAN, ALAN, ALAN});
  // The menu is printed before each key is read, known or not: 12 unknown keys and the final q
  // give 13 menus. Input that ends inside a line prompt gives no further menu. In the UTF-8 row,
  // 38 a's and a two-byte character make 40 bytes; a cut at 39 would split the character, so 38
  // bytes stay. Its age, "a" and two bytes, keeps "a" for the same reason.
  const dialogue_case cases[] = {
      {"q first", "q", MENU, "", {}},
      {"keys that are not commands", "xE\n5\x03\x04\x1b[AQ" + std::string(1, '\0') + ";q", repeat(MENU, 13), "", {}},
      {"listing an empty list", "rq", MENU + MENU, "", {}},
      {"saving an empty list", "sempty.dat\nq", MENU + FILE_PROMPT + MENU, "", {{"empty.dat", std::string(2, '\0')}}},
      {"entry, listing and save of one record",
       entry(ADA) + "rsone.dat\nq",
       MENU + PROMPTS + MENU + listed(ADA) + MENU + FILE_PROMPT + MENU,
       "",
       {{"one.dat", list_file({ADA})}}},
      {"records are listed and saved in the order of entry",
       entry(ADA) + entry(ALAN) + entry(ADA) + "rslist.dat\nq",
       MENU + repeat(PROMPTS + MENU, 3) + listed(ADA) + listed(ALAN) + listed(ADA) + MENU + FILE_PROMPT + MENU,
       "",
       {{"list.dat", list_file({ADA, ALAN, ADA})}}},
      {"empty answers make empty fields",
       entry(EMPTY) + "rse.dat\nq",
       MENU + PROMPTS + MENU + listed(EMPTY) + MENU + FILE_PROMPT + MENU,
       "",
       {{"e.dat", list_file({EMPTY})}}},
      {"answers that fill their fields exactly",
       entry(FULL) + "sfull.dat\nq",
       MENU + PROMPTS + MENU + FILE_PROMPT + MENU,
       "",
       {{"full.dat", list_file({FULL})}}},
      {"over-long answers are cut to their fields and the next line is the next answer",
       "e" + std::string(45, 'n') + "\n123\n" + std::string(60, 'd') + "\n" + std::string(5000, 'o') + "\nrscut.dat\nq",
       MENU + PROMPTS + MENU + listed(CUT) + MENU + FILE_PROMPT + MENU,
       "records: name longer than 39 bytes, cut to fit\n"
       "records: age longer than 2 bytes, cut to fit\n"
       "records: date longer than 39 bytes, cut to fit\n"
       "records: occupation longer than 49 bytes, cut to fit\n",
       {{"cut.dat", list_file({CUT})}}},
      {"a cut never splits a UTF-8 character",
       "e" + std::string(38, 'a') + "\xc3\xa9\na\xc3\xa9\n\n\nsu.dat\nq",
       MENU + PROMPTS + MENU + FILE_PROMPT + MENU,
       "records: name longer than 39 bytes, cut to fit\n"
       "records: age longer than 2 bytes, cut to fit\n",
       {{"u.dat", list_file({{std::string(38, 'a'), "a", "", ""}})}}},
      {"an age of continuation bytes alone is cut at its two bytes",
       "e\n\x80\x80\x80\n\n\nsc.dat\nq",
       MENU + PROMPTS + MENU + FILE_PROMPT + MENU,
       "records: age longer than 2 bytes, cut to fit\n",
       {{"c.dat", list_file({{"", "\x80\x80", "", ""}})}}},
      {"a zero byte in an answer cuts it there, with a notice",
       "eAda" + std::string(1, '\0') + "Lovelace\n" + std::string(1, '\0') + "36\n1815\nMat" + std::string(1, '\0') +
           std::string(60, 'h') + "\nszero.dat\nq",
       MENU + PROMPTS + MENU + FILE_PROMPT + MENU,
       "records: name holds a zero byte, cut there\n"
       "records: age holds a zero byte, cut there\n"
       "records: occupation holds a zero byte, cut there\n",
       {{"zero.dat", list_file({{"Ada", "", "1815", "Mat"}})}}},
      {"a zero byte past the end of the field is cut with the rest",
       "e" + std::string(39, 'n') + std::string(1, '\0') + "\n\n\n\nsnul.dat\nq",
       MENU + PROMPTS + MENU + FILE_PROMPT + MENU,
       "records: name longer than 39 bytes, cut to fit\n",
       {{"nul.dat", list_file({{std::string(39, 'n'), "", "", ""}})}},
       "",
       "nul.dat names the null device there, refused as a place to save"},
      {"a file name holding a zero byte is refused",
       "snulname" + std::string(1, '\0') + ".dat\ns" + std::string(1, '\0') + "\nq",
       MENU + FILE_PROMPT + MENU + FILE_PROMPT + MENU,
       "records: file name holds a zero byte; nothing saved\n"
       "records: file name holds a zero byte; nothing saved\n",
       {}},
      {"CRLF line ends",
       "eAda Lovelace\r\n36\r\n1815-12-10\r\nMathematician\r\nscrlf.dat\r\nq",
       MENU + PROMPTS + MENU + FILE_PROMPT + MENU,
       "",
       {{"crlf.dat", list_file({ADA})}}},
      {"end of input at the menu", "", MENU, "", {}},
      {"end of input at the menu after a record", entry(ADA), MENU + PROMPTS + MENU, "", {}},
      {"end of input in an entry drops the record and ends",
       "eAda\n36", MENU + "\nEnter name:  \nEnter age:  \nEnter Date:  ", "", {}},
      {"end of input at the file name saves nothing", entry(ADA) + "s", MENU + PROMPTS + MENU + FILE_PROMPT, "", {}},
      {"a last line without a line end is still a line",
       "eAda Lovelace\n36\n1815-12-10\nMathematician\nslast.dat",
       MENU + PROMPTS + MENU + FILE_PROMPT,
       "",
       {{"last.dat", list_file({ADA})}}},
      {"a carriage return that ends the input is part of the last line, no line end",
       entry(ADA) + "slast.dat\r",
       MENU + PROMPTS + MENU + FILE_PROMPT,
       "",
       {{"last.dat\r", list_file({ADA})}},
       "",
       "file names there hold no carriage return"},
      {"a long file name works", "s" + std::string(120, 'f') + "\nq", MENU + FILE_PROMPT + MENU, "",
       {{std::string(120, 'f'), std::string(2, '\0')}}},
      {"a file name past the system's limit is refused",
       "s" + std::string(5000, 'f') + "\nq",
       MENU + FILE_PROMPT + MENU,
       "records: file name longer than 4095 bytes; nothing saved\n",
       {}},
      {"an existing file is replaced whole",
       entry(ADA) + "sold.dat\nq",
       MENU + PROMPTS + MENU + FILE_PROMPT + MENU,
       "",
       {{"old.dat", list_file({ADA})}},
       old_list},
      {"failed saves are told and the menu goes on",
       entry(ADA) + "s\nsmissing/x.dat\ns/dev/full\nsold.dat/x\nq",
       MENU + PROMPTS + repeat(MENU + FILE_PROMPT, 4) + MENU,
       "records: no file name given; nothing saved\n"
       "records: cannot save to 'missing/x.dat': No such file or directory\n"
       "records: cannot save to '/dev/full': No space left on device\n"
       "records: cannot save to 'old.dat/x': Not a directory\n",
       {{"old.dat", old_list}},
       old_list,
       "no /dev/full there, and a file taken as a directory is a missing path"},
  };
  for (const dialogue_case &c : cases) {
    SCOPED_TRACE(c.title);
    // GTEST_SKIP would leave the whole test here, so a case that cannot run is named in the output
    // and passed over by itself.
    if (RECORDS_UNDER_WINE && c.posix_only != nullptr) {
      std::cout << "[  SKIPPED ] under wine: " << c.title << ": " << c.posix_only << "\n";
      continue;
    }
    // A new directory for each case, since files left by the case before would count as this one's
    // in the comparison below.
    remove_tree(directory);
    directory = make_temporary_directory();
    if (!c.existing.empty()) write_file(directory + "/old.dat", c.existing);
    program_run run = run_program(RECORDS_BINARY, c.input, directory);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    // Refused and failed saves are told on standard error but do not change the exit code.
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(files(), c.files);
  }
}

// Runs the build whose heap fails at a chosen request, told through the environment. Both entries
// are sent each time, and the expected output shows how far the dialogue came before it ended.
TEST_F(DialogueTest, NoMemoryForARecordOrANodeEndsWithAMessage) {
  // Allocations in order: the list head, then a record and its node for
  // each entry.
  const struct {
    const char *title;
    // Counted from 1: the head is 1, the first record 2, its node 3, the second record 4, its node
    // 5. A record is requested before its prompts and its node after the answers, so failing 2
    // prints no prompts, while failing 3 prints all four first.
    int failing;
    std::string out;
  } cases[] = {
      {"the head at start: the list still starts empty", 1,
       repeat(MENU + PROMPTS, 2) + MENU + listed(ADA) + listed(ALAN) + MENU},
      {"the first record", 2, MENU + OUT_OF_MEMORY},
      {"the first node", 3, MENU + PROMPTS + OUT_OF_MEMORY},
      {"the second node", 5, MENU + PROMPTS + MENU + PROMPTS + OUT_OF_MEMORY},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    program_run run = run_program(FAILING_HEAP_BINARY, entry(ADA) + entry(ALAN) + "rq", directory,
                                  {"RECORDS_FAIL_ALLOCATION=" + std::to_string(c.failing)});
    EXPECT_EQ(run.out, c.out);
    // The out-of-memory message is part of standard output, so nothing is expected here.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, 0);
  }
}

TEST_F(DialogueTest, AFullListRefusesMoreButCanBeSaved) {
  // The largest count a signed 16-bit length can hold; one more would overflow it.
  const int capacity = 32767;
  const person small{"n", "", "", ""};
  // Answers that quit, save and list if they are taken as keys.
  const person keys{"quit", "s", "rs", "q"};
  // The refused entry comes right after the list is full. Its four answers must still be read as
  // answers, or the q of "quit" would end the run before the save.
  std::string input = repeat(entry(small), capacity) + entry(keys) + "sfull.dat\nq";
  program_run run = run_program(RECORDS_BINARY, input, directory);
  EXPECT_EQ(run.err, "records: the list is full at 32767 records; this entry is not kept\n");
  // Compared inside EXPECT_TRUE because the text is some 3.8 MB, which EXPECT_EQ would print on a
  // difference. The prompts come capacity + 1 times: the refused entry is asked for in full too.
  EXPECT_TRUE(run.out == MENU + repeat(PROMPTS + MENU, capacity + 1) + FILE_PROMPT + MENU) << "output differs";
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(read_file(directory + "/full.dat") == list_file(std::vector<person>(capacity, small))) << "file differs";
}

TEST_F(DialogueTest, OutputThatFailsIsToldOnceAndTheDialogueGoesOn) {
  // Saves before and after some 5 MB of menus, far more than a pipe holds,
  // so the output fails early and many writes come after the failure.
  const std::string input = entry(ADA) + "sfirst.dat\n" + std::string(100000, 'x') + entry(ALAN) + "ssecond.dat\nq";
  // The pipeline's own status would be that of head, so the last command exits with PIPESTATUS[0],
  // the program's. That array is a bash feature, which is why the commands run under /bin/bash.
  const struct {
    const char *title;
    const char *command;  // runs the program as "$0", through the test wrapper
    std::string err;
  } cases[] = {
      {"a full disk", "$RECORDS_TEST_WRAPPER \"$0\" > /dev/full", "records: standard output: No space left on device\n"},
      {"a closed descriptor", "$RECORDS_TEST_WRAPPER \"$0\" >&-", "records: standard output: Bad file descriptor\n"},
      {"a reader that goes away", "$RECORDS_TEST_WRAPPER \"$0\" | head -c 1 > /dev/null; exit ${PIPESTATUS[0]}",
       "records: standard output: Broken pipe\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    remove_tree(directory);
    directory = make_temporary_directory();
    // bash takes the argument after the command string as $0, so the binary's path needs no
    // quoting of its own inside the command. The unquoted wrapper variable vanishes when it is
    // empty.
    program_run run = run_program("/bin/bash", input, directory, {}, {"-c", c.command, RECORDS_BINARY});
    // One line in all, although each of the 100000 unknown keys brings another menu to write after
    // the failure.
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exit_code, 0);
    // second.dat holds both records only if entry and save still work after the output has failed.
    // The exact bytes also show menu text that went into a list file, as could happen if the file
    // got the closed descriptor's number.
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"first.dat", list_file({ADA})},
                                                           {"second.dat", list_file({ADA, ALAN})}}));
  }
}

TEST_F(DialogueTest, TheNullDeviceInAClosedStreamsPlaceIsNoStandardStream) {
  // The null device that keeps a closed descriptor's number from the
  // files is not standard output or error to the program.
  program_run run =
      run_program("/bin/bash", "q", directory, {}, {"-c", "$RECORDS_TEST_WRAPPER \"$0\" /dev/null >&-", RECORDS_BINARY});
  // The argument is read as a list file. /dev/null gives no bytes, so it fails for want of the
  // two-byte count, and the message must reach standard error although standard output is closed.
  EXPECT_EQ(run.err, "records: /dev/null: shorter than 2 bytes: no record count\n");
  EXPECT_EQ(run.exit_code, 1);
}

// Sends keys only after the prompt for them has arrived. A prompt held in a buffer while the
// program waits for input would never come, and the read would run out of time; runs that get all
// their input at once cannot show this.
TEST_F(DialogueTest, EveryPromptIsSeenBeforeTheProgramWaits) {
  live_program live = start_program(RECORDS_BINARY, directory);
  std::string seen;
  const std::pair<std::string, std::string> steps[] = {
      {"e", "\nEnter name:  "},          {"Ada\n", "\nEnter age:  "},
      {"36\n", "\nEnter Date:  "},       {"1815\n", "\nEnter Occupation:  "},
      {"Maths\n", MENU},                 {"s", FILE_PROMPT},
      {"slow.dat\n", MENU},
  };
  ASSERT_TRUE(read_until_ending(live.output, seen, MENU, PATIENCE_MS));
  // No awaited text equals the one awaited just before it, so what ended the last step cannot pass
  // for the next prompt.
  for (const auto &[keys, prompt] : steps) {
    send(live.input, keys);
    ASSERT_TRUE(read_until_ending(live.output, seen, prompt, PATIENCE_MS)) << "no prompt after " << keys;
  }
  send(live.input, "q");
  int status = wait_for_exit(live.pid, PATIENCE_MS);
  // This is a raw wait status: WEXITSTATUS has a meaning only once WIFEXITED has told a normal
  // exit from a death by signal.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(directory + "/slow.dat"), list_file({{"Ada", "36", "1815", "Maths"}}));
}

}  // namespace
