// The program's command line: opening a saved list with `records FILE`,
// the options, and the usage faults, against standard output, standard
// error, the exit status and the files left; the option lines of both
// programs' --help; then a dialogue on a loaded list, and the same program
// on a pseudo-terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "command_line.h"
#include "dialogue.h"
#include "run_program.h"
#include "test_files.h"

namespace {

using ::testing::AllOf;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::Matcher;
using ::testing::StartsWith;

// The initializers run name, age, date, occupation, while a record in a saved list puts the
// occupation before the date (see with_filled_padding). Keep the order here when adding a person,
// or the two texts change places.
const person ADA{"Ada Lovelace", "36", "1815-12-10", "Mathematician"};
const person ALAN{"Alan Turing", "41", "1912-06-23", "Computer scientist"};
const person GRACE{"Grace Hopper", "85", "1906-12-09", "Rear admiral"};
// Answers that would quit, save and list if they were taken as keys.
const person KEYS{"quit", "s", "rs", "q"};

const std::string TRY_HELP = "Try 'records --help' for more information.\n";
// 32767 is the largest value of a signed 16-bit count, the type of number that opens a saved list;
// one more record could not be counted there.
const std::string FULL_NOTICE = "records: the list is full at 32767 records; this entry is not kept\n";

// The second line told for a FILE that is not a sound list.
std::string salvage_hint(const std::string &name) {
  // Puts name into the command unchanged, so a caller passes it as the shell word it expects:
  // "./-bad.dat" for a file named -bad.dat, or a quoted form where the name needs one.
  return "records: what is readable can be recovered with: records-dump --salvage " + name + " -o NEW\n";
}

// Marks a directory, not a file, in the files of a case.
const std::string DIRECTORY = "<directory>";

// Gives each test its own temporary directory, in which the program runs and whose contents are
// compared afterwards. Tests that go through a table of cases call make before each run, so that
// no case sees what an earlier one left.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override { directory = make_temporary_directory(); }
  // Removes whichever directory is current, since make may have replaced the one that SetUp made.
  void TearDown() override { remove_tree(directory); }

  // Every file left in the directory, by name.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> found;
    for (const std::string &name : list_directory(directory)) {
      struct stat status;
      const std::string path = directory + "/" + name;
      // A directory is entered as the marker DIRECTORY instead of being read, so the map has the
      // same form as the one given to make, and the two can be compared with ==.
      found[name] = stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? DIRECTORY : read_file(path);
    }
    return found;
  }

  // Makes the files and directories of files in a fresh directory.
  void make(const std::map<std::string, std::string> &made) {
    // The old directory goes first, with links and outputs of the previous case in it. The new one
    // may have another path, so a path built from directory before this call must not be used
    // after it.
    remove_tree(directory);
    directory = make_temporary_directory();
    for (const auto &[name, content] : made) {
      if (content == DIRECTORY)
        mkdir((directory + "/" + name).c_str(), 0755);
      else
        write_file(directory + "/" + name, content);
    }
  }

  std::string directory;
};

// One run of the program and what it must leave behind. Standard output is judged by a matcher,
// because the help text is checked in parts; standard error has to match to the byte.
struct command_case {
  const char *title;
  std::vector<std::string> arguments;
  std::map<std::string, std::string> files;  // before the run; unchanged by it unless files_after says so
  std::string input;
  Matcher<const std::string &> out;
  std::string err;
  int exit_code;
  // Empty stands for "the same as files", so a case cannot use it to say that a run removes
  // everything. It is also what a case writes as {} to reach posix_only behind it.
  std::map<std::string, std::string> files_after = {};  // the files left, when they differ
  const char *posix_only = nullptr;  // why the case cannot run on Windows, where it cannot
};

// Set where the program under test is the Windows build, run under wine.
#ifndef RECORDS_UNDER_WINE
#define RECORDS_UNDER_WINE 0
#endif

