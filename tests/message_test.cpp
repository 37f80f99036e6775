// The message room: the program's name once, each part of a message shown
// by its kind where the message goes, texts longer than any fixed room
// whole, and the signal handler's form.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_heap.h"
#include "kept_console.h"
#include "message.h"
#include "terminal_text.h"

namespace {

std::string flushed_at;  // standard error as it was when the flush ran

class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kept_console_reset();
    message_program_set("records-dump");
    message_before_each(nullptr);
  }
  void TearDown() override { message_program_set("records"); }
};

TEST_F(MessageTest, EachFormBeginsAsItShould) {
  say("out of memory");
  say_about("people.dat", "cannot read: %s", "No such file or directory");
  say_about("", "is empty");
  say_more("Try '%s --help' for more information.", message_program());
  EXPECT_EQ(kept_errors(),
            "records-dump: out of memory\n"
            "records-dump: people.dat: cannot read: No such file or directory\n"
            "records-dump: '': is empty\n"
            "Try 'records-dump --help' for more information.\n");
}

TEST_F(MessageTest, NamesAreEscapedOnlyOnATerminal) {
  const char *name = "a\x1b[2Jb";
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    kept_console_reset();
    kept_console_error_terminal(terminal);
    say_about(name, "and %s", message_name("c\x07"));
    say_from_signal_handler("the list is in '%s'", name);
    EXPECT_EQ(kept_errors(), terminal ? "records-dump: a\\x1b[2Jb: and c\\x07\nrecords-dump: the list is in 'a\\x1b[2Jb'\n"
                               : std::string("records-dump: ") + name + ": and c\x07\nrecords-dump: the list is in '" +
                                     name + "'\n");
  }
}

TEST_F(MessageTest, AUsageFaultIsEscapedWholeOnATerminalAndPointsToTheHelp) {
  const std::string word = "--" + std::string(5000, 'w') + "\x1b[2J";
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    kept_console_reset();
    kept_console_error_terminal(terminal);
    say_usage_fault("unrecognized option '%s'", word.c_str());
    const std::string shown = terminal ? "--" + std::string(5000, 'w') + "\\x1b[2J" : word;
    EXPECT_EQ(kept_errors(), "records-dump: unrecognized option '" + shown +
                          "'\nTry 'records-dump --help' for more information.\n");
  }
}

TEST_F(MessageTest, TheNamesOfOneMessageStayApart) {
  kept_console_error_terminal(true);
  const char *first = message_name("one\x01");
  const char *second = message_name("two\x02");
  const char *third = message_name("three\x03");
  say("%s %s %s", first, second, third);
  EXPECT_EQ(kept_errors(), "records-dump: one\\x01 two\\x02 three\\x03\n");
}

TEST_F(MessageTest, ALongTextIsWrittenWholeInOneWrite) {
  const std::string name(3000, 'n');
  kept_console_reset();
  say_about(name.c_str(), "%s and %s", name.c_str(), name.c_str());
  EXPECT_EQ(kept_errors(), "records-dump: " + name + ": " + name + " and " + name + "\n");
  EXPECT_EQ(kept_error_writes(), 1);

  message_text text;
  text_start(&text);
  for (int i = 0; i < 500; i++) text_add(&text, "%d,", i % 10);
  EXPECT_EQ(text.length, 1000u);
  EXPECT_EQ(std::string(text.bytes).substr(0, 6), "0,1,2,");
  text_free(&text);
  EXPECT_EQ(text.length, 0u);
  EXPECT_EQ(text.bytes[0], '\0');
}

TEST_F(MessageTest, WithoutMemoryALongTextKeepsWhatFitted) {
  const std::string long_part(5000, 'x');
  fake_heap_fail_at(1);
  say("%s", long_part.c_str());
  fake_heap_fail_at(0);
  ASSERT_FALSE(kept_errors().empty());
  EXPECT_LT(kept_errors().size(), long_part.size());
  EXPECT_EQ(kept_errors().substr(0, 17), "records-dump: xxx");
}

