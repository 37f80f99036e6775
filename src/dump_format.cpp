// records-dump's output formats. Each record is put together in the
// output's buffer, whole runs of plain bytes copied at a time, and the
// buffer goes to standard output in one write when it is full.
#include "dump_format.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "byte_vector.h"
#include "record_lines.h"
#include "platform.h"
#include "terminal_text.h"

/* ===== Columns ========================================================== */

// The columns when none are chosen: every field, in the order in which
// they are asked for (a record holds them in another order).
static constexpr const info_field *const *DEFAULT_COLUMNS = ASKED_FIELDS;
constexpr size_t MAX_COLUMNS = FIELD_COUNT;

// Number of columns that output shows.
static size_t column_count(const dump_output *output) {
  if (output->column_count == 0) return MAX_COLUMNS;
  return output->column_count < MAX_COLUMNS ? output->column_count : MAX_COLUMNS;
}

// The field shown in column (from 0).
static const info_field *column_field(const dump_output *output, size_t column) {
  return output->column_count == 0 ? DEFAULT_COLUMNS[column] : output->columns[column];
}

/* ===== Scanning sixteen bytes at a time ================================ */

// Fields are scanned sixteen bytes at a time for the bytes a format must
// treat apart, and their runs of plain bytes are copied as one block of
// RUN_ROOM bytes when they are shorter (a copy of fixed size needs no call).
// So a field's text must have RUN_ROOM bytes readable from any byte of it,
// and zero bytes behind its end where it was made in scratch space: records
// are copied first into a record_copy, unless they have that room already.
const size_t RUN_ROOM = DUMP_ROOM_BEHIND;

// A record's bytes with zero bytes behind them.
struct record_copy {
  char bytes[sizeof(info_t) + RUN_ROOM];  // the record, then zeros
};

// Marks the bytes of sixteen that end a run of plain bytes.
typedef byte_vector run_stops(byte_vector bytes);

// The zero byte that ends a field's text.
static byte_vector text_end(byte_vector bytes) { return equal(bytes, 0); }

// Length of the run at text, at most size bytes, up to the first byte that
// stops marks.
template <run_stops stops>
static size_t plain_run(const char *text, size_t size) {
  for (size_t at = 0; at < size; at += sizeof(byte_vector)) {
    const size_t found = first_marked(stops(load_vector(text + at)));
    if (found < sizeof(byte_vector)) return at + found < size ? at + found : size;
  }
  return size;
}

// True when the run of length bytes at text ends the field's text: at its
// size or at its terminator.
static bool at_field_end(const char *text, size_t length, size_t size) { return length == size || text[length] == '\0'; }

// The text of field in the record copy; its length goes to *length. A
// field without its terminator is taken whole, and no further.
static const char *field_text(const char *record, const info_field *field, size_t *length) {
  const char *text = record + field->offset;
  *length = plain_run<text_end>(text, field->size);
  return text;
}

/* ===== The buffer ======================================================= */

// Room that one record needs at most in any format: every byte of it
// escaped by a format and then for a terminal (which wants room for four
// times what it is given), the labels around the fields, and the block
// that the copy of a short run may write past the end.
const size_t RECORD_ROOM = 8 * sizeof(info_t) + 512 + RUN_ROOM;
static_assert(RECORD_ROOM <= DUMP_BUFFER_SIZE, "a record fits in the buffer");
static_assert(RECORD_LINES_MAX <= RECORD_ROOM, "a record's lines fit in a record's room");

// Writes what is buffered to standard output; after a failed write
// nothing more is tried, and the first error number is kept.
static void drain(dump_output *output) {
  if (output->buffered > 0 && output->error == 0)
    output->error = platform_write_output(output->buffer, output->buffered);
  output->buffered = 0;
}

// Where the next size bytes (at most DUMP_BUFFER_SIZE) go, making room.
static char *room(dump_output *output, size_t size) {
  if (DUMP_BUFFER_SIZE - output->buffered < size) drain(output);
  return output->buffer + output->buffered;
}

// Takes the bytes written into the buffer up to end as buffered.
static void commit(dump_output *output, const char *end) { output->buffered = static_cast<size_t>(end - output->buffer); }

// Copies length bytes of text to p; returns the end of the copy.
static char *put(char *p, const char *text, size_t length) {
  memcpy(p, text, length);
  return p + length;
}

