// The line editor.
#include "line_edit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform.h"
#include "terminal_text.h"

/* ===== Characters ======================================================= */

// A range of character codes, both ends included.
struct code_range {
  unsigned long first, last;
};

// Characters that take no column of their own: combining marks (they go
// on the letter before them), joiners and other format characters,
// variation selectors, the vowels and finals of conjoining Hangul.
static const code_range ZERO_WIDTH[] = {
    {0x0300, 0x036f},   {0x0483, 0x0489},   {0x0591, 0x05bd}, {0x05bf, 0x05bf}, {0x05c1, 0x05c2}, {0x05c4, 0x05c5},
    {0x05c7, 0x05c7},   {0x0610, 0x061a},   {0x064b, 0x065f}, {0x0670, 0x0670}, {0x06d6, 0x06dc}, {0x06df, 0x06e4},
    {0x06e7, 0x06e8},   {0x06ea, 0x06ed},   {0x0711, 0x0711}, {0x0730, 0x074a}, {0x07a6, 0x07b0}, {0x0900, 0x0902},
    {0x093a, 0x093a},   {0x093c, 0x093c},   {0x0941, 0x0948}, {0x094d, 0x094d}, {0x0951, 0x0957}, {0x0962, 0x0963},
    {0x0981, 0x0981},   {0x09bc, 0x09bc},   {0x09c1, 0x09c4}, {0x09cd, 0x09cd}, {0x0e31, 0x0e31}, {0x0e34, 0x0e3a},
    {0x0e47, 0x0e4e},   {0x0eb1, 0x0eb1},   {0x0eb4, 0x0ebc}, {0x0ec8, 0x0ecd}, {0x1160, 0x11ff}, {0x1ab0, 0x1aff},
    {0x1dc0, 0x1dff},   {0x200b, 0x200f},   {0x202a, 0x202e}, {0x2060, 0x2064}, {0x20d0, 0x20ff}, {0x302a, 0x302d},
    {0x3099, 0x309a},   {0xfe00, 0xfe0f},   {0xfe20, 0xfe2f}, {0xfeff, 0xfeff}, {0x1f3fb, 0x1f3ff},
    {0xe0001, 0xe007f}, {0xe0100, 0xe01ef},
};

// Characters that take two columns: the wide and full-width ones of East
// Asian scripts, and the emoji that terminals show as wide.
static const code_range WIDE[] = {
    {0x1100, 0x115f},   {0x231a, 0x231b},   {0x2329, 0x232a},   {0x23e9, 0x23ec},   {0x23f0, 0x23f0},
    {0x23f3, 0x23f3},   {0x25fd, 0x25fe},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267f, 0x267f},
    {0x2693, 0x2693},   {0x26a1, 0x26a1},   {0x26aa, 0x26ab},   {0x26bd, 0x26be},   {0x26c4, 0x26c5},
    {0x26ce, 0x26ce},   {0x26d4, 0x26d4},   {0x26ea, 0x26ea},   {0x26f2, 0x26f3},   {0x26f5, 0x26f5},
    {0x26fa, 0x26fa},   {0x26fd, 0x26fd},   {0x2705, 0x2705},   {0x270a, 0x270b},   {0x2728, 0x2728},
    {0x274c, 0x274c},   {0x274e, 0x274e},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27b0, 0x27b0},   {0x27bf, 0x27bf},   {0x2b1b, 0x2b1c},   {0x2b50, 0x2b50},   {0x2b55, 0x2b55},
    {0x2e80, 0x3029},   {0x302e, 0x303e},   {0x3041, 0x3098},   {0x309b, 0x33ff},   {0x3400, 0x4dbf},
    {0x4e00, 0x9fff},   {0xa000, 0xa4cf},   {0xa960, 0xa97f},   {0xac00, 0xd7a3},   {0xf900, 0xfaff},
    {0xfe10, 0xfe19},   {0xfe30, 0xfe6f},   {0xff00, 0xff60},   {0xffe0, 0xffe6},   {0x16fe0, 0x16fe4},
    {0x17000, 0x18aff}, {0x1b000, 0x1b16f}, {0x1f004, 0x1f004}, {0x1f0cf, 0x1f0cf}, {0x1f18e, 0x1f18e},
    {0x1f191, 0x1f19a}, {0x1f200, 0x1f251}, {0x1f300, 0x1f3fa}, {0x1f400, 0x1f64f}, {0x1f680, 0x1f6ff},
    {0x1f7e0, 0x1f7eb}, {0x1f90c, 0x1f9ff}, {0x1fa70, 0x1faff}, {0x20000, 0x2fffd}, {0x30000, 0x3fffd},
};

