// records-dump's output formats. Each record is put together in the
// output's buffer, whole runs of plain bytes copied at a time, and the
// buffer goes to the stream in one write when it is full.
#include "dump_format.h"

#include <cerrno>
#include <cstring>

#include "listing.h"
#include "terminal_text.h"

/* ===== Columns ========================================================== */

// The columns when none are chosen: name, age, date, occupation, the order
// in which they are asked for (a record holds them in another order).
static const info_field *const DEFAULT_COLUMNS[] = {&INFO_FIELDS[0], &INFO_FIELDS[1], &INFO_FIELDS[3], &INFO_FIELDS[2]};
const size_t MAX_COLUMNS = sizeof DEFAULT_COLUMNS / sizeof DEFAULT_COLUMNS[0];

const info_field *find_field(const char *name) {
  for (const info_field &field : INFO_FIELDS)
    if (strcmp(field.label, name) == 0) return &field;
  return nullptr;
}

// Number of columns that output shows.
static size_t column_count(const dump_output *output) {
  if (output->column_count == 0) return MAX_COLUMNS;
  return output->column_count < MAX_COLUMNS ? output->column_count : MAX_COLUMNS;
}

// The field shown in column (from 0).
static const info_field *column_field(const dump_output *output, size_t column) {
  return output->column_count == 0 ? DEFAULT_COLUMNS[column] : output->columns[column];
}

// The text of field in record; its length goes to *length. A field without
// its terminator is taken whole, so nothing past the record is read.
static const char *field_text(const info_t &record, const info_field *field, size_t *length) {
  const char *text = reinterpret_cast<const char *>(&record) + field->offset;
  const void *terminator = memchr(text, '\0', field->size);
  *length = terminator != nullptr ? static_cast<size_t>(static_cast<const char *>(terminator) - text) : field->size;
  return text;
}

/* ===== The buffer ======================================================= */

// Room that one record needs at most in any format: every byte of it
// escaped by a format and then for a terminal (which wants room for four
// times what it is given), plus the labels around the fields.
const size_t RECORD_ROOM = 8 * sizeof(info_t) + 512;
static_assert(RECORD_ROOM <= DUMP_BUFFER_SIZE, "a record fits in the buffer");

// Hands what is buffered to the stream; after a failed write nothing more
// is tried, and the first error number is kept.
static void drain(dump_output *output) {
  if (output->buffered > 0 && output->error == 0) {
    errno = 0;
    if (fwrite(output->buffer, 1, output->buffered, output->out) != output->buffered)
      output->error = errno != 0 ? errno : EIO;
  }
  output->buffered = 0;
}

// Where the next size bytes (at most DUMP_BUFFER_SIZE) go, making room.
static char *room(dump_output *output, size_t size) {
  if (DUMP_BUFFER_SIZE - output->buffered < size) drain(output);
  return output->buffer + output->buffered;
}

// Takes the bytes written into the buffer up to end as buffered.
static void taken(dump_output *output, const char *end) { output->buffered = static_cast<size_t>(end - output->buffer); }

// Copies length bytes of text to p; returns the end of the copy.
static char *put(char *p, const char *text, size_t length) {
  memcpy(p, text, length);
  return p + length;
}

// Copies a string literal (without its terminator) to p.
template <size_t N>
static char *put_literal(char *p, const char (&text)[N]) {
  return put(p, text, N - 1);
}

// Copies text to p as it is, or on a terminal with its controls shown as
// \xNN. p needs room for 4 x length bytes.
static char *put_shown(const dump_output *output, char *p, const char *text, size_t length) {
  if (output->terminal && needs_escaping(text, length)) return p + escape_controls(text, length, p);
  return put(p, text, length);
}

// Writes text of any length as put_shown does, a piece at a time. A piece
// never ends inside a character, so each is escaped as the whole would be.
static void put_long_shown(dump_output *output, const char *text, size_t length) {
  const size_t PIECE = 1024;
  while (length > 0) {
    size_t piece = length;
    if (piece > PIECE) {
      piece = PIECE;
      for (int back = 0; back < 3 && (static_cast<unsigned char>(text[piece]) & 0xc0) == 0x80; back++) piece--;
    }
    taken(output, put_shown(output, room(output, 4 * piece), text, piece));
    text += piece;
    length -= piece;
  }
}

/* ===== Listing ========================================================== */

// True when a listing text ends in its one conversion, so that what comes
// before it is the label of a field's value.
template <size_t N>
constexpr bool ends_in_conversion(const char (&text)[N]) {
  return N >= 3 && text[N - 3] == '%' && text[N - 2] == 's';
}
static_assert(ends_in_conversion(LISTING_DATE) && ends_in_conversion(LISTING_NAME) && ends_in_conversion(LISTING_AGE) &&
              ends_in_conversion(LISTING_OCCUPATION));