TEST_F(CommandLineTest, CommandLinesGiveTheseOutputsStatusesAndFiles) {
  const std::string one = list_file({ADA});
  const std::vector<person> many = people(300);
  std::string many_listed;
  for (const person &p : many) many_listed += listed(p);
  const std::vector<person> full(32767, person{"n", "1", "d", "o"});
  const std::string full_list = list_file(full);

  // The faults, made as the words about them say.
  const std::string two = list_file({ADA, ALAN});
  std::string unterminated = two;
  unterminated.replace(2 + 133 + 40, 3, "123");  // the second record's age
  std::string negative = "\xff\xff";
  const std::string bad = "bad.dat";
  const std::string long_word(5000, 'm');

  const command_case cases[] = {
      {"no arguments: the dialogue as ever", {}, {}, entry(ADA) + "sada.dat\nq",
       Eq(MENU + PROMPTS + MENU + FILE_PROMPT + MENU), "", 0, {{"ada.dat", one}}},
      {"a FILE of no records", {"l.dat"}, {{"l.dat", list_file({})}}, "rq", Eq(MENU + MENU), "", 0},
      {"a FILE of one record", {"l.dat"}, {{"l.dat", one}}, "rq", Eq(MENU + listed(ADA) + MENU), "", 0},
      {"a FILE of many records", {"l.dat"}, {{"l.dat", list_file(many)}}, "rq", Eq(MENU + many_listed + MENU), "", 0},
      {"a full FILE: e asks, drops the answers, and the list saves as it was",
       {"l.dat"}, {{"l.dat", full_list}}, entry(KEYS) + "s\nq",
       Eq(MENU + PROMPTS + MENU + FILE_PROMPT + MENU), FULL_NOTICE, 0},
      {"a missing FILE starts a new list, and the empty answer creates it",
       {"new.dat"}, {}, entry(ADA) + "s\nq",
       Eq(MENU + PROMPTS + MENU + FILE_PROMPT + MENU), "records: new.dat: new list, not saved yet\n", 0,
       {{"new.dat", one}}},
      {"too short for a count", {bad}, {{bad, "\x01"}}, "q", Eq(""),
       "records: bad.dat: shorter than 2 bytes: no record count\n" + salvage_hint(bad), 1},
      {"an empty file", {bad}, {{bad, ""}}, "q", Eq(""),
       "records: bad.dat: shorter than 2 bytes: no record count\n" + salvage_hint(bad), 1},
      {"a negative count", {bad}, {{bad, negative}}, "q", Eq(""),
       "records: bad.dat: negative record count -1 at byte offset 0\n" + salvage_hint(bad), 1},
      {"truncated", {bad}, {{bad, two.substr(0, 195)}}, "q", Eq(""),
       "records: bad.dat: truncated: the count says 2 records, but only 1 whole record is there; record 2 is cut at "
       "byte offset 195\n" + salvage_hint(bad), 1},
      {"trailing bytes", {bad}, {{bad, two + "12345"}}, "q", Eq(""),
       "records: bad.dat: 5 trailing bytes after record 2, at byte offset 268\n" + salvage_hint(bad), 1},
      {"a field without its terminator", {bad}, {{bad, unterminated}}, "q", Eq(""),
       "records: bad.dat: record 2: the age field has no zero terminator (byte offset 175)\n" + salvage_hint(bad), 1},
      {"the way to recover is a command that a shell takes as it stands", {"my 'old' list"},
       {{"my 'old' list", two.substr(0, 135)}}, "q", Eq(""),
       "records: my 'old' list: truncated: the count says 2 records, but only 1 whole record is there; the file ends "
       "at byte offset 135, before record 2\n" +
           std::string("records: what is readable can be recovered with: records-dump --salvage ") +
           (RECORDS_UNDER_WINE ? "\"my 'old' list\"" : "'my '\\''old'\\'' list'") + " -o NEW\n",
       1},
      {"a directory", {"d"}, {{"d", DIRECTORY}}, "q", Eq(""), "records: d: cannot read: Is a directory\n", 1},
      {"--help", {"--help"}, {}, "q",
       AllOf(StartsWith("Usage: records [OPTION]... [FILE]\n"), HasSubstr("\n  --help "), HasSubstr("\n  --version "),
             HasSubstr("\n  --  "), HasSubstr("empty answer"),
             HasSubstr(RECORDS_UNDER_WINE ? "records.txt, beside records.exe\n" : "man records\n")),
       "", 0},
      {"--version", {"--version"}, {}, "q", Eq(std::string("records ") + RECORDS_VERSION + "\n"), "", 0},
      {"an unknown option", {"--frobnicate"}, {}, "q", Eq(""),
       "records: unrecognized option '--frobnicate'\n" + TRY_HELP, 2},
      {"a short option that is not there", {"-x"}, {}, "q", Eq(""), "records: invalid option -- 'x'\n" + TRY_HELP, 2},
      {"a unique start of a long option", {"--vers"}, {}, "q", Eq(std::string("records ") + RECORDS_VERSION + "\n"), "", 0},
      {"a value for an option that takes none", {"--help=all"}, {}, "q", Eq(""),
       "records: option '--help' doesn't allow an argument\n" + TRY_HELP, 2},
      {"two FILEs", {"l.dat", "m.dat"}, {{"l.dat", one}}, "q", Eq(""),
       "records: only one FILE can be opened; 'm.dat' is a second one\n" + TRY_HELP, 2},
      {"a second FILE longer than any file's name is told whole", {"l.dat", long_word}, {{"l.dat", one}}, "q", Eq(""),
       "records: only one FILE can be opened; '" + long_word + "' is a second one\n" + TRY_HELP, 2},
      {"- as FILE",
       {"-"}, {}, "q", Eq(""),
       "records: '-' cannot be FILE: standard input carries the dialogue (write ./- for a file of that name)\n" +
           TRY_HELP,
       2},
      {"an empty FILE", {""}, {}, "q", Eq(""), "records: '' cannot be FILE: it is empty\n" + TRY_HELP, 2},
      {"/dev/stdin, the pipe that carries the dialogue, as FILE", {"/dev/stdin"}, {}, "q", Eq(""),
       "records: '/dev/stdin' cannot be FILE: it is standard input, which carries the dialogue\n" + TRY_HELP, 2, {}, "no /dev/stdin there"},
      {"/proc/self/fd/0 as FILE", {"/proc/self/fd/0"}, {}, "q", Eq(""),
       "records: '/proc/self/fd/0' cannot be FILE: it is standard input, which carries the dialogue\n" + TRY_HELP, 2, {}, "no /proc there"},
      {"the recovery for a name that starts with - takes it as a file", {"--", "-bad.dat"}, {{"-bad.dat", "\x01"}},
       "q", Eq(""), "records: -bad.dat: shorter than 2 bytes: no record count\n" + salvage_hint("./-bad.dat"), 1},
      {"the recovery for a name with a control byte writes it as \\xNN in $'...'", {"bad\x1b[31m.dat"},
       {{"bad\x1b[31m.dat", "\x01"}}, "q", Eq(""),
       "records: bad\x1b[31m.dat: shorter than 2 bytes: no record count\n" + salvage_hint("$'bad\\x1b[31m.dat'"), 1, {}, "file names there hold no control bytes"},
      {"no recovery is offered for a device", {"/dev/zero"}, {}, "q", Eq(""),
       "records: /dev/zero: more bytes after the record count, at byte offset 2\n", 1},
      {"a usage fault comes before FILE is read", {bad, "--frobnicate"}, {{bad, negative}}, "q", Eq(""),
       "records: unrecognized option '--frobnicate'\n" + TRY_HELP, 2},
      {"-- ends the options", {"--", "-x"}, {{"-x", one}}, "rq", Eq(MENU + listed(ADA) + MENU), "", 0},
      {"-- then -- is a FILE named --", {"--", "--"}, {}, "q", Eq(MENU),
       "records: --: new list, not saved yet\n", 0},
  };
  for (const command_case &c : cases) {
    SCOPED_TRACE(c.title);
    if (RECORDS_UNDER_WINE && c.posix_only != nullptr) {
      std::cout << "[  SKIPPED ] under wine: " << c.title << ": " << c.posix_only << "\n";
      continue;
    }
    make(c.files);
    program_run run = run_program(RECORDS_BINARY, c.input, directory, {}, c.arguments);
    EXPECT_THAT(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_TRUE(files() == (c.files_after.empty() ? c.files : c.files_after)) << "the files left differ";
  }
}

TEST_F(CommandLineTest, HelpShowsTheOptionsAndWhatTheyDoInColumnsOfTheirOwn) {
  // Both programs' option lines: the long names in one column, whether a
  // letter stands before them or not, and the texts in another, two
  // spaces past the longest names.
  for (const std::string &program : {std::string(RECORDS_BINARY), std::string(DUMP_BINARY)}) {
    SCOPED_TRACE(program);
    const program_run help = run_program(program, "", directory, {}, {"--help"});
    ASSERT_EQ(help.exit_code, 0);
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = help.out.find('\n', start)) != std::string::npos; start = end + 1)
      if (help.out.compare(start, 3, "  -") == 0) lines.push_back(help.out.substr(start, end - start));
    ASSERT_GE(lines.size(), 3u) << help.out;
    size_t names_end = 0;
    for (const std::string &line : lines) names_end = std::max(names_end, line.find("  ", line.find("--")));
    for (const std::string &line : lines) {
      EXPECT_EQ(line.find("--"), lines[0].find("--")) << line;
      EXPECT_EQ(line.find_first_not_of(' ', line.find("  ", line.find("--"))), names_end + 2) << line;
    }
  }
}

