// records-dump: reading records from CSV and TSV tables. The reader holds
// one input buffer and writes each field straight into the record, so
// memory is the same whatever the input holds.
#include "csv_read.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "message.h"
#include "platform.h"
#include "terminal_text.h"

/* ===== The reader ======================================================= */

// Columns of the header row: every field, each once.
const size_t CSV_COLUMNS = FIELD_COUNT;

// Bytes read from the input at a time.
const size_t CSV_BUFFER_SIZE = 64 * 1024;

// Most columns of a header row: the four fields, and empty columns beside
// them as a spreadsheet's used range wider than its data gives.
const size_t CSV_MAX_COLUMNS = 256;

// Longest header name kept; a longer one cannot be a field's name.
const size_t NAME_CAPACITY = 64;

// The UTF-8 byte-order mark that some spreadsheets put first.
static const unsigned char BYTE_ORDER_MARK[] = {0xef, 0xbb, 0xbf};

// The byte order of a UTF-16 input.
enum utf16_order { UTF16_NONE, UTF16_LITTLE_ENDIAN, UTF16_BIG_ENDIAN };

struct csv_reader {
  int handle;                             // the table's file
  bool tsv;                               // TSV: tabs, no quotes, backslash escapes
  bool cr_lines;                          // a lone CR ends a line too: the header row ended so
  const char *name;                       // its name in messages
  char delimiter;                         // ',', ';' or '\t', as the header row has it; 0 before
  const info_field *fields[CSV_MAX_COLUMNS];  // the record field of each column, in the header's order;
                                             // null for a column without a name, whose fields must be empty
  size_t columns;                         // columns of the header row
  long line;                              // line number of the next byte, from 1
  bool refused;                           // a row was refused or reading failed: nothing more is read
  bool warned;                            // the warning about bytes that are not UTF-8 is given
  bool escapes_warned;                    // the warning about TSV escapes in a CSV table is given
  bool input_ended;                       // the file has given all it has
  long blank_rows;                        // CSV rows of empty fields without quotes, passed over
  long first_blank_row;                   // the line of the first of them
  int read_error;                         // error number of a failed read, 0 while reading works
  utf16_order utf16;                      // the file is UTF-16, read into buffer as UTF-8
  bool bad_utf16;                         // its bytes stopped being UTF-16: nothing more is read
  const unsigned short *code_page;        // for a table in a code page: the characters of bytes 0x80 to 0xFF
  unsigned short system_page[128];        // the system's code page, where code_page is it
  size_t raw_held;                        // UTF-16 or code page bytes read and not yet made UTF-8, at raw
  size_t next;                            // the next unread byte of buffer
  size_t end;                             // end of the bytes read into buffer
  unsigned char buffer[CSV_BUFFER_SIZE];  // bytes read from the file (as UTF-8)
  unsigned char raw[CSV_BUFFER_SIZE];     // UTF-16 or code page bytes as read: what buffer held when that was found
};

// The UTF-16 code unit at bytes in the reader's byte order.
static unsigned utf16_unit(const csv_reader *reader, const unsigned char *bytes) {
  return reader->utf16 == UTF16_LITTLE_ENDIAN ? bytes[0] | bytes[1] << 8 : bytes[0] << 8 | bytes[1];
}

// Writes code (a character, U+0000 to U+10FFFF) as UTF-8 at out; returns
// the number of bytes.
static size_t put_utf8(unsigned long code, unsigned char *out) {
  if (code < 0x80) {
    out[0] = static_cast<unsigned char>(code);
    return 1;
  }
  size_t length = code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
  static const unsigned char lead[] = {0, 0, 0xc0, 0xe0, 0xf0};
  for (size_t i = length - 1; i > 0; i--, code >>= 6) out[i] = static_cast<unsigned char>(0x80 | (code & 0x3f));
  out[0] = static_cast<unsigned char>(lead[length] | code);
  return length;
}

