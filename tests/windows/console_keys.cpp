// Types into records.exe on the console that this program shares with it,
// as a keyboard would (key-down and key-up records put into the console's
// input), and checks what the console then shows: Ctrl-C and Ctrl-Z at
// the menu are keys like any other, Ctrl-Z then Enter at an answer (alone
// or after text) cancels the entry or the save with its notice, a record
// entered after still saves, and the console's modes and code pages are
// given back. Before each key or line it waits for the program's own output
// (the whole screen so far, compared exactly) and, for a menu key, for the
// console's input mode of a key read: the console takes Ctrl-C as a key
// only while processed input is off.
// Usage: console_keys RECORDS-EXE, in a console; the program runs in the
// current directory, and saves kept.dat there. Exit status 0 when all
// passed, else 1 with the reason on standard error.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

/* ===== The session ====================================================== */

// The input mode given to the console before the program starts (as a
// command prompt leaves it), and that the program must give back.
const DWORD START_MODE = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;

// The code pages given to the console before the program starts (those of
// a Western European console), which it must give back after its UTF-8.
const UINT START_INPUT_CODE_PAGE = 850, START_OUTPUT_CODE_PAGE = 437;

// The screen buffer the program writes to: tall enough that nothing of the
// session scrolls away.
const COORD SCREEN_SIZE = {120, 1000};

// How long the program may take to show what is waited for.
const DWORD WAIT_MS = 60000;

const std::wstring MENU = L"\n\ne to Enter data, r to Read data, s to Save, q to quit.";

// The program under test and what the console should show of it.
struct session {
  HANDLE input;           // the console's input, shared with the program
  HANDLE screen;          // the program's standard output and error, the active screen buffer
  HANDLE process;         // the program
  std::wstring expected;  // all that the screen should show so far
};

// Writes the reason of a failure to standard error; returns false.
static bool fail(const char *what) {
  fprintf(stderr, "console_keys: FAILED: %s\n", what);
  return false;
}

