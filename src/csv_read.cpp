// records-dump: reading records from CSV and TSV tables. The reader holds
// one input buffer and writes each field straight into the record, so
// memory is the same whatever the input holds.
#include "csv_read.h"

#include <cstring>

#include "dump_message.h"
#include "platform.h"
#include "terminal_text.h"

/* ===== The reader ======================================================= */

// Columns of the header row: the four fields, each once.
const size_t CSV_COLUMNS = 4;

// Bytes read from the input at a time.
const size_t CSV_BUFFER_SIZE = 64 * 1024;

// Longest header name kept; a longer one cannot be a field's name.
const size_t NAME_CAPACITY = 64;

// The UTF-8 byte-order mark that some spreadsheets put first.
static const unsigned char BYTE_ORDER_MARK[] = {0xef, 0xbb, 0xbf};

struct csv_reader {
  int handle;                             // the table's file
  bool tsv;                               // TSV: tabs, no quotes, backslash escapes
  bool cr_lines;                          // a lone CR ends a line too: the header row ended so
  const char *name;                       // its name in messages
  FILE *err;                              // messages go here
  char delimiter;                         // ',', ';' or '\t', as the header row has it; 0 before
  const info_field *fields[CSV_COLUMNS];  // the record field of each column, in the header's order
  long line;                              // line number of the next byte, from 1
  bool refused;                           // a row was refused or reading failed: nothing more is read
  bool warned;                            // the warning about bytes that are not UTF-8 is given
  bool escapes_warned;                    // the warning about TSV escapes in a CSV table is given
  bool input_ended;                       // the file has given all it has
  int read_error;                         // error number of a failed read, 0 while reading works
  size_t next;                            // the next unread byte of buffer
  size_t end;                             // end of the bytes read into buffer
  unsigned char buffer[CSV_BUFFER_SIZE];  // bytes read from the file
};

// Reads the next bytes of the input into the buffer. Returns false when
// there are none (at the end, or reading failed: read_error set).
static bool fill(csv_reader *reader) {
  if (reader->input_ended) return false;
  reader->next = 0;
  reader->read_error = file_read(reader->handle, reader->buffer, sizeof reader->buffer, &reader->end);
  if (reader->read_error != 0) reader->end = 0;
  if (reader->end > 0) return true;
  reader->input_ended = true;
  return false;
}

// The next byte of the input, left unread, or EOF.
static int peek(csv_reader *reader) {
  if (reader->next == reader->end && !fill(reader)) return EOF;
  return reader->buffer[reader->next];
}

// Reads the next byte of the input, or EOF.
static int take(csv_reader *reader) {
  int byte = peek(reader);
  if (byte != EOF) reader->next++;
  return byte;
}

/* ===== Messages ========================================================= */

// Writes "records-dump: NAME: line L, column C: what" (without the column
// when it is 0, without line and column when line is 0).
static void tell(const csv_reader *reader, long line, size_t column, const char *what) {
  if (line == 0)
    fprintf(reader->err, "%s: %s: %s\n", DUMP_PROGRAM, reader->name, what);
  else if (column == 0)
    fprintf(reader->err, "%s: %s: line %ld: %s\n", DUMP_PROGRAM, reader->name, line, what);
  else
    fprintf(reader->err, "%s: %s: line %ld, column %zu: %s\n", DUMP_PROGRAM, reader->name, line, column, what);
}

// Tells why the input is refused at line and column; returns -1, and
// every later read returns it too.
static int refuse(csv_reader *reader, long line, size_t column, const char *what) {
  tell(reader, line, column, what);
  reader->refused = true;
  return -1;
}