// Output that is lost must show in the exit status, even when the text was all the program had to
// give. The shell is there to set up standard output; exec then replaces it, so status and
// messages are the program's own.
TEST_F(CommandLineTest, HelpAndVersionThatCannotBeWrittenAreAWriteError) {
  const std::string binary = RECORDS_BINARY;
  for (const char *option : {"--help", "--version"}) {
    // /dev/full can be opened like any file but fails writes with "No space left on device". The
    // wrapper variable stands unquoted so that it splits into words, and disappears when it is
    // empty.
    program_run full = run_program("/bin/sh", "", directory, {}, {"-c", "exec $RECORDS_TEST_WRAPPER " + binary + " " + option + " > /dev/full"});
    EXPECT_EQ(full.err, "records: write error: No space left on device\n") << option;
    EXPECT_EQ(full.exit_code, 1);
    // >&- starts the program with descriptor 1 closed, so the failure is a bad descriptor instead
    // of a full device.
    program_run closed = run_program("/bin/sh", "", directory, {}, {"-c", "exec $RECORDS_TEST_WRAPPER " + binary + " " + option + " >&-"});
    EXPECT_EQ(closed.err, "records: write error: Bad file descriptor\n") << option;
    EXPECT_EQ(closed.exit_code, 1);
  }
}