// True when code lies in one of the sorted ranges.
template <size_t count>
static bool in_ranges(unsigned long code, const code_range (&ranges)[count]) {
  size_t low = 0, high = count;
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (code < ranges[middle].first) {
      high = middle;
    } else if (code > ranges[middle].last) {
      low = middle + 1;
    } else {
      return true;
    }
  }
  return false;
}

// Columns that the character of code takes on a terminal.
static size_t code_columns(unsigned long code) {
  if (code < 0x300) return 1;
  if (in_ranges(code, ZERO_WIDTH)) return 0;
  return in_ranges(code, WIDE) ? 2 : 1;
}

// The code of the valid character of length bytes at text.
static unsigned long code_of(const char *text, size_t length) {
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
  if (length == 1) return bytes[0];
  unsigned long code = bytes[0] & (0x7fu >> length);
  for (size_t i = 1; i < length; i++) code = code << 6 | (bytes[i] & 0x3fu);
  return code;
}

// Length of the character at text[at] (text[0, end) valid UTF-8).
static size_t length_at(const char *text, size_t at) {
  return utf8_announced_length(static_cast<unsigned char>(text[at]));
}

// Columns of the character at text[at] (text valid UTF-8).
static size_t columns_at(const char *text, size_t at) { return code_columns(code_of(text + at, length_at(text, at))); }

// Columns of the bytes text[0, length), any bytes: one that is not part
// of a character counts as one column, as terminals show a mark for it.
static size_t text_columns(const char *text, size_t length) {
  const unsigned char *next = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *end = next + length;
  size_t columns = 0;
  while (next < end) {
    const size_t size = utf8_length(next, end);
    if (size == 0) {
      columns++;
      next++;
      continue;
    }
    columns += code_columns(code_of(reinterpret_cast<const char *>(next), size));
    next += size;
  }
  return columns;
}

/* ===== Histories ======================================================== */

// The lines of one kind, oldest first: their texts, zero-terminated, one
// after another, and where each starts (DEAD for one given again later).
// A table by hash finds a text given before.
struct history {
  char *texts;
  size_t used, room;
  size_t *starts;
  size_t count, slots;
  size_t *table;  // 1 + an index into starts, 0 for a free place
  size_t table_size;
};

const size_t DEAD = static_cast<size_t>(-1);

static history histories[LINE_KIND_COUNT];

// The text of line i of h.
static const char *history_text(const history &h, size_t i) { return h.texts + h.starts[i]; }

static size_t hash_of(const char *text) {
  size_t hash = 14695981039346656037ull & static_cast<size_t>(-1);
  for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c != 0; c++)
    hash = (hash ^ *c) * static_cast<size_t>(1099511628211ull);
  return hash;
}

// Gives block a new size: count items of item_size, keeping those of
// used; false when no memory is there.
static bool grow(void **block, size_t used, size_t count, size_t item_size) {
  void *bigger = platform_alloc(count * item_size);
  if (bigger == nullptr) return false;
  if (used > 0) memcpy(bigger, *block, used * item_size);
  platform_release(*block);
  *block = bigger;
  return true;
}

// The place in h's table of text: where it is, or the free place for it.
static size_t table_place(const history &h, const char *text) {
  size_t place = hash_of(text) & (h.table_size - 1);
  while (h.table[place] != 0 && strcmp(history_text(h, h.table[place] - 1), text) != 0)
    place = (place + 1) & (h.table_size - 1);
  return place;
}

// Makes h's table hold twice the lines it holds, at least.
static bool grow_table(history &h) {
  size_t size = h.table_size == 0 ? 64 : h.table_size;
  while (size < 2 * (h.count + 1)) size *= 2;
  if (size == h.table_size) return true;
  size_t *table = static_cast<size_t *>(platform_alloc(size * sizeof(size_t)));
  if (table == nullptr) return false;
  memset(table, 0, size * sizeof(size_t));
  platform_release(h.table);
  h.table = table;
  h.table_size = size;
  for (size_t i = 0; i < h.count; i++)
    if (h.starts[i] != DEAD) h.table[table_place(h, history_text(h, i))] = i + 1;
  return true;
}