// The text as one line, its line ends and control characters shown.
static std::string visible(const std::wstring &text) {
  std::string shown;
  for (wchar_t c : text) {
    if (c == L'\n') {
      shown += "\\n";
    } else if (c < 0x20 || c > 0x7e) {
      char escape[16];
      snprintf(escape, sizeof escape, "\\x{%x}", static_cast<unsigned>(c));
      shown += escape;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

/* ===== The screen ======================================================= */

// What the screen shows up to the cursor: each row before the cursor's
// without its trailing spaces and ended by a line end, then the cursor's
// row up to the cursor. Empty when the screen cannot be read.
static std::wstring screen_text(HANDLE screen) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(screen, &info)) return L"";
  const DWORD width = static_cast<DWORD>(info.dwSize.X);
  std::vector<wchar_t> cells(width * static_cast<DWORD>(info.dwCursorPosition.Y + 1));
  DWORD read = 0;
  const COORD top_left = {0, 0};
  if (!ReadConsoleOutputCharacterW(screen, cells.data(), static_cast<DWORD>(cells.size()), top_left, &read) ||
      read != cells.size())
    return L"";
  std::wstring text;
  for (SHORT row = 0; row < info.dwCursorPosition.Y; row++) {
    std::wstring line(cells.data() + row * width, width);
    line.erase(line.find_last_not_of(L' ') + 1);
    text += line + L"\n";
  }
  text.append(cells.data() + info.dwCursorPosition.Y * width, static_cast<size_t>(info.dwCursorPosition.X));
  return text;
}

// True when the program is still running.
static bool running(const session &s) { return WaitForSingleObject(s.process, 0) == WAIT_TIMEOUT; }

// Waits until the screen shows exactly what is expected; false (told) when
// the program ends or the time runs out first.
static bool wait_for_screen(const session &s, const char *step) {
  std::wstring seen;
  for (DWORD waited = 0; waited < WAIT_MS; waited += 20) {
    const bool was_running = running(s);
    seen = screen_text(s.screen);
    if (seen == s.expected) return true;
    if (!was_running) break;
    Sleep(20);
  }
  fprintf(stderr, "console_keys: FAILED %s: %s\n  expected: %s\n  seen:     %s\n", step,
          running(s) ? "the screen is not as expected" : "the program ended", visible(s.expected).c_str(),
          visible(seen).c_str());
  return false;
}

// Waits until the program reads a key: the console's input without line
// input (which START_MODE has). False (told) when it ends or the time runs
// out first.
static bool wait_for_key_read(const session &s, const char *step) {
  for (DWORD waited = 0; waited < WAIT_MS && running(s); waited += 20) {
    DWORD mode = START_MODE;
    if (GetConsoleMode(s.input, &mode) && (mode & ENABLE_LINE_INPUT) == 0) return true;
    Sleep(20);
  }
  fprintf(stderr, "console_keys: FAILED %s: %s\n", step,
          running(s) ? "the program never read a key" : "the program ended");
  return false;
}

/* ===== Typing =========================================================== */

// One key as a keyboard gives it: its virtual key, the character, and
// whether Ctrl or Shift is held.
struct key {
  WORD virtual_key;
  wchar_t character;
  DWORD held;  // LEFT_CTRL_PRESSED, SHIFT_PRESSED or 0
};

const key ENTER = {VK_RETURN, L'\r', 0};

// Ctrl and the letter, whose character is the control character (Ctrl-C 3).
static key control(char letter) {
  return {static_cast<WORD>(letter), static_cast<wchar_t>(letter & 0x1f), LEFT_CTRL_PRESSED};
}

// The key of a character of the text typed here (letters, digits, space,
// '.' and '-').
static key key_of(wchar_t c) {
  if (c >= L'a' && c <= L'z') return {static_cast<WORD>(c - L'a' + 'A'), c, 0};
  if (c >= L'A' && c <= L'Z') return {static_cast<WORD>(c), c, SHIFT_PRESSED};
  if (c >= L'0' && c <= L'9') return {static_cast<WORD>(c), c, 0};
  if (c == L' ') return {VK_SPACE, c, 0};
  if (c == L'.') return {VK_OEM_PERIOD, c, 0};
  return {VK_OEM_MINUS, c, 0};
}

// Puts the keys, each pressed and let go, into the console's input.
static bool type(const session &s, const std::vector<key> &keys) {
  std::vector<INPUT_RECORD> records;
  for (const key &k : keys) {
    INPUT_RECORD record = {};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = k.virtual_key;
    record.Event.KeyEvent.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(k.virtual_key, MAPVK_VK_TO_VSC));
    record.Event.KeyEvent.uChar.UnicodeChar = k.character;
    record.Event.KeyEvent.dwControlKeyState = k.held;
    record.Event.KeyEvent.bKeyDown = TRUE;
    records.push_back(record);
    record.Event.KeyEvent.bKeyDown = FALSE;
    records.push_back(record);
  }
  DWORD written = 0;
  if (!WriteConsoleInputW(s.input, records.data(), static_cast<DWORD>(records.size()), &written) ||
      written != records.size())
    return fail("the keys could not be put into the console's input");
  return true;
}

// Types the key at the menu once the program reads it; the menu key
// itself is not echoed.
static bool menu_key(session &s, key k, const char *step) {
  return wait_for_key_read(s, step) && type(s, {k});
}

// Types the line and Enter once its prompt is shown; the console echoes
// it with the line end.
static bool answer(session &s, const std::wstring &line, const char *step) {
  if (!wait_for_screen(s, step)) return false;
  std::vector<key> keys;
  for (wchar_t c : line) keys.push_back(key_of(c));
  keys.push_back(ENTER);
  s.expected += line + L"\n";
  return type(s, keys);
}

/* ===== The checks ======================================================= */

