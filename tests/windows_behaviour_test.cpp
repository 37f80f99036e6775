// What a Windows user meets, through both real programs, on Linux and on
// the Windows build under wine: names that Windows keeps for its devices,
// a pasted path in its quotes, a path past the old limit of 260
// characters, records-dump started on a terminal with no input, and CSV
// for a spreadsheet with a byte-order mark. Where Windows and Linux differ,
// each case says what each system does.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "dialogue.h"
#include "run_program.h"
#include "test_files.h"

namespace {

// Set where the programs under test are the Windows build, run under wine.
#ifndef RECORDS_UNDER_WINE
#define RECORDS_UNDER_WINE 0
#endif
const bool WINDOWS = RECORDS_UNDER_WINE;

const person ADA{"Ada Lovelace", "36", "1815-12-10", "Mathematician"};
const person ZOE{"Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m", "29", "1990-01-01", "Caf\xc3\xa9 owner"};

const std::string BOM = "\xef\xbb\xbf";

class WindowsBehaviourTest : public ::testing::Test {
 protected:
  void SetUp() override { directory = make_temporary_directory(); }
  void TearDown() override { remove_tree(directory); }

  std::string at(const std::string &name) const { return directory + "/" + name; }
  bool exists(const std::string &name) const {
    struct stat status;
    return stat(at(name).c_str(), &status) == 0;
  }
  program_run records(const std::vector<std::string> &arguments, const std::string &input) const {
    return run_program(RECORDS_BINARY, input, directory, {}, arguments);
  }
  program_run dump(const std::vector<std::string> &arguments, const std::string &input = "") const {
    return run_program(DUMP_BINARY, input, directory, {}, arguments);
  }

  std::string directory;
};

// Names that Windows takes for a device, each in another of its forms.
const char *const DEVICE_NAMES[] = {"nul.dat", "aux.dat", "con.txt", "com1", "NUL", "Lpt9.list.dat",
                                    "COM\xc2\xb2", "sub/prn.dat", "conin$", "CONOUT$.dat", "sub/Conin$.txt"};

TEST_F(WindowsBehaviourTest, ADeviceNameIsNoPlaceToSave) {
  mkdir(at("sub").c_str(), 0755);
  for (const char *name : DEVICE_NAMES) {
    SCOPED_TRACE(name);
    const std::string saved = list_file({ADA});
    program_run run = records({}, entry(ADA) + "s" + name + "\nq");
    EXPECT_EQ(run.out, MENU + PROMPTS + MENU + FILE_PROMPT + MENU);
    if (WINDOWS) {
      EXPECT_EQ(run.err, "records: '" + std::string(name) + "' is a device on Windows, not a file; nothing saved\n");
      EXPECT_FALSE(exists(name));
    } else {
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(read_file(at(name)) == saved) << "elsewhere the name is a file's";
      unlink(at(name).c_str());
    }
    EXPECT_EQ(run.exit_code, 0);
  }
}

TEST_F(WindowsBehaviourTest, ADeviceNameIsNoFileToRead) {
  mkdir(at("sub").c_str(), 0755);
  for (const char *name : DEVICE_NAMES) {
    SCOPED_TRACE(name);
    // Under wine, con.txt read would be the console, and aux.dat a port:
    // a reading there would wait.
    program_run run = records({name}, "q");
    program_run input = dump({name});
    program_run csv = dump({"--from-csv", name});
    program_run output = dump({"--from-csv", "-", "-o", name}, "name,age,date,occupation\r\nAda,36,1815,x\r\n");
    if (WINDOWS) {
      const std::string device = "is a device on Windows, not a file";
      EXPECT_EQ(run.err, "records: '" + std::string(name) + "' " + device + "; nothing read\n");
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.exit_code, 1);
      for (const program_run *dumped : {&input, &csv}) {
        EXPECT_EQ(dumped->err, "records-dump: " + std::string(name) + ": " + device + "; nothing read\n");
        EXPECT_EQ(dumped->out, "");
        EXPECT_EQ(dumped->exit_code, 1);
      }
      EXPECT_EQ(output.err, "records-dump: " + std::string(name) + ": " + device + "; nothing written\n");
      EXPECT_EQ(output.exit_code, 1);
    } else {
      EXPECT_EQ(run.err, "records: " + std::string(name) + ": new list, not saved yet\n");
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(input.err, "records-dump: " + std::string(name) + ": cannot read: No such file or directory\n");
      EXPECT_EQ(output.err, "");
      EXPECT_EQ(output.exit_code, 0);
      EXPECT_TRUE(exists(name)) << "elsewhere the name is a file's";
      unlink(at(name).c_str());
    }
    EXPECT_FALSE(exists(name));
  }
}

