// Checks of records-dump's formats and CSV reader on arbitrary bytes.
#include "dump_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <regex>
#include <vector>

#include "csv_read.h"
#include "dlist.h"
#include "list_read.h"
#include "platform.h"
#include "dump_format.h"
#include "dump_input.h"
#include "journal.h"
#include "json_check.h"
#include "memory_platform.h"
#include "message.h"
#include "terminal_text.h"

namespace {

/* ===== Writing and reading in memory ==================================== */

// Output format, terminal or not, and columns by name (none: all four).
struct format_choice {
  dump_format format;
  bool terminal;
  std::vector<const char *> columns;
};

// What records give in a format, and whether dump_end said it went out.
std::string render(const format_choice &choice, const std::vector<info_t> &records, bool *written) {
  const size_t before = memory_output().size();
  auto *output = static_cast<dump_output *>(calloc(1, sizeof(dump_output)));
  output->format = choice.format;
  output->terminal = choice.terminal;
  for (const char *column : choice.columns) output->columns[output->column_count++] = find_field(column);
  dump_begin(output);
  dump_heading(output, "list \x1b.dat");
  for (const info_t &record : records) dump_record(output, record);
  *written = dump_end(output);
  free(output);
  return memory_output().substr(before);
}

// What reading a whole table gave.
struct import_result {
  std::vector<info_t> records;  // up to a refusal
  std::string messages;         // what was written on standard error
  bool refused;
};

// Reads text as a table (CSV, or with tsv TSV) from a file in memory,
// delivered in reads of at most chunk bytes.
import_result import(const std::string &text, size_t chunk, bool tsv = false, csv_encoding encoding = CSV_GUESS) {
  import_result result = {{}, "", false};
  int handle;
  memory_write_file("table", text);
  if (file_open_read("table", &handle) != 0) abort();
  memory_file_chunk(chunk);
  const size_t errors_before = memory_errors().size();
  csv_reader *reader = csv_open(handle, tsv, "fuzz.csv", encoding);
  result.refused = reader == nullptr;
  if (reader != nullptr) {
    info_t record;
    int status;
    while ((status = csv_next(reader, &record)) == 1) result.records.push_back(record);
    result.refused = status < 0 || csv_next(reader, &record) != status;
    csv_close(reader);
  }
  memory_file_chunk(SIZE_MAX);
  if (file_close(handle) != 0 || file_remove("table") != 0) abort();
  result.messages = memory_errors().substr(errors_before);
  return result;
}

// True when a and b hold records with the same field texts (what follows
// a field's terminator does not count).
bool same_records(const std::vector<info_t> &a, const std::vector<info_t> &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    for (const info_field &field : INFO_FIELDS)
      if (strncmp(reinterpret_cast<const char *>(&a[i]) + field.offset, reinterpret_cast<const char *>(&b[i]) + field.offset,
                  field.size) != 0)
        return false;
  return true;
}

/* ===== Checks =========================================================== */

// The lines of text, split at line_end.
std::vector<std::string> split(const std::string &text, const std::string &line_end) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find(line_end, start)) != std::string::npos; start = end + line_end.size())
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

// What is wrong with text in format as a terminal would be shown it: any
// control other than the format's own line ends and separators.
std::string terminal_problem(const std::string &text, dump_format format) {
  for (const std::string &line : split(text, format == DUMP_CSV ? "\r\n" : "\n"))
    for (const std::string &cell : split(line, format == DUMP_TSV ? "\t" : "\n"))
      if (needs_escaping(cell.data(), cell.size())) return "a control reaches the terminal in: " + cell;
  return "";
}

// The field texts of record in the columns' order.
std::vector<std::string> field_texts(const info_t &record, const std::vector<const char *> &columns) {
  std::vector<std::string> texts;
  for (const char *column : columns) texts.push_back(reinterpret_cast<const char *>(&record) + find_field(column)->offset);
  return texts;
}

// The text of a TSV field with its escapes undone.
std::string tsv_unescape(const std::string &field) {
  std::string text;
  for (size_t i = 0; i < field.size(); i++) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      text += field[i];
      continue;
    }
    char letter = field[++i];
    text += letter == 't' ? '\t' : letter == 'n' ? '\n' : letter == 'r' ? '\r' : letter;
  }
  return text;
}

// What is wrong with tsv as the table of records in columns.
std::string tsv_problem(const std::string &tsv, const std::vector<info_t> &records,
                        const std::vector<const char *> &columns) {
  std::vector<std::string> lines = split(tsv, "\n");
  if (lines.size() != records.size() + 2 || !lines.back().empty()) return "TSV has the wrong number of lines";
  for (size_t i = 0; i < records.size(); i++) {
    std::vector<std::string> cells = split(lines[i + 1], "\t");
    for (std::string &cell : cells) cell = tsv_unescape(cell);
    if (cells != field_texts(records[i], columns)) return "TSV line " + std::to_string(i + 2) + " does not give its record back";
  }
  return "";
}

// The four columns in an order chosen by key.
std::vector<const char *> all_columns(unsigned key) {
  std::vector<const char *> columns = {"name", "age", "date", "occupation"};
  for (size_t i = columns.size() - 1; i > 0; i--) std::swap(columns[i], columns[key % (i + 1)]), key /= static_cast<unsigned>(i + 1);
  return columns;
}

