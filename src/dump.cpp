// records-dump: reading, checking and exporting list files.
#include "dump.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "dclist.h"
#include "dlist.h"
#include "listing.h"
#include "platform.h"

static const char PROGRAM[] = "records-dump";

/* ===== Writing fields =================================================== */

static bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

// Writes byte, shown as \xNN when it is a control byte and out is a
// terminal, so that a crafted file cannot drive the user's terminal.
static void put_shown_byte(unsigned char byte, const dump_output *output) {
  if (output->terminal && is_control(byte))
    fprintf(output->out, "\\x%02x", byte);
  else
    fputc(byte, output->out);
}

// Writes text a byte at a time as put_shown_byte does.
static void put_shown(const char *text, const dump_output *output) {
  for (const char *p = text; *p != '\0'; p++) put_shown_byte(static_cast<unsigned char>(*p), output);
}

// Writes one CSV field, quoted when it holds a comma, a quote or a line
// break, with its quotes doubled.
static void put_csv_field(const char *text, const dump_output *output) {
  if (strpbrk(text, ",\"\r\n") == nullptr) {
    put_shown(text, output);
    return;
  }
  fputc('"', output->out);
  for (const char *p = text; *p != '\0'; p++) {
    if (*p == '"') fputc('"', output->out);
    put_shown_byte(static_cast<unsigned char>(*p), output);
  }
  fputc('"', output->out);
}

