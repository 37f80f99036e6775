// The rule that keeps crafted text from driving a terminal.
#include "terminal_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string escaped(const std::string &text) {
  std::string out(4 * text.size(), '\0');
  out.resize(escape_controls(text.data(), text.size(), out.data()));
  EXPECT_EQ(needs_escaping(text.data(), text.size()), out != text) << text;
  return out;
}

// The word that put makes of name.
std::string word(size_t (*put)(const char *, char *), const char *name) {
  char out[SHELL_WORD_CAPACITY];
  const size_t length = put(name, out);
  EXPECT_EQ(length, strlen(out)) << name;
  return out;
}

TEST(TerminalTextTest, ControlsAreShownAndCharactersKept) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"", ""},
      {"Ada Lovelace", "Ada Lovelace"},
      {"Zo\xc3\xab \xe6\x97\xa5 \xf0\x9f\x98\x80", "Zo\xc3\xab \xe6\x97\xa5 \xf0\x9f\x98\x80"},
      {"\x1b[2J", "\\x1b[2J"},
      {"tab\there\n\r\x7f", "tab\\x09here\\x0a\\x0d\\x7f"},
      {"\x9b" "31m", "\\x9b31m"},                  // 8-bit CSI on its own
      {"\xc2\x9b" "31m", "\\xc2\\x9b31m"},          // U+009B
      {"\xc2\x80 \xc2\x9f \xc2\xa0", "\\xc2\\x80 \\xc2\\x9f \xc2\xa0"},
      {"\xe6\x97", "\xe6\\x97"},                  // a cut character: its C1 byte
      {"\xc3", "\xc3"},                            // a lone lead byte is no control
      {"\xe0\x80\x9b", "\xe0\\x80\\x9b"},          // overlong, so not a character
      {std::string("a\0b", 3), "a\\x00b"},
      // Each edge of the C0, DEL and C1 ranges, and the bytes just past them.
      {"\x1f\x20\x7e\x7f", "\\x1f \x7e\\x7f"},
      {"\x80\x9f\xa0\xff", "\\x80\\x9f\xa0\xff"},  // stray bytes: only C1 ones are controls
  };
  for (const auto &c : cases) EXPECT_EQ(escaped(c.text), c.shown) << c.shown;
}

TEST(TerminalTextTest, QuotedTextShowsEveryByteThatIsNoCharacter) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"Zo\xc3\xab \xe6\x97\xa5", "Zo\xc3\xab \xe6\x97\xa5"},  // characters as they are
      {"caf\xe9", "caf\\xe9"},                            // Latin-1
      {"\xff\xfe" "a", "\\xff\\xfea"},
      {"\xe6\x97", "\\xe6\\x97"},                        // a cut character
      {"\xe0\x80\x9b", "\\xe0\\x80\\x9b"},              // overlong
      {"\x1b[2J \xc2\x9b", "\\x1b[2J \\xc2\\x9b"},        // controls as escape_controls shows them
  };
  for (const auto &c : cases) {
    std::string out(4 * c.text.size(), '\0');
    out.resize(escape_controls_and_invalid(c.text.data(), c.text.size(), out.data()));
    EXPECT_EQ(out, c.shown);
  }
}

// The word that a command shown to the user names a file by: quoted only
// where a shell would take a character of it for something else.
TEST(TerminalTextTest, AShellWordIsQuotedOnlyWhereAShellWouldReadItOtherwise) {
  const struct {
    const char *name, *word;
  } cases[] = {
      {"people.dat", "people.dat"},
      {"ada@host:lists/a+b,c_d-e.dat", "ada@host:lists/a+b,c_d-e.dat"},  // nothing a shell acts on
      {"/home/ada/people.dat", "/home/ada/people.dat"},
      {"-x.dat", "./-x.dat"},  // no option
      {"my list", "'my list'"},
      {"it's", "'it'\\''s'"},
      {"~ada", "'~ada'"},
      {"*.dat", "'*.dat'"},
      {"$HOME", "'$HOME'"},
      {"a\x1b[2J", "$'a\\x1b[2J'"},
      {"", "''"},
  };
  for (const auto &c : cases) EXPECT_EQ(word(put_posix_shell_word, c.name), c.word) << c.name;
}