void edit_remember(line_kind kind, const char *text) {
  const size_t length = strlen(text);
  if (length == 0 || !utf8_valid(text, length) || needs_escaping(text, length)) return;
  history &h = histories[kind];
  if (2 * (h.count + 1) > h.table_size && !grow_table(h)) return;
  if (h.used + length + 1 > h.room) {
    size_t room = h.room == 0 ? 4096 : 2 * h.room;
    while (room < h.used + length + 1) room *= 2;
    void *texts = h.texts;
    if (!grow(&texts, h.used, room, 1)) return;
    h.texts = static_cast<char *>(texts);
    h.room = room;
  }
  if (h.count == h.slots) {
    const size_t slots = h.slots == 0 ? 256 : 2 * h.slots;
    void *starts = h.starts;
    if (!grow(&starts, h.count, slots, sizeof(size_t))) return;
    h.starts = static_cast<size_t *>(starts);
    h.slots = slots;
  }
  const size_t place = table_place(h, text);
  if (h.table[place] != 0) h.starts[h.table[place] - 1] = DEAD;  // given again: only the newest stays
  memcpy(h.texts + h.used, text, length + 1);
  h.starts[h.count] = h.used;
  h.used += length + 1;
  h.table[place] = ++h.count;
}

void edit_forget() {
  for (history &h : histories) {
    platform_release(h.texts);
    platform_release(h.starts);
    platform_release(h.table);
    h = history{};
  }
}

/* ===== The editor's state =============================================== */

struct editor {
  char *text;            // the line, not zero-terminated while edited
  size_t length;         // its bytes
  size_t cursor;         // the byte offset of the cursor
  size_t capacity;       // the most bytes the line may have
  const char *prompt;    // shown before it
  size_t prompt_length;
  line_kind kind;
  size_t columns;        // the terminal's width
  size_t shown_row;      // the row of the cursor on the screen, from the prompt's
  bool changed;          // the screen shows less than the state
  bool only_appended;    // and the change is text put at the end, from appended_from
  size_t appended_from;
  bool cut;              // a paste was cut to fit
  bool dropping;         // the rest of that paste is being dropped
  size_t recalled;       // the history line shown; the history's count for the line being typed
  bool tab_before;       // the key before was Tab
  bool second_tab;       // this key is a Tab that follows one
};

static char typed_line[FILE_NAME_CAPACITY];  // the line being typed, while a history line is shown
static size_t typed_length;
static char killed[FILE_NAME_CAPACITY];      // the text that Ctrl-U, Ctrl-K, Ctrl-W and Alt-D cut, for Ctrl-Y
static size_t killed_length;

/* ===== Drawing ========================================================== */

// What is drawn, written in pieces through show.
static char drawn[8192];
static size_t drawn_used;
static void (*shower)(const char *, size_t);

static void flush_drawn() {
  if (drawn_used > 0) shower(drawn, drawn_used);
  drawn_used = 0;
}

static void emit(const char *bytes, size_t count) {
  while (count > 0) {
    if (drawn_used == sizeof drawn) flush_drawn();
    const size_t room = sizeof drawn - drawn_used;
    const size_t taken = count < room ? count : room;
    memcpy(drawn + drawn_used, bytes, taken);
    drawn_used += taken;
    bytes += taken;
    count -= taken;
  }
}

static void emit_text(const char *text) { emit(text, strlen(text)); }

// A cursor move of count rows or columns: ESC [ count final.
static void emit_move(size_t count, char final) {
  char sequence[32];
  size_t used = 0;
  char digits[24];
  size_t digit_count = 0;
  do digits[digit_count++] = static_cast<char>('0' + count % 10);
  while ((count /= 10) != 0);
  sequence[used++] = '\x1b';
  sequence[used++] = '[';
  while (digit_count > 0) sequence[used++] = digits[--digit_count];
  sequence[used++] = final;
  emit(sequence, used);
}

static void bell() { emit("\a", 1); }

// A place on the screen, from the start of the prompt's row.
struct place {
  size_t row, column;
};

// Where the byte at of the line goes on the screen: the prompt first, then
// the line, wrapped at the width; a wide character that does not fit at
// the end of a row starts the next, and a place at the end of a full row
// is the start of the next.
static place place_of(const editor &e, size_t at) {
  place p = {0, 0};
  const size_t width = e.columns;
  // The prompt is plain text of the program's own: one column a byte.
  p.row = e.prompt_length / width;
  p.column = e.prompt_length % width;
  for (size_t i = 0; i < at; i += length_at(e.text, i)) {
    const size_t columns = columns_at(e.text, i);
    if (columns > 0 && p.column + columns > width) {
      p.row++;
      p.column = 0;
    }
    p.column += columns;
  }
  // The cursor on a wide character that starts the next row is there too.
  const bool wide_pushed = at < e.length && columns_at(e.text, at) == 2 && p.column + 2 > width;
  if (p.column >= width || wide_pushed) {
    p.row++;
    p.column = 0;
  }
  return p;
}