const person ALAN{"Alan Turing", "41", "1912-06-23", "Logician"};

// Starts records on FILE, waits for its first menu, and types keys with
// a wait for the menu after each step.
struct menu_session {
  live_program live;
  std::string seen;
  bool step(const std::string &keys) {
    send(live.input, keys);
    return read_until_ending(live.output, seen, MENU, PATIENCE_MS);
  }
  int quit() {
    send(live.input, "q");
    return wait_for_exit(live.pid, PATIENCE_MS);
  }
};
menu_session start_on(const std::string &directory, const std::string &file) {
  menu_session session{start_program(RECORDS_BINARY, directory, {file}), ""};
  read_until_ending(session.live.output, session.seen, MENU, PATIENCE_MS);
  return session;
}

TEST_F(WindowsBehaviourTest, AListReplacedByAnotherProgramIsRefusedUnderEveryOtherSpelling) {
  // Windows takes each of these for people.dat; elsewhere each is a file of its own.
  const std::string spellings[] = {"People.dat", "PEOPLE.DAT", "people.dat.", "people.dat ", "People.Dat. ",
                                   at("People.dat")};
  const std::string replacement = list_file({ALAN});
  for (const std::string &spelling : spellings) {
    SCOPED_TRACE("'" + spelling + "'");
    for (const std::string &name : list_directory(directory)) unlink(at(name).c_str());
    write_file(at("people.dat"), list_file({ADA}));
    menu_session session = start_on(directory, "people.dat");
    ASSERT_TRUE(session.step(entry(ZOE)));
    // Another program puts its own list in place.
    write_file(at("other.dat"), replacement);
    ASSERT_EQ(rename(at("other.dat").c_str(), at("people.dat").c_str()), 0);
    ASSERT_TRUE(session.step("s" + spelling + "\n"));
    EXPECT_EQ(session.quit(), 0);
    EXPECT_TRUE(read_file(at("people.dat")) == replacement) << "the other program's list is kept";
    if (WINDOWS) {
      // Beside it only the record this run added, put aside for the merge
      // that the refusal tells.
      const std::vector<std::string> left = list_directory(directory);
      ASSERT_EQ(left.size(), 2u);
      const std::string &aside = left[0] == "people.dat" ? left[1] : left[0];
      EXPECT_NE(aside.find(".added-"), std::string::npos) << aside;
      EXPECT_TRUE(read_file(at(aside)) == list_file({ZOE}));
    } else {
      const std::string name = spelling.substr(spelling.rfind('/') + 1);
      EXPECT_EQ(list_directory(directory).size(), 2u);
      EXPECT_TRUE(read_file(at(name)) == list_file({ADA, ZOE}));
    }
  }
}

TEST_F(WindowsBehaviourTest, ASaveUnderAnotherSpellingLetsTheNextSaveGoOn) {
  write_file(at("people.dat"), list_file({ADA}));
  menu_session session = start_on(directory, "people.dat");
  ASSERT_TRUE(session.step(entry(ZOE)));
  ASSERT_TRUE(session.step("sPeople.dat.\n"));
  ASSERT_TRUE(session.step(entry(ALAN)));
  ASSERT_TRUE(session.step("speople.dat\n"));
  ASSERT_TRUE(session.step("sPEOPLE.dat\n"));
  EXPECT_EQ(session.quit(), 0);
  if (WINDOWS) {
    EXPECT_EQ(list_directory(directory), std::vector<std::string>{"people.dat"});
    EXPECT_TRUE(read_file(at("people.dat")) == list_file({ADA, ZOE, ALAN}));
  } else {
    EXPECT_TRUE(read_file(at("People.dat.")) == list_file({ADA, ZOE}));
    EXPECT_TRUE(read_file(at("people.dat")) == list_file({ADA, ZOE, ALAN}));
    EXPECT_TRUE(read_file(at("PEOPLE.dat")) == list_file({ADA, ZOE, ALAN}));
  }
}