// Makes the whole characters of the UTF-16 bytes held at raw UTF-8 behind
// the buffer's end, as far as there is room, and keeps the rest at raw.
// Sets bad_utf16 at a surrogate without its pair.
static void convert_utf16(csv_reader *reader) {
  size_t used = 0;
  while (used + 2 <= reader->raw_held && reader->end + 4 <= sizeof reader->buffer) {
    const unsigned unit = utf16_unit(reader, reader->raw + used);
    unsigned long code = unit;
    size_t size = 2;
    if (unit >= 0xd800 && unit <= 0xdbff) {
      if (used + 4 > reader->raw_held) break;  // its pair comes with the next read
      const unsigned low = utf16_unit(reader, reader->raw + used + 2);
      if (low < 0xdc00 || low > 0xdfff) {
        reader->bad_utf16 = true;
        break;
      }
      code = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
      size = 4;
    } else if (unit >= 0xdc00 && unit <= 0xdfff) {
      reader->bad_utf16 = true;
      break;
    }
    reader->end += put_utf8(code, reader->buffer + reader->end);
    used += size;
  }
  memmove(reader->raw, reader->raw + used, reader->raw_held - used);
  reader->raw_held -= used;
}

// The characters of Windows-1252's bytes 0x80 to 0xFF; the five it leaves
// without one are the controls of their numbers, as Windows reads them.
static const unsigned short WINDOWS_1252[128] = {
    0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008d,
    0x017d, 0x008f, 0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a,
    0x0153, 0x009d, 0x017e, 0x0178, 0x00a0, 0x00a1, 0x00a2, 0x00a3, 0x00a4, 0x00a5, 0x00a6, 0x00a7, 0x00a8, 0x00a9,
    0x00aa, 0x00ab, 0x00ac, 0x00ad, 0x00ae, 0x00af, 0x00b0, 0x00b1, 0x00b2, 0x00b3, 0x00b4, 0x00b5, 0x00b6, 0x00b7,
    0x00b8, 0x00b9, 0x00ba, 0x00bb, 0x00bc, 0x00bd, 0x00be, 0x00bf, 0x00c0, 0x00c1, 0x00c2, 0x00c3, 0x00c4, 0x00c5,
    0x00c6, 0x00c7, 0x00c8, 0x00c9, 0x00ca, 0x00cb, 0x00cc, 0x00cd, 0x00ce, 0x00cf, 0x00d0, 0x00d1, 0x00d2, 0x00d3,
    0x00d4, 0x00d5, 0x00d6, 0x00d7, 0x00d8, 0x00d9, 0x00da, 0x00db, 0x00dc, 0x00dd, 0x00de, 0x00df, 0x00e0, 0x00e1,
    0x00e2, 0x00e3, 0x00e4, 0x00e5, 0x00e6, 0x00e7, 0x00e8, 0x00e9, 0x00ea, 0x00eb, 0x00ec, 0x00ed, 0x00ee, 0x00ef,
    0x00f0, 0x00f1, 0x00f2, 0x00f3, 0x00f4, 0x00f5, 0x00f6, 0x00f7, 0x00f8, 0x00f9, 0x00fa, 0x00fb, 0x00fc, 0x00fd,
    0x00fe, 0x00ff,
};

// Makes the code page bytes held at raw UTF-8 behind the buffer's end, as
// far as there is room, and keeps the rest at raw.
static void convert_code_page(csv_reader *reader) {
  size_t used = 0;
  for (; used < reader->raw_held && reader->end + 3 <= sizeof reader->buffer; used++) {
    const unsigned char byte = reader->raw[used];
    reader->end += put_utf8(byte < 0x80 ? byte : reader->code_page[byte - 0x80], reader->buffer + reader->end);
  }
  memmove(reader->raw, reader->raw + used, reader->raw_held - used);
  reader->raw_held -= used;
}

// True when what is read is made UTF-8 from raw: UTF-16, or a code page.
static bool converts(const csv_reader *reader) { return reader->utf16 != UTF16_NONE || reader->code_page != nullptr; }

// Reads more of the input behind the bytes of the buffer not yet taken,
// which are moved to its start first; a UTF-16 or code page input is made
// UTF-8.
// Returns false when none came (at the end, or reading failed: read_error
// or bad_utf16 set).
static bool read_more(csv_reader *reader) {
  if (reader->next > 0) {
    memmove(reader->buffer, reader->buffer + reader->next, reader->end - reader->next);
    reader->end -= reader->next;
    reader->next = 0;
  }
  const size_t before = reader->end;
  for (;;) {
    if (reader->utf16 != UTF16_NONE) convert_utf16(reader);
    if (reader->code_page != nullptr) convert_code_page(reader);
    if (reader->end > before) return true;
    if (reader->input_ended || reader->bad_utf16) break;
    unsigned char *into = converts(reader) ? reader->raw + reader->raw_held : reader->buffer + reader->end;
    const size_t room = converts(reader) ? sizeof reader->raw - reader->raw_held : sizeof reader->buffer - reader->end;
    if (room == 0) return false;  // never so: only a few bytes are held ahead
    size_t got;
    reader->read_error = file_read(reader->handle, into, room, &got);
    if (reader->read_error != 0 || got == 0) {
      reader->input_ended = true;
      if (reader->raw_held > 0 && reader->utf16 != UTF16_NONE) reader->bad_utf16 = true;  // half a character at the end
      continue;  // what is held may still be whole characters
    }
    if (converts(reader))
      reader->raw_held += got;
    else
      reader->end += got;
  }
  reader->input_ended = true;
  return false;
}