// Some columns, one to four of them, chosen by key.
std::vector<const char *> some_columns(unsigned key) {
  std::vector<const char *> columns = all_columns(key);
  columns.resize(1 + (key >> 5) % 4);
  return columns;
}

// What is wrong with records written in every format.
std::string formats_problem(const std::vector<info_t> &records, const std::vector<bool> &sound, unsigned key) {
  std::vector<info_t> sound_records;
  for (size_t i = 0; i < records.size(); i++)
    if (sound[i]) sound_records.push_back(records[i]);
  const std::vector<const char *> chosen = some_columns(key);
  for (bool terminal : {false, true}) {
    for (dump_format format : {DUMP_RECORD_LINES, DUMP_CSV, DUMP_TSV, DUMP_JSON}) {
      for (const std::vector<const char *> &columns : {std::vector<const char *>{}, chosen}) {
        bool written = false;
        const std::string text = render({format, terminal, columns}, records, &written);
        const std::string where = " (format " + std::to_string(format) + (terminal ? ", terminal)" : ")");
        if (!written) return "the output was not written" + where;
        if (format == DUMP_JSON) {
          std::string problem = json_problem(text);
          if (!problem.empty()) return "JSON does not parse: " + problem + where;
        }
        if (terminal) {
          std::string problem = terminal_problem(text, format);
          if (!problem.empty()) return problem + where;
        }
      }
    }
  }
  // The sound records come back from their CSV, in any column order, from
  // their TSV, and from their JSON where they are UTF-8 (other bytes are
  // escaped as the characters of their values).
  bool written = false;
  const std::vector<const char *> every = all_columns(key);
  std::vector<std::string> strings;
  json_problem(render({DUMP_JSON, false, every}, sound_records, &written), &strings);
  if (strings.size() != 2 * every.size() * sound_records.size()) return "JSON has the wrong number of strings";
  for (size_t i = 0; i < sound_records.size(); i++) {
    const std::vector<std::string> texts = field_texts(sound_records[i], every);
    for (size_t column = 0; column < every.size(); column++) {
      const std::string &label = strings[2 * (i * every.size() + column)];
      const std::string &value = strings[2 * (i * every.size() + column) + 1];
      if (label != every[column]) return "JSON key " + label + " in place of " + every[column];
      if (is_utf8(texts[column]) && value != texts[column])
        return "JSON does not give back the " + label + " of record " + std::to_string(i + 1);
    }
  }
  // Bytes that are not UTF-8 come back as they are when read as UTF-8.
  import_result back = import(render({DUMP_CSV, false, every}, sound_records, &written), 4096, false, CSV_UTF8);
  if (back.refused) return "the CSV of sound records is refused: " + back.messages;
  if (!same_records(back.records, sound_records)) return "the CSV of sound records gives other records";
  import_result tsv_back = import(render({DUMP_TSV, false, every}, sound_records, &written), 4096, true);
  if (tsv_back.refused) return "the TSV of sound records is refused: " + tsv_back.messages;
  if (!same_records(tsv_back.records, sound_records)) return "the TSV of sound records gives other records";
  std::string problem = tsv_problem(render({DUMP_TSV, false, chosen}, sound_records, &written), sound_records, chosen);
  if (!problem.empty()) return problem;
  return "";
}

// What salvage took from a list file, and what it told.
struct salvage_result {
  std::vector<info_t> records;
  bool faulty = false;
  long skipped = 0, cut = 0, breaks = 0, broke_at = 0, passed = 0;
  std::vector<long> offsets;  // where each record lies
  list_fault fault = {};      // the fault told first
};

bool same_salvage(const salvage_result &a, const salvage_result &b) {
  return same_records(a.records, b.records) && a.faulty == b.faulty && a.skipped == b.skipped && a.cut == b.cut &&
         a.breaks == b.breaks && a.broke_at == b.broke_at && a.passed == b.passed;
}

// A file read in pieces, as from a pipe whose writer sends them one at a
// time: no read delivers a byte past the end of the piece it starts in.
struct piece_feed {
  const std::vector<size_t> *ends;  // where each piece ends, in order; the last runs on to the file's end
  size_t position;                  // bytes read so far
};

// Lets the next read deliver no more than what is left of its piece.
void feed_next_piece(void *context, const unsigned char *, size_t count) {
  auto *feed = static_cast<piece_feed *>(context);
  feed->position += count;
  size_t next = SIZE_MAX;
  for (size_t end : *feed->ends)
    if (end > feed->position) {
      next = end - feed->position;
      break;
    }
  memory_file_chunk(next);
}

