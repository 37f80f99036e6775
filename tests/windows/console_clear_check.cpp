// Checks the clearing of a console by its own calls, which the program
// uses where the console does not take the clearing sequence (wine's
// does, so no session reaches it): a screen buffer written all over, to
// its last cell and in colours, then cleared, holds only spaces in the
// buffer's own colours, with the cursor at the top left.
// Run in a console; exit status 0 when it passed, else 1 with the reason
// on standard error.
#include <cstdio>
#include <vector>

#include "platform_windows.h"

// The screen buffer cleared: wider and taller than any window.
const COORD BUFFER_SIZE = {150, 300};
const DWORD CELLS = static_cast<DWORD>(BUFFER_SIZE.X) * static_cast<DWORD>(BUFFER_SIZE.Y);

// Writes the reason of a failure to standard error; returns 1.
static int fail(const char *what) {
  fprintf(stderr, "console_clear_check: FAILED: %s\n", what);
  return 1;
}

int main() {
  HANDLE screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (screen == INVALID_HANDLE_VALUE || !SetConsoleScreenBufferSize(screen, BUFFER_SIZE))
    return fail("no screen buffer to clear");
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(screen, &info)) return fail("the screen buffer cannot be read");
  const WORD colours = info.wAttributes;
  const WORD other_colours = static_cast<WORD>(colours ^ (FOREGROUND_RED | BACKGROUND_BLUE));

  // Text in other colours in every cell, the last one included.
  std::vector<wchar_t> text(CELLS);
  for (DWORD i = 0; i < CELLS; i++) text[i] = static_cast<wchar_t>(L'a' + i % 26);
  const std::vector<WORD> painted(CELLS, other_colours);
  const COORD top_left = {0, 0};
  DWORD done = 0;
  if (!WriteConsoleOutputCharacterW(screen, text.data(), CELLS, top_left, &done) || done != CELLS ||
      !WriteConsoleOutputAttribute(screen, painted.data(), CELLS, top_left, &done) || done != CELLS)
    return fail("the screen buffer cannot be written");
  const COORD somewhere = {37, 242};
  if (!SetConsoleCursorPosition(screen, somewhere)) return fail("the cursor cannot be moved");

  console_clear_by_calls(screen);

  std::vector<wchar_t> characters(CELLS);
  std::vector<WORD> attributes(CELLS);
  if (!ReadConsoleOutputCharacterW(screen, characters.data(), CELLS, top_left, &done) || done != CELLS ||
      !ReadConsoleOutputAttribute(screen, attributes.data(), CELLS, top_left, &done) || done != CELLS ||
      !GetConsoleScreenBufferInfo(screen, &info))
    return fail("the cleared screen buffer cannot be read");
  for (DWORD i = 0; i < CELLS; i++) {
    if (characters[i] != L' ' || attributes[i] != colours) {
      fprintf(stderr, "console_clear_check: FAILED: cell %lu of %lu holds 0x%x in colours 0x%x after the clear\n", i,
              CELLS, static_cast<unsigned>(characters[i]), static_cast<unsigned>(attributes[i]));
      return 1;
    }
  }
  if (info.dwCursorPosition.X != 0 || info.dwCursorPosition.Y != 0) return fail("the cursor is not at the top left");
  printf("console_clear_check: every cell a space in the buffer's colours, the cursor at the top left: passed\n");
  return 0;
}