// Holds count bytes at the reader's position where the input has them;
// returns how many are held.
static size_t hold(csv_reader *reader, size_t count) {
  while (reader->end - reader->next < count && read_more(reader)) {
  }
  return reader->end - reader->next;
}

// The next byte of the input, left unread, or EOF.
static int peek(csv_reader *reader) {
  if (reader->next == reader->end && !read_more(reader)) return EOF;
  return reader->buffer[reader->next];
}

// Reads the next byte of the input, or EOF.
static int take(csv_reader *reader) {
  int byte = peek(reader);
  if (byte != EOF) reader->next++;
  return byte;
}

/* ===== Messages ========================================================= */

// Says "NAME: line L, column C: " and the formatted sentence (without the
// column when it is 0, without line and column when line is 0): the
// place, like the name, stands before the sentence.
static void tell_list(const csv_reader *reader, long line, size_t column, const char *format, va_list arguments) {
  message_text what;
  text_start(&what);
  text_add_list(&what, format, arguments);
  if (line == 0)
    tell_about(reader->name, "%R", what.bytes);
  else if (column == 0)
    tell_about(reader->name, "line %ld: %R", line, what.bytes);
  else
    tell_about(reader->name, "line %ld, column %zu: %R", line, column, what.bytes);
  text_free(&what);
}

// tell_list with the arguments one by one.
static void tell(const csv_reader *reader, long line, size_t column, const char *format, ...) MESSAGE_FORMAT(4, 5);
static void tell(const csv_reader *reader, long line, size_t column, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  tell_list(reader, line, column, format, arguments);
  va_end(arguments);
}

// Tells why the input is refused at line and column; returns -1, and
// every later read returns it too.
static int refuse(csv_reader *reader, long line, size_t column, const char *format, ...) MESSAGE_FORMAT(4, 5);
static int refuse(csv_reader *reader, long line, size_t column, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  tell_list(reader, line, column, format, arguments);
  va_end(arguments);
  reader->refused = true;
  return -1;
}

// True when reading the input failed: a read error, or bytes that stopped
// being UTF-16.
static bool input_failed(const csv_reader *reader) { return reader->read_error != 0 || reader->bad_utf16; }

// Tells that the input could not be read; returns -1.
static int read_failed(csv_reader *reader) {
  if (reader->bad_utf16)
    return refuse(reader, reader->line, 0,
                  "the table is UTF-16 but bytes here are not: a surrogate without its pair, or half a character at "
                  "the end");
  return refuse(reader, 0, 0, "cannot read: %s", file_error_text(reader->read_error));
}

// The header name text (length bytes) as a message shows it: in quotes,
// controls and bytes that are not UTF-8 escaped, cut with "..." when it was longer than was kept.
static void quote_name(const char *text, size_t length, bool cut, char *out) {
  *out++ = '"';
  out += escape_controls_and_invalid(text, length, out);
  if (cut) out = static_cast<char *>(memcpy(out, "...", 3)) + 3;
  *out++ = '"';
  *out = '\0';
}

// The room that quote_name needs.
const size_t QUOTED_NAME_ROOM = 4 * NAME_CAPACITY + 8;

// What every refusal of a header row's names ends with.
static const char THE_COLUMNS[] = "the columns are " FIELD_LABELS_WITH_AND;

// Refuses the header row for the name text (length bytes) at column,
// which is no field's: shown quoted, cut with "..." when it was longer
// than was kept. Returns -1.
static int refuse_unknown_column(csv_reader *reader, long line, size_t column, const char *text, size_t length,
                                 bool cut) {
  if (column == 1 && length >= sizeof BYTE_ORDER_MARK && memcmp(text, BYTE_ORDER_MARK, sizeof BYTE_ORDER_MARK) == 0)
    return refuse(reader, line, column, "a second byte-order mark starts the header row");
  char quoted[QUOTED_NAME_ROOM];
  quote_name(text, length, cut, quoted);
  return refuse(reader, line, column, "unknown column %s; %s", quoted, THE_COLUMNS);
}