// Draws the prompt and the line and puts the cursor in its place. With
// fresh, the terminal's cursor is at the start of an empty row; else it is
// where shown_row says, on the rows that show the line.
static void draw(editor &e, bool fresh) {
  if (!fresh) {
    emit("\r", 1);
    if (e.shown_row > 0) emit_move(e.shown_row, 'A');
    emit_text("\x1b[J");
  }
  emit(e.prompt, e.prompt_length);
  emit(e.text, e.length);
  const place end = place_of(e, e.length);
  // A full last row leaves the terminal's cursor on it, waiting: the next
  // row is made, so that every move below counts from there.
  if (end.column == 0 && end.row > 0) emit_text("\r\n");
  const place cursor = place_of(e, e.cursor);
  if (end.row != cursor.row || end.column != cursor.column) {
    if (end.row > cursor.row) emit_move(end.row - cursor.row, 'A');
    emit("\r", 1);
    if (cursor.column > 0) emit_move(cursor.column, 'C');
  }
  e.shown_row = cursor.row;
  e.changed = false;
}

// Brings the screen up to the state: only the text put at the end where
// nothing else changed and it stays on the cursor's row, else all of it.
static void refresh(editor &e) {
  if (!e.changed) return;
  if (e.only_appended && e.cursor == e.length) {
    const place before = place_of(e, e.appended_from);
    const place end = place_of(e, e.length);
    if (end.row == before.row && end.row == e.shown_row) {
      emit(e.text + e.appended_from, e.length - e.appended_from);
      e.changed = false;
      return;
    }
  }
  draw(e, false);
}

// Notes a change of the state; at_end when it is text put at the end.
static void changed(editor &e, bool at_end = false) {
  if (!e.changed) {
    e.changed = true;
    e.only_appended = at_end;
    e.appended_from = e.length;
  } else if (!at_end) {
    e.only_appended = false;
  }
}

/* ===== Editing ========================================================== */

// The end of the character at at, with the marks that go on it.
static size_t next_stop(const editor &e, size_t at) {
  if (at >= e.length) return e.length;
  at += length_at(e.text, at);
  while (at < e.length && columns_at(e.text, at) == 0) at += length_at(e.text, at);
  return at;
}

// The start of the character before at, with the marks that go on it.
static size_t previous_stop(const editor &e, size_t at) {
  while (at > 0) {
    do at--;
    while (at > 0 && utf8_continuation(static_cast<unsigned char>(e.text[at])));
    if (columns_at(e.text, at) != 0) break;
  }
  return at;
}

// True for a byte that starts or goes on a character of a word: a letter
// or digit, and any character beyond ASCII.
static bool word_byte(char byte) {
  const unsigned char value = static_cast<unsigned char>(byte);
  return value >= 0x80 || (value >= '0' && value <= '9') || ((value | 0x20) >= 'a' && (value | 0x20) <= 'z');
}

// The start of the word before at (Alt-B).
static size_t word_start_before(const editor &e, size_t at) {
  while (at > 0 && !word_byte(e.text[previous_stop(e, at)])) at = previous_stop(e, at);
  while (at > 0 && word_byte(e.text[previous_stop(e, at)])) at = previous_stop(e, at);
  return at;
}

// The end of the word after at (Alt-F).
static size_t word_end_after(const editor &e, size_t at) {
  while (at < e.length && !word_byte(e.text[at])) at = next_stop(e, at);
  while (at < e.length && word_byte(e.text[at])) at = next_stop(e, at);
  return at;
}

// The start of the blank-parted word before at (Ctrl-W).
static size_t blank_word_start_before(const editor &e, size_t at) {
  while (at > 0 && e.text[at - 1] == ' ') at--;
  while (at > 0 && e.text[at - 1] != ' ') at--;
  return at;
}

// Removes the bytes [from, to) of the line; kept for Ctrl-Y when kill.
static void remove_range(editor &e, size_t from, size_t to, bool kill) {
  if (from >= to) return;
  if (kill) {
    memcpy(killed, e.text + from, to - from);
    killed_length = to - from;
  }
  changed(e);
  memmove(e.text + from, e.text + to, e.length - to);
  e.length -= to - from;
  if (e.cursor >= to) {
    e.cursor -= to - from;
  } else if (e.cursor > from) {
    e.cursor = from;
  }
}

// Puts count bytes at the cursor, when they fit; false when not.
static bool insert_bytes(editor &e, const char *bytes, size_t count) {
  if (e.length + count > e.capacity) return false;
  changed(e, e.cursor == e.length);
  memmove(e.text + e.cursor + count, e.text + e.cursor, e.length - e.cursor);
  memcpy(e.text + e.cursor, bytes, count);
  e.length += count;
  e.cursor += count;
  return true;
}