// Copies length bytes of text to p, where text and p both have RUN_ROOM
// bytes of room: a short run is copied as one block of that size.
static char *put_run(char *p, const char *text, size_t length) {
  if (length > RUN_ROOM) return put(p, text, length);
  memcpy(p, text, RUN_ROOM);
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
      if (utf8_continuation(static_cast<unsigned char>(text[piece]))) piece = utf8_whole_length(text, piece);
    }
    commit(output, put_shown(output, room(output, 4 * piece), text, piece));
    text += piece;
    length -= piece;
  }
}

/* ===== CSV and TSV ====================================================== */

// The bytes that make a CSV field quoted, and the end of its text.
static byte_vector csv_stops(byte_vector bytes) {
  return equal(bytes, 0) | equal(bytes, '\r') | equal(bytes, '\n') | equal(bytes, '"') | equal(bytes, ',');
}

// Copies the CSV field text (length bytes) quoted, with its quotes doubled.
static char *put_quoted_csv_field(char *p, const char *text, size_t length) {
  const char *const end = text + length;
  *p++ = '"';
  for (const char *quote; (quote = static_cast<const char *>(memchr(text, '"', static_cast<size_t>(end - text)))) != nullptr;
       text = quote + 1) {
    p = put_run(p, text, static_cast<size_t>(quote + 1 - text));
    *p++ = '"';
  }
  p = put_run(p, text, static_cast<size_t>(end - text));
  *p++ = '"';
  return p;
}

// Copies one CSV field (its text ends at a zero byte or after size bytes,
// and may be scanned past them), quoted when it holds a comma, a quote or a
// line break. p needs room for 2 x size + 2 bytes. Not inlined: records
// come here only with a byte to quote, or for a terminal.
[[gnu::noinline]] static char *put_csv_field(char *p, const char *text, size_t size) {
  const size_t plain = plain_run<csv_stops>(text, size);
  if (at_field_end(text, plain, size)) return put_run(p, text, plain);
  return put_quoted_csv_field(p, text, plain + plain_run<text_end>(text + plain, size - plain));
}

// The bytes that TSV writes as a backslash and a letter, and the end of
// the text.
static byte_vector tsv_stops(byte_vector bytes) {
  return equal(bytes, 0) | equal(bytes, '\t') | equal(bytes, '\n') | equal(bytes, '\r') | equal(bytes, '\\');
}

// The letter that stands for byte (one that tsv_stops marks) after a
// backslash.
static char tsv_letter(char byte) {
  switch (byte) {
    case '\t': return 't';
    case '\n': return 'n';
    case '\r': return 'r';
    default: return byte;
  }
}

// Copies the TSV field text (ending at a zero byte or after size bytes)
// from its first byte to escape on, as put_tsv_field does.
static char *put_escaped_tsv_field(char *p, const char *text, size_t size) {
  for (;;) {
    *p++ = '\\';
    *p++ = tsv_letter(*text);
    text++;
    size--;
    const size_t plain = plain_run<tsv_stops>(text, size);
    p = put_run(p, text, plain);
    if (at_field_end(text, plain, size)) return p;
    text += plain;
    size -= plain;
  }
}

// Copies one TSV field (its text ends at a zero byte or after size bytes,
// and may be scanned past them) with tab, line feed, carriage return and
// backslash written as \t, \n, \r and \\. p needs room for 2 x size bytes.
// Not inlined: records come here only with a byte to escape, or for a
// terminal.
[[gnu::noinline]] static char *put_tsv_field(char *p, const char *text, size_t size) {
  const size_t plain = plain_run<tsv_stops>(text, size);
  p = put_run(p, text, plain);
  if (at_field_end(text, plain, size)) return p;
  return put_escaped_tsv_field(p, text + plain, size - plain);
}

// Longest field text.
static constexpr size_t longest_field() {
  size_t longest = 0;
  for (const info_field &field : INFO_FIELDS) longest = field.size > longest ? field.size : longest;
  return longest;
}
const size_t FIELD_ROOM = longest_field();

/* ===== A record's field, scanned whole ================================= */

// Marks, of sixteen bytes, every byte that may stop a plain CSV run: those
// that csv_stops marks and the other controls up to CR, in fewer operations.
static byte_vector csv_stop_candidates(byte_vector bytes) {
  return below(bytes, '\r' + 1) | equal(bytes, '"') | equal(bytes, ',');
}