/* ===== Rows ============================================================= */

// What a row is read into: the names of the header row, or a record.
enum row_kind { HEADER_ROW, RECORD_ROW };

// One row while it is read.
struct row {
  row_kind kind;               // what it is read into
  info_t *record;              // RECORD_ROW: the record being filled
  long line;                   // line where the row starts
  size_t column;               // the field being read, from 0
  char *text;                  // where its bytes go
  size_t length;               // its bytes so far
  size_t capacity;             // most bytes it may hold
  bool seen[CSV_COLUMNS];      // HEADER_ROW: which of the fields are named
  char name[NAME_CAPACITY];    // HEADER_ROW: the name being read
};

// Starts the field of row at its column: where its bytes go and how many
// fit.
static void start_field(const csv_reader *reader, row *current) {
  current->length = 0;
  if (current->kind == HEADER_ROW) {
    current->text = current->name;
    current->capacity = NAME_CAPACITY;
  } else {
    const info_field *field = reader->fields[current->column];
    if (field == nullptr) {  // a column without a name: no byte fits
      current->text = current->name;
      current->capacity = 0;
      return;
    }
    current->text = reinterpret_cast<char *>(current->record) + field->offset;
    current->capacity = field->size - 1;
  }
}

// Refuses the row for byte, which the field being read cannot take (a zero
// byte; a byte past the room of its record field). Returns -1.
static int refuse_byte(csv_reader *reader, const row *current, int byte) {
  const size_t column = current->column + 1;
  if (current->kind == HEADER_ROW) {
    if (byte == 0) return refuse(reader, current->line, column, "a zero byte in the header row");
    return refuse_unknown_column(reader, current->line, column, current->name, current->length, true);
  }
  if (reader->fields[current->column] == nullptr)
    return refuse(reader, current->line, column, "a field in a column without a name holds text");
  const char *label = reader->fields[current->column]->label;
  if (byte == 0) return refuse(reader, current->line, column, "a zero byte in the %s field", label);
  return refuse(reader, current->line, column, "the %s field is longer than %zu bytes", label, current->capacity);
}

// Adds byte to the field being read. Returns 0, or -1 when the row is
// refused for it.
static int add_byte(csv_reader *reader, row *current, int byte) {
  if (byte == 0 || current->length == current->capacity) return refuse_byte(reader, current, byte);
  current->text[current->length++] = static_cast<char>(byte);
  return 0;
}

// True when text (length bytes) is empty but for spaces and tabs.
static bool unnamed(const char *text, size_t length) {
  for (size_t i = 0; i < length; i++)
    if (text[i] != ' ' && text[i] != '\t') return false;
  return true;
}

// The field whose label matches text (length bytes) without regard to
// case or surrounding spaces, or null.
static const info_field *field_named(const char *text, size_t length) {
  while (length > 0 && (*text == ' ' || *text == '\t')) {
    text++;
    length--;
  }
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t')) length--;
  for (const info_field &field : INFO_FIELDS)
    if (strlen(field.label) == length && strncasecmp(field.label, text, length) == 0) return &field;
  return nullptr;
}

// True when text (length bytes) holds one of the escapes that --tsv
// writes: a backslash and t, n, r or another backslash.
static bool holds_tsv_escape(const char *text, size_t length) {
  for (size_t i = 0; i + 1 < length; i++) {
    if (text[i] != '\\') continue;
    const char letter = text[i + 1];
    if (letter == 't' || letter == 'n' || letter == 'r' || letter == '\\') return true;
  }
  return false;
}