// Salvages the list file name in memory (the bytes input, size of them)
// from reads of chunk bytes, or where ends is given in the pieces that end
// there, into a buffer of capacity bytes, into *result. Returns what is
// wrong with the records it gives whatever they are: each is sound and
// lies in the input after the one before, and every byte is told as
// taken, passed over or cut.
std::string salvage(const char *name, size_t chunk, const uint8_t *input, size_t size, salvage_result *result,
                    size_t capacity = LIST_SALVAGE_HOLD, const std::vector<size_t> *ends = nullptr) {
  piece_feed feed = {ends, 0};
  if (ends != nullptr) feed_next_piece(&feed, nullptr, 0);
  else memory_file_chunk(chunk);
  int handle;
  if (file_open_read(name, &handle) != 0) return "the list file could not be opened in memory";
  std::vector<unsigned char> buffer(capacity);
  list_reader reader;
  list_start_watched(&reader, handle, true, buffer.data(), buffer.size(), true,
                     ends != nullptr ? feed_next_piece : nullptr, &feed);
  long after_last = static_cast<long>(LIST_FILE_COUNT_SIZE);
  list_fault fault;
  for (const info_t *record; (record = list_next_record(&reader)) != nullptr;) {
    const long offset = reader.taken_at;
    if (offset < after_last || memcmp(record, input + offset, sizeof(info_t)) != 0)
      return "salvage takes a record that is not where it says";
    const long in_buffer = reader.read_to - static_cast<long>(reader.held) - static_cast<long>(sizeof(info_t));
    if (reader.from_block && offset != in_buffer)
      return "salvage takes a record from its buffer that is not where it says";
    if (!check_list_record(record, 0, &fault)) return "salvage takes an unsound record";
    after_last = offset + static_cast<long>(sizeof(info_t));
    result->records.push_back(*record);
    result->offsets.push_back(offset);
  }
  memory_file_chunk(SIZE_MAX);
  *result = salvage_result{result->records, reader.fault.kind != LIST_SOUND, reader.skipped, reader.cut,
                           reader.breaks, reader.broke_at, reader.passed, result->offsets, reader.fault};
  if (list_close(&reader) != 0) return "the list file could not be closed in memory";
  const long told = static_cast<long>(LIST_FILE_COUNT_SIZE + sizeof(info_t) * (result->records.size() +
                                                                               static_cast<size_t>(result->skipped))) +
                    result->passed + result->cut;
  if (size >= LIST_FILE_COUNT_SIZE && told != static_cast<long>(size))
    return "salvage does not account for every byte of the file";
  return "";
}

// True when a and b are the same salvage to the last detail: the same
// records at the same places, the same counts and the same fault told.
bool salvaged_alike(const salvage_result &a, const salvage_result &b) {
  return same_salvage(a, b) && a.offsets == b.offsets && a.fault.kind == b.fault.kind &&
         a.fault.record == b.fault.record && a.fault.offset == b.fault.offset;
}

// Bytes of records-dump's buffer for a list file.
const size_t DUMP_BUFFER = INPUT_BLOCK_RECORDS * sizeof(info_t);

// What is wrong with salvaging the file name in memory (the bytes input,
// size of them) from records-dump's buffer in the pieces that end at each
// of cuttings (none: whole), or an empty text when each gives what the
// least buffer read whole gives.
std::string pieces_problem(const char *name, const uint8_t *input, size_t size,
                           const std::vector<std::vector<size_t>> &cuttings) {
  salvage_result whole;
  std::string problem = salvage(name, SIZE_MAX, input, size, &whole);
  if (!problem.empty()) return problem;
  for (const std::vector<size_t> &ends : cuttings) {
    salvage_result run;
    problem = salvage(name, SIZE_MAX, input, size, &run, DUMP_BUFFER, &ends);
    if (problem.empty() && !salvaged_alike(run, whole)) problem = "salvage gives another result";
    if (problem.empty()) continue;
    std::string pieces;
    for (size_t i = 0; i < ends.size() && i < 8; i++) pieces += " " + std::to_string(ends[i]);
    if (ends.size() > 8) pieces += " ...";
    return problem + " from pieces ending at" + (ends.empty() ? std::string(" the end only") : pieces);
  }
  return "";
}

void keep_record(const info_t *record, void *context) {
  static_cast<std::vector<info_t> *>(context)->push_back(*record);
}

// What is wrong with records-dump's reading of the file name (the bytes
// input, size of them) as an input where a list is, from reads of one byte
// and of all: bytes that begin as a journal does (of any version) are read
// as one, giving exactly the records that the journal's reader takes,
// sound when it is whole and not when it is damaged, nothing when it is of
// another version; all other bytes give the list reader's records, plainly
// and in salvage.
std::string input_problem(const char *name, const uint8_t *input, size_t size) {
  std::vector<info_t> parsed;
  journal_header run;
  const journal_state state = journal_parse(input, size, &run, keep_record, &parsed);
  if (state == JOURNAL_OTHER_VERSION) parsed.clear();
  for (bool salvaging : {false, true}) {
    for (size_t chunk : {size_t{1}, SIZE_MAX}) {
      // The list reader's records from reads of the same size, in blocks as
      // large as records-dump's: salvage settles by what it holds.
      memory_file_chunk(chunk);
      std::vector<info_t> listed;
      std::vector<unsigned char> buffer(INPUT_BLOCK_RECORDS * sizeof(info_t));
      list_reader reader;
      if (list_open(&reader, name, buffer.data(), buffer.size(), salvaging) != 0)
        return "the list file could not be opened in memory";
      for (const info_t *record; (record = list_next_record(&reader)) != nullptr;) listed.push_back(*record);
      list_close(&reader);
      input_source source;
      if (!open_input(dump_input{name, INPUT_LIST}, salvaging, CSV_GUESS, &source))
        return "the input could not be opened in memory";
      std::vector<info_t> got;
      for (info_t *record; (record = next_record(&source)) != nullptr;) got.push_back(*record);
      tell_fault(&source);
      const input_state read = source.state;
      const bool as_journal = source.kind == INPUT_JOURNAL;
      if (!close_input(&source)) return "the input could not be closed in memory";
      memory_file_chunk(SIZE_MAX);
      if (as_journal != (state != JOURNAL_FOREIGN))
        return as_journal ? "bytes that are no journal are read as one" : "a journal is read as a list";
      if (!same_records(got, as_journal ? parsed : listed)) return "the input gives other records than its reader";
      const bool damaged = state == JOURNAL_BAD_BLOCK || state == JOURNAL_DAMAGED;
      if (as_journal && state != JOURNAL_OTHER_VERSION && damaged == (read == INPUT_SOUND))
        return damaged ? "a damaged journal is taken as sound" : "a whole journal is not taken as sound";
      if (as_journal && state == JOURNAL_OTHER_VERSION && read != INPUT_REFUSED)
        return "a journal of another version is not refused";
    }
  }
  return "";
}

