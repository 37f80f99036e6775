// The line editor of the real program, on pseudo-terminals of a known
// size and kind: its keys over multi-byte and wide characters, history,
// completion, the field's capacity, and what holds at any other read
// (Ctrl-D, Ctrl-C, Ctrl-Z and fg, a hang-up, keys typed ahead).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "test_files.h"

namespace {

const std::string MENU = "e to Enter data, r to Read data, s to Save, q to quit.";

// The local flags of the terminal behind descriptor, or all set when it
// cannot be read.
tcflag_t local_flags(int descriptor) {
  struct termios t;
  return tcgetattr(descriptor, &t) == 0 ? t.c_lflag : ~static_cast<tcflag_t>(0);
}

// The state letter of a process, as /proc shows it ('T' when stopped).
char process_state(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

// Field of record i of a saved list: name, age, occupation or date.
std::string field(const std::string &list, size_t i, const char *which) {
  const struct {
    const char *name;
    size_t offset, size;
  } fields[] = {{"name", 0, 40}, {"age", 40, 3}, {"occupation", 43, 50}, {"date", 93, 40}};
  for (const auto &f : fields) {
    if (std::string(f.name) != which) continue;
    if (list.size() < 2 + 133 * (i + 1)) return "<no record " + std::to_string(i) + ">";
    const std::string bytes = list.substr(2 + 133 * i + f.offset, f.size);
    return bytes.substr(0, bytes.find('\0'));
  }
  return "<no field>";
}

// How a run starts.
struct run_options {
  std::vector<std::string> arguments = {};
  unsigned short columns = 80;
  const char *term = "xterm";  // null to leave TERM unset
};

// The program under job control on a pseudo-terminal of a size, as a
// shell runs it: a session leader (standing in for the shell) runs it as
// the foreground process group, and reports how it ended (its status, or
// 128 + the signal that ended it). Its own directory and HOME.
struct edited_run {
  std::string directory = make_temporary_directory();
  int master = -1, slave = -1;
  pid_t shell = -1, program = -1;
  std::string found;  // the terminal's settings before the start
  std::string seen;   // what the program showed
  size_t from = 0;    // where await looks from

  edited_run() { mkdir((directory + "/home").c_str(), 0755); }

  // Starts the program and waits for its menu.
  void start(const run_options &options = {}) {
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = options.columns;
    int report[2];
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    ASSERT_EQ(pipe(report), 0);
    found = settings_of(slave);
    shell = fork();
    if (shell == 0) {
      // Only the test holds the terminal's other side: closing it hangs up.
      close(master);
      close(report[0]);
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      pid_t child = fork();
      if (child == 0) {
        close(report[1]);
        take_foreground(slave);
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2) close(slave);
        if (options.term != nullptr) {
          setenv("TERM", options.term, 1);
        } else {
          unsetenv("TERM");
        }
        setenv("HOME", (directory + "/home").c_str(), 1);
        unsetenv("XDG_STATE_HOME");
        if (chdir(directory.c_str()) != 0) _exit(126);
        exec_program(RECORDS_BINARY, options.arguments);
      }
      setpgid(child, child);
      signal(SIGHUP, SIG_IGN);  // the stand-in shell outlives a hang-up, to tell how the program ended
      if (write(report[1], &child, sizeof child) != sizeof child) _exit(125);
      int status;
      // A stop is waited through: the test continues the program itself.
      while (waitpid(child, &status, 0) == -1) {
      }
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    ASSERT_GT(shell, 0);
    ASSERT_EQ(read(report[0], &program, sizeof program), static_cast<ssize_t>(sizeof program));
    close(report[0]);
    close(report[1]);
    ASSERT_TRUE(await(MENU)) << seen;
  }

  ~edited_run() {
    if (program > 0) kill(program, SIGKILL);
    if (shell > 0) wait_for_exit(shell, 0);
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
    remove_tree(directory);
  }

  // Waits until text shows after what an earlier await found.
  bool await(const std::string &text, int timeout_ms = PATIENCE_MS) {
    std::string tail = seen.substr(from);
    const bool shown = read_until_containing(master, tail, text, timeout_ms);
    seen = seen.substr(0, from) + tail;
    if (shown) from += tail.find(text) + text.size();
    return shown;
  }

  void type(const std::string &keys) { send(master, keys); }

  // True once the menu waits for its key (single-key mode: no signal keys).
  bool menu_waits() {
    return eventually([&] { return (local_flags(slave) & (ICANON | ISIG)) == 0; });
  }

  // True once the editor waits for keys: no line mode of the terminal's
  // own, signal keys on.
  bool editor_waits() {
    return eventually([&] { return (local_flags(slave) & (ICANON | ECHO | ISIG)) == ISIG; });
  }

  // Waits for the program to end: its status, 128 + the signal that
  // ended it, or -1 when it did not end.
  int finish() {
    const int status = wait_for_exit(shell, PATIENCE_MS);
    shell = program = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Starts a record at the menu and waits for its first question.
  void ask_name() {
    ASSERT_TRUE(menu_waits());
    type("e");
    ASSERT_TRUE(await("Enter name:  ")) << seen;
  }

  // Enters a record, each answer typed once its question shows.
  void enter(const std::string &name, const std::string &age = "1", const std::string &date = "d",
             const std::string &occupation = "o") {
    ask_name();
    type(name + "\r");
    const std::pair<const char *, std::string> steps[] = {
        {"Enter age:  ", age}, {"Enter Date:  ", date}, {"Enter Occupation:  ", occupation}};
    for (const auto &[question, keys] : steps) {
      ASSERT_TRUE(await(question)) << seen;
      type(keys + "\r");
    }
    ASSERT_TRUE(await(MENU)) << seen;
  }

  // Saves the list by the keys typed at the file name.
  void save(const std::string &keys) {
    ASSERT_TRUE(menu_waits());
    type("s");
    ASSERT_TRUE(await("Enter filename:  ")) << seen;
    type(keys + "\r");
    ASSERT_TRUE(await(MENU)) << seen;
  }

  // Quits, and checks that the program ended well and gave the terminal
  // back.
  void quit() {
    ASSERT_TRUE(menu_waits());
    type("q");
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(settings_of(slave), found) << "the terminal given back";
  }

  std::string file(const std::string &name) const { return read_file(directory + "/" + name); }
};

TEST(LineEditor, EachKeyGroupEditsByWholeCharacters) {
  const struct {
    const char *title;
    std::string keys;  // typed at the name
    std::string name;  // kept
  } cases[] = {
      {"Left, then a letter", "Ax\x1b[Dd", "Adx"},
      {"Left and Right of the application mode", "Abc\x1bOD\x1bOD\x1bOCX", "AbXc"},
      {"Ctrl-B and Ctrl-F", "Abc\x02\x02\x06X", "AbXc"},
      {"Home and End", "bc\x1b[Ha\x1b[Fd", "abcd"},
      {"Home and End as ESC [ 1 ~ and ESC [ 4 ~", "da\x1b[1~A\x1b[4~!", "Ada!"},
      {"Ctrl-A and Ctrl-E", "bc\x01" "a\x05" "d", "abcd"},
      {"Backspace, both codes", "abcd\x7f\x08", "ab"},
      {"Delete", "abc\x01\x1b[3~", "bc"},
      {"Ctrl-U", "abc\x15x", "x"},
      {"Ctrl-K", "abc\x01\x06\x0b", "a"},
      {"Ctrl-W", "one two\x17", "one "},
      {"Ctrl-Y puts back what was cut", "one two\x17\x19\x19", "one twotwo"},
      {"Alt-B and Alt-F", "one two\x1b" "bX\x01\x1b" "fY", "oneY Xtwo"},
      {"Ctrl-Left and Ctrl-Right", "one two\x1b[1;5DX\x01\x1b[1;5CY", "oneY Xtwo"},
      {"Alt-D", "one two\x01\x1b" "d", " two"},
      {"Ctrl-L", "ab\x0c" "c", "abc"},
      {"keys of no meaning here leave nothing", "a\x1b[15~\x1b[2J\x1b[5~b\x1b[Z\x07\x14", "ab"},
      {"Left over a character of two bytes", "zo\xc3\xab\x1b[D\x1b[DX", "zXo\xc3\xab"},
      {"Backspace takes a character of two bytes", "zo\xc3\xab\x7f", "zo"},
      {"a combining mark stays with its letter", "ae\xcc\x81\x1b[DX", "aXe\xcc\x81"},
      {"Backspace takes a letter with its mark", "ae\xcc\x81\x7f", "a"},
      {"Left over wide characters", "\xe6\x97\xa5\xe6\x9c\xac\x1b[DX", "\xe6\x97\xa5X\xe6\x9c\xac"},
      {"Delete over a character of four bytes", "a\xf0\x9f\x98\x80" "b\x01\x06\x1b[3~", "ab"},
      {"a line end of two bytes is one Enter", "Ada\r", "Ada"},
  };
  edited_run run;
  run.start();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    run.enter(c.keys);
  }
  run.save("keys.dat");
  run.quit();
  const std::string list = run.file("keys.dat");
  ASSERT_EQ(list.size(), 2 + 133 * (sizeof cases / sizeof cases[0]));
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
    EXPECT_EQ(field(list, i, "name"), cases[i].name) << cases[i].title;
  // What is shown is what is kept: no byte of a key reached the screen
  // as text or as a sequence of its own.
  EXPECT_EQ(run.seen.find("\x1b[2J\x1b[5~"), std::string::npos);
  EXPECT_EQ(run.seen.find("[15~"), std::string::npos);
}

TEST(LineEditor, AnAnswerNeverGrowsPastItsFieldAndAPasteIsCutAtAWholeCharacter) {
  edited_run run;
  run.start();
  run.ask_name();
  // 38 bytes fit the name's 39; a character of two bytes then rings the
  // bell and is not taken, a letter still fits.
  const std::string start(38, 'a');
  run.type(start);
  ASSERT_TRUE(run.await(start));
  run.type("\xc3\xa9");
  ASSERT_TRUE(run.await("\a")) << run.seen;
  run.type("b");
  ASSERT_TRUE(run.await("b"));
  run.type("c");  // one past: the bell again
  ASSERT_TRUE(run.await("\a")) << run.seen;
  run.type("\r");
  // Typed keys, one at a time, at the age's two bytes.
  ASSERT_TRUE(run.await("Enter age:  "));
  for (const char *key : {"4", "2"}) {
    run.type(key);
    ASSERT_TRUE(run.await(key));
  }
  run.type("7");
  ASSERT_TRUE(run.await("\a")) << run.seen;
  run.type("\r");
  ASSERT_TRUE(run.await("Enter Date:  "));
  run.type("d\r");
  ASSERT_TRUE(run.await("Enter Occupation:  "));
  run.type("o\r");
  ASSERT_TRUE(run.await(MENU));
  EXPECT_EQ(run.seen.find("longer than"), std::string::npos) << "typed keys are never cut, only refused";
  // Pasted, in one piece each: cut where the field is full, never inside
  // a character, told as before; the rest of the line goes.
  run.enter(std::string(38, 'p') + "\xc3\xa9" + "zz", "1234");
  EXPECT_NE(run.seen.find("records: name longer than 39 bytes, cut to fit"), std::string::npos) << run.seen;
  EXPECT_NE(run.seen.find("records: age longer than 2 bytes, cut to fit"), std::string::npos) << run.seen;
  run.save("cap.dat");
  run.quit();
  const std::string list = run.file("cap.dat");
  EXPECT_EQ(field(list, 0, "name"), start + "b");
  EXPECT_EQ(field(list, 0, "age"), "42");
  EXPECT_EQ(field(list, 1, "name"), std::string(38, 'p'));
  EXPECT_EQ(field(list, 1, "age"), "12");
}

TEST(LineEditor, UpGivesEarlierAnswersAndTheListsValuesAndTabCompletesFromThem) {
  edited_run run;
  // A list made by a script: its values are the oldest lines of each
  // question's history.
  const program_run made = run_program(RECORDS_BINARY,
                                       "eAda\n36\n1815-12-10\nMathematician\n"
                                       "eAlan\n41\n1912-06-23\nComputer scientist\ns\nq",
                                       run.directory, {}, {"people.dat"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  run.start({{"people.dat"}});
  // Up: the last record's name, then the one before; at the age, Down
  // comes back to what was typed; Tab completes an occupation of the list.
  run.enter("\x1b[A\x1b[A", "3\x1b[A\x1b[B7", "\x1b[A", "Ma\t");
  // This run's answers are the newest: Up gives Ada again first, then
  // Alan; the age just given.
  run.enter("\x1b[A\x1b[A", "\x1b[A", "x", "C\t");
  // Two choices: the first Tab rings, the second lists them, and the
  // question is shown again under the list with what was typed.
  run.ask_name();
  run.type("Eve\r");
  ASSERT_TRUE(run.await("Enter age:  "));
  run.type("\r");
  ASSERT_TRUE(run.await("Enter Date:  "));
  run.type("\r");
  ASSERT_TRUE(run.await("Enter Occupation:  "));
  run.type("\t");
  ASSERT_TRUE(run.await("\a")) << run.seen;
  run.type("\t");
  ASSERT_TRUE(run.await("Computer scientist  Mathematician\r\r\nEnter Occupation:  ")) << run.seen;
  run.type("M\t\r");
  ASSERT_TRUE(run.await(MENU)) << run.seen;
  run.save("");  // back to people.dat
  run.quit();
  const std::string list = run.file("people.dat");
  ASSERT_EQ(list.size(), 2 + 133 * 5u);
  EXPECT_EQ(field(list, 2, "name"), "Ada");
  EXPECT_EQ(field(list, 2, "age"), "37");
  EXPECT_EQ(field(list, 2, "date"), "1912-06-23");
  EXPECT_EQ(field(list, 2, "occupation"), "Mathematician");
  EXPECT_EQ(field(list, 3, "name"), "Alan");
  EXPECT_EQ(field(list, 3, "age"), "37");
  EXPECT_EQ(field(list, 3, "occupation"), "Computer scientist");
  EXPECT_EQ(field(list, 4, "occupation"), "Mathematician");
  // Kept in memory only: no file of the history anywhere.
  EXPECT_EQ(list_directory(run.directory), (std::vector<std::string>{"home", "people.dat"}));
  EXPECT_TRUE(list_directory(run.directory + "/home").empty());
}

TEST(LineEditor, AValueOfTheListThatCouldDriveTheTerminalIsNeverRecalled) {
  // A crafted list: a name that would set the window's title, an
  // occupation that would clear the screen. Up and Tab must not put them
  // on the screen as they are.
  edited_run run;
  const program_run made = run_program(RECORDS_BINARY, "eAda\x1b]0;owned\x07\n1\nd\nx\x1b[2J\ns\nq", run.directory,
                                       {}, {"crafted.dat"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  run.start({{"crafted.dat"}});
  run.ask_name();
  run.type("\x1b[A");
  ASSERT_TRUE(run.await("\a")) << "no earlier name to give: " << run.seen;
  run.type("Bob\r1\rd\rx\t");
  ASSERT_TRUE(run.await("\a")) << "no occupation to complete: " << run.seen;
  run.type("\r");
  ASSERT_TRUE(run.await(MENU));
  EXPECT_EQ(run.seen.find("owned"), std::string::npos) << run.seen;
  EXPECT_EQ(run.seen.find("\x1b[2J"), std::string::npos) << run.seen;
  run.save("safe.dat");
  run.quit();
  EXPECT_EQ(field(run.file("safe.dat"), 1, "name"), "Bob");
  EXPECT_EQ(field(run.file("safe.dat"), 1, "occupation"), "x");
}

TEST(LineEditor, TabAtTheFileNameCompletesFilesAndDirectoriesAsTyped) {
  edited_run run;
  for (const char *name : {"alpha one.dat", "beta.dat", "twin1.dat", "twin2.dat", ".hidden.dat"})
    write_file(run.directory + "/" + name, "");
  ASSERT_EQ(mkdir((run.directory + "/sub dir").c_str(), 0755), 0);
  write_file(run.directory + "/sub dir/inner.dat", "");
  run.start();
  run.enter("Ada");
  const struct {
    const char *title;
    std::string keys;   // typed at the file name
    std::string saved;  // the file that the list goes to
  } cases[] = {
      {"one file", "be\t", "beta.dat"},
      {"a name with a space, taken as it is", "alpha\t", "alpha one.dat"},
      {"a directory with a space, then a file in it", "su\tin\t", "sub dir/inner.dat"},
      {"a hidden file, where the name starts with a dot", ".\t", ".hidden.dat"},
      {"two choices: the part they share", "tw\t2\t", "twin2.dat"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    run.save(c.keys);
    EXPECT_EQ(run.file(c.saved).size(), 135u);
  }
  // The second Tab lists the two choices, the question comes again under
  // them (a line end is CR LF, which the terminal writes as CR CR LF),
  // and a name that nothing starts with rings the bell.
  ASSERT_TRUE(run.menu_waits());
  run.type("s");
  ASSERT_TRUE(run.await("Enter filename:  "));
  run.type("tw\t\t");
  ASSERT_TRUE(run.await("twin1.dat  twin2.dat\r\r\nEnter filename:  twin")) << run.seen;
  run.type("\x15zz\t");
  ASSERT_TRUE(run.await("\a")) << run.seen;
  run.type("\x15" "twin1.dat\r");
  ASSERT_TRUE(run.await(MENU));
  EXPECT_EQ(run.file("twin1.dat").size(), 135u);
  // Up gives the file names typed before.
  ASSERT_EQ(unlink((run.directory + "/twin1.dat").c_str()), 0);
  run.save("\x1b[A");
  EXPECT_EQ(run.file("twin1.dat").size(), 135u);
  run.quit();
  EXPECT_EQ(run.file("alpha one.dat").substr(2, 4), std::string("Ada\0", 4));
}

TEST(LineEditor, CtrlDInTheMiddleOfAnAnswerCancelsTheEntry) {
  edited_run run;
  run.start();
  run.ask_name();
  run.type("Gr\x1b[D");
  ASSERT_TRUE(run.await("Gr"));
  run.type("\x04");
  ASSERT_TRUE(run.await("\r\nrecords: end of input: the entry is cancelled; the record is not kept\r\n")) << run.seen;
  ASSERT_TRUE(run.await(MENU));
  run.enter("Ada");
  run.save("one.dat");
  run.quit();
  EXPECT_EQ(run.file("one.dat").size(), 135u);
}

TEST(LineEditor, CtrlCInTheMiddleOfAnAnswerTellsOfTheJournalAndGivesTheTerminalBack) {
  edited_run run;
  run.start();
  run.enter("Ada");
  run.ask_name();
  ASSERT_TRUE(run.editor_waits());
  run.type("Gr\x1b[D");
  ASSERT_TRUE(run.await("Gr"));
  run.type("\x03");
  ASSERT_TRUE(run.await("\r\nrecords: the records not saved are in the journal 'records.journal': the next start "
                        "offers them back\r\n"))
      << run.seen;
  EXPECT_EQ(run.finish(), 128 + SIGINT);
  EXPECT_EQ(settings_of(run.slave), run.found);
  EXPECT_EQ(run.file("records.save"), "") << "no second copy of what the journal holds";
  const program_run recovered = run_program(RECORDS_BINARY, "rq", run.directory, {}, {"--recover"});
  EXPECT_NE(recovered.out.find("Name:  Ada\n"), std::string::npos) << recovered.out << recovered.err;
}

TEST(LineEditor, AHangUpInTheMiddleOfAnAnswerEndsAsSigHupWithTheJournalKept) {
  edited_run run;
  run.start({{"list.dat"}});
  run.enter("Ada");
  run.ask_name();
  ASSERT_TRUE(run.editor_waits());
  run.type("Gr");
  ASSERT_TRUE(run.await("Gr"));
  close(run.master);
  run.master = -1;
  EXPECT_EQ(run.finish(), 128 + SIGHUP);
  EXPECT_EQ(run.file("list.dat.save"), "") << "no second copy of what the journal holds";
  const program_run recovered = run_program(RECORDS_BINARY, "rq", run.directory, {}, {"--recover", "list.dat"});
  EXPECT_NE(recovered.out.find("Name:  Ada\n"), std::string::npos) << recovered.out << recovered.err;
}

TEST(LineEditor, AfterCtrlZAndFgTheQuestionAndWhatWasTypedComeBackAndTheAnswerGoesOn) {
  edited_run run;
  run.start();
  run.ask_name();
  ASSERT_TRUE(run.editor_waits());
  run.type("Ad\x1b[D");  // the cursor between A and d
  ASSERT_TRUE(run.await("Ad"));
  run.type("\x1a");
  ASSERT_TRUE(eventually([&] { return process_state(run.program) == 'T'; }));
  EXPECT_EQ(settings_of(run.slave), run.found) << "the terminal as found while stopped";
  const size_t before_continue = run.seen.size();
  kill(run.program, SIGCONT);
  // On a row of its own, the question, the text, the cursor back on d.
  ASSERT_TRUE(run.await("\r\nEnter name:  Ad\r\x1b[14C")) << run.seen;
  ASSERT_TRUE(run.editor_waits());
  run.type("x\r1\rd\ro\r");
  ASSERT_TRUE(run.await(MENU));
  const std::string after = run.seen.substr(before_continue);
  EXPECT_EQ(after.find("\nEnter name:"), after.rfind("\nEnter name:")) << "the question once on a row of its own: " << after;
  run.save("fg.dat");
  run.quit();
  EXPECT_EQ(field(run.file("fg.dat"), 0, "name"), "Axd");
}

TEST(LineEditor, AfterAStopThatCannotBeCaughtTheEditorsModeIsSetAgainOnWhatTheShellLeft) {
  // SIGSTOP leaves the editor's mode on; the shell puts its own line mode
  // back, with a setting changed meanwhile. Once continued, the editor
  // must take keys one by one again, without the terminal's echo, and the
  // setting stays.
  edited_run run;
  run.start();
  run.ask_name();
  ASSERT_TRUE(run.editor_waits());
  kill(run.program, SIGSTOP);
  ASSERT_TRUE(eventually([&] { return process_state(run.program) == 'T'; }));
  struct termios shell_mode;
  ASSERT_EQ(tcgetattr(run.slave, &shell_mode), 0);
  shell_mode.c_lflag |= ICANON | ECHO | IEXTEN;
  shell_mode.c_lflag ^= ECHOCTL;
  ASSERT_EQ(tcsetattr(run.slave, TCSANOW, &shell_mode), 0);
  kill(run.program, SIGCONT);
  ASSERT_TRUE(run.await("\r\nEnter name:  ")) << run.seen;
  ASSERT_TRUE(run.editor_waits()) << "the editor's mode again";
  run.type("Ad\x1b[Da");  // taken without Enter, or Left would not act
  ASSERT_TRUE(run.await("Aad")) << run.seen;
  run.type("\r1\rd\ro\r");
  ASSERT_TRUE(run.await(MENU));
  run.save("stop.dat");
  ASSERT_TRUE(run.menu_waits());
  run.type("q");
  EXPECT_EQ(run.finish(), 0);
  EXPECT_EQ(local_flags(run.slave) & ECHOCTL, shell_mode.c_lflag & ECHOCTL) << "the shell's setting kept";
  EXPECT_EQ(field(run.file("stop.dat"), 0, "name"), "Aad");
}

TEST(LineEditor, KeysTypedAheadWhileStoppedAreAllTaken) {
  edited_run run;
  run.start();
  run.ask_name();
  ASSERT_TRUE(run.editor_waits());
  kill(run.program, SIGSTOP);
  ASSERT_TRUE(eventually([&] { return process_state(run.program) == 'T'; }));
  const std::string typed = "Ada\r36\r1815\rMaths\rsahead.dat\rq";
  run.type(typed);
  ASSERT_TRUE(eventually([&] {
    int count = -1;
    return ioctl(run.slave, TIOCINQ, &count) == 0 && count == static_cast<int>(typed.size());
  }));
  kill(run.program, SIGCONT);
  EXPECT_EQ(run.finish(), 0);
  const std::string list = run.file("ahead.dat");
  EXPECT_EQ(field(list, 0, "name"), "Ada");
  EXPECT_EQ(field(list, 0, "age"), "36");
  EXPECT_EQ(field(list, 0, "date"), "1815");
  EXPECT_EQ(field(list, 0, "occupation"), "Maths");
  EXPECT_EQ(settings_of(run.slave), run.found);
}

TEST(LineEditor, TheJournalHoldsTheLastRecordWhileTheEditorWaits) {
  edited_run run;
  run.start();
  run.enter("Ada");
  run.ask_name();
  ASSERT_TRUE(run.editor_waits());
  EXPECT_NE(run.file("records.journal").find("Ada"), std::string::npos);
  run.type("\x04");
  ASSERT_TRUE(run.await(MENU));
  run.save("j.dat");
  run.quit();
}

TEST(LineEditor, AResizedWindowGetsTheWrappedLineDrawnAgainAtItsWidth) {
  edited_run run;
  run.start({{}, 20});
  run.ask_name();
  ASSERT_TRUE(run.editor_waits());
  // 13 columns of prompt and 30 of name: three rows of 20.
  const std::string name = "abcdefghijklmnopqrstuvwxyz0123";
  run.type(name);
  ASSERT_TRUE(run.await("0123")) << run.seen;
  struct winsize size = {};
  size.ws_row = 24;
  size.ws_col = 50;
  ASSERT_EQ(ioctl(run.master, TIOCSWINSZ, &size), 0);
  // At 50 columns the whole line is on the cursor's row.
  ASSERT_TRUE(run.await("\r\x1b[JEnter name:  " + name)) << run.seen;
  run.type("\x01X\r1\rd\ro\r");
  ASSERT_TRUE(run.await(MENU));
  run.save("wide.dat");
  run.quit();
  EXPECT_EQ(field(run.file("wide.dat"), 0, "name"), "X" + name);
}

TEST(LineEditor, ADumbUnknownOrSizelessTerminalGetsThePlainLineRead) {
  // As before the editor: the terminal's own line mode, and the bytes of
  // an arrow key kept as typed.
  const struct {
    const char *title;
    run_options options;
  } cases[] = {{"TERM=dumb", {{}, 80, "dumb"}},
               {"no TERM", {{}, 80, nullptr}},
               {"a kind not known", {{}, 80, "nonesuch-9000"}},
               {"no width", {{}, 0, "xterm"}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    edited_run run;
    run.start(c.options);
    run.ask_name();
    ASSERT_TRUE(eventually([&] { return (local_flags(run.slave) & (ICANON | ECHO)) == (ICANON | ECHO); }));
    run.type("Ax\x1b[Dd\r");
    ASSERT_TRUE(run.await("Enter age:  "));
    run.type("1\rd\ro\r");
    ASSERT_TRUE(run.await(MENU));
    run.save("plain.dat");
    run.quit();
    EXPECT_EQ(field(run.file("plain.dat"), 0, "name"), "Ax\x1b[Dd");
  }
}

}  // namespace