// Ends the field being read: a header name must be a field not yet named;
// a record's field should be UTF-8 (a warning once per file, as the bytes
// are kept). Returns 0, or -1 when the row is refused.
static int end_field(csv_reader *reader, row *current) {
  const size_t column = current->column + 1;
  if (current->kind == RECORD_ROW) {
    if (!reader->warned && !utf8_valid(current->text, current->length)) {
      tell(reader, current->line, column, "warning: bytes that are not UTF-8, kept as they are");
      reader->warned = true;
    }
    if (!reader->tsv && reader->delimiter == '\t' && !reader->escapes_warned &&
        holds_tsv_escape(current->text, current->length)) {
      tell(reader, current->line, column, "warning: \\t, \\n, \\r and \\\\ kept as they are; --from-tsv undoes them");
      reader->escapes_warned = true;
    }
    return 0;
  }
  reader->columns = column;
  if (unnamed(current->name, current->length)) {  // ignored, as long as its fields are empty
    reader->fields[current->column] = nullptr;
    return 0;
  }
  const info_field *field = field_named(current->name, current->length);
  if (field == nullptr) return refuse_unknown_column(reader, current->line, column, current->name, current->length, false);
  const size_t index = static_cast<size_t>(field - INFO_FIELDS);
  if (current->seen[index])
    return refuse(reader, current->line, column, "the column \"%s\" is given twice", field->label);
  current->seen[index] = true;
  reader->fields[current->column] = field;  // a fifth name is always unknown or given twice
  return 0;
}

// Ends the row once its last field is ended: the header must name all
// four fields, a record row must not have fewer. Returns 1, or -1 when refused.
static int end_row(csv_reader *reader, row *current) {
  const size_t fields = current->column + 1;
  if (current->kind == HEADER_ROW) {
    for (size_t index = 0; index < CSV_COLUMNS; index++) {
      if (current->seen[index]) continue;
      return refuse(reader, current->line, 0, "the header row has no column \"%s\"", INFO_FIELDS[index].label);
    }
    return 1;
  }
  if (fields == reader->columns) return 1;  // more are refused as they start
  if (fields == 1)
    return refuse(reader, current->line, fields + 1, "%zu field instead of %zu", fields, reader->columns);
  return refuse(reader, current->line, fields + 1, "%zu fields instead of %zu", fields, reader->columns);
}

// True when byte separates fields. Before the delimiter is known (in the
// header row), the first comma, semicolon or tab outside quotes makes it.
static bool is_delimiter(csv_reader *reader, int byte) {
  if (reader->delimiter != 0) return byte == reader->delimiter;
  if (byte != ',' && byte != ';' && byte != '\t') return false;
  reader->delimiter = static_cast<char>(byte);
  return true;
}

// Where the reading of a field stands.
enum field_state {
  FIELD_START,   // nothing read yet: a quote here opens a quoted field
  UNQUOTED,      // in a field without quotes
  QUOTED,        // inside quotes
  AFTER_QUOTE,   // just after the closing quote
};

// Moves the run of bytes at the reader's position that read_row would add
// one at a time to the field in state (UNQUOTED or QUOTED) into the field
// at once, as far as it has room; the byte that ends the run is left.
static void take_run(csv_reader *reader, row *current, field_state state) {
  const unsigned char *const start = reader->buffer + reader->next;
  const unsigned char *const end = reader->buffer + reader->end;
  const unsigned char *p = start;
  const unsigned char line_break = reader->cr_lines ? '\r' : '\n';  // counted inside quotes
  if (state == QUOTED) {
    while (p < end && *p != '"' && *p != '\n' && *p != line_break && *p != 0) p++;
  } else if (reader->delimiter != 0) {
    const unsigned char delimiter = static_cast<unsigned char>(reader->delimiter);
    const unsigned char escape = reader->tsv ? '\\' : 0;
    while (p < end && *p != delimiter && *p != '\r' && *p != '\n' && *p != 0 && *p != escape) p++;
  } else {  // the header row, before its delimiter is found
    while (p < end && *p != ',' && *p != ';' && *p != '\t' && *p != '\r' && *p != '\n' && *p != 0) p++;
  }
  size_t length = static_cast<size_t>(p - start);
  if (length > current->capacity - current->length) length = current->capacity - current->length;
  memcpy(current->text + current->length, start, length);
  current->length += length;
  reader->next += length;
}

// True when byte, just taken, ends a line; a CRLF is taken whole. A lone
// CR ends a line only at the end of the input and in a table whose header
// row ended with one (as some spreadsheets save), which it then makes so.
static bool take_line_end(csv_reader *reader, const row *current, int byte) {
  if (byte == '\n') {
    reader->line++;
    return true;
  }
  if (byte != '\r') return false;
  const int following = peek(reader);
  if (following == '\n') {
    take(reader);
    reader->line++;
    return true;
  }
  if (following == EOF) return true;
  if (!reader->cr_lines && current->kind != HEADER_ROW) return false;
  reader->cr_lines = true;
  reader->line++;
  return true;
}