// A typed character: past the capacity, the bell; in a paste (pasted),
// the paste is cut there and the rest of it dropped, to be told.
static void type_character(editor &e, const char *bytes, size_t count, bool pasted) {
  if (e.dropping) return;
  if (insert_bytes(e, bytes, count)) return;
  bell();
  if (pasted) e.cut = e.dropping = true;
}

// Replaces the line by text.
static void set_line(editor &e, const char *text, size_t length) {
  changed(e);
  memcpy(e.text, text, length);
  e.length = e.cursor = length;
}

// Up (direction -1) and Down (+1) in the history of the line's kind.
static void recall(editor &e, int direction) {
  const history &h = histories[e.kind];
  size_t i = e.recalled;
  for (;;) {
    if (direction < 0) {
      if (i == 0) return bell();
      i--;
    } else {
      if (i >= h.count) return bell();
      i++;
    }
    if (i == h.count) break;
    if (h.starts[i] != DEAD && strlen(history_text(h, i)) <= e.capacity) break;
  }
  if (e.recalled == h.count) {
    memcpy(typed_line, e.text, e.length);
    typed_length = e.length;
  }
  e.recalled = i;
  if (i == h.count) {
    set_line(e, typed_line, typed_length);
  } else {
    const char *text = history_text(h, i);
    set_line(e, text, strlen(text));
  }
}

/* ===== Completion ======================================================= */

// The choices for a Tab: their count, the longest start they share, and
// as many of them as the room holds, for the list shown under the line.
struct choices {
  size_t total;
  char common[FILE_NAME_CAPACITY];
  size_t common_length;
  char names[1 << 16];
  size_t names_used;
  size_t starts[2048];
  size_t kept;
};

static choices found;

// Takes a choice: name, with a slash behind when directory.
static void take_choice(const char *name, bool directory) {
  const size_t length = strlen(name);
  const size_t whole = length + (directory ? 1 : 0);
  if (whole >= FILE_NAME_CAPACITY) return;
  char choice[FILE_NAME_CAPACITY];
  memcpy(choice, name, length);
  if (directory) choice[length] = '/';
  if (found.total == 0) {
    memcpy(found.common, choice, whole);
    found.common_length = whole;
  } else {
    size_t shared = 0;
    while (shared < found.common_length && shared < whole && found.common[shared] == choice[shared]) shared++;
    found.common_length = shared;
  }
  found.total++;
  if (found.kept < sizeof found.starts / sizeof found.starts[0] && found.names_used + whole + 1 <= sizeof found.names) {
    found.starts[found.kept++] = found.names_used;
    memcpy(found.names + found.names_used, choice, whole);
    found.names[found.names_used + whole] = '\0';
    found.names_used += whole + 1;
  }
}

// The start that the choices are to begin with, while they are gathered.
static const char *wanted;
static size_t wanted_length;

// Takes a name of the directory listed when it starts as wanted, can be
// shown, and is not hidden (unless wanted starts with a dot).
static void take_file_name(void *, const char *name, bool directory) {
  const size_t length = strlen(name);
  if (length < wanted_length || memcmp(name, wanted, wanted_length) != 0) return;
  if (name[0] == '.' && (wanted_length == 0 || wanted[0] != '.')) return;
  if (!utf8_valid(name, length) || needs_escaping(name, length)) return;
  take_choice(name, directory);
}

static int compare_names(const void *a, const void *b) {
  return strcmp(found.names + *static_cast<const size_t *>(a), found.names + *static_cast<const size_t *>(b));
}

// Shows the choices below the line, in columns, and the line again under
// them.
static void list_choices(editor &e) {
  const size_t cursor = e.cursor;
  e.cursor = e.length;
  changed(e);
  draw(e, false);
  const place end = place_of(e, e.length);
  if (end.column != 0 || end.row == 0) emit_text("\r\n");
  qsort(found.starts, found.kept, sizeof found.starts[0], compare_names);
  size_t widest = 1;
  for (size_t i = 0; i < found.kept; i++) {
    const char *name = found.names + found.starts[i];
    const size_t columns = text_columns(name, strlen(name));
    if (columns > widest) widest = columns;
  }
  const size_t per_row = e.columns > widest + 2 ? e.columns / (widest + 2) : 1;
  const size_t rows = (found.kept + per_row - 1) / per_row;
  for (size_t row = 0; row < rows; row++) {
    for (size_t column = 0; column < per_row; column++) {
      const size_t i = column * rows + row;  // down each column, as a shell lists
      if (i >= found.kept) break;
      const char *name = found.names + found.starts[i];
      emit_text(name);
      const size_t next = (column + 1) * rows + row;
      if (next < found.kept)
        for (size_t pad = text_columns(name, strlen(name)); pad < widest + 2; pad++) emit(" ", 1);
    }
    emit_text("\r\n");
  }
  if (found.total > found.kept) {
    char more[64];
    snprintf(more, sizeof more, "and %zu more\r\n", found.total - found.kept);
    emit_text(more);
  }
  e.cursor = cursor;
  draw(e, true);
}