// Ctrl-C and Ctrl-Z at the menu are keys that are no command: the menu
// again, nothing echoed, the program not ended.
static bool control_keys_at_the_menu(session &s) {
  const struct {
    char letter;
    const char *step;
  } cases[] = {{'C', "Ctrl-C at the menu"}, {'Z', "Ctrl-Z at the menu"}};
  for (const auto &c : cases) {
    if (!menu_key(s, control(c.letter), c.step)) return false;
    s.expected += MENU;
    if (!wait_for_screen(s, c.step)) return false;
  }
  return true;
}

// Ctrl-Z then Enter at each answer drops the record being entered, and at
// the file name the save; the notice says so and the menu comes back.
static bool end_of_input_cancels(session &s) {
  const std::wstring entry_cancelled = L"records: end of input: the entry is cancelled; the record is not kept\n";
  const struct {
    const char *step;
    char menu_key;
    std::vector<std::wstring> answers;  // typed before the end of input
    std::wstring prompts;               // shown for them and the one cancelled
    std::wstring notice;
    std::wstring before;                // typed before Ctrl-Z on its line
  } cases[] = {
      {"Ctrl-Z Enter at the name", 'e', {}, L"\nEnter name:  ", entry_cancelled, L""},
      {"Ctrl-Z Enter at the age", 'e', {L"Ada"}, L"\nEnter name:  |\nEnter age:  ", entry_cancelled, L""},
      {"Ctrl-Z Enter at the date", 'e', {L"Ada", L"36"}, L"\nEnter name:  |\nEnter age:  |\nEnter Date:  ",
       entry_cancelled, L""},
      {"Ctrl-Z Enter at the occupation", 'e', {L"Ada", L"36", L"1815"},
       L"\nEnter name:  |\nEnter age:  |\nEnter Date:  |\nEnter Occupation:  ", entry_cancelled, L""},
      {"Ctrl-Z Enter at the file name", 's', {}, L"\nEnter filename:  ",
       L"records: end of input: the save is cancelled; nothing saved\n", L""},
      // What is typed before Ctrl-Z on its line is dropped with the entry.
      {"Ctrl-Z Enter after text at the name", 'e', {}, L"\nEnter name:  ", entry_cancelled, L"Ada"},
      {"Ctrl-Z Enter after text at the file name", 's', {}, L"\nEnter filename:  ",
       L"records: end of input: the save is cancelled; nothing saved\n", L"x.dat"},
  };
  for (const auto &c : cases) {
    if (!menu_key(s, key_of(static_cast<wchar_t>(c.menu_key)), c.step)) return false;
    // The prompts, split at '|', come one by one before each answer.
    std::wstring prompts = c.prompts;
    for (const std::wstring &line : c.answers) {
      const size_t bar = prompts.find(L'|');
      s.expected += prompts.substr(0, bar);
      prompts.erase(0, bar + 1);
      if (!answer(s, line, c.step)) return false;
    }
    s.expected += prompts;
    if (!wait_for_screen(s, c.step)) return false;
    std::vector<key> keys;
    for (wchar_t typed : c.before) keys.push_back(key_of(typed));
    keys.push_back(control('Z'));
    keys.push_back(ENTER);
    if (!type(s, keys)) return false;
    // The console echoes Ctrl-Z as ^Z and Enter as a line end; the
    // program's line end before its notice is the one it writes after a
    // Ctrl-D on a terminal, which echoes nothing.
    s.expected += c.before + L"^Z\n\n" + c.notice + MENU;
    if (!wait_for_screen(s, c.step)) return false;
  }
  return true;
}