// The byte that the TSV escape of letter stands for, or -1 when there is
// no such escape.
static int tsv_unescaped(int letter) {
  switch (letter) {
    case 't': return '\t';
    case 'n': return '\n';
    case 'r': return '\r';
    case '\\': return '\\';
    default: return -1;
  }
}

// Takes byte, read inside quotes: a doubled quote stands for one, a lone
// one closes the field, and a line end counts a line. Returns 0, or -1
// when the row is refused.
static int take_quoted_byte(csv_reader *reader, row *current, int byte, field_state *state) {
  if (byte == '"') {
    if (peek(reader) != '"') {
      *state = AFTER_QUOTE;
      return 0;
    }
    take(reader);
  } else if (byte == '\n' || (byte == '\r' && reader->cr_lines && peek(reader) != '\n')) {
    reader->line++;
  }
  return add_byte(reader, current, byte);
}

// Ends the field at a delimiter and starts the next one, as long as the
// row has room for it. Returns 0, or -1 when the row is refused.
static int start_next_field(csv_reader *reader, row *current) {
  if (end_field(reader, current) < 0) return -1;
  if (current->kind == RECORD_ROW && current->column + 1 == reader->columns)
    return refuse(reader, current->line, reader->columns + 1, "more than %zu fields", reader->columns);
  if (current->kind == HEADER_ROW && current->column + 1 == CSV_MAX_COLUMNS)
    return refuse(reader, current->line, CSV_MAX_COLUMNS + 1, "more than %zu columns", CSV_MAX_COLUMNS);
  current->column++;
  start_field(reader, current);
  return 0;
}

// Takes the TSV escape whose backslash was just taken. Returns 0, or -1
// when the row is refused.
static int take_tsv_escape(csv_reader *reader, row *current) {
  const int unescaped = tsv_unescaped(peek(reader));
  if (unescaped < 0)
    return refuse(reader, current->line, current->column + 1,
                  "a backslash that is not one of the escapes \\t, \\n, \\r and \\\\");
  take(reader);
  return add_byte(reader, current, unescaped);
}

// Takes byte, read outside quotes and not ending a line: a delimiter, a
// quote opening a field, a TSV escape or a byte of the field. Returns 0,
// or -1 when the row is refused.
static int take_unquoted_byte(csv_reader *reader, row *current, int byte, field_state *state) {
  if (is_delimiter(reader, byte)) {
    *state = FIELD_START;
    return start_next_field(reader, current);
  }
  if (*state == AFTER_QUOTE)
    return refuse(reader, current->line, current->column + 1, "text after the closing quote of a quoted field");
  if (byte == '"' && *state == FIELD_START && !reader->tsv) {
    *state = QUOTED;
    return 0;
  }
  *state = UNQUOTED;
  if (byte == '\\' && reader->tsv) return take_tsv_escape(reader, current);
  return add_byte(reader, current, byte);
}

// Ends the row with its last field. Returns 1, or -1 when it is refused.
static int end_last_field(csv_reader *reader, row *current) {
  if (end_field(reader, current) < 0) return -1;
  return end_row(reader, current);
}

// True when current, a record row of a CSV table that has just ended,
// is blank: every field empty and none quoted, as a spreadsheet saves a
// row whose cells are formatted but empty. (The empty record is written
// with a quoted field; a TSV table has no quotes, and its row of empty
// fields is the empty record.)
static bool blank_row(const csv_reader *reader, const row *current, bool quoted) {
  if (reader->tsv || current->kind != RECORD_ROW || quoted || current->column + 1 > reader->columns) return false;
  // Each field's bytes start where it does (a column without a name takes none).
  for (const info_field &field : INFO_FIELDS)
    if (reinterpret_cast<const char *>(current->record)[field.offset] != '\0') return false;
  return true;
}

// Notes that current, a blank row, is passed over. Returns 0, or -1 when
// the table is refused for more of them than a list holds records: an
// endless input of them would never end.
static int pass_blank_row(csv_reader *reader, const row *current) {
  if (reader->blank_rows++ == 0) reader->first_blank_row = current->line;
  if (reader->blank_rows <= LIST_CAPACITY) return 0;
  return refuse(reader, current->line, 0, "more than %d blank rows (every field empty); a list holds at most %d records",
                LIST_CAPACITY, LIST_CAPACITY);
}