TEST(TerminalTextTest, OnlyValidCharactersHaveALength) {
  const struct {
    std::string bytes;
    size_t length;
  } cases[] = {
      {"a", 1},
      {"\xc3\xab", 2},
      {"\xe6\x97\xa5", 3},
      {"\xf0\x9f\x98\x80", 4},
      {"\xf4\x8f\xbf\xbf", 4},  // U+10FFFF
      {"\xf4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xc0\xab", 0},          // overlong
      {"\xe0\x9f\xbf", 0},      // overlong
      {"\xf0\x8f\xbf\xbf", 0},  // overlong
      {"\xed\xa0\x80", 0},      // a surrogate
      {"\xe6\x97", 0},          // cut short
      {"\x80", 0},
  };
  for (const auto &c : cases) {
    const unsigned char *text = reinterpret_cast<const unsigned char *>(c.bytes.data());
    EXPECT_EQ(utf8_length(text, text + c.bytes.size()), c.length) << testing::PrintToString(c.bytes);
    // Text is valid exactly when it is whole characters.
    EXPECT_EQ(utf8_valid(c.bytes.data(), c.bytes.size()), c.length == c.bytes.size())
        << testing::PrintToString(c.bytes);
  }
  EXPECT_TRUE(utf8_valid("", 0));
  EXPECT_TRUE(utf8_valid("Zo\xc3\xab \xe6\x97\xa5", 9));
  EXPECT_FALSE(utf8_valid("Zo\xc3\xab \xe6\x97", 8));
}

// The one rule that the console's cut line, records-dump's pieces of a
// heading and the Windows console's writes keep characters whole by.
TEST(TerminalTextTest, AWholeLengthLeavesOutOnlyACharacterCutAtTheEnd) {
  const struct {
    std::string bytes;
    size_t whole;
  } cases[] = {
      {"", 0},
      {"ab", 2},
      {"a\xc3\xab", 3},                   // whole characters
      {"a\xe6\x97\xa5", 4},
      {"a\xf0\x9f\x98\x80", 5},
      {"a\xc3", 1},                       // a lead byte alone at the end
      {"a\xe6\x97", 1},                   // two bytes of three
      {"a\xf0\x9f", 1},                   // two bytes of four
      {"a\xf0\x9f\x98", 1},               // three bytes of four
      {"\xf0\x9f\x98", 0},                // nothing whole before it
      {"a\x80", 2},                       // a stray byte: nothing to wait for
      {"\x80\x80", 2},
      {"a\xf0\x9f\x98\x80\x80", 6},       // a whole character, then a stray byte
      {"a\x80\x80\x80\x80", 5},           // more stray bytes than a character holds
  };
  for (const auto &c : cases)
    EXPECT_EQ(utf8_whole_length(c.bytes.data(), c.bytes.size()), c.whole) << testing::PrintToString(c.bytes);
}

}  // namespace

namespace {

TEST(TerminalTextTest, CmdWordsQuoteWhatCmdOrTheProgramWouldTakeApart) {
  const struct {
    const char *name, *word;
  } cases[] = {
      {"bad.dat", "bad.dat"},
      {"C:\\lists\\bad.dat", "C:\\lists\\bad.dat"},
      {"bad file.dat", "\"bad file.dat\""},
      {"a & b.dat", "\"a & b.dat\""},
      {"a|b^c<d>(e).dat", "\"a|b^c<d>(e).dat\""},
      {"my 'old' list", "\"my 'old' list\""},
      {"100%.dat", "\"100\"%\".dat\""},
      {"%PATH%", "\"\"%\"PATH\"%"},
      {"a%%b", "\"a\"%\"\"%\"b\""},
      {"-bad.dat", "./-bad.dat"},
      {"-a b", "\"./-a b\""},
      {"C:\\a b\\", "\"C:\\a b\\\\\""},       // a closing quote after backslashes
      {"x y\\%z", "\"x y\\\\\"%\"z\""},
      {"caf\xc3\xa9.dat", "\"caf\xc3\xa9.dat\""},
      {"a\x1b[1m", "\"a\\x1b[1m\""},
      {"", "\"\""},
  };
  for (const auto &c : cases) EXPECT_EQ(word(put_cmd_word, c.name), c.word) << c.name;
  // The POSIX form stays as it was.
  EXPECT_EQ(word(put_posix_shell_word, "my 'old' list"), "'my '\\''old'\\'' list'");
  EXPECT_EQ(word(put_shell_word, "a b"), PLATFORM_SHELL_CMD ? "\"a b\"" : "'a b'");
}

}  // namespace