// records as either program writes them, each field holding at least one
// byte and only zero bytes after its terminator.
std::vector<info_t> as_written(const std::vector<info_t> &records) {
  std::vector<info_t> clean;
  for (const info_t &record : records) {
    info_t made = {};
    for (const info_field &field : INFO_FIELDS) {
      const char *from = reinterpret_cast<const char *>(&record) + field.offset;
      char *to = reinterpret_cast<char *>(&made) + field.offset;
      memcpy(to, from, strnlen(from, field.size - 1));
      if (to[0] == '\0') to[0] = 'x';
    }
    clean.push_back(made);
  }
  return clean;
}

// What is wrong with salvaging a list file as written, made from records,
// with bytes put in between two records or lost from the start of one;
// the rest of the input chooses where and which. Every other record must
// come back, and the place and the bytes passed over be told.
std::string realignment_problem(const std::vector<info_t> &records, const uint8_t *input, size_t size) {
  const std::vector<info_t> clean = as_written(records);
  if (clean.empty() || size < 4) return "";
  const size_t n = clean.size(), at = input[1] % (n + 1), length = input[2] % 300 + 1;
  const bool losing = (input[3] & 1) != 0 && at < n;
  std::string bytes(LIST_FILE_COUNT_SIZE, '\0');
  encode_count(static_cast<int16_t>(n), reinterpret_cast<unsigned char *>(bytes.data()));
  for (const info_t &record : clean) bytes.append(reinterpret_cast<const char *>(&record), sizeof record);
  const size_t offset = LIST_FILE_COUNT_SIZE + sizeof(info_t) * at;
  std::vector<info_t> expected = clean;
  long breaks = 0, passed = 0, skipped = 0, cut = 0;
  if (losing) {  // the first bytes of record at+1: what is left of it goes
    const size_t lost = length % sizeof(info_t) + 1 == sizeof(info_t) ? 1 : length % sizeof(info_t) + 1;
    bytes.erase(offset, lost);
    expected.erase(expected.begin() + static_cast<long>(at));
    const long left = static_cast<long>(sizeof(info_t) - lost);
    if (at + 1 < n) breaks = 1, passed = left;
    else cut = left;
  } else {  // bytes without a zero, which no record's field can end in
    std::string garbage(length, '\0');
    for (size_t i = 0; i < length; i++) garbage[i] = static_cast<char>(size > 4 ? input[4 + i % (size - 4)] | 1 : 0xff);
    bytes.insert(offset, garbage);
    const long whole = static_cast<long>(length / sizeof(info_t)), rest = static_cast<long>(length % sizeof(info_t));
    if (at < n && rest > 0) breaks = 1, passed = static_cast<long>(length);
    else skipped = whole, cut = at < n ? 0 : rest;
  }
  const char name[] = "moved.dat";
  memory_write_file(name, bytes);
  salvage_result run;
  std::string problem = salvage(name, SIZE_MAX, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &run);
  if (file_remove(name) != 0) return "the list file could not be removed in memory";
  if (!problem.empty()) return "with bytes out of place: " + problem;
  if (!same_records(run.records, expected)) return "salvage loses or mistakes records after bytes out of place";
  if (run.breaks != breaks || run.passed != passed || run.skipped != skipped || run.cut != cut ||
      (breaks > 0 && run.broke_at != static_cast<long>(offset)))
    return "salvage tells the bytes out of place wrongly";
  return "";
}

}  // namespace