// The listing text and the length of its label, what comes before "%s".
#define LABEL(text) text, sizeof(text) - 3

// Copies the label and the shown value of one field of the listing.
static char *put_listing_field(const dump_output *output, char *p, const char *label, size_t label_length,
                               const info_t &record, const info_field &field) {
  p = put(p, label, label_length);
  size_t length;
  const char *text = field_text(record, &field, &length);
  return put_shown(output, p, text, length);
}

// Copies record as the program lists it.
static char *put_listing(const dump_output *output, char *p, const info_t &record) {
  p = put_listing_field(output, p, LABEL(LISTING_DATE), record, INFO_FIELDS[3]);
  p = put_listing_field(output, p, LABEL(LISTING_NAME), record, INFO_FIELDS[0]);
  p = put_listing_field(output, p, LABEL(LISTING_AGE), record, INFO_FIELDS[1]);
  p = put_listing_field(output, p, LABEL(LISTING_OCCUPATION), record, INFO_FIELDS[2]);
  return put_literal(p, LISTING_END);
}

/* ===== CSV and TSV ====================================================== */

// Bytes that make a CSV field quoted.
static bool csv_special(unsigned char byte) { return byte == ',' || byte == '"' || byte == '\r' || byte == '\n'; }

// Copies one CSV field, quoted when it holds a comma, a quote or a line
// break, with its quotes doubled. p needs room for 2 x length + 2 bytes.
static char *put_csv_field(char *p, const char *text, size_t length) {
  size_t plain = 0;
  while (plain < length && !csv_special(static_cast<unsigned char>(text[plain]))) plain++;
  if (plain == length) return put(p, text, length);
  *p++ = '"';
  const char *end = text + length;
  for (const char *quote; (quote = static_cast<const char *>(memchr(text, '"', static_cast<size_t>(end - text)))) != nullptr;
       text = quote + 1) {
    p = put(p, text, static_cast<size_t>(quote + 1 - text));
    *p++ = '"';
  }
  p = put(p, text, static_cast<size_t>(end - text));
  *p++ = '"';
  return p;
}

// The letter that stands for byte after a backslash in TSV, or 0 when the
// byte stands for itself.
static char tsv_escape(unsigned char byte) {
  switch (byte) {
    case '\t': return 't';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\\': return '\\';
    default: return 0;
  }
}

// Copies one TSV field with tab, line feed, carriage return and backslash
// written as \t, \n, \r and \\. p needs room for 2 x length bytes.
static char *put_tsv_field(char *p, const char *text, size_t length) {
  const char *run = text;
  for (size_t i = 0; i < length; i++) {
    char letter = tsv_escape(static_cast<unsigned char>(text[i]));
    if (letter == 0) continue;
    p = put(p, run, static_cast<size_t>(text + i - run));
    *p++ = '\\';
    *p++ = letter;
    run = text + i + 1;
  }
  return put(p, run, static_cast<size_t>(text + length - run));
}

// Longest field text.
const size_t FIELD_ROOM = sizeof(info_t::occupation);

// Copies one field as CSV or TSV want it, and on a terminal with its
// controls shown: for CSV before quoting, for TSV after its own escapes
// (so that the backslash of \xNN is not doubled).
static char *put_table_field(const dump_output *output, char *p, const char *text, size_t length) {
  if (output->format == DUMP_TSV) {
    if (!output->terminal) return put_tsv_field(p, text, length);
    char escaped[2 * FIELD_ROOM];
    return put_shown(output, p, escaped, static_cast<size_t>(put_tsv_field(escaped, text, length) - escaped));
  }
  if (!output->terminal || !needs_escaping(text, length)) return put_csv_field(p, text, length);
  char shown[4 * FIELD_ROOM];
  return put_csv_field(p, shown, escape_controls(text, length, shown));
}

// The separator between fields and the line end of a table format.
static char table_separator(const dump_output *output) { return output->format == DUMP_TSV ? '\t' : ','; }

// Copies the line end of a table format.
static char *put_line_end(const dump_output *output, char *p) {
  if (output->format == DUMP_CSV) *p++ = '\r';
  *p++ = '\n';
  return p;
}

// Copies record as one row of the table.
static char *put_table_row(const dump_output *output, char *p, const info_t &record) {
  const size_t columns = column_count(output);
  for (size_t column = 0; column < columns; column++) {
    if (column > 0) *p++ = table_separator(output);
    size_t length;
    const char *text = field_text(record, column_field(output, column), &length);
    p = put_table_field(output, p, text, length);
  }
  return put_line_end(output, p);
}

/* ===== JSON ============================================================= */

static const char HEX_DIGITS[] = "0123456789abcdef";