// Reads the next row that is not an empty line or a blank row into
// current. Returns 1 when a row is read, 0 at the end of the input, -1
// when it is refused.
static int read_row(csv_reader *reader, row *current) {
  bool row_started = false;  // bytes other than a line end were read
  bool quoted = false;       // a field of it is quoted
  field_state state = FIELD_START;
  current->line = reader->line;
  current->column = 0;
  start_field(reader, current);
  for (;;) {
    if (state == UNQUOTED || state == QUOTED) take_run(reader, current, state);
    const int byte = take(reader);
    if (byte == EOF) {
      if (input_failed(reader)) return read_failed(reader);
      if (state == QUOTED) return refuse(reader, current->line, current->column + 1, "a quoted field has no closing quote");
      if (!row_started) return 0;
      if (blank_row(reader, current, quoted)) return pass_blank_row(reader, current);
      // Every line before it has its line end: a file cut short (by a
      // full disk or a size limit) ends so. --tsv ends every line, so its
      // table is refused; some spreadsheets leave the last line end out,
      // so a CSV table's last row is taken, and the cut it may be told.
      if (current->kind == RECORD_ROW && reader->tsv)
        return refuse(reader, current->line, 0,
                      "the last line has no line end, as every line before it has: the table is cut short");
      if (current->kind == RECORD_ROW)
        tell(reader, current->line, 0,
             "warning: the last line has no line end, as every line before it has: if the table was cut short, "
             "so is this row");
      return end_last_field(reader, current);
    }
    if (state == QUOTED) {
      if (take_quoted_byte(reader, current, byte, &state) < 0) return -1;
    } else if (take_line_end(reader, current, byte)) {
      if (row_started && !blank_row(reader, current, quoted)) return end_last_field(reader, current);
      if (row_started && pass_blank_row(reader, current) < 0) return -1;
      row_started = false;  // an empty line or a blank row
      state = FIELD_START;
      current->line = reader->line;
      current->column = 0;
      start_field(reader, current);
    } else {
      row_started = true;
      if (take_unquoted_byte(reader, current, byte, &state) < 0) return -1;
      quoted = quoted || state == QUOTED;
    }
  }
}

/* ===== Reading ========================================================== */

// Reads UTF-16 from here on when the input starts with its byte-order
// mark, as Windows' "Unicode text" has it. Returns 0, or -1 when the input
// is refused: UTF-16 without the mark.
static int open_encoding(csv_reader *reader) {
  const size_t held = hold(reader, 4);
  const unsigned char *start = reader->buffer + reader->next;
  if (held >= 2 && ((start[0] == 0xff && start[1] == 0xfe) || (start[0] == 0xfe && start[1] == 0xff))) {
    reader->utf16 = start[0] == 0xff ? UTF16_LITTLE_ENDIAN : UTF16_BIG_ENDIAN;
    // What was read behind the mark is UTF-16 too.
    reader->raw_held = held - 2;
    memcpy(reader->raw, start + 2, reader->raw_held);
    reader->next = reader->end = 0;
    return 0;
  }
  // ASCII text as UTF-16: every other byte zero.
  const bool little = held >= 2 && start[0] != 0 && start[1] == 0 && (held < 4 || (start[2] != 0 && start[3] == 0));
  const bool big = held >= 2 && start[0] == 0 && start[1] != 0 && (held < 4 || (start[2] == 0 && start[3] != 0));
  if (little || big)
    return refuse(reader, 1, 0,
                  "the table seems to be UTF-16 without its byte-order mark; save it as UTF-8, or as UTF-16 with "
                  "the mark");
  return 0;
}