TEST_F(WindowsBehaviourTest, APastedPathLosesItsQuotesOnWindowsOnly) {
  const struct {
    std::string typed, windows_name, linux_name;
  } cases[] = {
      {"\"people.dat\"", "people.dat", "\"people.dat\""},
      {"\"with space.dat\"", "with space.dat", "\"with space.dat\""},
      {"\"pasted.dat\"  ", "pasted.dat", "\"pasted.dat\"  "},  // a space behind the closing quote
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    program_run run = records({}, entry(ADA) + "s" + c.typed + "\nq");
    EXPECT_EQ(run.err, "");
    const std::string name = WINDOWS ? c.windows_name : c.linux_name;
    EXPECT_EQ(list_directory(directory), std::vector<std::string>{name});
    EXPECT_TRUE(read_file(at(name)) == list_file({ADA}));
    unlink(at(name).c_str());
  }
  // Only the two quotes: no file name on Windows, refused as such there.
  program_run quotes = records({}, entry(ADA) + "s\"\"\nq");
  EXPECT_EQ(list_directory(directory).size(), WINDOWS ? 0u : 1u) << quotes.err;
}

TEST_F(WindowsBehaviourTest, ANameWithACharacterWindowsRefusesIsToldInItsWords) {
  const std::string cannot = "a file name on Windows cannot hold * ? < > | or \"";
  for (const std::string name : {"a*b.dat", "what?.dat", "<x>.dat", "a|b.dat"}) {
    SCOPED_TRACE(name);
    program_run saved = records({}, entry(ADA) + "s" + name + "\nq");
    program_run read = records({name}, "q");
    program_run dumped = dump({"--from-csv", "-", "-o", name}, "name,age,date,occupation\r\nAda,36,1815,x\r\n");
    program_run input = dump({name});
    if (WINDOWS) {
      EXPECT_EQ(saved.err, "records: '" + name + "': " + cannot + "; nothing saved\n");
      EXPECT_EQ(read.err, "records: '" + name + "': " + cannot + "; nothing read\n");
      EXPECT_EQ(read.exit_code, 1);
      EXPECT_EQ(dumped.err, "records-dump: " + name + ": " + cannot + "; nothing written\n");
      EXPECT_EQ(dumped.exit_code, 1);
      EXPECT_EQ(input.err, "records-dump: " + name + ": " + cannot + "; nothing read\n");
      EXPECT_TRUE(list_directory(directory).empty());
    } else {
      EXPECT_EQ(saved.err, "");
      EXPECT_EQ(dumped.err, "");
      EXPECT_TRUE(read_file(at(name)) == list_file({{"Ada", "36", "1815", "x"}})) << "elsewhere the name is a file's";
      EXPECT_EQ(input.exit_code, 0);
      unlink(at(name).c_str());
    }
  }
}

// A hint's command, pasted into the user's shell as it is: cmd on
// Windows, a POSIX shell elsewhere, with records-dump where it is built.
program_run run_hint(const std::string &directory, std::string command) {
  const std::string program = "records-dump ";
  EXPECT_TRUE(command.starts_with(program)) << command;
  if (!WINDOWS)  // through the wrapper's words, as the tests start the programs
    return run_program("/bin/sh", "", directory, {},
                       {"-c", "$RECORDS_TEST_WRAPPER " + std::string(DUMP_BINARY) + " " + command.substr(program.size())});
  std::string windows_path = "Z:" + std::string(DUMP_BINARY);
  for (char &c : windows_path)
    if (c == '/') c = '\\';
  // cmd reads the line as it reads one typed at its prompt.
  return run_program("cmd", "\"" + windows_path + "\" " + command.substr(program.size()) + "\r\n", directory);
}