// Marks, of sixteen bytes, every byte that may stop a plain TSV run: those
// that tsv_stops marks and the other controls up to CR.
static byte_vector tsv_stop_candidates(byte_vector bytes) { return below(bytes, '\r' + 1) | equal(bytes, '\\'); }

static_assert(RUN_ROOM >= 64, "a record field's blocks of sixteen bytes can be read and written whole");
static_assert(FIELD_ROOM < 64, "a record field's bytes are marked in 64 bits");

// Marks, of the sixteen bytes at field + at, copied to p + at, the bytes
// that candidates marks, as bits from at in marked.
template <run_stops candidates>
static inline void copy_field_block(char *p, const char *field, size_t at, uint64_t *marked) {
  const byte_vector bytes = load_vector(field + at);
  store_vector(p + at, bytes);
  *marked |= uint64_t{marked_bits(candidates(bytes))} << at;
}

// Bytes of field scanned before looking at the marks: the texts of nearly
// all fields end within them. Dates written in any of the usual ways take
// fewer than sixteen bytes; names and occupations can take more.
static constexpr size_t first_scanned(const info_field *field) {
  return field->offset == offsetof(info_t, date) ? sizeof(byte_vector) : 2 * sizeof(byte_vector);
}

// Copies the blocks of sixteen bytes that cover a record's field (size
// bytes, fewer than 64, with RUN_ROOM bytes readable from its start) to p
// (with as much room) up to its first byte that candidates marks, and
// returns that byte's place, or size. The first blocks, up to first bytes,
// are scanned before any branch; only a text that goes on past them has
// the rest scanned (why: "records-dump --csv, to 1.3 x cat" in
// bench/README.md).
template <run_stops candidates>
static inline size_t copy_field_blocks(char *p, const char *field, size_t size, size_t first) {
  const uint64_t past_field = uint64_t{1} << size;
  uint64_t marked = past_field;
  size_t at = 0;
  for (; at < size && at < first; at += sizeof(byte_vector)) copy_field_block<candidates>(p, field, at, &marked);
  if (at < size && (marked & ((uint64_t{1} << at) - 1)) == 0) {
    for (; at < size; at += sizeof(byte_vector)) copy_field_block<candidates>(p, field, at, &marked);
  }
  return static_cast<size_t>(std::countr_zero(marked));
}

// Copies field of record (fewer than 64 bytes, RUN_ROOM bytes readable
// from its start) when it is plain, its text holding no byte that
// candidates marks. Returns the end of the copy, or null when the field
// needs its format's exact writer.
template <run_stops candidates>
static inline char *put_plain_record_field(char *p, const char *record, const info_field *field) {
  const char *text = record + field->offset;
  const size_t stop = copy_field_blocks<candidates>(p, text, field->size, first_scanned(field));
  return text[stop] == '\0' || stop == field->size ? p + stop : nullptr;
}

// Copies field of record (fewer than 64 bytes, RUN_ROOM bytes readable
// from its start) as put_csv_field does.
static inline char *put_csv_record_field(const dump_output *, char *p, const char *record, const info_field *field) {
  char *end = put_plain_record_field<csv_stop_candidates>(p, record, field);
  return end != nullptr ? end : put_csv_field(p, record + field->offset, field->size);
}

// Copies field of record (fewer than 64 bytes, RUN_ROOM bytes readable
// from its start) as put_tsv_field does.
static inline char *put_tsv_record_field(const dump_output *, char *p, const char *record, const info_field *field) {
  char *end = put_plain_record_field<tsv_stop_candidates>(p, record, field);
  return end != nullptr ? end : put_tsv_field(p, record + field->offset, field->size);
}

// Copies the field of record as CSV or TSV want it with its controls
// shown, for a terminal: for CSV before quoting, for TSV after its own
// escapes (so that the backslash of \xNN is not doubled).
static char *put_shown_table_field(const dump_output *output, char *p, const char *record, const info_field *field) {
  size_t length;
  const char *text = field_text(record, field, &length);
  if (output->format == DUMP_TSV) {
    char escaped[2 * FIELD_ROOM + RUN_ROOM];
    return put_shown(output, p, escaped, static_cast<size_t>(put_tsv_field(escaped, text, length) - escaped));
  }
  if (!needs_escaping(text, length)) return put_csv_field(p, text, length);
  char shown[4 * FIELD_ROOM + RUN_ROOM] = {};
  return put_csv_field(p, shown, escape_controls(text, length, shown));
}