std::string check_list_formats(const uint8_t *input, size_t size) {
  memory_platform_reset("", 1);
  message_program_set("records-dump");
  const unsigned key = size > 0 ? input[0] : 0;
  // The whole records of the input, as bytes, and which are sound.
  std::vector<info_t> records;
  std::vector<bool> sound;
  list_fault fault;
  for (size_t offset = LIST_FILE_COUNT_SIZE; offset + sizeof(info_t) <= size; offset += sizeof(info_t)) {
    info_t record;
    memcpy(&record, input + offset, sizeof record);
    sound.push_back(check_list_record(&record, static_cast<long>(records.size()), &fault));
    records.push_back(record);
  }

  // The program's reader takes the input as a list file exactly when the
  // count is right for its size and every record is sound, and then gives
  // those records; otherwise nothing.
  char name[] = "list.XXXXXX";
  int handle;
  if (file_create_temporary(name, &handle) != 0 || file_write(handle, input, size) != 0 || file_close(handle) != 0)
    return "the list file could not be made in memory";
  head_t list = {};
  const bool read = read_list(name, &list, &fault);
  const long count = size >= LIST_FILE_COUNT_SIZE ? decode_count(input) : -1;
  const bool whole = count >= 0 && size == LIST_FILE_COUNT_SIZE + sizeof(info_t) * static_cast<size_t>(count) &&
                     std::find(sound.begin(), sound.end(), false) == sound.end();
  std::vector<info_t> listed;
  for (const node_t *node = list.first; node != nullptr; node = node->next) listed.push_back(*node->item);
  release(&list);
  if (read != whole) return read ? "the reader takes an unsound list file" : "the reader refuses a sound list file";
  if (read ? !same_records(listed, records) : !listed.empty()) return "the reader gives other records";
  if (!read && fault.kind == LIST_SOUND) return "the reader refuses a list file without saying why";

  // Salvage takes every sound whole record after the count, whatever the
  // count says, from reads of any size, and tells a fault exactly when
  // the plain reading finds one, or bytes out of place. Where it finds
  // none, it takes the records where the count's layout puts them.
  std::vector<info_t> sound_records;
  for (size_t i = 0; i < records.size(); i++)
    if (sound[i]) sound_records.push_back(records[i]);
  bool all_clear = true;
  for (const info_t &record : records) all_clear = all_clear && list_record_tails_clear(&record);
  salvage_result first;
  for (size_t chunk : {size_t{1}, size_t{133}, SIZE_MAX}) {
    salvage_result run;
    std::string problem = salvage(name, chunk, input, size, &run);
    if (!problem.empty()) return problem;
    if (chunk == 1) first = run;
    if (!same_salvage(run, first)) return "salvage gives another result from reads of " + std::to_string(chunk) + " bytes";
    if (run.faulty != (!whole || run.breaks > 0))
      return run.faulty ? "salvage finds a fault in a sound list file" : "salvage finds no fault";
    if (whole && all_clear && run.breaks > 0) return "salvage finds bytes out of place in a list file as written";
    if (run.breaks > 0) continue;
    if (!same_records(run.records, sound_records)) return "salvage does not take exactly the sound whole records";
    if (run.skipped != static_cast<long>(records.size() - sound_records.size()))
      return "salvage miscounts the unsound records it passed over";
    if (size >= LIST_FILE_COUNT_SIZE && run.cut != static_cast<long>((size - LIST_FILE_COUNT_SIZE) % sizeof(info_t)))
      return "salvage miscounts the bytes of a cut record";
  }
  // records-dump's buffer, read whole, holds more than salvage looks at:
  // that decides nothing.
  std::string pieces = pieces_problem(name, input, size, {{}});
  if (!pieces.empty()) return pieces;
  memory_file_chunk(SIZE_MAX);
  std::string read_as_input = input_problem(name, input, size);
  if (!read_as_input.empty()) return read_as_input;
  if (file_remove(name) != 0) return "the list file could not be removed in memory";
  std::string problem = realignment_problem(records, input, size);
  if (!problem.empty()) return problem;
  memory_file_chunk(SIZE_MAX);

  return formats_problem(records, sound, key);
}

namespace {

// What is wrong with reading text as a table, CSV or with tsv TSV: see
// check_csv_import.
std::string table_problem(const std::string &text, bool tsv, unsigned key) {
  const import_result whole = import(text, text.size() + 1, tsv);
  for (size_t chunk : {size_t{1}, size_t{7}}) {
    import_result run = import(text, chunk, tsv);
    if (run.refused != whole.refused || run.messages != whole.messages || !same_records(run.records, whole.records))
      return "reads of " + std::to_string(chunk) + " bytes give another result";
  }
  std::vector<std::string> lines = split(whole.messages, "\n");
  if (!lines.back().empty()) return "a message without its line end";
  lines.pop_back();
  size_t warnings = 0, refusals = 0;
  for (const std::string &line : lines) {
    if (line.rfind("records-dump: fuzz.csv: ", 0) != 0) return "a message that does not name the file: " + line;
    // The notice of a table read in a code page, which starts the messages.
    bool warns = &line == &lines.front() && line.ends_with(": not UTF-8: read as Windows-1252 (--encoding names another)");
    for (const std::string warning : {": warning: bytes that are not UTF-8, kept as they are",
                                      ": warning: \\t, \\n, \\r and \\\\ kept as they are; --from-tsv undoes them"})
      warns = warns || line.ends_with(warning);
    static const std::regex told_once(
        "records-dump: fuzz\\.csv: (warning: a blank row \\(every field empty\\) passed over, at line [0-9]+|"
        "warning: [0-9]+ blank rows \\(every field empty\\) passed over, the first at line [0-9]+|"
        "line [0-9]+: warning: the last line has no line end, as every line before it has: if the table was cut "
        "short, so is this row)");
    warns = warns || std::regex_match(line, told_once);
    (warns ? warnings : refusals)++;
  }
  if (warnings > 4) return "more than one warning of each kind";
  if (refusals != (whole.refused ? 1u : 0u)) return "a refusal is not told in one message: " + whole.messages;
  if (whole.refused) return "";

  // What was imported comes back from its own export, and shows in every format.
  for (const info_t &record : whole.records)
    for (const info_field &field : INFO_FIELDS)
      if (memchr(reinterpret_cast<const char *>(&record) + field.offset, '\0', field.size) == nullptr)
        return std::string("an imported ") + field.label + " field has no terminator";
  return formats_problem(whole.records, std::vector<bool>(whole.records.size(), true), key);
}

}  // namespace