TEST_F(WindowsBehaviourTest, TheHintsRunInTheUsersShell) {
  const std::string names[] = {"bad & 100%PATH% (x) file.dat", "my 'old' list.dat", "-a ^b!c;d,e=f.dat", "a %% b.dat"};
  const std::string two = list_file({ADA, ZOE});
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    for (const std::string &file : list_directory(directory)) unlink(at(file).c_str());
    write_file(at(name), two.substr(0, two.size() - 10));  // the second record cut
    program_run run = records({"--", name}, "q");
    const std::string marker = "recovered with: ";
    const size_t start = run.err.find(marker);
    ASSERT_NE(start, std::string::npos) << run.err;
    std::string hint = run.err.substr(start + marker.size());
    hint = hint.substr(0, hint.find('\n'));
    ASSERT_TRUE(hint.ends_with(" -o NEW")) << hint;
    hint.replace(hint.size() - 3, 3, "new.dat");
    program_run salvaged = run_hint(directory, hint);
    EXPECT_TRUE(read_file(at("new.dat")) == list_file({ADA})) << hint << "\n" << salvaged.out << salvaged.err;
    EXPECT_TRUE(read_file(at(name)) == two.substr(0, two.size() - 10));
  }
}

TEST_F(WindowsBehaviourTest, ANamePastTheLimitOfOneNameIsToldAsTooLong) {
  // Windows itself says only that such a path is not found.
  const std::string name = std::string(300, 'n') + ".dat";
  program_run saved = records({}, entry(ADA) + "s" + name + "\nq");
  EXPECT_NE(saved.err.find(": File name too long"), std::string::npos) << saved.err;
  program_run read = dump({name});
  EXPECT_EQ(read.err, "records-dump: " + name + ": cannot read: File name too long\n");
  EXPECT_TRUE(list_directory(directory).empty());
}

TEST_F(WindowsBehaviourTest, APathOfThreeHundredCharactersIsSavedAndRead) {
  // Three directories of 90 characters and a file of 40: more than 300
  // characters from here, and more than 260 as a full path on any system.
  std::string relative;
  for (char letter : {'a', 'b', 'c'}) {
    relative += std::string(90, letter);
    ASSERT_EQ(mkdir(at(relative).c_str(), 0755), 0);
    relative += "/";
  }
  relative += std::string(36, 'd') + ".dat";
  ASSERT_GE(relative.size(), 300u);
  program_run saved = records({}, entry(ADA) + "s" + relative + "\nq");
  EXPECT_EQ(saved.err, "");
  EXPECT_TRUE(read_file(at(relative)) == list_file({ADA}));
  program_run again = records({relative}, entry(ZOE) + "s\nq");
  EXPECT_EQ(again.err, "");
  EXPECT_TRUE(read_file(at(relative)) == list_file({ADA, ZOE}));
  program_run shown = dump({"--tsv", "-p", "name", relative});
  EXPECT_EQ(shown.out, "name\n" + ADA.name + "\n" + ZOE.name + "\n");
  EXPECT_EQ(shown.exit_code, 0);
  program_run written = dump({relative, "-o", relative + ".copy"});
  EXPECT_EQ(written.err, "");
  EXPECT_TRUE(read_file(at(relative + ".copy")) == list_file({ADA, ZOE}));
}

// Runs records-dump with arguments on a pseudo-terminal as its standard
// input and output, types typed, and returns what it wrote and its exit
// status.
program_run dump_on_terminal(const std::string &directory, const std::vector<std::string> &arguments,
                             const std::string &typed) {
  program_run run;
  int master;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return run;
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    exec_program(DUMP_BINARY, arguments);
  }
  if (!typed.empty()) send(master, typed);
  read_until_containing(master, run.out, "\n", PATIENCE_MS);  // up to its first line
  const int status = wait_for_exit(pid, PATIENCE_MS);
  std::string rest;
  read_until_containing(master, rest, "never written", PATIENCE_MS);
  run.out += rest;
  close(master);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST_F(WindowsBehaviourTest, OnATerminalWithNoInputNamedNothingIsRead) {
  if (WINDOWS) {
    std::cout << "[  SKIPPED ] under wine: a pseudo-terminal is no Windows console there; "
                 "tests/windows/tmux_session.sh starts records-dump.exe in one\n";
    return;
  }
  for (const std::vector<std::string> &arguments :
       {std::vector<std::string>{}, {"--csv"}, {"-c", "-q", "Ada"}}) {
    program_run run = dump_on_terminal(directory, arguments, "");
    EXPECT_EQ(run.out,
              "records-dump: no FILE given, and standard input is a terminal (give - to read it all the same)\r\n"
              "Try 'records-dump --help' for more information.\r\n");
    EXPECT_EQ(run.exit_code, 2);
  }
  // - still reads the terminal: an end of input at once is an empty input.
  program_run read = dump_on_terminal(directory, {"-"}, "\x04");
  EXPECT_NE(read.out.find("records-dump: -: shorter than 2 bytes: no record count"), std::string::npos) << read.out;
  EXPECT_EQ(read.exit_code, 1);
}

