// The rules for what Windows makes of a file name, on every system: its
// device names, the quotes of a pasted path, and the long form of a path.
#include <gtest/gtest.h>

#include <string>

#include "windows_names.h"

namespace {

// The name is judged by its last path part, after a slash, a backslash or a drive colon, and only
// up to the first dot or colon. Spaces left at the end of that stem are dropped and case is
// ignored, so "nul .txt" gives "nul " and then "nul". COM and LPT need one digit, 0 to 9, or a
// superscript 1, 2 or 3, spelled here as its two UTF-8 bytes.
TEST(WindowsNamesTest, DeviceNamesInEveryFormAreDevices) {
  const char *devices[] = {
      "CON", "PRN", "AUX", "NUL", "con", "Nul", "aUx", "prn",
      "COM0", "COM1", "com9", "LPT0", "lpt5", "LPT9",
      "COM\xc2\xb9", "com\xc2\xb2", "LPT\xc2\xb3",      // superscript 1, 2, 3
      "nul.dat", "aux.dat", "con.txt", "NUL.tar.gz", "com1.", "nul:", "COM1:", "nul .txt", "nul  ",
      "C:\\Users\\Ada\\nul.dat", "dir/sub/aux.dat", "C:nul", "..\\LPT1.log", "\\\\server\\share\\con",
      "a/b\\prn.x",
      "CONIN$", "CONOUT$", "conin$", "Conout$", "CONIN$.txt", "conout$.dat", "C:\\x\\CONIN$", "conin$:", "CONOUT$ .x",
  };
  for (const char *name : devices) EXPECT_TRUE(is_windows_device_name(name)) << name;
}

// Near misses that a looser match would catch. "COM10" has a digit too many, " nul" keeps its
// leading space, and "people.nul" has the device name only as its extension. In "C:\nul\list.dat"
// the device name is a directory, and "nul\" ends in an empty last part. "COM\xc2" stops halfway
// through a UTF-8 character, so the check has to cope with the string ending there.
TEST(WindowsNamesTest, NamesThatOnlyLookLikeDevicesAreFiles) {
  const char *names[] = {
      "", "people.dat", "nula", "null.dat", "connect", "conx.txt", "auxiliary", "COM", "LPT", "COM10", "lpt12.txt",
      "COMa", "COM\xc2\xb4", "COM\xc2\xb9\xc2\xb9", "COM\xc2", "com 1", " nul", "xnul.dat", "nul\\", "nul/x.dat",
      "C:\\nul\\list.dat", "my nul.dat", "\xc2\xb9nul", "CON$", "people.nul", "aux_1.dat",
      "CONIN", "CONOUT", "CONIND", "CONOUTD", "CONIN$$", "xCONIN$", "CONERR$", "CONIN$x", "conin\\$",
  };
  for (const char *name : names) EXPECT_FALSE(is_windows_device_name(name)) << name;
}

// Two names match when they differ only in letter case or in dots and spaces at the end:
// "People.DAT. .. " loses ". .. " and then equals "people.dat" but for case.
TEST(WindowsNamesTest, OtherSpellingsOfANameAreTheSameName) {
  // Some literals are split, as in "\xc3\xb3" "d", because a hex escape takes every hex digit that
  // follows and would swallow the d.
  const struct {
    const char *a, *b;
  } same[] = {
      {"people.dat", "people.dat"}, {"people.dat", "People.dat"}, {"people.dat", "PEOPLE.DAT"},
      {"people.dat", "people.dat."}, {"people.dat", "people.dat "}, {"people.dat", "People.DAT. .. "},
      {"people.dat...", "people.dat"}, {"a b", "A B  "},
      {"zo\xc3\xab.dat", "ZO\xc3\x8b.DAT"},             // e with diaeresis
      {"\xc3\xa5ngstr\xc3\xb6m", "\xc3\x85NGSTR\xc3\x96M"},  // a with ring, o with diaeresis
      {"\xc5\x82\xc3\xb3" "d\xc5\xba", "\xc5\x81\xc3\x93" "D\xc5\xb9"},  // Polish: l with stroke, z with acute
      {"\xce\xb1\xcf\x82", "\xce\x91\xce\xa3"},             // Greek alpha, final sigma
      {"\xd0\xb6\xd1\x91", "\xd0\x96\xd0\x81"},             // Cyrillic zhe, yo
      {"\xef\xbd\x81", "\xef\xbc\xa1"},                 // full-width a
      {"\xff.dat", "\xff.dat"},                       // no UTF-8: the same bytes
      {"...", "..."}, {"", ""},
  };
  for (const auto &c : same) {
    EXPECT_TRUE(same_windows_name(c.a, c.b)) << c.a << " / " << c.b;
    // Both orders are tried, since the answer must not depend on which side is trimmed or has its
    // case changed.
    EXPECT_TRUE(same_windows_name(c.b, c.a)) << c.b << " / " << c.a;
  }
  // Pairs that a shortcut would confuse. "@" and "`" lie 0x20 apart, just like "A" and "a", so
  // flipping that bit without checking for a letter would match them; the division and
  // multiplication signs lie the same distance apart. The lone byte \xff is not the character
  // U+00FF, whose UTF-8 form is \xc3\xbf. "..." and ".." stay different, so names of dots alone
  // are not trimmed down to nothing.
  const struct {
    const char *a, *b;
  } other[] = {
      {"people.dat", "people.da"}, {"people.dat", "people.dat2"}, {"people.dat", " people.dat"},
      {"people.dat", "people .dat"}, {"people.dat", "people_dat"}, {"a", ""}, {"people.dat", "people.dat/"},
      {"stra\xc3\x9f" "e", "STRASSE"},                 // sharp s has no one capital
      {"\xc3\xab", "\xc3\xaa"},                       // another letter
      {"\xc3\xab", "e"}, {"\xff", "\xfe"}, {"\xff", "\xc3\xbf"},
      {"@", "`"}, {"[", "{"},                         // no letters: as they are
      {"\xc3\xb7", "\xc3\x97"},                       // division and multiplication signs
      {"...", ".."},
  };
  for (const auto &c : other) {
    EXPECT_FALSE(same_windows_name(c.a, c.b)) << c.a << " / " << c.b;
    EXPECT_FALSE(same_windows_name(c.b, c.a)) << c.b << " / " << c.a;
  }
}

// Quotes go only when the text starts with one, ends with one apart from trailing spaces, and has
// something between them. Those trailing spaces go along with the quotes, but stay when no quotes
// are removed.
TEST(WindowsNamesTest, OnePairOfSurroundingQuotesIsRemoved) {
  const struct {
    const char *typed, *taken;
  } cases[] = {
      {"\"C:\\Users\\Ada\\people.dat\"", "C:\\Users\\Ada\\people.dat"},
      {"\"people.dat\"", "people.dat"},
      {"\"\"two.dat\"\"", "\"two.dat\""},  // one pair only
      {"\"a\"", "a"},
      {"\"\"", "\"\""},                    // nothing inside: left as typed
      {"\"", "\""},
      {"", ""},
      {"\"open.dat", "\"open.dat"},
      {"open.dat\"", "open.dat\""},
      {"in\"side\".dat", "in\"side\".dat"},
      {" \"spaced.dat\"", " \"spaced.dat\""},
      {"\"C:\\a b\\people.dat\" ", "C:\\a b\\people.dat"},  // pasted, with a space behind
      {"\"people.dat\"   ", "people.dat"},
      {"\"\"  ", "\"\"  "},
      {"people.dat  ", "people.dat  "},                // no quotes: left as typed
  };
  for (const auto &c : cases) {
    // The function edits its argument in place, so each case needs a writable copy of the literal.
    std::string name = c.typed;
    remove_surrounding_quotes(name.data());
    // The string object still has its old size after the edit; going through c_str() stops at the
    // new terminator.
    EXPECT_EQ(std::string(name.c_str()), c.taken) << c.typed;
  }
}

TEST(WindowsNamesTest, CharactersNoWindowsNameHoldsAreFound) {
  for (const char *name : {"a*b.dat", "what?.dat", "<x>.dat", "a|b", "say \"hi\".dat", "C:\\dir?\\x.dat", "dir/a>b/x",
                           "\\\\?\\C:\\a*b.dat"})
    EXPECT_TRUE(holds_windows_illegal_character(name)) << name;
  // Separators and colons are accepted, because the argument may be a whole path.
  for (const char *name : {"people.dat", "C:\\Users\\Ada\\people.dat", "\\\\?\\C:\\long\\x.dat", "\\\\.\\C:",
                           "a b & c; d.dat", "100%.dat", "caf\xc3\xa9.dat", "", "x:stream"})
    EXPECT_FALSE(holds_windows_illegal_character(name)) << name;
}

// The path of length characters in the form C:\aaaa...
std::wstring drive_path(size_t length) { return L"C:\\" + std::wstring(length - 3, L'a'); }

TEST(WindowsNamesTest, LongPathsGetTheFormThatTakesThem) {
  // This path has 315 characters. In the expected result its two leading backslashes give way to
  // \\?\UNC\, hence the substr(2).
  const std::wstring long_share = L"\\\\server\\share\\" + std::wstring(300, L'b');
  const struct {
    const char *title;
    std::wstring full, expected;
  } cases[] = {
      {"a short path stays", L"C:\\Users\\Ada\\people.dat", L"C:\\Users\\Ada\\people.dat"},
      {"one under the limit stays", drive_path(WINDOWS_PATH_LIMIT - 1), drive_path(WINDOWS_PATH_LIMIT - 1)},
      {"one at the limit is prefixed", drive_path(WINDOWS_PATH_LIMIT), L"\\\\?\\" + drive_path(WINDOWS_PATH_LIMIT)},
      {"a path of 300", drive_path(300), L"\\\\?\\" + drive_path(300)},
      {"a share's path", long_share, L"\\\\?\\UNC\\" + long_share.substr(2)},
      {"a prefixed path stays", L"\\\\?\\" + drive_path(300), L"\\\\?\\" + drive_path(300)},
      {"a device path stays", L"\\\\.\\" + drive_path(300), L"\\\\.\\" + drive_path(300)},
      {"a short share's path stays", L"\\\\server\\share\\x.dat", L"\\\\server\\share\\x.dat"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    wchar_t out[1024];
    // An assertion that ends the test here keeps the next line from reading a buffer that may
    // never have been filled.
    ASSERT_TRUE(windows_long_path(c.full.c_str(), out, 1024));
    EXPECT_TRUE(std::wstring(out) == c.expected);
  }
}

// The limit holds for each part, not for the whole path: two parts of exactly WINDOWS_NAME_LIMIT
// characters pass, and one more character in a single part fails. Both kinds of slash separate
// parts, and a path without any is one part.
TEST(WindowsNamesTest, APartOfAPathPastTheLimitIsTooLong) {
  const std::wstring most(WINDOWS_NAME_LIMIT, L'n');
  EXPECT_FALSE(windows_name_too_long((L"C:\\" + most + L"\\" + most + L"\\x.dat").c_str()));
  EXPECT_FALSE(windows_name_too_long((L"\\\\?\\C:\\" + most + L"/" + most).c_str()));
  EXPECT_TRUE(windows_name_too_long((L"C:\\" + most + L"n\\x.dat").c_str()));
  EXPECT_TRUE(windows_name_too_long((L"a/" + most + L"n").c_str()));
  EXPECT_TRUE(windows_name_too_long((most + L"n").c_str()));
  EXPECT_FALSE(windows_name_too_long(L""));
}

TEST(WindowsNamesTest, ALongPathThatDoesNotFitIsRefused) {
  const std::wstring full = drive_path(300);
  // The buffer is larger than the sizes passed below, so the refusal depends on the size argument
  // alone.
  wchar_t out[400];
  // The prefix and the terminator need five more than the path.
  EXPECT_FALSE(windows_long_path(full.c_str(), out, 304));
  EXPECT_TRUE(windows_long_path(full.c_str(), out, 305));
  EXPECT_TRUE(std::wstring(out) == L"\\\\?\\" + full);
  const std::wstring short_path = L"C:\\x.dat";
  // Room for the terminator is needed even when no prefix is added: these 8 characters are refused
  // with a size of 8 and fit with 9.
  EXPECT_FALSE(windows_long_path(short_path.c_str(), out, short_path.size()));
  EXPECT_TRUE(windows_long_path(short_path.c_str(), out, short_path.size() + 1));
}

}  // namespace