// Tab: completes the start of the line before the cursor to what all
// choices share; a second Tab lists them when there are several. The
// file name completes from the files and directories where it points,
// as typed (no quoting: a space is a space); an answer from the values
// that its field has had.
static void complete(editor &e) {
  found.total = found.kept = found.names_used = found.common_length = 0;
  size_t stem = 0;  // bytes before the part being completed
  if (e.kind == LINE_FILE_NAME) {
    char directory[FILE_NAME_CAPACITY];
    memcpy(directory, e.text, e.cursor);
    directory[e.cursor] = '\0';
    stem = path_directory_length(directory);
    directory[stem] = '\0';
    wanted = e.text + stem;
    wanted_length = e.cursor - stem;
    platform_list_directory(directory, take_file_name, nullptr);
  } else {
    const history &h = histories[e.kind];
    for (size_t i = 0; i < h.count; i++) {
      if (h.starts[i] == DEAD) continue;
      const char *text = history_text(h, i);
      if (strncmp(text, e.text, e.cursor) == 0 && strlen(text) <= e.capacity) take_choice(text, false);
    }
  }
  if (found.total == 0) return bell();
  const size_t common = utf8_whole_length(found.common, found.common_length);
  const size_t typed = e.cursor - stem;
  if (common > typed) {
    if (!insert_bytes(e, found.common + typed, common - typed)) bell();
    return;
  }
  if (found.total > 1 && e.second_tab) return list_choices(e);
  bell();
}

/* ===== Keys ============================================================= */

enum key_kind {  // what a key asks for
  PRESS_NEED_MORE,  // the bytes at hand end inside a key
  PRESS_IGNORED,    // a key with nothing to do here, or bytes that make none
  PRESS_TEXT,
  PRESS_ENTER,
  PRESS_CANCEL,
  PRESS_LEFT,
  PRESS_RIGHT,
  PRESS_HOME,
  PRESS_END,
  PRESS_BACKSPACE,
  PRESS_DELETE,
  PRESS_KILL_START,
  PRESS_KILL_END,
  PRESS_KILL_WORD_BACK,
  PRESS_KILL_WORD_FORWARD,
  PRESS_WORD_LEFT,
  PRESS_WORD_RIGHT,
  PRESS_UP,
  PRESS_DOWN,
  PRESS_TAB,
  PRESS_CLEAR,
  PRESS_YANK,
};

// The key of an escape sequence ESC [ ... final with its first two
// numbers.
static key_kind csi_key(char final, unsigned first, unsigned second) {
  const bool by_word = second == 3 || second == 5;  // with Alt or Ctrl
  switch (final) {
    case 'A':
      return PRESS_UP;
    case 'B':
      return PRESS_DOWN;
    case 'C':
      return by_word ? PRESS_WORD_RIGHT : PRESS_RIGHT;
    case 'D':
      return by_word ? PRESS_WORD_LEFT : PRESS_LEFT;
    case 'H':
      return PRESS_HOME;
    case 'F':
      return PRESS_END;
    case '~':
      if (first == 1 || first == 7) return PRESS_HOME;
      if (first == 4 || first == 8) return PRESS_END;
      if (first == 3) return PRESS_DELETE;
      return PRESS_IGNORED;
    default:
      return PRESS_IGNORED;
  }
}