// Copies one field of record into a table row.
typedef char *table_field_put(const dump_output *output, char *p, const char *record, const info_field *field);

// Copies the default column (from 0) of record, after separator unless it
// is the first, with its field's place and size known when compiling.
template <table_field_put put_field, size_t column>
static inline char *put_default_column(const dump_output *output, char *p, const char *record, char separator) {
  constexpr const info_field *field = DEFAULT_COLUMNS[column];
  if constexpr (column > 0) *p++ = separator;
  return put_field(output, p, record, field);
}

// Copies field of record with the writer of the table's field at the same
// place, whose place and size are known when compiling.
template <table_field_put put_field, size_t... index>
static inline char *put_known_field(const dump_output *output, char *p, const char *record, const info_field *field,
                                    std::index_sequence<index...>) {
  char *end = p;
  (void)((field->offset == INFO_FIELDS[index].offset && (end = put_field(output, p, record, &INFO_FIELDS[index]))) ||
         ...);
  return end;
}

// Copies every default column of record, separated by separator.
template <table_field_put put_field, size_t... column>
static inline char *put_default_columns(const dump_output *output, char *p, const char *record, char separator,
                                        std::index_sequence<column...>) {
  ((p = put_default_column<put_field, column>(output, p, record, separator)), ...);
  return p;
}

// Copies the chosen fields of record as put_fields does. Kept out of it,
// where the default columns' writing would make room for this loop's
// values in every record.
template <table_field_put put_field>
[[gnu::noinline]] static char *put_chosen_fields(const dump_output *output, char *p, const char *record,
                                                 char separator) {
  const size_t columns = column_count(output);
  for (size_t column = 0; column < columns; column++) {
    if (column > 0) *p++ = separator;
    p = put_known_field<put_field>(output, p, record, column_field(output, column),
                                   std::make_index_sequence<FIELD_COUNT>());
  }
  return p;
}

// Copies the fields of record as one row, separated by separator, each
// written by put_field.
template <table_field_put put_field>
static inline char *put_fields(const dump_output *output, char *p, const char *record, char separator) {
  if (output->column_count != 0) return put_chosen_fields<put_field>(output, p, record, separator);
  // Every field in the usual order, each scanned in a fixed number of blocks.
  return put_default_columns<put_field>(output, p, record, separator, std::make_index_sequence<MAX_COLUMNS>());
}

// The separator between the fields of a table format.
static char table_separator(const dump_output *output) { return output->format == DUMP_TSV ? '\t' : ','; }

// Copies the line end of a table format.
static char *put_line_end(const dump_output *output, char *p) {
  if (output->format == DUMP_CSV) *p++ = '\r';
  *p++ = '\n';
  return p;
}

// Copies record as one row of the table, its fields written by put_csv_field
// or put_tsv_field. A CSV row whose fields are all empty begins with "": an
// empty line would read back as a row of none, and commas alone as a
// spreadsheet's blank row, which is passed over.
template <table_field_put put_csv_field, table_field_put put_tsv_field>
static inline char *put_table_row_by(const dump_output *output, char *p, const char *record) {
  if (output->format == DUMP_TSV) return put_line_end(output, put_fields<put_tsv_field>(output, p, record, '\t'));
  char *const start = p;
  p = put_fields<put_csv_field>(output, p, record, ',');
  const long separators = static_cast<long>(column_count(output)) - 1;
  if (p - start == separators) {
    p = put_literal(start, "\"\"");
    for (long i = 0; i < separators; i++) *p++ = ',';
  }
  return put_line_end(output, p);
}

// Copies record as one row of the table.
static char *put_table_row(const dump_output *output, char *p, const char *record) {
  if (output->terminal) return put_table_row_by<put_shown_table_field, put_shown_table_field>(output, p, record);
  return put_table_row_by<put_csv_record_field, put_tsv_record_field>(output, p, record);
}

// Copies the default column (from 0) of record to *p, after separator
// unless it is the first, when it is plain; false when it is not.
template <run_stops candidates, char separator, size_t column>
static inline bool put_plain_column(char **p, const char *record) {
  if constexpr (column > 0) *(*p)++ = separator;
  *p = put_plain_record_field<candidates>(*p, record, DEFAULT_COLUMNS[column]);
  return *p != nullptr;
}

