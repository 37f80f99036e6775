// What the line editor draws, played on a small terminal kept here (rows
// of cells, the wrap at the last column as xterm does it, wide characters
// in two cells, combining marks on their letter): the line and the
// cursor must be where the keys put them, at the end of a full row, around
// a wide character that does not fit, after a shorter line, a clear, a
// listing and a continue.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "line_edit.h"
#include "platform.h"

namespace {

/* ===== A terminal =================================================== */

struct terminal {
  size_t width = 20;
  std::vector<std::vector<std::string>> rows = std::vector<std::vector<std::string>>(1);
  size_t row = 0, column = 0;
  bool pending_wrap = false;  // at the last column, the next character wraps
  int bells = 0;
  std::string escape;         // an escape sequence being read
  std::string character;      // a UTF-8 character being read

  std::vector<std::string> &line(size_t r) {
    while (rows.size() <= r) rows.emplace_back();
    if (rows[r].size() < width) rows[r].resize(width, " ");
    return rows[r];
  }

  void put(const std::string &c, size_t columns) {
    if (columns == 0) {  // goes on the character before
      size_t at = pending_wrap ? column : (column > 0 ? column - 1 : 0);
      line(row)[at] += c;
      return;
    }
    if (pending_wrap) {
      row++;
      column = 0;
      pending_wrap = false;
    }
    if (columns == 2 && column == width - 1) {
      row++;
      column = 0;
    }
    line(row)[column] = c;
    if (columns == 2) line(row)[column + 1] = "";
    if (column + columns >= width) {
      column = width - 1;
      pending_wrap = true;
    } else {
      column += columns;
    }
  }

  void clear_below() {
    std::vector<std::string> &here = line(row);
    for (size_t c = column; c < width; c++) here[c] = " ";
    rows.resize(row + 1);
  }

  void sequence(const std::string &s) {
    const char final = s.back();
    const size_t count = s.size() > 1 ? std::stoul(s.substr(0, s.size() - 1)) : 1;
    pending_wrap = false;
    if (final == 'A') row = count > row ? 0 : row - count;
    if (final == 'B') row += count;
    if (final == 'C') column = std::min(width - 1, column + count);
    if (final == 'D') column = count > column ? 0 : column - count;
    if (final == 'H') row = column = 0;
    if (final == 'J' && s == "2J") rows.assign(1, {});
    if (final == 'J' && s == "J") clear_below();
  }

  void feed(const std::string &bytes) {
    for (char byte : bytes) {
      const unsigned char b = static_cast<unsigned char>(byte);
      if (!escape.empty()) {
        escape += byte;
        if (escape.size() > 2 && b >= 0x40 && b <= 0x7e) {
          sequence(escape.substr(2));
          escape.clear();
        }
        continue;
      }
      if (!character.empty() || b >= 0x80) {
        character += byte;
        const unsigned char lead = static_cast<unsigned char>(character[0]);
        const size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
        if (character.size() < length) continue;
        // The few characters the cases use: wide CJK, a combining accent.
        const bool wide = lead == 0xe6 || lead == 0xe8;
        const bool mark = lead == 0xcc;
        put(character, mark ? 0 : wide ? 2 : 1);
        character.clear();
        continue;
      }
      if (b == 0x1b) {
        escape = "\x1b";
      } else if (b == '\r') {
        column = 0;
        pending_wrap = false;
      } else if (b == '\n') {  // as the terminal's output processing makes it
        row++;
        column = 0;
        pending_wrap = false;
        line(row);
      } else if (b == '\a') {
        bells++;
      } else {
        put(std::string(1, byte), 1);
      }
    }
  }

  // The rows shown, trailing blanks dropped.
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    for (size_t r = 0; r < rows.size(); r++) {
      std::string text;
      for (const std::string &cell : line(r)) text += cell;
      text.erase(text.find_last_not_of(' ') + 1);
      out.push_back(text);
    }
    while (!out.empty() && out.back().empty() && out.size() > row + 1) out.pop_back();
    return out;
  }
};