// Reads the key that starts the count bytes at bytes; *used gets its
// length. Escape sequences that are no key of the editor are taken whole
// and ignored, so that none of their bytes reaches the line.
static key_kind next_key(const char *bytes, size_t count, size_t *used) {
  const unsigned char first = static_cast<unsigned char>(bytes[0]);
  *used = 1;
  switch (first) {
    case 0x01:
      return PRESS_HOME;
    case 0x02:
      return PRESS_LEFT;
    case 0x04:
      return PRESS_CANCEL;
    case 0x05:
      return PRESS_END;
    case 0x06:
      return PRESS_RIGHT;
    case 0x08:
    case 0x7f:
      return PRESS_BACKSPACE;
    case 0x09:
      return PRESS_TAB;
    case 0x0a:
      return PRESS_ENTER;
    case 0x0b:
      return PRESS_KILL_END;
    case 0x0c:
      return PRESS_CLEAR;
    case 0x0d:
      if (count > 1 && bytes[1] == '\n') *used = 2;  // a line end of two bytes is one Enter
      return PRESS_ENTER;
    case 0x0e:
      return PRESS_DOWN;
    case 0x10:
      return PRESS_UP;
    case 0x15:
      return PRESS_KILL_START;
    case 0x17:
      return PRESS_KILL_WORD_BACK;
    case 0x19:
      return PRESS_YANK;
    case 0x1b:
      break;
    default:
      if (first < 0x20) return PRESS_IGNORED;
      if (first < 0x80) return PRESS_TEXT;
      {
        const size_t announced = utf8_announced_length(first);
        const unsigned char *start = reinterpret_cast<const unsigned char *>(bytes);
        if (count < announced && first >= 0xc2 && first <= 0xf4) {
          for (size_t i = 1; i < count; i++)
            if (!utf8_continuation(start[i])) return PRESS_IGNORED;
          return PRESS_NEED_MORE;
        }
        const size_t length = utf8_length(start, start + count);
        if (length == 0) return PRESS_IGNORED;
        *used = length;
        if (length == 2 && first == 0xc2 && start[1] <= 0x9f) return PRESS_IGNORED;  // U+0080 to U+009F: controls
        return PRESS_TEXT;
      }
  }
  // ESC: a sequence, or Alt with a key.
  if (count < 2) return PRESS_NEED_MORE;
  const char second = bytes[1];
  if (second == '[') {
    unsigned numbers[2] = {0, 0};
    size_t number = 0;
    for (size_t i = 2; i < count && i < 40; i++) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c >= '0' && c <= '9') {
        if (number < 2) numbers[number] = numbers[number] * 10 + (c - '0');
      } else if (c == ';') {
        number++;
      } else if (c >= 0x40 && c <= 0x7e) {
        *used = i + 1;
        return csi_key(static_cast<char>(c), numbers[0], numbers[1]);
      } else if (c < 0x20 || c > 0x7e) {
        *used = i;  // no sequence: what came so far is dropped
        return PRESS_IGNORED;
      }
    }
    if (count < 40) return PRESS_NEED_MORE;
    *used = 40;  // too long for any key
    return PRESS_IGNORED;
  }
  if (second == 'O') {
    if (count < 3) return PRESS_NEED_MORE;
    *used = 3;
    return csi_key(bytes[2], 0, 0);
  }
  *used = 2;
  switch (second) {
    case 'b':
    case 'B':
      return PRESS_WORD_LEFT;
    case 'f':
    case 'F':
      return PRESS_WORD_RIGHT;
    case 'd':
    case 'D':
      return PRESS_KILL_WORD_FORWARD;
    case 0x7f:
    case 0x08:
      return PRESS_KILL_WORD_BACK;
    default:
      if (second >= 0x20 && second < 0x7f) return PRESS_IGNORED;
      *used = 1;  // ESC alone, before another key
      return PRESS_IGNORED;
  }
}