// Copies the default columns of record while they are plain; returns the
// end, or null at the first that is not.
template <run_stops candidates, char separator, size_t... column>
static inline char *put_plain_columns(char *p, const char *record, std::index_sequence<column...>) {
  return (put_plain_column<candidates, separator, column>(&p, record) && ...) ? p : nullptr;
}

// Copies record (RUN_ROOM bytes readable behind it) as one CSV or TSV row
// of the default columns when every field of it is plain. Returns the
// end of the row, or null when put_table_row is to write it again over
// what was copied. It calls nothing, and must not ("records-dump --csv,
// to 1.3 x cat" in bench/README.md).
template <dump_format format>
static inline char *put_plain_row(char *p, const char *record) {
  char *const start = p;
  constexpr run_stops *candidates = format == DUMP_CSV ? csv_stop_candidates : tsv_stop_candidates;
  constexpr char separator = format == DUMP_CSV ? ',' : '\t';
  p = put_plain_columns<candidates, separator>(p, record, std::make_index_sequence<MAX_COLUMNS>());
  if (p == nullptr) return nullptr;
  if constexpr (format == DUMP_CSV) {
    if (p == start + MAX_COLUMNS - 1) return nullptr;  // the empty record: put_table_row writes it
    *p++ = '\r';
  }
  *p++ = '\n';
  return p;
}

/* ===== JSON ============================================================= */

// Copies the escape \u00XX of code (below 0x100).
static char *put_unicode_escape(char *p, unsigned code) {
  p = put_literal(p, "\\u00");
  *p++ = HEX_DIGITS[code >> 4 & 0xf];
  *p++ = HEX_DIGITS[code & 0xf];
  return p;
}

// The bytes that a JSON string cannot take as they are (controls, the
// quote and the backslash), every byte from 0x7f up, which is looked at as
// part of a character, and the end of the text.
static byte_vector json_stops(byte_vector bytes) {
  return below(bytes, 0x20) | equal(bytes, '"') | equal(bytes, '\\') | ~below(bytes, 0x7f);
}

// Copies text (ending at a zero byte or after size bytes, and scanned
// past them) as the inside of a JSON string, its quotes left out. Control
// characters (U+0000 to U+001F and U+007F to U+009F) become escapes, so
// that the output never drives a terminal; a byte that is not part of a valid UTF-8 character becomes the
// escape \u00XX of its value, so that the output is always valid JSON.
// p needs room for 6 x size bytes.
static char *put_json_text(char *p, const char *text, size_t size) {
  const char *const end = text + size;
  const char *run = text;  // plain bytes not yet copied start here
  for (const char *next = text;;) {
    next += plain_run<json_stops>(next, static_cast<size_t>(end - next));
    if (at_field_end(next, 0, static_cast<size_t>(end - next))) {
      p = put_run(p, run, static_cast<size_t>(next - run));
      break;
    }
    const unsigned char byte = static_cast<unsigned char>(*next);
    size_t length = 1;
    unsigned code = byte;
    if (byte >= 0x80) {
      length = utf8_length(reinterpret_cast<const unsigned char *>(next), reinterpret_cast<const unsigned char *>(end));
      if (length == 2) code = (byte & 0x1fu) << 6 | (static_cast<unsigned char>(next[1]) & 0x3fu);
      if (length > 2 || (length == 2 && code > 0x9f)) {  // a character, no control
        next += length;
        continue;
      }
      if (length == 0) length = 1;  // not a character: the byte's value is shown
    }
    p = put_run(p, run, static_cast<size_t>(next - run));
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
    next += length;
    run = next;
  }
  return p;
}

// A field's key in a JSON object, with what comes between it and the
// value's text: "name": " and so on, padded to a fixed size so that it is
// copied in one block.
struct json_key {
  char text[16];  // the key, quoted, then ": " and the value's opening quote
  size_t length;  // bytes of text used
};

// The keys of INFO_FIELDS, in their order, made when compiling (a label
// too long for its block stops the build): a key put together for every
// field of every record cost a strlen and two copies of unknown length.
struct json_keys {
  json_key of[sizeof INFO_FIELDS / sizeof INFO_FIELDS[0]];  // by the field's place in INFO_FIELDS
};
static constexpr json_keys JSON_KEYS = [] {
  json_keys keys{};
  for (size_t i = 0; i < sizeof INFO_FIELDS / sizeof INFO_FIELDS[0]; i++) {
    json_key &key = keys.of[i];
    size_t length = 0;
    key.text[length++] = '"';
    for (const char *label = INFO_FIELDS[i].label; *label != '\0'; label++) key.text[length++] = *label;
    for (const char *between = "\": \""; *between != '\0'; between++) key.text[length++] = *between;
    key.length = length;
  }
  return keys;
}();