terminal screen;

void show(const char *bytes, size_t count) { screen.feed(std::string(bytes, count)); }

/* ===== The platform the editor sees ================================= */

// One read of keys, or an event (a new width with it for a resize).
struct step {
  std::string keys;
  unsigned events = 0;
  size_t columns = 0;
};

std::vector<step> steps;
size_t next_step;
std::vector<std::pair<std::string, bool>> directory_entries;

}  // namespace

bool platform_line_editing() { return true; }
void platform_edit_mode(bool) {}
int platform_terminal_columns() { return static_cast<int>(screen.width); }

long platform_read_keys(char *buffer, size_t capacity, unsigned *events) {
  *events = 0;
  if (next_step >= steps.size()) return 0;  // the terminal is gone
  const step &s = steps[next_step++];
  if (s.events != 0) {
    *events = s.events;
    if (s.columns != 0) {
      screen.width = s.columns;
      for (auto &cells : screen.rows) cells.resize(s.columns, " ");  // cut, as a terminal that does not rewrap
      screen.column = std::min(screen.column, s.columns - 1);
    }
    return 0;
  }
  const size_t count = std::min(capacity, s.keys.size());
  memcpy(buffer, s.keys.data(), count);
  return static_cast<long>(count);
}

int platform_list_directory(const char *, void (*take)(void *, const char *, bool), void *context) {
  for (const auto &[name, directory] : directory_entries) take(context, name.c_str(), directory);
  return 0;
}