// A record entered after the cancelled ones is saved, then q ends the
// program with status 0 and the console's modes and code pages given back.
static bool record_saved_and_quit(session &s, DWORD screen_mode) {
  const char *step = "a record entered and saved after the cancelled ones";
  if (!menu_key(s, key_of(L'e'), step)) return false;
  const std::wstring prompts[] = {L"\nEnter name:  ", L"\nEnter age:  ", L"\nEnter Date:  ", L"\nEnter Occupation:  "};
  const std::wstring answers[] = {L"Grace Hopper", L"85", L"1906-12-09", L"Rear admiral"};
  for (int i = 0; i < 4; i++) {
    s.expected += prompts[i];
    if (!answer(s, answers[i], step)) return false;
  }
  s.expected += MENU;
  if (!menu_key(s, key_of(L's'), step)) return false;
  s.expected += L"\nEnter filename:  ";
  if (!answer(s, L"kept.dat", step)) return false;
  s.expected += MENU;
  if (!menu_key(s, key_of(L'q'), step)) return false;
  s.expected += L"\n";
  if (WaitForSingleObject(s.process, WAIT_MS) != WAIT_OBJECT_0) return fail("the program did not end on q");
  if (!wait_for_screen(s, "q")) return false;
  DWORD status = 1;
  if (!GetExitCodeProcess(s.process, &status) || status != 0) {
    fprintf(stderr, "console_keys: FAILED: the program ended with status 0x%lx after q\n", status);
    return false;
  }
  DWORD mode = 0;
  if (!GetConsoleMode(s.input, &mode) || mode != START_MODE) return fail("the console's input mode was not given back");
  if (!GetConsoleMode(s.screen, &mode) || mode != screen_mode) return fail("the console's output mode was not given back");
  if (GetConsoleCP() != START_INPUT_CODE_PAGE || GetConsoleOutputCP() != START_OUTPUT_CODE_PAGE)
    return fail("the console's code pages were not given back");
  return true;
}

/* ===== Start ============================================================ */

// Starts the program on this console, its output on a screen buffer of
// its own made the active one. False (told) when it cannot be.
static bool start(session &s, const wchar_t *program) {
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  s.input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                        OPEN_EXISTING, 0, nullptr);
  DWORD mode;
  if (s.input == INVALID_HANDLE_VALUE || !GetConsoleMode(s.input, &mode)) return fail("no console to type into");
  s.screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                       CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (s.screen == INVALID_HANDLE_VALUE || !SetConsoleScreenBufferSize(s.screen, SCREEN_SIZE) ||
      !SetConsoleActiveScreenBuffer(s.screen))
    return fail("no screen buffer of its own for the program");
  if (!SetConsoleMode(s.input, START_MODE) || !FlushConsoleInputBuffer(s.input) ||
      !SetConsoleCP(START_INPUT_CODE_PAGE) || !SetConsoleOutputCP(START_OUTPUT_CODE_PAGE))
    return fail("the console's input could not be set");
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = s.input;
  startup.hStdOutput = s.screen;
  startup.hStdError = s.screen;
  std::wstring command_line = std::wstring(L"\"") + program + L"\"";
  PROCESS_INFORMATION started;
  if (!CreateProcessW(nullptr, &command_line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started))
    return fail("the program could not be started");
  CloseHandle(started.hThread);
  s.process = started.hProcess;
  return true;
}

// A Ctrl-C that the console takes as an event reaches this program too:
// it goes on, to tell how the program under test took it.
static BOOL WINAPI outlive_control_event(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

int wmain(int argc, wchar_t **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: console_keys RECORDS-EXE\n");
    return 2;
  }
  SetConsoleCtrlHandler(outlive_control_event, TRUE);
  HANDLE shown = GetStdHandle(STD_OUTPUT_HANDLE);
  session s = {};
  DWORD screen_mode = 0;
  bool passed = start(s, argv[1]) && GetConsoleMode(s.screen, &screen_mode);
  if (passed) {
    s.expected = MENU;
    passed = wait_for_screen(s, "the first menu") && control_keys_at_the_menu(s) && end_of_input_cancels(s) &&
             record_saved_and_quit(s, screen_mode);
  }
  if (s.process != nullptr && running(s)) TerminateProcess(s.process, 1);
  SetConsoleActiveScreenBuffer(shown);
  if (passed) printf("console_keys: Ctrl-C and Ctrl-Z at the menu, Ctrl-Z Enter at the answers and the save passed\n");
  return passed ? 0 : 1;
}