// Copies the escape \u00XX of code (below 0x100).
static char *put_unicode_escape(char *p, unsigned code) {
  p = put_literal(p, "\\u00");
  *p++ = HEX_DIGITS[code >> 4 & 0xf];
  *p++ = HEX_DIGITS[code & 0xf];
  return p;
}

// Copies text as a JSON string. Control characters (U+0000 to U+001F and
// U+007F to U+009F) become escapes, so that the output never drives a
// terminal; a byte that is not part of a valid UTF-8 character becomes the
// escape \u00XX of its value, so that the output is always valid JSON.
// p needs room for 6 x length + 2 bytes.
static char *put_json_string(char *p, const char *text, size_t length) {
  *p++ = '"';
  const unsigned char *next = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *const end = next + length;
  const unsigned char *run = next;
  while (next < end) {
    const unsigned char byte = *next;
    size_t size = 1;
    unsigned code = byte;
    if (byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\') {
      next++;
      continue;
    }
    if (byte >= 0x80) {
      size = utf8_length(next, end);
      if (size == 2) code = (byte & 0x1fu) << 6 | (next[1] & 0x3fu);
      if (size > 2 || (size == 2 && code > 0x9f)) {
        next += size;
        continue;
      }
      if (size == 0) size = 1;  // not a character: the byte's value is shown
    }
    p = put(p, reinterpret_cast<const char *>(run), static_cast<size_t>(next - run));
    if (code == '"' || code == '\\') {
      *p++ = '\\';
      *p++ = static_cast<char>(code);
    } else if (code == '\n') {
      p = put_literal(p, "\\n");
    } else if (code == '\r') {
      p = put_literal(p, "\\r");
    } else if (code == '\t') {
      p = put_literal(p, "\\t");
    } else {
      p = put_unicode_escape(p, code);
    }
    next += size;
    run = next;
  }
  p = put(p, reinterpret_cast<const char *>(run), static_cast<size_t>(next - run));
  *p++ = '"';
  return p;
}

// Copies record as one object of the JSON array.
static char *put_json_object(const dump_output *output, char *p, const info_t &record) {
  if (output->records_written == 0)
    p = put_literal(p, "\n  {");
  else
    p = put_literal(p, ",\n  {");
  const size_t columns = column_count(output);
  for (size_t column = 0; column < columns; column++) {
    const info_field *field = column_field(output, column);
    if (column > 0) p = put_literal(p, ", ");
    *p++ = '"';
    p = put(p, field->label, strlen(field->label));
    p = put_literal(p, "\": ");
    size_t length;
    const char *text = field_text(record, field, &length);
    p = put_json_string(p, text, length);
  }
  *p++ = '}';
  return p;
}

/* ===== Writing ========================================================== */

void dump_begin(dump_output *output) {
  output->records_written = 0;
  output->headings_written = 0;
  output->error = 0;
  output->buffered = 0;
  char *p = output->buffer;
  if (output->format == DUMP_CSV || output->format == DUMP_TSV) {
    const size_t columns = column_count(output);
    for (size_t column = 0; column < columns; column++) {
      if (column > 0) *p++ = table_separator(output);
      const char *label = column_field(output, column)->label;
      p = put(p, label, strlen(label));
    }
    p = put_line_end(output, p);
  } else if (output->format == DUMP_JSON) {
    *p++ = '[';
  }
  taken(output, p);
}

void dump_heading(dump_output *output, const char *file_name) {
  if (output->format != DUMP_LISTING) return;
  char *p = room(output, 8);
  if (output->headings_written > 0) *p++ = '\n';
  taken(output, put_literal(p, "==> "));
  put_long_shown(output, file_name, strlen(file_name));
  taken(output, put_literal(room(output, 4), " <=="));
  output->headings_written++;
  if (output->terminal) drain(output);
}

void dump_record(dump_output *output, const info_t &record) {
  char *p = room(output, RECORD_ROOM);
  switch (output->format) {
    case DUMP_LISTING:
      p = put_listing(output, p, record);
      break;
    case DUMP_CSV:
    case DUMP_TSV:
      p = put_table_row(output, p, record);
      break;
    case DUMP_JSON:
      p = put_json_object(output, p, record);
      break;
  }
  taken(output, p);
  output->records_written++;
  if (output->terminal) drain(output);  // seen as it comes, as a terminal's line buffering would
}

bool dump_flush(dump_output *output) {
  drain(output);
  if (fflush(output->out) != 0 && output->error == 0) output->error = errno != 0 ? errno : EIO;
  if (ferror(output->out) && output->error == 0) output->error = EIO;
  if (output->error == 0) return true;
  errno = output->error;
  return false;
}

bool dump_end(dump_output *output) {
  if (output->format == DUMP_JSON) {
    char *p = room(output, 4);
    taken(output, output->records_written == 0 ? put_literal(p, "]\n") : put_literal(p, "\n]\n"));
  }
  return dump_flush(output);
}