namespace {

const std::string PROMPT = "Enter name:  ";

// Edits a line at a terminal width columns wide, the keys coming one read
// a step; the prompt is on the screen first, as the console leaves it.
// Returns the line.
std::string edit(size_t columns, const std::vector<step> &script, line_kind kind = LINE_NAME, size_t size = 40,
                 edit_result *result = nullptr) {
  screen = terminal();
  screen.width = columns;
  screen.feed(PROMPT);
  steps = script;
  next_step = 0;
  char line[FILE_NAME_CAPACITY];
  char room[256];
  edit_keys keys = {room, 0, sizeof room};
  const edit_result got = edit_line(PROMPT.data(), PROMPT.size(), kind, line, size, &keys, show);
  if (result != nullptr) *result = got;
  return line;
}

// Steps of one key each.
std::vector<step> typed(const std::vector<std::string> &keys) {
  std::vector<step> out;
  for (const std::string &k : keys) out.push_back({k});
  return out;
}

TEST(LineEditDrawing, AFullRowPutsTheCursorOnTheNextAndTheLineWrapsThere) {
  // 13 columns of prompt and 7 letters fill a row of 20.
  std::vector<step> keys = typed({"a", "b", "c", "d", "e", "f", "g"});
  keys.push_back({"h"});
  edit(20, keys);  // ends without Enter: the terminal goes
  EXPECT_EQ(screen.shown(), (std::vector<std::string>{"Enter name:  abcdefg", "h"}));
  EXPECT_EQ(screen.row, 1u);
  EXPECT_EQ(screen.column, 1u);
  edit(20, typed({"abcdefg"}));
  EXPECT_EQ(screen.row, 1u) << "the cursor waits on the next row";
  EXPECT_EQ(screen.column, 0u);
}

TEST(LineEditDrawing, MovingAndInsertingAcrossTheWrapKeepsLineAndCursorRight) {
  // Back over the row's end, a letter put in the middle, a word deleted.
  edit(20, typed({"abcdefghij", "\x1b[D", "\x1b[D", "\x1b[D", "\x1b[D", "X"}));
  EXPECT_EQ(screen.shown(), (std::vector<std::string>{"Enter name:  abcdefX", "ghij"}));
  EXPECT_EQ(screen.row, 1u);
  EXPECT_EQ(screen.column, 0u);
  edit(20, typed({"abcdefghij", "\x01", "\x1b[C"}));
  EXPECT_EQ(screen.row, 0u);
  EXPECT_EQ(screen.column, 14u);
  // A line made shorter leaves no row of the longer one behind.
  edit(20, typed({"abcdefghijklmnopqrstuvwxyz", "\x15", "x"}));
  EXPECT_EQ(screen.shown(), (std::vector<std::string>{"Enter name:  x"}));
}

TEST(LineEditDrawing, AWideCharacterThatDoesNotFitStartsTheNextRow) {
  std::string line = edit(20, typed({"abcdef", "\xe6\x97\xa5", "z", "\x1b[D", "\x1b[D"}));
  EXPECT_EQ(screen.shown(), (std::vector<std::string>{"Enter name:  abcdef", "\xe6\x97\xa5z"}));
  EXPECT_EQ(screen.row, 1u);
  EXPECT_EQ(screen.column, 0u) << "the cursor on the wide character";
  // A combining mark takes no column of its own.
  line = edit(20, typed({"e\xcc\x81", "x", "\x1b[D", "\x1b[D"}));
  EXPECT_EQ(screen.row, 0u);
  EXPECT_EQ(screen.column, 13u);
}

TEST(LineEditDrawing, ClearListingContinueAndResizeDrawTheLineAgainInFull) {
  // Ctrl-L: the question at the top.
  edit(40, typed({"Ada", "\x0c"}));
  EXPECT_EQ(screen.shown(), (std::vector<std::string>{"Enter name:  Ada"}));
  // A continue: the question again on a row of its own, the cursor where
  // it was.
  std::vector<step> keys = typed({"Ada", "\x1b[D"});
  keys.push_back({"", KEYS_CONTINUED});
  edit(40, keys);
  EXPECT_EQ(screen.shown(), (std::vector<std::string>{"Enter name:  Ada", "Enter name:  Ada"}));
  EXPECT_EQ(screen.row, 1u);
  EXPECT_EQ(screen.column, 15u);
  // Two choices listed under the line, the line again under them.
  directory_entries = {{"twin1.dat", false}, {"twin2.dat", false}, {"other", true}};
  edit(40, typed({"tw", "\t", "\t"}), LINE_FILE_NAME, FILE_NAME_CAPACITY);
  EXPECT_EQ(screen.shown(),
            (std::vector<std::string>{"Enter name:  twin", "twin1.dat  twin2.dat", "Enter name:  twin"}));
  EXPECT_EQ(screen.bells, 0);
  // A narrower window: the line is drawn again from where the editor
  // counts its start at the new width (where a terminal that wraps its
  // rows again has it), and wraps at the new width.
  keys = typed({"abcdefghijklmnopqrstuvwxyz"});
  keys.push_back({"", KEYS_RESIZED, 20});
  edit(40, keys);
  EXPECT_EQ(screen.shown(), (std::vector<std::string>{"Enter name:  abcdefg", "hijklmnopqrstuvwxyz"}));
  EXPECT_EQ(screen.row, 1u);
  EXPECT_EQ(screen.column, 19u);
}

TEST(LineEditDrawing, EnterAndCtrlDEndTheLineBehindItsText) {
  edit_result result;
  std::string line = edit(20, typed({"abcdefghij", "\x01", "\r"}), LINE_NAME, 40, &result);
  EXPECT_EQ(result, EDIT_WHOLE);
  EXPECT_EQ(line, "abcdefghij");
  EXPECT_EQ(screen.row, 2u) << "below the line";
  EXPECT_EQ(screen.column, 0u);
  line = edit(20, typed({"abc", "\x01", "\x04"}), LINE_NAME, 40, &result);
  EXPECT_EQ(result, EDIT_CANCELLED);
  EXPECT_EQ(line, "");
  EXPECT_EQ(screen.row, 0u);
  EXPECT_EQ(screen.column, 16u) << "behind the text, for the notice's line end";
}

}  // namespace