std::string check_csv_import(const uint8_t *input, size_t size) {
  memory_platform_reset("", 1);
  message_program_set("records-dump");
  const std::string text(reinterpret_cast<const char *>(input), size);
  const unsigned key = size > 0 ? input[size - 1] : 0;
  std::string problem = table_problem(text, false, key);
  if (!problem.empty()) return "as CSV: " + problem;
  problem = table_problem(text, true, key);
  return problem.empty() ? "" : "as TSV: " + problem;
}

namespace {

// A record of the generated lists: a name always, and each other field
// filled or empty as kind chooses (0: all four, 1: the name only, 2: some);
// now and then the empty record itself.
info_t generated_record(std::mt19937 &random, int kind) {
  info_t record = {};
  if (random() % 17 == 0) return record;
  for (const info_field &field : INFO_FIELDS) {
    const bool named = &field == &INFO_FIELDS[0];
    if (!named && (kind == 1 || (kind == 2 && random() % 2 == 0))) continue;
    const size_t length = 1 + random() % (field.size - 1);
    char *text = reinterpret_cast<char *>(&record) + field.offset;
    for (size_t i = 0; i < length; i++)
      text[i] = static_cast<char>(named && i == 0 ? 'A' + random() % 26 : 0x20 + random() % 0x5f);
  }
  return record;
}

// A list file made from a seed and damaged once, and the records that the
// damage left whole.
struct damaged_list {
  std::string bytes;
  std::vector<info_t> sound;
};

// Makes the list of check_damaged_salvage; damage tells what was done.
damaged_list make_damaged_list(unsigned seed, std::string *damage) {
  std::mt19937 random(seed);
  const int kind = static_cast<int>(random() % 3);
  const size_t n = 1 + random() % 12;
  const size_t at = random() % (n + 1);  // the damage is before record at, or at the end
  const size_t damaged = at < n ? at : n - 1;  // the record that may lose bytes
  std::vector<info_t> records;
  for (size_t i = 0; i < n; i++) {
    // An empty record right beside the damage cannot be told from it: a
    // stray byte before it is a record named by that byte, and the bytes
    // it lacks may be those of the damaged record.
    info_t record;
    do record = generated_record(random, kind);
    while (i + 1 >= damaged && i <= at + 1 && record.name[0] == '\0');
    records.push_back(record);
  }
  std::string bytes(LIST_FILE_COUNT_SIZE, '\0');
  encode_count(static_cast<int16_t>(n), reinterpret_cast<unsigned char *>(bytes.data()));
  for (const info_t &record : records) bytes.append(reinterpret_cast<const char *>(&record), sizeof record);

  // One damage: zeros, garbage (any bytes) or a stray byte put in between
  // two records, or bytes lost from one, which goes.
  std::vector<info_t> sound = records;
  const size_t offset = LIST_FILE_COUNT_SIZE + sizeof(info_t) * at;
  const char *kinds[] = {"all four fields", "names only", "some fields"};
  // Zeros behind a record that holds only a name longer than they are
  // make the same bytes as the start of that name put in before a record
  // named by the rest of it, as a stray byte runs into a name; salvage
  // takes the second reading, so the zeros are made as long as that name.
  auto past_name = [&records](size_t before, size_t zeros) {
    if (before == 0) return zeros;
    const info_t &record = records[before - 1];
    const bool name_only = record.age[0] == '\0' && record.occupation[0] == '\0' && record.date[0] == '\0';
    const size_t name = strnlen(record.name, sizeof record.name);
    return name_only && zeros < name ? name : zeros;
  };
  switch (random() % 4) {
    case 0: {
      size_t length = past_name(at, 1 + random() % 300);
      // Zeros as long as records are as many empty records: beside the
      // list's own, which are which cannot be known.
      const bool empty_held = std::any_of(records.begin(), records.end(), [](const info_t &r) { return r.name[0] == '\0'; });
      if (empty_held && length % sizeof(info_t) == 0) length++;
      bytes.insert(offset, std::string(length, '\0'));
      *damage = std::to_string(length) + " zero bytes put in before record " + std::to_string(at + 1);
      break;
    }
    case 1: {
      const size_t length = 1 + random() % 300;
      std::string garbage(length, '\0');
      for (char &byte : garbage) byte = static_cast<char>(random());
      bytes.insert(offset, garbage);
      *damage = std::to_string(length) + " bytes of garbage put in before record " + std::to_string(at + 1);
      break;
    }
    case 2: {
      const char stray = static_cast<char>(1 + random() % 255);
      bytes.insert(offset, 1, stray);
      *damage = "a stray byte put in before record " + std::to_string(at + 1);
      break;
    }
    default: {
      const size_t record = damaged;
      size_t length = 1 + random() % (sizeof(info_t) - 1);
      const size_t from = random() % (sizeof(info_t) - length + 1);
      // What is left of it may be zeros alone: the same then.
      const unsigned char *bytes_of = reinterpret_cast<const unsigned char *>(&records[record]);
      const auto zero = [](unsigned char byte) { return byte == 0; };
      if (from == 0 && std::all_of(bytes_of + length, bytes_of + sizeof(info_t), zero))
        length = sizeof(info_t) - past_name(record, sizeof(info_t) - length);
      if (length == 0) length = 1;
      bytes.erase(LIST_FILE_COUNT_SIZE + sizeof(info_t) * record + from, length);
      sound.erase(sound.begin() + static_cast<long>(record));
      *damage = std::to_string(length) + " bytes lost from record " + std::to_string(record + 1) + " at " +
                std::to_string(from);
      break;
    }
  }
  *damage = std::string(kinds[kind]) + ", " + std::to_string(n) + " records: " + *damage;
  return {bytes, sound};
}

// What is wrong with the records run took where sound ones are expected:
// each record taken, field by field, and whether it is sound.
std::string records_problem(const salvage_result &run, const std::vector<info_t> &sound) {
  if (same_records(run.records, sound)) return "";
  size_t kept = 0;
  std::string shown;
  for (size_t i = 0; i < run.records.size(); i++) {
    const info_t &record = run.records[i];
    const bool whole = std::any_of(sound.begin(), sound.end(),
                                   [&record](const info_t &left) { return same_records({left}, {record}); });
    kept += whole;
    shown += "\n  at " + std::to_string(run.offsets[i]) + ":";
    for (const info_field &field : INFO_FIELDS)
      shown += " [" + std::string(reinterpret_cast<const char *>(&record) + field.offset) + "]";
    shown += whole ? "" : " made up";
  }
  return "salvage takes " + std::to_string(run.records.size()) + " records, " + std::to_string(kept) +
         " of them sound, of the " + std::to_string(sound.size()) + " sound ones:" + shown;
}

}  // namespace