TEST_F(WindowsBehaviourTest, NoInputNamedOffATerminalReadsStandardInput) {
  program_run run = dump({"--tsv", "-p", "name"}, list_file({ADA}));
  EXPECT_EQ(run.out, "name\n" + ADA.name + "\n");
  EXPECT_EQ(run.exit_code, 0);
}

TEST_F(WindowsBehaviourTest, AByteOrderMarkBeginsCsvAndTsvAndReadsBack) {
  const std::string original = list_file({ADA, ZOE});
  write_file(at("list.dat"), original);
  for (const std::string format : {"--csv", "--tsv"}) {
    SCOPED_TRACE(format);
    program_run plain = dump({format, "list.dat"});
    program_run marked = dump({format, "--bom", "list.dat"});
    EXPECT_EQ(marked.out, BOM + plain.out);
    EXPECT_EQ(marked.exit_code, 0);
    // Sorted rows are held and written last: the mark still comes first.
    program_run sorted = dump({"--bom", format, "-S", "name", "-r", "list.dat"});
    EXPECT_EQ(sorted.out.substr(0, 3 + plain.out.find('\n') + 1), BOM + plain.out.substr(0, plain.out.find('\n') + 1));
    EXPECT_NE(sorted.out.find(ZOE.name), std::string::npos);
    write_file(at("table"), marked.out);
    program_run back = dump({format == "--csv" ? "--from-csv" : "--from-tsv", "table", "-o", "back.dat"});
    EXPECT_EQ(back.err, "");
    EXPECT_EQ(back.exit_code, 0);
    EXPECT_TRUE(read_file(at("back.dat")) == original) << "the marked table reads back byte for byte";
  }
  program_run empty = dump({"--csv", "--bom", "-q", "nobody", "list.dat"});
  EXPECT_EQ(empty.out, BOM + "name,age,date,occupation\r\n");
}

// Excel's "CSV (Comma delimited)" and LibreOffice's CSV on a Western
// system: Windows-1252, with and without a separator line.
TEST_F(WindowsBehaviourTest, ATableInWindows1252IsReadAsSuch) {
  const std::string rows = "name;age;date;occupation\r\nZo\xeb M\xfcller;29;1990-01-01;Caf\xe9 \x80\r\n";
  const std::string notice = "records-dump: ansi.csv: not UTF-8: read as Windows-1252 (--encoding names another)\n";
  const person zoe{"Zo\xc3\xab M\xc3\xbcller", "29", "1990-01-01", "Caf\xc3\xa9 \xe2\x82\xac"};
  for (const std::string &table : {"sep=;\r\n" + rows, rows}) {
    write_file(at("ansi.csv"), table);
    program_run read = dump({"--from-csv", "ansi.csv", "-o", "list.dat"});
    EXPECT_EQ(read.err, notice);
    EXPECT_EQ(read.exit_code, 0);
    EXPECT_TRUE(read_file(at("list.dat")) == list_file({zoe}));
    program_run forced = dump({"--encoding=Windows-1252", "--from-csv", "ansi.csv", "--csv", "--bom"});
    EXPECT_EQ(forced.err, "");
    EXPECT_EQ(forced.out, BOM + "name,age,date,occupation\r\n" + zoe.name + ",29,1990-01-01," + zoe.occupation + "\r\n");
    program_run kept = dump({"--encoding=utf-8", "--from-csv", "ansi.csv", "--tsv", "-p", "name"});
    EXPECT_EQ(kept.out, "name\nZo\xeb M\xfcller\n");
    EXPECT_EQ(kept.err, "records-dump: ansi.csv: line " + std::string(table == rows ? "2" : "3") +
                            ", column 1: warning: bytes that are not UTF-8, kept as they are\n");
  }
}