// Does what key asks; the key's bytes are bytes[0, count) and pasted tells
// whether they came with others. Returns true when the line has ended
// (*result then says how).
static bool take_key(editor &e, key_kind key, const char *bytes, size_t count, bool pasted, edit_result *result) {
  if (key != PRESS_TEXT) e.dropping = false;
  e.second_tab = e.tab_before && key == PRESS_TAB;
  e.tab_before = key == PRESS_TAB;
  switch (key) {
    case PRESS_NEED_MORE:
    case PRESS_IGNORED:
      break;
    case PRESS_TEXT:
      type_character(e, bytes, count, pasted);
      break;
    case PRESS_ENTER:
      *result = e.cut ? EDIT_CUT : EDIT_WHOLE;
      return true;
    case PRESS_CANCEL:
      *result = EDIT_CANCELLED;
      return true;
    case PRESS_LEFT:
      if (e.cursor == 0) break;
      e.cursor = previous_stop(e, e.cursor);
      changed(e);
      break;
    case PRESS_RIGHT:
      if (e.cursor == e.length) break;
      e.cursor = next_stop(e, e.cursor);
      changed(e);
      break;
    case PRESS_HOME:
      e.cursor = 0;
      changed(e);
      break;
    case PRESS_END:
      e.cursor = e.length;
      changed(e);
      break;
    case PRESS_BACKSPACE:
      if (e.cursor == 0) return bell(), false;
      remove_range(e, previous_stop(e, e.cursor), e.cursor, false);
      break;
    case PRESS_DELETE:
      if (e.cursor == e.length) return bell(), false;
      remove_range(e, e.cursor, next_stop(e, e.cursor), false);
      break;
    case PRESS_KILL_START:
      remove_range(e, 0, e.cursor, true);
      break;
    case PRESS_KILL_END:
      remove_range(e, e.cursor, e.length, true);
      break;
    case PRESS_KILL_WORD_BACK:
      remove_range(e, blank_word_start_before(e, e.cursor), e.cursor, true);
      break;
    case PRESS_KILL_WORD_FORWARD:
      remove_range(e, e.cursor, word_end_after(e, e.cursor), true);
      break;
    case PRESS_WORD_LEFT:
      e.cursor = word_start_before(e, e.cursor);
      changed(e);
      break;
    case PRESS_WORD_RIGHT:
      e.cursor = word_end_after(e, e.cursor);
      changed(e);
      break;
    case PRESS_UP:
      recall(e, -1);
      break;
    case PRESS_DOWN:
      recall(e, 1);
      break;
    case PRESS_TAB:
      complete(e);
      break;
    case PRESS_CLEAR:
      emit_text("\x1b[H\x1b[2J");
      draw(e, true);
      break;
    case PRESS_YANK:
      if (killed_length > 0 && !insert_bytes(e, killed, killed_length)) bell();
      break;
  }
  return false;
}

/* ===== The edit ========================================================= */

edit_result edit_line(const char *prompt, size_t prompt_length, line_kind kind, char *line, size_t size,
                      edit_keys *keys, void (*show)(const char *bytes, size_t count)) {
  shower = show;
  editor e = {};
  e.text = line;
  e.capacity = size - 1;
  e.prompt = prompt;
  e.prompt_length = prompt_length;
  e.kind = kind;
  const int columns = platform_terminal_columns();
  e.columns = columns > 0 ? static_cast<size_t>(columns) : 80;
  e.shown_row = place_of(e, 0).row;
  e.recalled = histories[kind].count;
  platform_edit_mode(true);
  size_t at = 0;                   // the next key's first byte in keys
  size_t batch = keys->count;      // bytes that came with the last read (or were at hand)
  edit_result result = EDIT_ENDED;
  for (;;) {
    size_t used = 0;
    const key_kind key = at < keys->count ? next_key(keys->bytes + at, keys->count - at, &used) : PRESS_NEED_MORE;
    if (key != PRESS_NEED_MORE) {
      const bool done = take_key(e, key, keys->bytes + at, used, batch > used, &result);
      at += used;
      if (done) break;
      continue;
    }
    refresh(e);
    flush_drawn();
    // What is left of the keys goes to the front, for more behind it.
    memmove(keys->bytes, keys->bytes + at, keys->count - at);
    keys->count -= at;
    at = 0;
    if (keys->count == keys->capacity) keys->count = 0;  // no key is that long
    unsigned events = 0;
    const long got = platform_read_keys(keys->bytes + keys->count, keys->capacity - keys->count, &events);
    if ((events & KEYS_RESIZED) != 0) {
      const int now = platform_terminal_columns();
      if (now > 0 && static_cast<size_t>(now) != e.columns) {
        // The terminal has wrapped the rows again at the new width.
        e.columns = static_cast<size_t>(now);
        e.shown_row = place_of(e, e.cursor).row;
        changed(e);
      }
    }
    if ((events & KEYS_CONTINUED) != 0) {
      // The shell has written below the line meanwhile: it is drawn again
      // on a row of its own.
      emit("\n", 1);
      draw(e, true);
    }
    if (events != 0) continue;
    if (got <= 0) break;
    keys->count += static_cast<size_t>(got);
    batch = static_cast<size_t>(got);
    e.dropping = false;
  }
  if (result != EDIT_ENDED) {
    // The cursor goes behind the line, for what comes below it.
    if (e.cursor != e.length) {
      e.cursor = e.length;
      changed(e);
    }
    refresh(e);
    const place end = place_of(e, e.length);
    const bool on_new_row = end.column == 0 && end.row > 0;
    if (result != EDIT_CANCELLED && !on_new_row) emit("\n", 1);
  }
  flush_drawn();
  platform_edit_mode(false);
  memmove(keys->bytes, keys->bytes + at, keys->count - at);
  keys->count -= at;
  if (result == EDIT_WHOLE || result == EDIT_CUT) {
    line[e.length] = '\0';
    edit_remember(kind, line);
  } else {
    line[0] = '\0';
  }
  return result;
}