std::string check_damaged_salvage(unsigned seed, std::string *damage) {
  memory_platform_reset("", 1);
  message_program_set("records-dump");
  const damaged_list list = make_damaged_list(seed, damage);
  const std::string &bytes = list.bytes;
  const char name[] = "damaged.dat";
  memory_write_file(name, bytes);
  for (size_t chunk : {size_t{1}, SIZE_MAX}) {
    salvage_result run;
    std::string problem = salvage(name, chunk, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &run);
    if (problem.empty() && !run.faulty) problem = "salvage finds no fault in a damaged list";
    if (problem.empty()) problem = records_problem(run, list.sound);
    if (!problem.empty()) return problem;
  }
  memory_file_chunk(SIZE_MAX);
  if (file_remove(name) != 0) return "the list file could not be removed in memory";
  return "";
}

std::string check_salvage_in_pieces(const uint8_t *input, size_t size) {
  memory_platform_reset("", 1);
  message_program_set("records-dump");
  std::vector<std::vector<size_t>> cuttings = {{}};
  for (size_t piece = 1; piece <= size; piece++) {
    cuttings.push_back({});
    for (size_t end = piece; end < size; end += piece) cuttings.back().push_back(end);
  }
  for (size_t cut = 1; cut < size; cut++) cuttings.push_back({cut});
  const char name[] = "pieces.dat";
  memory_write_file(name, std::string(reinterpret_cast<const char *>(input), size));
  std::string problem = pieces_problem(name, input, size, cuttings);
  memory_file_chunk(SIZE_MAX);
  if (problem.empty() && file_remove(name) != 0) return "the list file could not be removed in memory";
  return problem;
}

std::string check_damaged_salvage_in_pieces(unsigned seed, std::string *damage) {
  memory_platform_reset("", 1);
  message_program_set("records-dump");
  // Another damaged list behind it, count and all, puts damage beyond
  // what salvage looks at from the first.
  std::string behind;
  const std::string bytes = make_damaged_list(seed, damage).bytes + make_damaged_list(seed + 1000000, &behind).bytes;
  *damage += "; behind it " + behind;
  std::mt19937 random(seed);
  std::vector<size_t> ends;
  for (size_t end = 1 + random() % 300; end < bytes.size(); end += 1 + random() % 300) ends.push_back(end);
  const char name[] = "damaged.dat";
  memory_write_file(name, bytes);
  std::string problem = pieces_problem(name, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), {{}, ends});
  memory_file_chunk(SIZE_MAX);
  if (problem.empty() && file_remove(name) != 0) return "the list file could not be removed in memory";
  return problem;
}

std::string check_damaged_salvage_before_more(unsigned seed, std::string *damage) {
  memory_platform_reset("", 1);
  message_program_set("records-dump");
  const damaged_list list = make_damaged_list(seed, damage);
  const std::string &bytes = list.bytes;
  const char name[] = "damaged.dat";
  std::string longer = bytes;
  std::vector<info_t> sound = list.sound;
  const long count = decode_count(reinterpret_cast<const unsigned char *>(bytes.data()));
  // The other program's record lies further on than salvage looks.
  const int more = 13, written_by_another = 8;
  for (int i = 0; i < more; i++) {
    info_t record = {};
    snprintf(record.name, sizeof record.name, "Later %d", i);
    if (i == written_by_another) record.name[sizeof record.name - 2] = 'x';
    longer.append(reinterpret_cast<const char *>(&record), sizeof record);
    sound.push_back(record);
  }
  encode_count(static_cast<int16_t>(count + more), reinterpret_cast<unsigned char *>(longer.data()));
  memory_write_file(name, longer);
  salvage_result run;
  std::string problem = salvage(name, SIZE_MAX, reinterpret_cast<const uint8_t *>(longer.data()), longer.size(), &run,
                                longer.size() + sizeof(info_t));
  if (problem.empty()) problem = records_problem(run, sound);
  if (!problem.empty()) return problem;
  memory_file_chunk(SIZE_MAX);
  if (file_remove(name) != 0) return "the list file could not be removed in memory";
  return "";
}