// Tells that the input could not be read; returns -1.
static int read_failed(csv_reader *reader) {
  char what[160];
  snprintf(what, sizeof what, "cannot read: %s", file_error_text(reader->read_error));
  return refuse(reader, 0, 0, what);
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
static const char THE_COLUMNS[] = "the columns are name, age, date and occupation";

// Refuses the header row for the name text (length bytes) at column,
// which is no field's: shown quoted, cut with "..." when it was longer
// than was kept. Returns -1.
static int refuse_unknown_column(csv_reader *reader, long line, size_t column, const char *text, size_t length,
                                 bool cut) {
  char what[QUOTED_NAME_ROOM + 128];
  if (column == 1 && length >= sizeof BYTE_ORDER_MARK && memcmp(text, BYTE_ORDER_MARK, sizeof BYTE_ORDER_MARK) == 0)
    return refuse(reader, line, column, "a second byte-order mark starts the header row");
  char quoted[QUOTED_NAME_ROOM];
  quote_name(text, length, cut, quoted);
  snprintf(what, sizeof what, "unknown column %s; %s", quoted, THE_COLUMNS);
  return refuse(reader, line, column, what);
}

// True when all of text (length bytes) is valid UTF-8.
static bool valid_utf8(const char *text, size_t length) {
  const unsigned char *next = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *const end = next + length;
  while (next < end) {
    if (*next < 0x80) {
      next++;
      continue;
    }
    size_t size = utf8_length(next, end);
    if (size == 0) return false;
    next += size;
  }
  return true;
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
    current->text = reinterpret_cast<char *>(current->record) + field->offset;
    current->capacity = field->size - 1;
  }
}

// Refuses the row for byte, which the field being read cannot take (a zero
// byte; a byte past the room of its record field). Returns -1.
static int refuse_byte(csv_reader *reader, const row *current, int byte) {
  char what[128];
  const size_t column = current->column + 1;
  if (current->kind == HEADER_ROW) {
    if (byte == 0) return refuse(reader, current->line, column, "a zero byte in the header row");
    return refuse_unknown_column(reader, current->line, column, current->name, current->length, true);
  }
  const char *label = reader->fields[current->column]->label;
  if (byte == 0)
    snprintf(what, sizeof what, "a zero byte in the %s field", label);
  else
    snprintf(what, sizeof what, "the %s field is longer than %zu bytes", label, current->capacity);
  return refuse(reader, current->line, column, what);
}