// Copies record as one object of the JSON array.
static char *put_json_object(const dump_output *output, char *p, const char *record) {
  if (output->records_written == 0)
    p = put_literal(p, "\n  {");
  else
    p = put_literal(p, ",\n  {");
  const size_t columns = column_count(output);
  for (size_t column = 0; column < columns; column++) {
    const info_field *field = column_field(output, column);
    if (column > 0) p = put_literal(p, ", ");
    const json_key &key = JSON_KEYS.of[field - INFO_FIELDS];
    memcpy(p, key.text, sizeof key.text);
    p = put_json_text(p + key.length, record + field->offset, field->size);
    *p++ = '"';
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
  output->plain_rows =
      (output->format == DUMP_CSV || output->format == DUMP_TSV) && !output->terminal && output->column_count == 0;
  char *p = output->buffer;
  if (output->format == DUMP_CSV || output->format == DUMP_TSV) {
    if (output->byte_order_mark) p = put_literal(p, "\xef\xbb\xbf");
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
  commit(output, p);
}

void dump_heading(dump_output *output, const char *file_name) {
  if (output->format != DUMP_RECORD_LINES) return;
  char *p = room(output, 8);
  if (output->headings_written > 0) *p++ = '\n';
  commit(output, put_literal(p, "==> "));
  put_long_shown(output, file_name, strlen(file_name));
  commit(output, put_literal(room(output, 4), " <=="));
  output->headings_written++;
  if (output->terminal) drain(output);
}

// Writes the record whose bytes are at record, with RUN_ROOM bytes
// readable behind them. Kept out of write_record, whose plain rows are
// to stay a path without calls ("records-dump --csv, to 1.3 x cat" in
// bench/README.md).
[[gnu::noinline]] static void put_record(dump_output *output, const char *record) {
  char *p = room(output, RECORD_ROOM);
  switch (output->format) {
    case DUMP_RECORD_LINES:  // as the program lists it, from the one writer of a record's lines
      p = put_record_lines(reinterpret_cast<const info_t *>(record), output->terminal, p);
      break;
    case DUMP_CSV:
    case DUMP_TSV:
      p = put_table_row(output, p, record);
      break;
    case DUMP_JSON:
      p = put_json_object(output, p, record);
      break;
  }
  commit(output, p);
  output->records_written++;
  if (output->terminal) drain(output);  // seen as it comes, as a terminal's line buffering would
}

// Writes the record whose bytes are at record, with RUN_ROOM bytes
// readable behind them: as a plain row when it is one and there is room,
// which is most of the time, else by put_record.
static void write_record(dump_output *output, const char *record) {
  if (output->plain_rows && DUMP_BUFFER_SIZE - output->buffered >= RECORD_ROOM) {
    char *p = output->buffer + output->buffered;
    char *end = output->format == DUMP_CSV ? put_plain_row<DUMP_CSV>(p, record) : put_plain_row<DUMP_TSV>(p, record);
    if (end != nullptr) {
      commit(output, end);
      output->records_written++;
      return;
    }
  }
  put_record(output, record);
}

void dump_record(dump_output *output, const info_t &record) {
  record_copy copy;
  memcpy(copy.bytes, &record, sizeof record);
  memset(copy.bytes + sizeof record, 0, RUN_ROOM);
  write_record(output, copy.bytes);
}

void dump_record_with_room(dump_output *output, const info_t &record) {
  // Read where it is: the loads of a copy would wait on the copy's stores.
  write_record(output, reinterpret_cast<const char *>(&record));
}

bool dump_flush(dump_output *output) {
  drain(output);
  if (output->error == 0) return true;
  errno = output->error;
  return false;
}

bool dump_end(dump_output *output) {
  if (output->format == DUMP_JSON) {
    char *p = room(output, 4);
    commit(output, output->records_written == 0 ? put_literal(p, "]\n") : put_literal(p, "\n]\n"));
  }
  return dump_flush(output);
}