// Files in /proc report a size of 0 although they have content, so a loader that trusted the size
// would call this one too short. Its text begins "Name:", and the bytes "Na" read as the count
// 0x614e = 24910; the name field then starts at offset 2 and meets no zero in its 40 bytes.
TEST_F(CommandLineTest, AFileOfProcIsJudgedByItsBytes) {
  program_run run = run_program(RECORDS_BINARY, "q", directory, {}, {"/proc/self/status"});
  // Compares the first line alone and leaves open what is told after it.
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
            "records: /proc/self/status: record 1: the name field has no zero terminator (byte offset 2)");
  EXPECT_EQ(run.exit_code, 1);
}

// Takes the word for the file out of the recovery command, lets a shell evaluate it, and expects
// the name back. This checks the quoting by its effect, whatever style of quotes the program
// picks.
TEST_F(CommandLineTest, TheRecoveryCommandNamesTheFileWhenAShellRunsIt) {
  // Each name has something a shell or an option parser would act on: a leading dash, control
  // bytes, quotes, spaces, expansions. In the fourth, the characters \x41 are literal text next to
  // a real control byte, so an escaped form must double that backslash or the shell would turn
  // them into A.
  const std::string names[] = {"-bad.dat", "bad\x1b[31mname.dat", "a\\b'c d", "x\\y\x01'z\\x41", "tab\there\n",
                               "caf\xc3\xa9 \xc2\x9b.dat", "$HOME`id`!*.dat", "\x7f'\\'"};
  const std::string before = "--salvage ", after = " -o NEW\n";
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    // A single byte is too short for a count, so loading fails and the recovery hint is printed.
    make({{name, "\x01"}});
    program_run run = run_program(RECORDS_BINARY, "q", directory, {}, {"--", name});
    ASSERT_EQ(run.exit_code, 1);
    const size_t start = run.err.find(before);
    ASSERT_NE(start, std::string::npos) << run.err;
    ASSERT_TRUE(run.err.ends_with(after)) << run.err;
    // The word is what lies between the two fixed parts, taken by position, because it may itself
    // contain spaces and quotes.
    const size_t word_start = start + before.size();
    const std::string word = run.err.substr(word_start, run.err.size() - after.size() - word_start);
    // Looks at the word alone, as the line before it in the message may carry the name raw.
    EXPECT_EQ(word.find_first_of("\n\x1b\x01\x7f"), std::string::npos) << "a control byte in " << word;
    // Bash, because a plain sh need not know $'...'. Faulty quoting shows in the output: printf
    // uses %s again for each further argument, so a name split at a space comes back without the
    // space.
    program_run shell = run_program("/bin/bash", "", directory, {}, {"-c", "printf %s " + word});
    // A name with a leading dash comes back with "./" before it, without which it would be taken
    // for an option.
    EXPECT_EQ(shell.out, (name[0] == '-' ? "./" : "") + name) << word;
  }
}