// Length of the valid UTF-8 character at text (1 to 4), or 0 when the
// bytes there are not one.
static size_t utf8_length(const unsigned char *text) {
  unsigned char lead = text[0];
  if (lead < 0x80) return 1;
  size_t length;
  unsigned long code;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  for (size_t i = 1; i < length; i++) {
    if ((text[i] & 0xc0) != 0x80) return 0;  // the terminator stops here too
    code = code << 6 | (text[i] & 0x3f);
  }
  const unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

// Writes text as a JSON string. Bytes that are not valid UTF-8 become
// \u00XX escapes of their value, so the output is always valid JSON.
static void put_json_string(const char *text, FILE *out) {
  fputc('"', out);
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  while (*p != '\0') {
    size_t length = utf8_length(p);
    if (length > 1) {
      fwrite(p, 1, length, out);
      p += length;
      continue;
    }
    unsigned char byte = *p++;
    if (byte == '"' || byte == '\\')
      fprintf(out, "\\%c", byte);
    else if (byte == '\n')
      fputs("\\n", out);
    else if (byte == '\r')
      fputs("\\r", out);
    else if (byte == '\t')
      fputs("\\t", out);
    else if (length == 0 || is_control(byte))
      fprintf(out, "\\u%04x", byte);
    else
      fputc(byte, out);
  }
  fputc('"', out);
}

/* ===== Writing records ================================================== */

// The fields in the order that exports show them: name, age, date,
// occupation, as they are asked for (a record holds them in another order).
static const info_field *const COLUMN_FIELDS[] = {&INFO_FIELDS[0], &INFO_FIELDS[1], &INFO_FIELDS[3], &INFO_FIELDS[2]};
static const size_t COLUMNS = sizeof COLUMN_FIELDS / sizeof COLUMN_FIELDS[0];

// The text of the field in column of record.
static const char *field_text(const info_t &record, size_t column) {
  return reinterpret_cast<const char *>(&record) + COLUMN_FIELDS[column]->offset;
}

void dump_begin(dump_output *output) {
  if (output->format == DUMP_CSV) {
    for (size_t column = 0; column < COLUMNS; column++)
      fprintf(output->out, "%s%s", column > 0 ? "," : "", COLUMN_FIELDS[column]->label);
    fputs("\r\n", output->out);
  }
  if (output->format == DUMP_JSON) fputs("[", output->out);
}

void dump_end(dump_output *output) {
  if (output->format == DUMP_JSON) fputs(output->records_written == 0 ? "]\n" : "\n]\n", output->out);
  fflush(output->out);
}

// Prints one listing text whose only conversion is the field's %s.
static void put_listing_line(const char *format, const char *text, const dump_output *output) {
  const char *conversion = strstr(format, "%s");
  fwrite(format, 1, static_cast<size_t>(conversion - format), output->out);
  put_shown(text, output);
}

static void put_record(const info_t &record, dump_output *output) {
  FILE *out = output->out;
  switch (output->format) {
    case DUMP_LISTING:
      put_listing_line(LISTING_DATE, record.date, output);
      put_listing_line(LISTING_NAME, record.name, output);
      put_listing_line(LISTING_AGE, record.age, output);
      put_listing_line(LISTING_OCCUPATION, record.occupation, output);
      fputs(LISTING_END, out);
      break;
    case DUMP_CSV:
      for (size_t column = 0; column < COLUMNS; column++) {
        if (column > 0) fputc(',', out);
        put_csv_field(field_text(record, column), output);
      }
      fputs("\r\n", out);
      break;
    case DUMP_JSON:
      fputs(output->records_written == 0 ? "\n  {" : ",\n  {", out);
      for (size_t column = 0; column < COLUMNS; column++) {
        fprintf(out, "%s\"%s\": ", column > 0 ? ", " : "", COLUMN_FIELDS[column]->label);
        put_json_string(field_text(record, column), out);
      }
      fputs("}", out);
      break;
    case DUMP_CHECK:
      break;
  }
  output->records_written++;
}

/* ===== Reading list files =============================================== */

// Byte offset of record number index (from 0) in a list file.
static long record_offset(long index) { return static_cast<long>(LIST_FILE_COUNT_SIZE + sizeof(info_t) * static_cast<size_t>(index)); }

// The size of in when it can be known without reading it all, else -1.
static long known_size(FILE *in) {
  long start = ftell(in);
  if (start < 0 || fseek(in, 0, SEEK_END) != 0) return -1;
  long size = ftell(in);
  if (fseek(in, start, SEEK_SET) != 0) return -1;
  return size;
}

// Reports a fault of the file name.
static void fault(const dump_output *output, const char *name, const std::string &what) {
  fflush(output->out);
  fprintf(output->err, "%s: %s: %s\n", PROGRAM, name, what.c_str());
}

// Tells a size that does not match the count: whole records missing, or
// bytes behind the last record.
static void size_fault(const dump_output *output, const char *name, long count, long size) {
  long expected = record_offset(count);
  if (size < expected) {
    long whole = (size - static_cast<long>(LIST_FILE_COUNT_SIZE)) / static_cast<long>(sizeof(info_t));
    fault(output, name,
          "truncated: the count says " + std::to_string(count) + " records, but only " + std::to_string(whole) +
              " whole records are there; record " + std::to_string(whole + 1) + " is cut at byte offset " +
              std::to_string(size));
  } else {
    fault(output, name,
          std::to_string(size - expected) + " trailing bytes after record " + std::to_string(count) +
              ", at byte offset " + std::to_string(expected));
  }
}

bool dump_list(FILE *in, const char *name, dump_output *output) {
  if (output->headings && output->format == DUMP_LISTING) {
    if (output->files_listed > 0) fputs("\n", output->out);
    fputs("==> ", output->out);
    put_shown(name, output);
    fputs(" <==", output->out);
  }
  output->files_listed++;
  unsigned char count_bytes[LIST_FILE_COUNT_SIZE];
  size_t got = fread(count_bytes, 1, sizeof count_bytes, in);
  if (got < sizeof count_bytes) {
    if (ferror(in))
      fault(output, name, std::string("cannot read: ") + strerror(errno));
    else
      fault(output, name, "shorter than 2 bytes: no record count");
    return false;
  }
  const long count = decode_count(count_bytes);
  if (count < 0) {
    fault(output, name, "negative record count " + std::to_string(count) + " at byte offset 0");
    return false;
  }
  bool sound = true;
  const long size = known_size(in);
  if (size >= 0 && size != record_offset(count)) {
    size_fault(output, name, count, size);
    sound = false;
  }

  info_t record;
  for (long index = 0; index < count; index++) {
    got = fread(&record, 1, sizeof record, in);
    if (got < sizeof record) {
      if (ferror(in))
        fault(output, name, std::string("cannot read: ") + strerror(errno));
      else if (size < 0)  // not told above
        size_fault(output, name, count, record_offset(index) + static_cast<long>(got));
      return false;
    }
    const char *bytes = reinterpret_cast<const char *>(&record);
    for (const info_field &field : INFO_FIELDS) {
      if (memchr(bytes + field.offset, '\0', field.size) != nullptr) continue;
      fault(output, name,
            "record " + std::to_string(index + 1) + ": the " + field.label + " field has no zero terminator (byte offset " +
                std::to_string(record_offset(index) + static_cast<long>(field.offset)) + ")");
      return false;
    }
    put_record(record, output);
  }
  if (size < 0) {  // a stream: what follows the last record shows only now
    long trailing = 0;
    char rest[4096];
    while ((got = fread(rest, 1, sizeof rest, in)) > 0) trailing += static_cast<long>(got);
    if (trailing > 0) {
      size_fault(output, name, count, record_offset(count) + trailing);
      sound = false;
    }
  }
  if (ferror(in)) {
    fault(output, name, std::string("cannot read: ") + strerror(errno));
    return false;
  }
  return sound;
}

/* ===== Making a list file from CSV ====================================== */

// Reads one CSV row into fields. Returns false at the end of the input
// (no row). Sets *broken when a quoted field never ends.
static bool read_csv_row(FILE *csv, std::vector<std::string> *fields, bool *broken) {
  fields->assign(1, "");
  int c = getc(csv);
  if (c == EOF) return false;
  bool quoted = false;
  for (; c != EOF; c = getc(csv)) {
    if (quoted) {
      if (c != '"') {
        fields->back() += static_cast<char>(c);
        continue;
      }
      int next = getc(csv);
      if (next == '"') {
        fields->back() += '"';
        continue;
      }
      quoted = false;
      if (next == EOF) break;
      c = next;
    } else if (c == '"' && fields->back().empty()) {
      quoted = true;
      continue;
    }
    if (c == ',') {
      fields->emplace_back();
    } else if (c == '\n') {
      break;
    } else if (c == '\r') {
      int next = getc(csv);
      if (next == '\n') break;
      fields->back() += '\r';
      if (next == EOF) break;
      ungetc(next, csv);
    } else {
      fields->back() += static_cast<char>(c);
    }
  }
  *broken = quoted;
  return true;
}

bool list_from_csv(FILE *csv, const char *csv_name, const char *list_name, FILE *err) {
  auto refuse = [&](long row, const std::string &what) {
    if (row > 0)
      fprintf(err, "%s: %s: row %ld: %s; nothing written\n", PROGRAM, csv_name, row, what.c_str());
    else
      fprintf(err, "%s: %s: %s; nothing written\n", PROGRAM, csv_name, what.c_str());
    release(&header);
    return false;
  };
  std::vector<std::string> fields;
  bool broken = false;
  header = head_t{};
  bool header_row = read_csv_row(csv, &fields, &broken) && !broken && fields.size() == COLUMNS;
  for (size_t column = 0; header_row && column < COLUMNS; column++)
    header_row = fields[column] == COLUMN_FIELDS[column]->label;
  if (!header_row) return refuse(1, "the header row must be name,age,date,occupation");
  for (long row = 2; read_csv_row(csv, &fields, &broken); row++) {
    if (broken) return refuse(row, "a quoted field has no closing quote");
    if (fields.size() != COLUMNS) return refuse(row, std::to_string(fields.size()) + " fields instead of 4");
    if (header.length == LIST_CAPACITY) return refuse(0, "more than 32767 rows");
    if (alloc_struct() == 0) return refuse(row, "out of memory");
    char *bytes = reinterpret_cast<char *>(inf);
    for (size_t column = 0; column < COLUMNS; column++) {
      const info_field &field = *COLUMN_FIELDS[column];
      const std::string &text = fields[column];
      if (text.size() >= field.size || text.find('\0') != std::string::npos) {
        platform_release(inf);
        return refuse(row, std::string("field ") + field.label + ": " +
                               (text.size() >= field.size ? "longer than " + std::to_string(field.size - 1) + " bytes"
                                                          : "holds a zero byte"));
      }
      memcpy(bytes + field.offset, text.data(), text.size());
    }
    if (append(inf, &header) == 0) {
      platform_release(inf);
      return refuse(row, "out of memory");
    }
  }
  if (ferror(csv)) return refuse(0, std::string("cannot read: ") + strerror(errno));
  int result = write_list(list_name);
  release(&header);
  if (result != 0) {
    std::string message(strlen(list_name) + 128, '\0');
    describe_save_failure(result, list_name, message.data(), message.size());
    fprintf(err, "%s: %s\n", PROGRAM, message.c_str());
  }
  return result <= 0;  // below 0 the file is saved, its durability in doubt
}
