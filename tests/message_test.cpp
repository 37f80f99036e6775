// The message room: the program's name once, names escaped on a terminal,
// texts longer than any fixed room whole, and the signal handler's form.
#include <gtest/gtest.h>

#include <string>

#include "fake_heap.h"
#include "kept_console.h"
#include "message.h"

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

}  // namespace