TEST_F(CommandLineTest, FileCannotBeTheFileThatStandardInputReads) {
  // A crafted list whose bytes would be the keys of a save if it were read
  // twice, as the list and as the dialogue.
  std::string crafted = list_file({person{"\nspwned.dat\nq", "1", "y", "x"}});
  // The shell takes the argument after the command text as $0, so "$0" is the program under test.
  // The link case shows that the files must be compared by identity and not by name. The last row
  // loads the same list with other input, which proves that the refusals are not caused by its
  // content.
  const struct {
    const char *title;
    std::string command;
    int exit_code;
  } cases[] = {
      {"/dev/stdin", "exec $RECORDS_TEST_WRAPPER \"$0\" /dev/stdin < crafted.dat", 2},
      {"/proc/self/fd/0", "exec $RECORDS_TEST_WRAPPER \"$0\" /proc/self/fd/0 < crafted.dat", 2},
      {"the file by its own name", "exec $RECORDS_TEST_WRAPPER \"$0\" crafted.dat < crafted.dat", 2},
      {"the file by another name", "ln -s crafted.dat other.dat && exec $RECORDS_TEST_WRAPPER \"$0\" other.dat < crafted.dat", 2},
      {"another file is read as ever", "printf rq > keys && exec $RECORDS_TEST_WRAPPER \"$0\" crafted.dat < keys", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    make({{"crafted.dat", crafted}});
    program_run run = run_program("/bin/sh", "", directory, {}, {"-c", c.command, RECORDS_BINARY});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    if (c.exit_code == 2) {
      EXPECT_THAT(run.err, HasSubstr("cannot be FILE: it is standard input")) << run.err;
    }
    // Holds for the accepted row as well: loaded as a list, the crafted bytes are data and must
    // not act as keys.
    EXPECT_EQ(files().count("pwned.dat"), 0u);
  }
}

TEST_F(CommandLineTest, FileCannotBeTheFileThatStandardOutputOrErrorWrites) {
  // `records L.dat >> L.dat` would append the dialogue to the list.
  const std::string list = list_file({ADA});
  const struct {
    const char *title;
    std::string command;
    int exit_code;
    const char *told;  // in the message, where it can be seen
  } cases[] = {
      {"standard output appended to it", "exec $RECORDS_TEST_WRAPPER \"$0\" L.dat >> L.dat", 2,
       "records: 'L.dat' cannot be FILE: it is standard output, which the dialogue is written to\n"},
      {"standard output appended to it by another name",
       "ln -s L.dat other.dat && exec $RECORDS_TEST_WRAPPER \"$0\" other.dat >> L.dat", 2,
       "records: 'other.dat' cannot be FILE: it is standard output, which the dialogue is written to\n"},
      {"standard error appended to it", "exec $RECORDS_TEST_WRAPPER \"$0\" L.dat 2>> L.dat", 2, nullptr},
      {"both appended to it", "exec $RECORDS_TEST_WRAPPER \"$0\" L.dat >> L.dat 2>&1", 2, nullptr},
      {"standard error appended to it by another name",
       "ln -s L.dat other.dat && exec $RECORDS_TEST_WRAPPER \"$0\" other.dat 2>> L.dat", 2, nullptr},
      {"another file is written as ever", "exec $RECORDS_TEST_WRAPPER \"$0\" L.dat >> out.txt", 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    for (const std::string &name : list_directory(directory)) remove_tree(directory + "/" + name);
    make({{"L.dat", list}});
    program_run run = run_program("/bin/sh", "q", directory, {}, {"-c", c.command, RECORDS_BINARY});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    if (c.told != nullptr) {
      EXPECT_EQ(run.err, c.told + (c.exit_code == 2 ? TRY_HELP : std::string()));
    }
    const std::string left = read_file(directory + "/L.dat");
    if (c.told != nullptr) {
      EXPECT_TRUE(left == list) << "the list is as it was";
    } else {
      // Nothing goes into the list, the refusal least of all: standard
      // output is no terminal, so the status alone tells.
      EXPECT_TRUE(left == list) << left;
      EXPECT_EQ(run.out, "") << "no dialogue";
    }
  }
}

TEST_F(CommandLineTest, AListIsNotSavedIntoTheFileThatItsOwnOutputOrErrorsGoTo) {
  // What the run writes next would go into the list, or over it.
  const std::string list = list_file({ADA});
  const struct {
    const char *title;
    std::string command;
    std::string err;  // where it is seen
    const char *log;  // the file that the stream goes to
  } cases[] = {
      {"standard error appended to it", "exec $RECORDS_TEST_WRAPPER \"$0\" 2>> L.dat", "", "L.dat"},
      {"standard error appended to another name of it",
       "ln L.dat other.dat && exec $RECORDS_TEST_WRAPPER \"$0\" 2>> other.dat", "", "L.dat"},
      {"standard output written to it", "exec $RECORDS_TEST_WRAPPER \"$0\" 1<> L.dat",
       "records: cannot save to 'L.dat': it is standard output, which this run writes to; nothing saved\n", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    for (const std::string &name : list_directory(directory)) remove_tree(directory + "/" + name);
    make({{"L.dat", list}});
    program_run run = run_program("/bin/sh", "sL.dat\nq", directory, {}, {"-c", c.command, RECORDS_BINARY});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, c.err);
    const std::string left = read_file(directory + "/L.dat");
    if (c.log != nullptr)
      EXPECT_TRUE(left == list + "records: cannot save to 'L.dat': it is standard error, which this run writes to; "
                                 "nothing saved\n")
          << left;
    else
      EXPECT_TRUE(left.starts_with("\n\ne to Enter data")) << "the dialogue, and no list put in its place";
  }
}

TEST_F(CommandLineTest, TheRefusalOfStandardErrorAsFileIsShownOnTheTerminalOfStandardOutput) {
  // records L.dat 2>> L.dat at a terminal: the refusal goes to the
  // terminal, where it harms nothing, and not into the list.
  const std::string list = list_file({ADA});
  make({{"L.dat", list}});
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const int appended = open((directory + "/L.dat").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(appended, 0);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(appended, 2);
    if (chdir(directory.c_str()) != 0) _exit(126);
    exec_program(RECORDS_BINARY, {"L.dat"});
  }
  close(appended);
  const int status = wait_for_exit(pid, PATIENCE_MS);
  close(slave);
  std::string seen;
  read_until_ending(master, seen, "\x01never\x01", PATIENCE_MS);
  close(master);
  ASSERT_TRUE(status >= 0 && WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(seen.find("records: 'L.dat' cannot be FILE: it is standard error, which the messages are written to"),
            std::string::npos)
      << seen;
  EXPECT_TRUE(read_file(directory + "/L.dat") == list);
}

TEST_F(CommandLineTest, APipeAsFileIsReadOnlyWhenSomethingWritesToIt) {
  if (RECORDS_UNDER_WINE) GTEST_SKIP() << "a named pipe of this system is no file to a program under wine";
  ASSERT_EQ(mkfifo((directory + "/p").c_str(), 0600), 0);
  program_run alone = run_program(RECORDS_BINARY, "q", directory, {}, {"p"});
  EXPECT_EQ(alone.err, "records: p: cannot read: a pipe with nothing writing to it\n") << "it must not wait";
  EXPECT_EQ(alone.exit_code, 1);

  // A writer that is there: its list is read whole, the first bytes too.
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const std::string list = list_file({ADA});
    const int out = open((directory + "/p").c_str(), O_WRONLY);
    _exit(out >= 0 && write(out, list.data(), list.size()) == static_cast<ssize_t>(list.size()) ? 0 : 1);
  }
  // A reader of the test's own lets the writer's open go through.
  const int probe = open((directory + "/p").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(probe, 0);
  struct pollfd written = {probe, POLLIN, 0};
  EXPECT_EQ(poll(&written, 1, PATIENCE_MS), 1) << "the writer wrote nothing";
  program_run fed = run_program(RECORDS_BINARY, "rq", directory, {}, {"p"});
  close(probe);
  EXPECT_EQ(wait_for_exit(writer, PATIENCE_MS), 0);
  EXPECT_EQ(fed.err, "");
  EXPECT_EQ(fed.out, MENU + listed(ADA) + MENU);
  EXPECT_EQ(fed.exit_code, 0);
}

TEST_F(CommandLineTest, AFileThatCannotBeReadIsRefused) {
  write_file(directory + "/locked.dat", list_file({ADA}));
  // Mode 0 shuts out the owner too, but not root, hence the two ways on from here.
  ASSERT_EQ(chmod((directory + "/locked.dat").c_str(), 0), 0);
  std::string binary = RECORDS_BINARY;
  std::vector<std::string> arguments = {"locked.dat"};
  if (geteuid() == 0) {
    // Root reads every file: run the program as the user nobody, who
    // must be let into the directory.
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root and no setpriv to drop privileges";
    ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
    arguments.insert(arguments.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups"});
    // Inserting before the last element keeps the file name at the end, so the command line
    // becomes the setpriv options, the wrapper's words, the program, then locked.dat.
    for (const std::string &word : test_wrapper_words()) arguments.insert(arguments.end() - 1, word);
    arguments.insert(arguments.end() - 1, binary);
    binary = "/usr/bin/setpriv";
  } else if (access((directory + "/locked.dat").c_str(), R_OK) == 0) {
    // Some users other than root can read past the mode through a capability; for them the refusal
    // cannot be produced.
    GTEST_SKIP() << "this user reads files of mode 0000";
  }
  program_run run = run_program(binary, "q", directory, {}, arguments);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "records: locked.dat: cannot read: Permission denied\n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(list_directory(directory), std::vector<std::string>{"locked.dat"});
}

// A FILE whose name leaves no room for a journal's, beside it or in a state
// directory that is there: no journal can exist under such a name, and
// none is spoken of.
TEST_F(CommandLineTest, AJournalNameTooLongForAnyFileIsNeverToldOf) {
  const std::string name(250, 'n');  // a name that fits, with no room for ".journal"
  write_file(directory + "/" + name, list_file({ADA}));
  const std::string home = directory + "/home";
  for (const char *part : {"", "/.local", "/.local/state", "/.local/state/records"})
    ASSERT_EQ(mkdir((home + part).c_str(), 0700), 0);
  program_run run = run_program(RECORDS_BINARY, "q", directory, {"HOME=" + home}, {name});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, MENU);
  EXPECT_EQ(run.exit_code, 0);
}

// bytes with every byte of the fields behind their terminators set, so
// that a save shows whether the loaded records were kept whole.
std::string with_filled_padding(std::string bytes) {
  // Starts behind the 2 count bytes. For at = 175, in_record is 173 % 133 = 40, the first byte of
  // the age field.
  for (size_t at = 2; at < bytes.size(); at++) {
    size_t in_record = (at - 2) % 133;
    // name 0..39, age 40..42, occupation 43..92, date 93..132
    size_t field_start = in_record < 40 ? 0 : in_record < 43 ? 40 : in_record < 93 ? 43 : 93;
    size_t record_start = at - in_record;
    // Only bytes past the first zero of their own field change, and that zero stays, so the texts
    // read as before. "Ada Lovelace" has 12 letters: byte 12 keeps its zero and bytes 13 to 39
    // become '#'. A field with no zero is left alone, as the search then ends at or behind at.
    if (bytes.find('\0', record_start + field_start) < at) bytes[at] = '#';
  }
  return bytes;
}

TEST_F(CommandLineTest, ADialogueGoesOnWithTheLoadedList) {
  const std::string loaded = with_filled_padding(list_file({ADA, ALAN}));
  write_file(directory + "/l.dat", loaded);
  // Adds two entries, lists, saves with an empty answer (back to l.dat), adds a third entry made
  // of command letters, saves to other.dat and quits.
  const std::string input = entry(GRACE) + entry(ADA) + "rs\n" + entry(KEYS) + "sother.dat\nq";
  program_run run = run_program(RECORDS_BINARY, input, directory, {}, {"l.dat"});

  EXPECT_EQ(run.out, MENU + PROMPTS + MENU + PROMPTS + MENU + listed(ADA) + listed(ALAN) + listed(GRACE) +
                         listed(ADA) + MENU + FILE_PROMPT + MENU + PROMPTS + MENU + FILE_PROMPT + MENU);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_code, 0);
  // The loaded bytes, the count aside, then the new records behind them.
  std::string expected = "\x04" + loaded.substr(1) + list_file({GRACE, ADA}).substr(2);
  // The count goes from 2 to 4 by its low byte, which comes first; substr(1) keeps the high byte
  // and the filled padding. Saving only the texts of the loaded records would lose the '#' bytes
  // and fail here.
  EXPECT_TRUE(read_file(directory + "/l.dat") == expected) << "the empty answer did not save the loaded list and the new records";
  EXPECT_TRUE(read_file(directory + "/other.dat") == "\x05" + expected.substr(1) + list_file({KEYS}).substr(2))
      << "the save to another name differs";
  // Also shows that a save leaves no temporary or backup file beside the list.
  EXPECT_EQ(list_directory(directory), (std::vector<std::string>{"l.dat", "other.dat"}));
}

// The empty answer has a meaning only when a FILE was given. Otherwise it is told as a message,
// the dialogue goes on, and quitting still gives status 0.
TEST_F(CommandLineTest, WithoutFileAnEmptyAnswerSavesNothing) {
  program_run run = run_program(RECORDS_BINARY, entry(ADA) + "s\nq", directory);
  EXPECT_EQ(run.err, "records: no file name given; nothing saved\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(list_directory(directory).empty());
}

/* ===== On a terminal ==================================================== */

// A text as the terminal shows it: every line end becomes "\r\n".
std::string shown(const std::string &text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The program with arguments on a new pseudo-terminal, which is its
// controlling terminal and its standard input, output and error.
struct terminal_run {
  // -1 marks a descriptor that is not open and a program that was not started. A failed openpty
  // leaves pid at -1, so a test's check that pid is above 0 covers it as well as a failed fork.
  int master = -1, slave = -1;
  pid_t pid = -1;
  std::string found;  // the terminal's settings before the start
  std::string seen;   // what the program showed

  terminal_run(const std::string &directory, const std::vector<std::string> &arguments) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
    // Read before the fork, while the program cannot have changed anything yet.
    found = settings_of(slave);
    pid = fork();
    if (pid == 0) {
      // A terminal can become the controlling one only for a session leader that has none, so
      // setsid has to come before the ioctl.
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      close(master);
      for (int descriptor : {0, 1, 2}) dup2(slave, descriptor);
      if (chdir(directory.c_str()) != 0) _exit(126);
      exec_program(RECORDS_BINARY, arguments);
    }
  }

  // Waits until the program has shown shown_last last and waits for a key
  // in single-key mode. Returns false when that does not come in time.
  bool waits_for_key(const std::string &shown_last = shown(MENU)) {
    if (!read_until_ending(master, seen, shown_last, PATIENCE_MS)) return false;
    for (int i = 0; i < PATIENCE_MS / 2; i++) {
      struct termios t;
      if (tcgetattr(slave, &t) == 0 && (t.c_lflag & ICANON) == 0) return true;
      usleep(2000);
    }
    return false;
  }

  // Waits for the program to end and takes the rest of what it showed.
  // Returns its wait status.
  int finish() {
    int status = wait_for_exit(pid, PATIENCE_MS);
    close(slave);  // the program is gone: the master now ends after its output
    slave = -1;
    read_until_ending(master, seen, "\x01never\x01", PATIENCE_MS);
    return status;
  }

  // When an assertion leaves a test before finish, closing the master hangs up the terminal, and
  // the program, whose controlling terminal it is, gets SIGHUP.
  ~terminal_run() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

TEST_F(CommandLineTest, OnATerminalTheLastOutputEndsWithALineEnd) {
  const struct {
    const char *title;
    std::vector<std::pair<std::string, std::string>> steps;  // keys to send, then what to wait for
    std::string last;                                        // what the program shows last
  } cases[] = {
      {"after q", {{"q", ""}}, MENU},
      {"after q that follows an entry cancelled by the end of input",
       {{"e", "\nEnter name:  "}, {"\x04", MENU}, {"q", ""}}, MENU},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    terminal_run terminal(directory, {});
    ASSERT_GT(terminal.pid, 0);
    ASSERT_TRUE(terminal.waits_for_key()) << terminal.seen;
    for (const auto &[keys, awaited] : c.steps) {
      send(terminal.master, keys);
      if (awaited == MENU) {
        // The menu and the key mode of its read: a key sent before that
        // mode is set would be echoed by the terminal.
        ASSERT_TRUE(terminal.waits_for_key()) << terminal.seen;
      } else if (!awaited.empty()) {
        ASSERT_TRUE(read_until_ending(terminal.master, terminal.seen, shown(awaited), PATIENCE_MS)) << terminal.seen;
      }
    }
    int status = terminal.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_THAT(terminal.seen, ::testing::EndsWith(shown(c.last + "\n")));
    EXPECT_EQ(settings_of(terminal.master), terminal.found);
  }
}

TEST_F(CommandLineTest, OnATerminalNamesInMessagesAreEscaped) {
  // A name that would clear the screen if it reached the terminal raw.
  terminal_run terminal(directory, {"new\x1b[2J.dat"});
  ASSERT_GT(terminal.pid, 0);
  ASSERT_TRUE(terminal.waits_for_key()) << terminal.seen;
  // The key s, then the answer: a path in a directory that does not exist, with a sequence that
  // would set the window title. The terminal turns the closing \r into the line end.
  send(terminal.master, "smissing/\x1b]0;x\x07\r");
  ASSERT_TRUE(terminal.waits_for_key(shown("No such file or directory\n" + MENU))) << terminal.seen;
  send(terminal.master, "q");
  int status = terminal.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The notice has to be the first thing shown, before the menu, with the escape byte spelled out
  // as \x1b.
  EXPECT_THAT(terminal.seen, StartsWith(shown("records: new\\x1b[2J.dat: new list, not saved yet\n")));
  EXPECT_THAT(terminal.seen,
              HasSubstr(shown("records: cannot save to 'missing/\\x1b]0;x\\x07': No such file or directory\n")));
}

TEST_F(CommandLineTest, ARefusedFileLeavesTheTerminalUntouched) {
  write_file(directory + "/bad.dat", "\xff\xff");
  terminal_run terminal(directory, {"bad.dat"});
  ASSERT_GT(terminal.pid, 0);
  int status = terminal.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  // Compared as a whole, so one extra byte, such as a line end or a control sequence, fails the
  // test.
  EXPECT_EQ(terminal.seen, shown("records: bad.dat: negative record count -1 at byte offset 0\n" + salvage_hint("bad.dat")))
      << "only the message: no menu, no clear, no mode change";
  EXPECT_EQ(settings_of(terminal.master), terminal.found);
  EXPECT_EQ(read_file(directory + "/bad.dat"), "\xff\xff");
}

// The check that each program's option table passes when it is compiled:
// it refuses a table past the parser's limit, a letter or a long name of
// two options, and takes options without letters and the line of "--".
TEST(CommandLineTableTest, TheTableCheckRefusesWhatTheParserWouldLose) {
  const command_option sound[] = {
      {"csv", 0, nullptr, "", nullptr},     {"tsv", 0, nullptr, "", nullptr}, {"count", 'c', nullptr, "", nullptr},
      {"check", 'C', nullptr, "", nullptr}, {"", 0, nullptr, "", nullptr},
  };
  EXPECT_EQ(command_line_table_fault(sound, std::size(sound)), nullptr);
  const command_option letters[] = {{"count", 'c', nullptr, "", nullptr}, {"check", 'c', nullptr, "", nullptr}};
  EXPECT_STREQ(command_line_table_fault(letters, std::size(letters)), "a letter given to two options");
  const command_option names[] = {{"sort", 'S', nullptr, "", nullptr}, {"sort", 's', nullptr, "", nullptr}};
  EXPECT_STREQ(command_line_table_fault(names, std::size(names)), "a long name given to two options");
  const command_option prefix[] = {{"from", 0, nullptr, "", nullptr}, {"from-csv", 0, nullptr, "", nullptr}};
  EXPECT_EQ(command_line_table_fault(prefix, std::size(prefix)), nullptr) << "a name and a longer one are two";
  std::vector<std::string> long_names;
  for (size_t i = 0; i <= COMMAND_OPTIONS_MAX; i++) long_names.push_back("option" + std::to_string(i));
  std::vector<command_option> many;
  for (const std::string &name : long_names) many.push_back({name.c_str(), 0, nullptr, "", nullptr});
  EXPECT_EQ(command_line_table_fault(many.data(), COMMAND_OPTIONS_MAX), nullptr);
  EXPECT_STREQ(command_line_table_fault(many.data(), many.size()), "more options than COMMAND_OPTIONS_MAX");
}

}  // namespace
