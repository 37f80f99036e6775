// The system's texts for its errors, as messages show them: UTF-8 in any
// language (ctest runs this under a French locale, whose texts have
// accents that a code page would give as other bytes), with no line end
// and no full stop.
#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