namespace {

// The records of a list file's bytes, behind its count.
std::vector<info_t> records_of(const std::string &bytes) {
  std::vector<info_t> records;
  for (size_t at = LIST_FILE_COUNT_SIZE; at + sizeof(info_t) <= bytes.size(); at += sizeof(info_t)) {
    info_t record;
    memcpy(&record, bytes.data() + at, sizeof record);
    records.push_back(record);
  }
  return records;
}

// True when records could be a list that make_damaged_list damages at
// record damaged (the one that lost bytes, or the one the bytes put in
// come before): each as either program writes it, with a name or empty,
// and those beside the damage with a name.
bool as_generated(const std::vector<info_t> &records, long damaged) {
  for (size_t i = 0; i < records.size(); i++) {
    const info_t &record = records[i];
    const auto *bytes = reinterpret_cast<const unsigned char *>(&record);
    const bool empty = std::all_of(bytes, bytes + sizeof record, [](unsigned char byte) { return byte == 0; });
    const bool beside = static_cast<long>(i) + 1 >= damaged && static_cast<long>(i) <= damaged + 1;
    if (!list_record_tails_clear(&record) || (record.name[0] == '\0' && (beside || !empty))) return false;
  }
  return true;
}

// The count and records as a list file.
std::string list_bytes(const std::string &count, const std::vector<info_t> &records) {
  std::string bytes = count;
  for (const info_t &record : records) bytes.append(reinterpret_cast<const char *>(&record), sizeof record);
  return bytes;
}

// The name of each record, for telling a list.
std::string names_of(const std::vector<info_t> &records) {
  std::string names;
  for (const info_t &record : records) names += " [" + std::string(record.name, strnlen(record.name, sizeof record.name)) + "]";
  return names;
}

}  // namespace

std::string salvage_fits_another_list(unsigned seed) {
  memory_platform_reset("", 1);
  message_program_set("records-dump");
  std::string damage;
  const damaged_list damaged = make_damaged_list(seed, &damage);
  const std::string &bytes = damaged.bytes;
  // What salvage gives, the same in reads of one byte and of all.
  const char name[] = "damaged.dat";
  memory_write_file(name, bytes);
  std::vector<info_t> salvaged;
  for (size_t chunk : {size_t{1}, SIZE_MAX}) {
    salvage_result run;
    if (!salvage(name, chunk, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &run).empty() ||
        !run.faulty || (chunk != 1 && !same_records(run.records, salvaged)))
      return "";
    salvaged = run.records;
  }
  memory_file_chunk(SIZE_MAX);
  if (file_remove(name) != 0) return "";
  const std::string count = bytes.substr(0, LIST_FILE_COUNT_SIZE);
  const long records = decode_count(reinterpret_cast<const unsigned char *>(bytes.data()));
  const long whole = list_record_offset(records), size = static_cast<long>(bytes.size());
  const auto other = [&damaged, &salvaged](const std::vector<info_t> &list, const std::vector<info_t> &sound,
                                            const std::string &what) {
    if (same_records(sound, damaged.sound) || !same_records(sound, salvaged)) return std::string();
    return "the list" + names_of(list) + ", " + what;
  };
  // Bytes put in between two records (or behind the last): the list is
  // what is left without them, and all of it is sound.
  if (records > 0 && size > whole && size - whole <= 300) {
    const size_t put = static_cast<size_t>(size - whole);
    for (long at = 0; at <= records; at++) {
      const size_t offset = static_cast<size_t>(list_record_offset(at));
      std::string list = bytes;
      list.erase(offset, put);
      const std::vector<info_t> made = records_of(list);
      std::string again = list_bytes(count, made);
      again.insert(offset, bytes.substr(offset, put));
      if (!as_generated(made, at < records ? at : records - 1) || again != bytes) continue;
      const std::string found =
          other(made, made, std::to_string(put) + " bytes put in before record " + std::to_string(at + 1));
      if (!found.empty()) return found;
    }
  }
  // Bytes lost from one record: the others are the sound ones, and the
  // record that lost them held them at some place, as zeros or as a name.
  if (records > 0 && whole > size && whole - size < static_cast<long>(sizeof(info_t))) {
    const size_t lost = static_cast<size_t>(whole - size), left = sizeof(info_t) - lost;
    for (long at = 0; at < records; at++) {
      const size_t offset = static_cast<size_t>(list_record_offset(at));
      std::string rest = bytes;
      rest.erase(offset, left);
      const std::vector<info_t> sound = records_of(rest);
      // The record that lost them: what is left, with zeros or a name put
      // back at some place.
      std::vector<info_t> made;
      std::string what;
      for (size_t from = left + 1; what.empty() && from-- > 0;)
        for (const char first : {'\0', 'A'}) {
          std::string record = bytes.substr(offset, left);
          std::string gone(lost, '\0');
          gone[0] = first;
          record.insert(from, gone);
          info_t whole_record;
          memcpy(&whole_record, record.data(), sizeof whole_record);
          made = sound;
          made.insert(made.begin() + at, whole_record);
          std::string again = list_bytes(count, made);
          again.erase(offset + from, lost);
          if (!as_generated(made, at) || again != bytes) continue;
          what = std::to_string(lost) + " bytes lost from record " + std::to_string(at + 1) + " at " +
                 std::to_string(from);
          break;
        }
      if (what.empty()) continue;
      const std::string found = other(made, sound, what);
      if (!found.empty()) return found;
    }
  }
  return "";
}