// Each allocation that a long message asks for fails in turn, as when
// memory has run out: the message still says which file and what, on a
// line of its own, and what is held for standard output goes first.
TEST_F(MessageTest, WithoutMemoryAMessageKeepsItsNameItsReasonAndItsLineEnd) {
  const std::string name = "nosuchdir/" + std::string(3000, 'n');
  const std::string whole = "records-dump: " + name + ": new list, but its directory does not exist\n";
  for (long failing : {1, 2}) {
    SCOPED_TRACE(failing);
    kept_console_reset();
    message_before_each([] { flushed_at = kept_errors() + "<flushed>"; });
    fake_heap_fail_at(failing);
    say_about(name.c_str(), "new list, but its directory does not exist");
    fake_heap_fail_at(0);
    EXPECT_EQ(kept_errors(), whole);
    EXPECT_EQ(flushed_at, "<flushed>");
  }
  // A long formatted part that memory cannot hold is cut between
  // characters, and the line still ends.
  const std::string wide(3000, 'w');
  kept_console_reset();
  fake_heap_fail_at(1);
  say("%s\u00e9", ("x" + wide).c_str() + 1);
  say_about("a.dat", "%s and more", wide.c_str());
  fake_heap_fail_at(0);
  const std::string errors = kept_errors();
  ASSERT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors.substr(0, 80);
  EXPECT_EQ(errors.substr(0, 17), "records-dump: www");
  EXPECT_EQ(errors.substr(errors.find('\n') + 1, 27), "records-dump: a.dat: wwwwww");
  EXPECT_EQ(errors.back(), '\n');

  // A question keeps its key on its own line too.
  kept_console_reset();
  fake_heap_fail_at(1);
  say_question([]() -> int { return 'n'; }, "%s: keep it? ", name.c_str());
  fake_heap_fail_at(0);
  EXPECT_EQ(kept_errors().substr(0, 14 + 20), "records-dump: " + name.substr(0, 20));
  EXPECT_EQ(kept_errors().back(), '\n');
}

// A text that memory could not hold keeps what fitted and takes nothing
// more: a later part glued behind the hole would read as part of the cut
// one.
TEST_F(MessageTest, WithoutMemoryATextTakesNoPartBehindAHole) {
  message_text text;
  text_start(&text);
  text_add(&text, "the count says %d; ", 3);
  fake_heap_fail_at(1);
  text_add(&text, "%s", (std::string(3000, 'u') + "\u00e9").c_str());
  fake_heap_fail_at(0);
  text_add(&text, "; reading stopped");
  const std::string kept(text.bytes, text.length);
  EXPECT_TRUE(text.cut);
  EXPECT_EQ(kept.find("reading stopped"), std::string::npos);
  EXPECT_EQ(kept.substr(0, 21), "the count says 3; uuu");
  EXPECT_EQ(std::string(text.bytes), kept) << "terminated where it ends";
  text_free(&text);
  EXPECT_FALSE(text.cut) << "empty again, and taking parts";
}

// A usage fault on a terminal is escaped even when memory runs out while
// it is made, whichever allocation fails, and points to the help.
TEST_F(MessageTest, WithoutMemoryAUsageFaultOnATerminalIsStillEscaped) {
  const std::string word = "--" + std::string(2000, 'w') + "\x1b]0;owned\x07" + std::string(600, 'v') + "\x1b[2J";
  const std::string whole = "records-dump: unrecognized option '--" + std::string(2000, 'w') + "\\x1b]0;owned\\x07" +
                            std::string(600, 'v') + "\\x1b[2J'\nTry 'records-dump --help' for more information.\n";
  for (long failing : {0, 1, 2}) {
    SCOPED_TRACE(failing);
    kept_console_reset();
    kept_console_error_terminal(true);
    fake_heap_fail_at(failing);
    say_usage_fault("unrecognized option '%s'", word.c_str());
    fake_heap_fail_at(0);
    const std::string errors = kept_errors();
    EXPECT_EQ(errors.find('\x1b'), std::string::npos) << "no control reaches the terminal";
    EXPECT_EQ(errors.substr(0, 40), whole.substr(0, 40));
    const std::string pointer = "\nTry 'records-dump --help' for more information.\n";
    ASSERT_GT(errors.size(), pointer.size());
    EXPECT_EQ(errors.substr(errors.size() - pointer.size()), pointer);
    if (failing != 1) {
      EXPECT_EQ(errors, whole) << "only a fault that could not be formatted is cut";
    }
  }
}

