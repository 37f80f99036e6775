// The files layer on Windows: the system's texts for its errors, as
// messages show them (UTF-8 in any language: ctest runs this under a
// French locale, whose texts have accents that a code page would give as
// other bytes), and the save of a list file that another program holds
// open.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "case_directory.h"
#include "dlist.h"
#include "list_read.h"
#include "list_save.h"
#include "platform.h"
#include "platform_windows.h"
#include "terminal_text.h"

namespace {

// True when text is UTF-8 throughout.
bool is_utf8(const char *text) {
  const unsigned char *at = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *end = at + strlen(text);
  while (at < end) {
    const size_t length = utf8_length(at, end);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

TEST(FileErrorText, TheSystemsTextsAreUtf8WithoutLineEndOrFullStop) {
  int texts_not_ascii = 0;
  for (DWORD code = 1; code < 2000; code++) {
    const char *text = file_error_text(WINDOWS_ERROR_BASE + static_cast<int>(code));
    SCOPED_TRACE(code);
    ASSERT_NE(text, nullptr);
    ASSERT_GT(strlen(text), 0u);
    EXPECT_TRUE(is_utf8(text)) << text;
    const char last = text[strlen(text) - 1];
    EXPECT_TRUE(last != '\n' && last != '\r' && last != '.') << text;
    for (const char *c = text; *c != '\0'; c++)
      if (static_cast<unsigned char>(*c) >= 0x80) {
        texts_not_ascii++;
        break;
      }
  }
  // What the locale gave, so that a run in English is seen as such.
  printf("%d of the system's texts hold characters outside ASCII\n", texts_not_ascii);
}

// A list of count records named "Record 1", "Record 2" and so on.
head_t *list_of(int count) {
  static info_t records[4];
  head_t *list = create();
  for (int i = 0; i < count; i++) {
    memset(&records[i], 0, sizeof records[i]);
    snprintf(records[i].name, sizeof records[i].name, "Record %d", i + 1);
    append(&records[i], list);
  }
  return list;
}

// The bytes of the file at path.
std::string bytes_of(const char *path) {
  std::string bytes;
  FILE *file = fopen(path, "rb");
  if (file == nullptr) return "(missing)";
  char block[512];
  for (size_t got; (got = fread(block, 1, sizeof block, file)) > 0;) bytes.append(block, got);
  fclose(file);
  return bytes;
}

TEST_F(CaseDirectoryTest, TheSaveLockKeepsOutEveryOtherHandleButNotAJournalsLock) {
  ASSERT_EQ(save_list(list_of(1), "list.dat", nullptr, 0, nullptr, nullptr).outcome, SAVE_DONE);
  int first, second, journal;
  ASSERT_EQ(file_open_read("list.dat", &first), 0);
  ASSERT_EQ(file_open_read("list.dat", &second), 0);
  ASSERT_EQ(file_open_read("list.dat", &journal), 0);
  ASSERT_EQ(file_lock(journal, true), 0);
  ASSERT_EQ(file_lock_save(first, false), 0) << "a byte of its own";
  EXPECT_EQ(file_lock_save(second, false), EAGAIN);
  // The lock stands in the way of no read of the content.
  unsigned char byte;
  size_t got;
  EXPECT_EQ(file_read(second, &byte, 1, &got), 0);
  EXPECT_EQ(got, 1u);
  file_unlock_save(first);
  EXPECT_EQ(file_lock_save(second, true), 0);
  file_unlock_save(second);
  file_close(journal);
}

// How another program holds the list file open, and what a save does then.
struct holder {
  const char *what;
  DWORD share;         // what the holder lets others do with the file
  save_outcome saved;  // the save's outcome
};

class HeldFileTest : public CaseDirectoryTest, public ::testing::WithParamInterface<holder> {};

// A file that cannot be replaced is written in place where the holder lets
// it be written, and is left as it was where it does not.
TEST_P(HeldFileTest, ASaveWritesIntoItOrLeavesItWhole) {
  const holder held = GetParam();
  ASSERT_EQ(save_list(list_of(2), "held.dat", nullptr, 0, nullptr, nullptr).outcome, SAVE_DONE);
  const std::string old_bytes = bytes_of("held.dat");
  HANDLE other = CreateFileW(L"held.dat", GENERIC_READ, held.share, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);

  const save_result result = save_list(list_of(1), "held.dat", nullptr, 0, nullptr, nullptr);
  message_text text;
  text_start(&text);
  describe_save_result(result, "held.dat", &text);
  const std::string told = text.bytes;
  text_free(&text);
  EXPECT_EQ(result.outcome, held.saved) << told;
  // Said as the system says it: no lack of permission.
  if (held.saved != SAVE_DONE) {
    EXPECT_EQ(told.find(strerror(EACCES)), std::string::npos) << told;
  }
  CloseHandle(other);

  EXPECT_EQ(names(), "held.dat ") << "a temporary file is left";
  if (held.saved == SAVE_DONE) {
    head_t *read = create();
    list_fault fault;
    ASSERT_TRUE(read_list("held.dat", read, &fault));
    ASSERT_EQ(read->length, 1);
    EXPECT_STREQ(read->first->item->name, "Record 1");
    release(read);
  } else {
    EXPECT_EQ(bytes_of("held.dat"), old_bytes);
    printf("said: %s\n", told.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Holders, HeldFileTest,
                         ::testing::Values(holder{"ReadAndWriteShared", FILE_SHARE_READ | FILE_SHARE_WRITE, SAVE_DONE},
                                           holder{"ReadShared", FILE_SHARE_READ, SAVE_FAILED}),
                         [](const ::testing::TestParamInfo<holder> &each) { return std::string(each.param.what); });

}  // namespace

namespace {

// Under a French locale the ANSI code page is Windows-1252: its table is
// the one the CSV reader has for other systems.
TEST(TextCodePage, AWesternSystemGivesWindows1252) {
  if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page here is " << GetACP();
  unsigned short table[128];
  char name[32];
  ASSERT_TRUE(file_text_code_page(table, name, sizeof name));
  EXPECT_STREQ(name, "Windows-1252");
  const struct {
    unsigned char byte;
    unsigned short character;
  } known[] = {{0x80, 0x20ac}, {0x81, 0x0081}, {0x8a, 0x0160}, {0x93, 0x201c}, {0x9f, 0x0178},
               {0xa0, 0x00a0}, {0xe9, 0x00e9}, {0xff, 0x00ff}};
  for (const auto &k : known) EXPECT_EQ(table[k.byte - 0x80], k.character) << static_cast<int>(k.byte);
}

}  // namespace