// Reads a table without a byte-order mark in a code page from here on, as
// encoding says: Windows-1252 when it names it; when it is CSV_GUESS, a
// CSV table (TSV is what --tsv writes) and its first bytes are not UTF-8,
// the system's code page (else Windows-1252), with a notice that names it.
static void open_code_page(csv_reader *reader, csv_encoding encoding) {
  if (encoding == CSV_UTF8 || (encoding == CSV_GUESS && reader->tsv) || reader->utf16 != UTF16_NONE) return;
  const size_t held = hold(reader, sizeof reader->buffer);
  const char *start = reinterpret_cast<const char *>(reader->buffer + reader->next);
  // The first byte of a UTF-8 mark: the mark, or part of one, refused as such.
  if (held > 0 && reader->buffer[reader->next] == BYTE_ORDER_MARK[0]) return;
  const char *page_name = "Windows-1252";
  reader->code_page = WINDOWS_1252;
  if (encoding == CSV_GUESS) {
    // A character cut at the end of what is held goes on in the next read.
    if (utf8_valid(start, reader->input_ended ? held : utf8_whole_length(start, held))) {
      reader->code_page = nullptr;
      return;
    }
    static char system_name[32];
    if (file_text_code_page(reader->system_page, system_name, sizeof system_name)) {
      reader->code_page = reader->system_page;
      page_name = system_name;
    }
    tell(reader, 0, 0, "not UTF-8: read as %s (--encoding names another)", page_name);
  }
  memcpy(reader->raw, start, held);
  reader->raw_held = held;
  reader->next = reader->end = 0;
}

// Takes a first line "sep=X", which spreadsheets read as the separator
// of a CSV table: a comma, a semicolon, a tab or a bar. Returns 0, or -1
// when it names another.
static int take_separator_line(csv_reader *reader) {
  if (reader->tsv) return 0;
  const size_t held = hold(reader, 7);
  const char *start = reinterpret_cast<const char *>(reader->buffer + reader->next);
  if (held < 5 || strncasecmp(start, "sep=", 4) != 0) return 0;
  const char separator = start[4];
  size_t length = 5;
  if (held > length && start[length] == '\r') length++;
  if (held > length && start[length] == '\n') length++;
  const bool line_ends = separator == '\r' || separator == '\n';  // "sep=" alone
  if (length < held && length == 5 && !line_ends) return 0;  // more on the line: a header row, refused as one
  if (separator != ',' && separator != ';' && separator != '\t' && separator != '|')
    return refuse(reader, 1, 0, "sep= names no separator this reader takes: a comma, a semicolon, a tab or a bar");
  reader->delimiter = separator;
  reader->next += length;
  reader->line = 2;
  return 0;
}

csv_reader *csv_open(int handle, bool tsv, const char *name, csv_encoding encoding) {
  csv_reader *reader = static_cast<csv_reader *>(platform_alloc(sizeof(csv_reader)));
  if (reader == nullptr) {
    tell_about(name, "out of memory");
    return nullptr;
  }
  memset(reader, 0, offsetof(csv_reader, buffer));
  reader->handle = handle;
  reader->tsv = tsv;
  reader->delimiter = tsv ? '\t' : 0;
  reader->name = name;
  reader->line = 1;

  int result = open_encoding(reader);
  if (result < 0) {
    csv_close(reader);
    return nullptr;
  }
  open_code_page(reader, encoding);
  // The byte-order mark, which can only be the input's first bytes.
  size_t matched = 0;
  while (matched < sizeof BYTE_ORDER_MARK && peek(reader) == BYTE_ORDER_MARK[matched]) {
    take(reader);
    matched++;
  }
  if (matched > 0 && matched < sizeof BYTE_ORDER_MARK) {
    result = refuse(reader, 1, 1, "the input starts with part of a byte-order mark");
  } else if ((result = take_separator_line(reader)) >= 0) {
    row header_row = {};
    header_row.kind = HEADER_ROW;
    result = read_row(reader, &header_row);
    if (result == 0)
      result = input_failed(reader) ? read_failed(reader)
                                    : refuse(reader, 0, 0, "the table is empty: it has no header row; %s", THE_COLUMNS);
  }
  if (result < 0) {
    csv_close(reader);
    return nullptr;
  }
  return reader;
}

int csv_next(csv_reader *reader, info_t *record) {
  if (reader->refused) return -1;
  memset(record, 0, sizeof *record);
  row current = {};
  current.kind = RECORD_ROW;
  current.record = record;
  const int result = read_row(reader, &current);
  // Told once, at the end.
  if (result == 0 && reader->blank_rows == 1)
    tell(reader, 0, 0, "warning: a blank row (every field empty) passed over, at line %ld", reader->first_blank_row);
  if (result == 0 && reader->blank_rows > 1)
    tell(reader, 0, 0, "warning: %ld blank rows (every field empty) passed over, the first at line %ld",
         reader->blank_rows, reader->first_blank_row);
  if (result == 0) reader->blank_rows = 0;
  return result;
}

void csv_close(csv_reader *reader) { platform_release(reader); }