TEST_F(MessageTest, WhatIsHeldForStandardOutputIsWrittenFirst) {
  message_before_each([] { flushed_at = kept_errors() + "<flushed>"; });
  say("first");
  EXPECT_EQ(flushed_at, "<flushed>");
  say("second");
  EXPECT_EQ(flushed_at, "records-dump: first\n<flushed>");
}

TEST_F(MessageTest, AQuestionWaitsForItsKeyOnItsOwnLine) {
  static std::string asked;  // standard error when the key was read
  message_before_each([] { flushed_at = kept_errors() + "<flushed>"; });
  const int key = say_question(
      []() -> int {
        asked = kept_errors();
        return 'r';
      },
      "%s takes them back: ", "r");
  EXPECT_EQ(key, 'r');
  EXPECT_EQ(asked, "records-dump: r takes them back: ") << "no line end before the key";
  EXPECT_EQ(kept_errors(), "records-dump: r takes them back: \n");
  EXPECT_EQ(flushed_at, "records-dump: r takes them back: <flushed>") << "held output goes before the line end too";
}

// A name that holds a terminal's controls and a line end, through every
// kind of part: on a terminal no control reaches it, in a log or a pipe
// the message stays one line; a name in a sentence is quoted, the one a
// message is about stands bare, and a shell word is the shell's own.
TEST_F(MessageTest, EveryKindOfPartIsEscapedWhereTheMessageGoes) {
  const char *name = "a\x1b[2J\nb.dat";
  const std::string terminal_name = "a\\x1b[2J\\x0ab.dat", log_name = "a\x1b[2J\\x0ab.dat";
  const std::string word = PLATFORM_SHELL_CMD ? "\"a\\x1b[2J\\x0ab.dat\"" : "$'a\\x1b[2J\\x0ab.dat'";
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    const std::string &shown = terminal ? terminal_name : log_name;
    const struct {
      const char *title;
      void (*speak)(const char *);
      std::string said;
      int writes = 1;  // 0: written a piece at a time
    } cases[] = {
        {"a name in a sentence", [](const char *n) { tell("cannot read %F", n); },
         "records-dump: cannot read '" + shown + "'\n"},
        {"the name a message is about", [](const char *n) { tell_about(n, "is gone"); },
         "records-dump: " + shown + ": is gone\n"},
        {"a reason", [](const char *n) { tell_about("x.dat", "cannot read: %R", n); },
         "records-dump: x.dat: cannot read: " + shown + "\n"},
        {"a line that goes on", [](const char *n) { tell_more("  in %F", n); }, "  in '" + shown + "'\n"},
        {"a shell word", [](const char *n) { tell("run: records-dump --salvage %W -o NEW", n); },
         "records-dump: run: records-dump --salvage " + word + " -o NEW\n"},
        {"a question", [](const char *n) { ask([]() -> int { return 'y'; }, "keep %F? ", n); },
         "records-dump: keep '" + shown + "'? \n", 2},
        {"a name through a printf format", [](const char *n) { say("cannot read '%s'", message_name(n)); },
         "records-dump: cannot read '" + shown + "'\n"},
        {"the signal handler's form", [](const char *n) { say_from_signal_handler("the list is in '%s'", n); },
         "records-dump: the list is in '" + shown + "'\n", 0},
        {"a usage fault", [](const char *n) { say_usage_fault("unknown field '%s'", n); },
         "records-dump: unknown field '" + shown + "'\nTry 'records-dump --help' for more information.\n", 0},
    };
    for (const auto &c : cases) {
      SCOPED_TRACE(c.title);
      kept_console_reset();
      kept_console_error_terminal(terminal);
      c.speak(name);
      EXPECT_EQ(kept_errors(), c.said);
      if (c.writes != 0) {
        EXPECT_EQ(kept_error_writes(), c.writes);
      }
    }
  }
}