// A field that a spreadsheet takes for a formula goes out as it is, and
// comes back as it was.
TEST_F(WindowsBehaviourTest, AFieldThatLooksLikeAFormulaGoesOutAndComesBackAsItIs) {
  const person formula{"=HYPERLINK(\"http://x.example\",\"click\")", "+1", "-2-3", "@SUM(A1:A9)"};
  const std::string original = list_file({formula, ADA});
  write_file(at("list.dat"), original);
  program_run csv = dump({"--csv", "--bom", "list.dat"});
  EXPECT_EQ(csv.out, BOM + "name,age,date,occupation\r\n\"=HYPERLINK(\"\"http://x.example\"\",\"\"click\"\")\",+1,-2-3,"
                           "@SUM(A1:A9)\r\n" + ADA.name + "," + ADA.age + "," + ADA.date + "," + ADA.occupation + "\r\n");
  write_file(at("table.csv"), csv.out);
  program_run back = dump({"--from-csv", "table.csv", "-o", "back.dat"});
  EXPECT_EQ(back.err, "");
  EXPECT_TRUE(read_file(at("back.dat")) == original);
}

TEST_F(WindowsBehaviourTest, TheHelpPointsAtTheManualWhereItIs) {
  program_run help = dump({"--help"});
  EXPECT_TRUE(help.out.ends_with(WINDOWS ? "More in the manual: records-dump.txt, beside records-dump.exe\n"
                                         : "More in the manual: man records-dump\n"))
      << help.out;
  const std::string records_help = records({"--help"}, "").out;
  EXPECT_NE(records_help.find(WINDOWS ? "records.txt, beside records.exe" : "man records"), std::string::npos);
  // What Windows calls a console is one.
  for (const std::string said : {"records typed at a ", "At a "})
    EXPECT_NE(records_help.find(said + (WINDOWS ? "console" : "terminal")), std::string::npos) << said;
  EXPECT_NE(records_help.find(WINDOWS ? "Closing the console ends the program as Ctrl-C does."
                                      : "A\nterminal that hangs up ends the program as SIGHUP does."),
            std::string::npos);
}

// On Windows the ANSI code page is the system's: Windows-1251 on a Russian
// one (wine takes it from the locale), and Windows-1252 where that code
// page takes two bytes for a character (Japanese); Windows-1252 elsewhere.
TEST_F(WindowsBehaviourTest, ATableIsReadInTheSystemsCodePage) {
  write_file(at("ansi.csv"), "name,age,date,occupation\r\n\xc8\xe2\xe0\xed,1,d,o\r\n");
  const struct {
    const char *locale, *windows_page, *windows_name;
  } cases[] = {{"ru_RU.UTF-8", "Windows-1251", "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd"},
               {"ja_JP.UTF-8", "Windows-1252", "\xc3\x88\xc3\xa2\xc3\xa0\xc3\xad"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.locale);
    program_run run = run_program(DUMP_BINARY, "", directory, {std::string("LC_ALL=") + c.locale},
                                  {"--from-csv", "ansi.csv", "--tsv", "-p", "name"});
    const std::string page = WINDOWS ? c.windows_page : "Windows-1252";
    EXPECT_EQ(run.err, "records-dump: ansi.csv: not UTF-8: read as " + page + " (--encoding names another)\n");
    EXPECT_EQ(run.out, "name\n" + (WINDOWS ? std::string(c.windows_name) : "\xc3\x88\xc3\xa2\xc3\xa0\xc3\xad") + "\n");
  }
}

TEST_F(WindowsBehaviourTest, AByteOrderMarkNeedsCsvOrTsv) {
  write_file(at("list.dat"), list_file({ADA}));
  for (const std::vector<std::string> &arguments :
       {std::vector<std::string>{"--bom", "list.dat"}, {"--bom", "--json", "list.dat"}, {"--bom", "-c", "list.dat"},
        {"--bom", "list.dat", "-o", "out.dat"}}) {
    program_run run = dump(arguments);
    EXPECT_EQ(run.err, "records-dump: --bom needs --csv or --tsv\nTry 'records-dump --help' for more information.\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.exit_code, 2);
  }
  EXPECT_FALSE(exists("out.dat"));
}

}  // namespace