// Adds byte to the field being read. Returns 0, or -1 when the row is
// refused for it.
static int add_byte(csv_reader *reader, row *current, int byte) {
  if (byte == 0 || current->length == current->capacity) return refuse_byte(reader, current, byte);
  current->text[current->length++] = static_cast<char>(byte);
  return 0;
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
    if (!reader->warned && !valid_utf8(current->text, current->length)) {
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
  char what[128];
  const info_field *field = field_named(current->name, current->length);
  if (field == nullptr) return refuse_unknown_column(reader, current->line, column, current->name, current->length, false);
  const size_t index = static_cast<size_t>(field - INFO_FIELDS);
  if (current->seen[index]) {
    snprintf(what, sizeof what, "the column \"%s\" is given twice", field->label);
    return refuse(reader, current->line, column, what);
  }
  current->seen[index] = true;
  reader->fields[current->column] = field;  // a fifth name is always unknown or given twice
  return 0;
}

// Ends the row once its last field is ended: the header must name all
// four fields, a record row must not have fewer. Returns 1, or -1 when refused.
static int end_row(csv_reader *reader, row *current) {
  char what[128];
  const size_t fields = current->column + 1;
  if (current->kind == HEADER_ROW) {
    for (size_t index = 0; index < CSV_COLUMNS; index++) {
      if (current->seen[index]) continue;
      snprintf(what, sizeof what, "the header row has no column \"%s\"", INFO_FIELDS[index].label);
      return refuse(reader, current->line, 0, what);
    }
    return 1;
  }
  if (fields == CSV_COLUMNS) return 1;  // more are refused as they start
  snprintf(what, sizeof what, "%zu %s instead of %zu", fields, fields == 1 ? "field" : "fields", CSV_COLUMNS);
  return refuse(reader, current->line, fields + 1, what);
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

// Reads the next row that is not an empty line into current. Returns 1
// when a row is read, 0 at the end of the input, -1 when it is refused.
static int read_row(csv_reader *reader, row *current) {
  bool row_started = false;  // bytes other than a line end were read
  field_state state = FIELD_START;
  current->line = reader->line;
  current->column = 0;
  start_field(reader, current);
  for (;;) {
    if (state == UNQUOTED || state == QUOTED) take_run(reader, current, state);
    int byte = take(reader);
    bool line_end = false;
    if (byte == EOF) {
      if (reader->read_error != 0) return read_failed(reader);
      if (state == QUOTED) return refuse(reader, current->line, current->column + 1, "a quoted field has no closing quote");
      if (!row_started) return 0;
      line_end = true;
    } else if (state == QUOTED) {
      if (byte == '"') {
        if (peek(reader) != '"') {
          state = AFTER_QUOTE;
          continue;
        }
        take(reader);
      } else if (byte == '\n' || (byte == '\r' && reader->cr_lines && peek(reader) != '\n')) {
        reader->line++;
      }
      if (add_byte(reader, current, byte) < 0) return -1;
      continue;
    } else {
      line_end = take_line_end(reader, current, byte);
    }

    if (line_end) {
      if (!row_started) {  // an empty line
        current->line = reader->line;
        continue;
      }
      if (end_field(reader, current) < 0) return -1;
      return end_row(reader, current);
    }
    row_started = true;
    if (is_delimiter(reader, byte)) {
      if (end_field(reader, current) < 0) return -1;
      if (current->kind == RECORD_ROW && current->column + 1 == CSV_COLUMNS)
        return refuse(reader, current->line, CSV_COLUMNS + 1, "more than 4 fields");
      current->column++;
      start_field(reader, current);
      state = FIELD_START;
    } else if (state == AFTER_QUOTE) {
      return refuse(reader, current->line, current->column + 1, "text after the closing quote of a quoted field");
    } else if (byte == '"' && state == FIELD_START && !reader->tsv) {
      state = QUOTED;
    } else if (byte == '\\' && reader->tsv) {
      const int unescaped = tsv_unescaped(peek(reader));
      if (unescaped < 0)
        return refuse(reader, current->line, current->column + 1,
                      "a backslash that is not one of the escapes \\t, \\n, \\r and \\\\");
      take(reader);
      if (add_byte(reader, current, unescaped) < 0) return -1;
      state = UNQUOTED;
    } else {
      if (add_byte(reader, current, byte) < 0) return -1;
      state = UNQUOTED;
    }
  }
}

/* ===== Reading ========================================================== */

csv_reader *csv_open(int handle, bool tsv, const char *name, FILE *err) {
  csv_reader *reader = static_cast<csv_reader *>(platform_alloc(sizeof(csv_reader)));
  if (reader == nullptr) {
    fprintf(err, "%s: %s: out of memory\n", DUMP_PROGRAM, name);
    return nullptr;
  }
  memset(reader, 0, offsetof(csv_reader, buffer));
  reader->handle = handle;
  reader->tsv = tsv;
  reader->delimiter = tsv ? '\t' : 0;
  reader->name = name;
  reader->err = err;
  reader->line = 1;

  // The byte-order mark, which can only be the input's first bytes.
  size_t matched = 0;
  while (matched < sizeof BYTE_ORDER_MARK && peek(reader) == BYTE_ORDER_MARK[matched]) {
    take(reader);
    matched++;
  }
  int result = -1;
  if (matched > 0 && matched < sizeof BYTE_ORDER_MARK) {
    result = refuse(reader, 1, 1, "the input starts with part of a byte-order mark");
  } else {
    row header_row = {};
    header_row.kind = HEADER_ROW;
    result = read_row(reader, &header_row);
    if (result == 0) {
      char what[128];
      snprintf(what, sizeof what, "the table is empty: it has no header row; %s", THE_COLUMNS);
      result = reader->read_error != 0 ? read_failed(reader) : refuse(reader, 0, 0, what);
    }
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
  return read_row(reader, &current);
}

void csv_close(csv_reader *reader) { platform_release(reader); }