// A clause made by one function and said by another names its file as a
// sentence does, escaped once.
TEST_F(MessageTest, AClauseNamesItsFileAsASentenceDoes) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    kept_console_reset();
    kept_console_error_terminal(terminal);
    message_text clause;
    text_start(&clause);
    text_put(&clause, "saved to %F, %zu bytes", "a\x1b[2J\nb.dat", size_t{133});
    tell_about("x.dat", "%R", clause.bytes);
    text_free(&clause);
    EXPECT_EQ(kept_errors(), std::string("records-dump: x.dat: saved to 'a") + (terminal ? "\\x1b" : "\x1b") +
                                 "[2J\\x0ab.dat', 133 bytes\n");
  }
}

// Each part of a message is made where it is put: two names or two words
// of one message never show the same one twice.
TEST_F(MessageTest, TwoShellWordsOfOneMessageStayApart) {
  tell("mv %W %W && records %W", "my list.dat", "-old list.dat", "it's.dat");
  EXPECT_EQ(kept_errors(), PLATFORM_SHELL_CMD
                               ? "records-dump: mv \"my list.dat\" \"./-old list.dat\" && records \"it's.dat\"\n"
                               : "records-dump: mv 'my list.dat' './-old list.dat' && records 'it'\\''s.dat'\n");
  kept_console_reset();
  tell("%F is the output %F too", "a.dat", "b.dat");
  EXPECT_EQ(kept_errors(), "records-dump: 'a.dat' is the output 'b.dat' too\n");
}

TEST_F(MessageTest, NumbersEmptyNamesAndPercentSignsAreShownAsPrintfShowsThem) {
  tell_about("", "%d, %u, %ld, %lu, %zu, %02d:%04ld, 100%% of %F", -1, 2u, -3L, 4UL, size_t{5}, 6, 7L, "");
  EXPECT_EQ(kept_errors(), "records-dump: '': -1, 2, -3, 4, 5, 06:0007, 100% of ''\n");
}

// What the compiler is asked to refuse, asked at run time of the same
// check.
TEST_F(MessageTest, AFormatIsCheckedAgainstItsParts) {
  const unsigned text = message_takes<const char *>(), number = message_takes<long>(), count = message_takes<size_t>();
  const unsigned small = message_takes<short>();
  const struct {
    const char *format;
    std::vector<unsigned> parts;
    message_format_fault fault;
  } cases[] = {
      {"%F and %W and %R", {text, text, text}, FORMAT_FITS},
      {"%ld of %zu, 100%%", {number, count}, FORMAT_FITS},
      {"%s", {text}, FORMAT_UNKNOWN_CONVERSION},  // a text put as it is
      {"%x", {number}, FORMAT_UNKNOWN_CONVERSION},
      {"100%", {}, FORMAT_UNKNOWN_CONVERSION},
      {"%F", {number}, FORMAT_OTHER_TYPE},
      {"%ld", {text}, FORMAT_OTHER_TYPE},
      {"%d", {number}, FORMAT_OTHER_TYPE},
      {"%d", {small}, FORMAT_OTHER_TYPE},  // said as the int it is meant to be
      {"%F and %F", {text}, FORMAT_TOO_FEW_PARTS},
      {"%F", {text, text}, FORMAT_TOO_MANY_PARTS},
      {"no parts", {text}, FORMAT_TOO_MANY_PARTS},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(message_format_check(c.format, c.parts.data(), c.parts.size()), c.fault);
  }
}

// When memory runs out for a message, it is said a piece at a time, whole
// and escaped all the same.
TEST_F(MessageTest, WithoutMemoryAMessageOfPartsIsStillWholeAndEscaped) {
  const std::string name = std::string(3000, 'n') + "\x1b[2J";
  const std::string shown = std::string(3000, 'n') + "\\x1b[2J";
  const std::string whole = "records-dump: " + shown + ": is the output '" + shown + "' too\n";
  for (long failing : {0, 1}) {
    SCOPED_TRACE(failing);
    kept_console_reset();
    kept_console_error_terminal(true);
    message_before_each([] { flushed_at = kept_errors() + "<flushed>"; });
    fake_heap_fail_at(failing);
    tell_about(name.c_str(), "is the output %F too", name.c_str());
    fake_heap_fail_at(0);
    EXPECT_EQ(kept_errors(), whole);
    EXPECT_EQ(flushed_at, "<flushed>");
  }
}

}  // namespace
