// Reading list files: the checks, the texts of faults and the block reader.
#include "list_read.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dlist.h"
#include "platform.h"

/* ===== Faults =========================================================== */

bool check_list_count(int16_t count, list_fault *fault) {
  if (count >= 0) return true;
  *fault = list_fault{LIST_NEGATIVE_COUNT, 0, count, 0, 0, -1, nullptr};
  return false;
}

bool check_list_size(long count, long size, list_fault *fault) {
  const long expected = list_record_offset(count);
  if (size == expected) return true;
  if (size < expected) {
    const long whole = (size - list_record_offset(0)) / static_cast<long>(sizeof(info_t));
    *fault = list_fault{LIST_TRUNCATED, 0, count, whole + 1, size, size, nullptr};
  } else {
    *fault = list_fault{LIST_TRAILING, 0, count, count, expected, size, nullptr};
  }
  return false;
}

// True when the last byte of every field of record is zero, as in every
// record that the program saves (it clears a record before filling it):
// then four loads show that every field is terminated.
static bool all_tails_cleared(const info_t *record) {
  const char *bytes = reinterpret_cast<const char *>(record);
  bool cleared = true;
#pragma GCC unroll 4
  for (const info_field &field : INFO_FIELDS) cleared &= bytes[field.offset + field.size - 1] == '\0';
  return cleared;
}

// Records that the program saved settle at the first test; others, and the
// fault when there is one, are looked at field by field.
bool check_list_record(const info_t *record, long index, list_fault *fault) {
  if (all_tails_cleared(record)) return true;
  const char *bytes = reinterpret_cast<const char *>(record);
  for (const info_field &field : INFO_FIELDS) {
    if (memchr(bytes + field.offset, '\0', field.size) != nullptr) continue;
    *fault = list_fault{LIST_UNTERMINATED, 0, -1, index + 1, list_record_offset(index) + static_cast<long>(field.offset),
                        -1, field.label};
    return false;
  }
  return true;
}

bool list_record_tails_clear(const info_t *record) {
  if (!all_tails_cleared(record)) return false;  // settles most that fail
  const char *bytes = reinterpret_cast<const char *>(record);
  for (const info_field &field : INFO_FIELDS) {
    const char *text = bytes + field.offset;
    for (size_t i = strnlen(text, field.size); i < field.size; i++)
      if (text[i] != '\0') return false;
  }
  return true;
}

// The sentences of a truncated list, by the count (one record or more),
// the whole records there (none, one, more) and whether the file ends
// where a record would start or cuts one; each takes the count, then the
// whole records unless there are none, then the two places.
static const char *const TRUNCATED_ONE[2] = {
    "truncated: the count says %ld record, but no whole record is there; the file ends at byte offset %ld, before "
    "record %ld",
    "truncated: the count says %ld record, but no whole record is there; record %ld is cut at byte offset %ld",
};
static const char *const TRUNCATED_MANY[3][2] = {
    {"truncated: the count says %ld records, but no whole record is there; the file ends at byte offset %ld, before "
     "record %ld",
     "truncated: the count says %ld records, but no whole record is there; record %ld is cut at byte offset %ld"},
    {"truncated: the count says %ld records, but only %ld whole record is there; the file ends at byte offset %ld, "
     "before record %ld",
     "truncated: the count says %ld records, but only %ld whole record is there; record %ld is cut at byte offset %ld"},
    {"truncated: the count says %ld records, but only %ld whole records are there; the file ends at byte offset %ld, "
     "before record %ld",
     "truncated: the count says %ld records, but only %ld whole records are there; record %ld is cut at byte offset "
     "%ld"},
};

// How many of one, as the sentences choose theirs: 0 none, 1 one, 2 more.
static int how_many(long count) { return count <= 0 ? 0 : count == 1 ? 1 : 2; }

// Adds the sentence for a list that ends before its count is reached.
static void describe_truncated(const list_fault *fault, message_text *text) {
  const long whole = fault->record - 1;
  const bool at_end = fault->offset == list_record_offset(whole);
  // Each sentence gives the two places in the order it names them.
  const long first = at_end ? fault->offset : fault->record;
  const long second = at_end ? fault->record : fault->offset;
  if (fault->count == 1)
    text_add(text, TRUNCATED_ONE[at_end ? 0 : 1], fault->count, first, second);
  else if (whole == 0)
    text_add(text, TRUNCATED_MANY[0][at_end ? 0 : 1], fault->count, first, second);
  else
    text_add(text, TRUNCATED_MANY[how_many(whole)][at_end ? 0 : 1], fault->count, whole, first, second);
}

// Adds the sentence for bytes behind the last record: after the count
// alone, or after record N; more of them than can be counted (a stream),
// one byte, or more.
static void describe_trailing(const list_fault *fault, message_text *text) {
  const long trailing = fault->size - fault->offset;
  if (fault->count == 0) {
    if (fault->size < 0)
      text_add(text, "more bytes after the record count, at byte offset %ld", fault->offset);
    else if (trailing == 1)
      text_add(text, "%ld trailing byte after the record count, at byte offset %ld", trailing, fault->offset);
    else
      text_add(text, "%ld trailing bytes after the record count, at byte offset %ld", trailing, fault->offset);
  } else {
    if (fault->size < 0)
      text_add(text, "more bytes after record %ld, at byte offset %ld", fault->count, fault->offset);
    else if (trailing == 1)
      text_add(text, "%ld trailing byte after record %ld, at byte offset %ld", trailing, fault->count, fault->offset);
    else
      text_add(text, "%ld trailing bytes after record %ld, at byte offset %ld", trailing, fault->count, fault->offset);
  }
}

void describe_list_fault(const list_fault *fault, message_text *text) {
  switch (fault->kind) {
    case LIST_SOUND:
      text_add(text, "sound");
      break;
    case LIST_UNREADABLE:
      text_add(text, "cannot read: %s", file_error_text(fault->error));
      break;
    case LIST_NO_COUNT:
      text_add(text, "shorter than 2 bytes: no record count");
      break;
    case LIST_NEGATIVE_COUNT:
      text_add(text, "negative record count %ld at byte offset 0", fault->count);
      break;
    case LIST_TRUNCATED:
      describe_truncated(fault, text);
      break;
    case LIST_TRAILING:
      describe_trailing(fault, text);
      break;
    case LIST_UNTERMINATED:
      text_add(text, "record %ld: the %s field has no zero terminator (byte offset %ld)", fault->record, fault->field,
               fault->offset);
      break;
    case LIST_MISALIGNED:
      text_add(text, "record %ld is not where it should be, at byte offset %ld: bytes are missing or extra before it",
               fault->record, fault->offset);
      break;
  }
}

/* ===== The block reader ================================================= */

static unsigned long blocks_read;  // so far, over all readers

// Reads into buffer at least least and at most most bytes, fewer only at
// the end of the file; *got tells how many came. Returns 0 or the
// system's error number.
static int read_bytes(list_reader *reader, unsigned char *buffer, size_t least, size_t most, size_t *got) {
  *got = 0;
  while (*got < least) {
    size_t count;
    int error = file_read(reader->handle, buffer + *got, most - *got, &count);
    if (error != 0) return error;
    if (count == 0) break;
    if (reader->watch != nullptr) reader->watch(reader->watch_context, buffer + *got, count);
    *got += count;
    reader->read_to += static_cast<long>(count);
  }
  return 0;
}

// Ends the reading at offset.
static bool end_reading(list_reader *reader, long offset) {
  reader->ended = true;
  reader->stopped_at = offset;
  return false;
}

// Ends the reading at offset by a read error, which is the fault told
// whatever came before it: nothing after it can be known.
static bool end_by_read_error(list_reader *reader, int error, long offset) {
  reader->fault = list_fault{LIST_UNREADABLE, error, reader->count, 0, offset, -1, nullptr};
  return end_reading(reader, offset);
}

// Notes, unless a fault came first, that bytes follow the last record
// that the count says, at offset; how many is told where the system
// reported a size that shows it.
static void note_trailing(list_reader *reader, long offset) {
  if (reader->fault.kind != LIST_SOUND) return;
  const long size = reader->left > offset ? reader->left : -1;
  reader->fault = list_fault{LIST_TRAILING, 0, reader->count, reader->count, offset, size, nullptr};
}

void list_start(list_reader *reader, int handle, bool owned, unsigned char *buffer, size_t capacity, bool salvage) {
  list_start_watched(reader, handle, owned, buffer, capacity, salvage, nullptr, nullptr);
}

void list_start_watched(list_reader *reader, int handle, bool owned, unsigned char *buffer, size_t capacity,
                        bool salvage, void (*watch)(void *context, const unsigned char *bytes, size_t count),
                        void *context) {
  *reader = list_reader{};
  reader->watch = watch;
  reader->watch_context = context;
  reader->handle = handle;
  reader->owned = owned;
  reader->salvage = salvage;
  reader->buffer = buffer;
  reader->capacity = capacity;
  reader->next = buffer;
  reader->count = -1;
  reader->handing_out = -1;
  reader->from_block = true;
  reader->fault = list_fault{LIST_SOUND, 0, -1, 0, 0, -1, nullptr};
  if (file_bytes_left(handle, &reader->left) != 0) reader->left = -1;
  unsigned char count_bytes[LIST_FILE_COUNT_SIZE];
  size_t got;
  int error = read_bytes(reader, count_bytes, sizeof count_bytes, sizeof count_bytes, &got);
  if (error != 0) {
    end_by_read_error(reader, error, 0);
    return;
  }
  if (got < sizeof count_bytes) {
    reader->fault = list_fault{LIST_NO_COUNT, 0, 0, 0, 0, static_cast<long>(got), nullptr};
    end_reading(reader, 0);
    return;
  }
  reader->count = decode_count(count_bytes);
  if (!check_list_count(static_cast<int16_t>(reader->count), &reader->fault) && !salvage) end_reading(reader, 0);
}

int list_open(list_reader *reader, const char *path, unsigned char *buffer, size_t capacity, bool salvage) {
  int handle;
  int error = file_open_read_without_waiting(path, &handle);
  if (error != 0) return error;
  list_start(reader, handle, true, buffer, capacity, salvage);
  return 0;
}

// Holds at least want bytes (at most the buffer's capacity) at
// reader->next, reading more, unless the file ends first; else ends the
// reading where less than a record is left, or at a read error. Returns
// true while a whole record is held.
static bool hold_bytes(list_reader *reader, size_t want) {
  if (reader->ended) return false;
  const long count_end = list_record_offset(reader->count);
  // Plainly no byte past the count's last record is read but one, to see
  // whether there is any: a stream may be endless. Salvage reads on.
  if (!reader->salvage && reader->read_to - static_cast<long>(reader->held) >= count_end) {
    const long offset = reader->read_to - static_cast<long>(reader->held);
    unsigned char extra;
    size_t got;
    int error = read_bytes(reader, &extra, 1, 1, &got);
    if (error != 0) return end_by_read_error(reader, error, offset);
    if (got > 0) note_trailing(reader, offset);
    return end_reading(reader, offset);
  }
  while (reader->held < want && !reader->drained) {
    if (reader->held > 0) memmove(reader->buffer, reader->next, reader->held);
    reader->next = reader->buffer;
    reader->serial = ++blocks_read;
    const long offset = reader->read_to - static_cast<long>(reader->held);
    size_t most = reader->capacity - reader->held;
    // Blocks end at the count's last record, so that what follows is seen here.
    const bool within_count = reader->read_to < count_end;
    if (within_count && static_cast<size_t>(count_end - reader->read_to) < most)
      most = static_cast<size_t>(count_end - reader->read_to);
    const size_t least = want - reader->held < most ? want - reader->held : most;
    size_t got;
    int error = read_bytes(reader, reader->buffer + reader->held, least, most, &got);
    reader->held += got;
    if (error != 0) return end_by_read_error(reader, error, offset);
    if (!within_count && reader->count >= 0 && got > 0) note_trailing(reader, count_end);
    if (got < least) reader->drained = true;
  }
  if (reader->held >= sizeof(info_t)) return true;
  // The end of the file, with less than a record.
  if (reader->read_to < count_end && reader->fault.kind == LIST_SOUND)
    check_list_size(reader->count, reader->read_to, &reader->fault);
  reader->cut = static_cast<long>(reader->held);
  return end_reading(reader, reader->read_to - static_cast<long>(reader->held));
}

bool list_hold_record(list_reader *reader) { return hold_bytes(reader, sizeof(info_t)); }

void list_pass_unsound(list_reader *reader) {
  if (reader->fault.kind == LIST_SOUND) reader->fault = reader->unsound;
  end_reading(reader, reader->read_to - static_cast<long>(reader->held) - static_cast<long>(sizeof(info_t)));
}

// True when every byte of the record at bytes is zero.
static bool all_zero(const unsigned char *bytes) {
  for (size_t i = 0; i < sizeof(info_t); i++)
    if (bytes[i] != 0) return false;
  return true;
}

// How far the record at block (of the held bytes that end at end, which
// are all the file has left when drained) is confirmed where it lies, by
// the record after it, or with through_zeros by the first one after it
// that is not all zero: 2 when it has clear tails and a name, or the file
// ends just behind (the zeros); 1 when it has clear tails but no name (as
// a name shifted into the date or the occupation looks), the file ends
// within a record or the zeros go on past what is held; 0 when not.
static int confirmation(const unsigned char *block, const unsigned char *end, bool drained, bool through_zeros) {
  const unsigned char *after = block + sizeof(info_t);
  while (through_zeros && end - after >= static_cast<long>(sizeof(info_t)) && all_zero(after)) after += sizeof(info_t);
  if (end - after >= static_cast<long>(sizeof(info_t))) {
    const info_t *record = reinterpret_cast<const info_t *>(after);
    if (!list_record_tails_clear(record)) return 0;
    return record->name[0] != '\0' ? 2 : 1;
  }
  if (!drained) return after > block + sizeof(info_t) ? 1 : 0;  // salvage holds a record more than it looks at
  return end == after ? 2 : 1;
}

// What the place block is worth as where records start again, 0 for
// nothing: a record with clear tails, the better confirmed (as
// confirmation tells) the more, and then with a name; *confirmed tells
// how far it is confirmed.
static int start_worth(const unsigned char *block, const unsigned char *end, bool drained, bool through_zeros,
                       int *confirmed) {
  *confirmed = 0;
  if (end - block < static_cast<long>(sizeof(info_t))) return 0;
  const info_t *record = reinterpret_cast<const info_t *>(block);
  if (!list_record_tails_clear(record)) return 0;
  *confirmed = confirmation(block, end, drained, through_zeros);
  return 2 * *confirmed + (record->name[0] != '\0' ? 1 : 0) + 1;
}

// The best worth start_worth gives.
const int BEST_START = 6;

// What salvage looks at from reader->next: the bytes held up to
// LIST_SALVAGE_HOLD of them, never more, so that what the reads happen to
// have brought (a pipe's pieces, or a whole file in a large buffer)
// decides nothing; and whether the file ends there.
struct salvage_view {
  const unsigned char *end;
  bool drained;
};

static salvage_view view_of(const list_reader *reader) {
  if (reader->held > LIST_SALVAGE_HOLD) return {reader->next + LIST_SALVAGE_HOLD, false};
  return {reader->next + reader->held, reader->drained};
}

// True when records with clear tails follow one another from block to
// the end of what salvage looks at: to the file's very end, or on past
// there when more is to come; not when one of them is not clear or the
// file ends within a record.
static bool whole_chain(const list_reader *reader, const unsigned char *block) {
  const salvage_view view = view_of(reader);
  while (view.end - block >= static_cast<long>(sizeof(info_t))) {
    if (!list_record_tails_clear(reinterpret_cast<const info_t *>(block))) return false;
    block += sizeof(info_t);
  }
  return !view.drained || block == view.end;
}

// The place within a record after the held block at reader->next where
// records start again (1 to 132 bytes on, fewer than below), confirmed at
// least as far as least, the first of the best worth; or 0 for none: a
// sound record not confirmed where it lies is only shifted where stray
// bytes ran into its name. zeros: a record of zeros may be where records
// start again after what is no record; through_zeros: zeros confirm nothing
// by themselves. From text_end on, a place is looked at only after a zero
// byte: where it follows text, its name would be the rest of that text.
// *worth tells what it is worth.
static size_t best_start(const list_reader *reader, size_t below, size_t text_end, bool zeros, bool through_zeros,
                         int least, int *worth) {
  const salvage_view view = view_of(reader);
  const unsigned char *end = view.end;
  size_t best = 0;
  *worth = 0;
  bool best_whole = false;
  for (size_t shift = 1; shift < below && !(*worth == BEST_START && best_whole); shift++) {
    const unsigned char *block = reader->next + shift;
    if (!zeros && end - block >= static_cast<long>(sizeof(info_t)) && all_zero(block)) continue;
    if (shift >= text_end && block[-1] != 0) continue;
    int confirmed;
    const int here = start_worth(block, end, view.drained, through_zeros, &confirmed);
    if (confirmed < least || here < *worth || (here == *worth && best_whole)) continue;
    const bool whole = whole_chain(reader, block);
    if (here == *worth && !whole) continue;
    best = shift;
    *worth = here;
    best_whole = whole;
  }
  return best;
}

// Notes a break of the records' alignment at from (record number record),
// over bytes passed over, told as the first fault unless one came before
// it in the file; run_passed: the fault told is that of an unsound record
// passed over with it; joins: it ends where a break noted before starts,
// and is one with it.
static void note_break(list_reader *reader, long record, long from, long bytes, bool run_passed, bool joins = false) {
  // Trailing bytes may have been seen first, by reading ahead, and zeros
  // passed over are settled at the end.
  const bool later_trailing = reader->fault.kind == LIST_TRAILING && reader->fault.offset > from;
  const bool later_break = reader->fault.kind == LIST_MISALIGNED && reader->fault.offset > from;
  if (reader->fault.kind == LIST_SOUND || run_passed || later_trailing || later_break)
    reader->fault = list_fault{LIST_MISALIGNED, 0, reader->count, record, from, -1, nullptr};
  if (!joins) reader->breaks++;
  if (reader->breaks == 1 || from < reader->broke_at) reader->broke_at = from;
  reader->passed += bytes;
}

// Passes over the shift bytes at reader->next, and the unsound records
// just before them in a row, which were only the broken alignment.
static void pass_misaligned(list_reader *reader, size_t shift) {
  const long offset = reader->read_to - static_cast<long>(reader->held);
  const long from = reader->unsound_run > 0 ? reader->unsound_from : offset;
  const long record = reader->taken + reader->held_back + reader->skipped - reader->unsound_run + 1;
  note_break(reader, record, from, offset + static_cast<long>(shift) - from, reader->fault_in_run);
  reader->skipped -= reader->unsound_run;
  reader->unsound_run = 0;
  reader->fault_in_run = false;
  reader->next += shift;
  reader->held -= shift;
  reader->break_bytes = offset + static_cast<long>(shift) - from;
  // Zeros just before a break are the likelier to have been put in.
  for (long i = reader->held_back - 1; i >= 0 && reader->held_back_records[i].zero; i--)
    reader->held_back_records[i].suspect = true;
  if (reader->held_back > 0) {
    list_held_record &last = reader->held_back_records[reader->held_back - 1];
    last.break_follows = last.zero && last.offset + static_cast<long>(sizeof(info_t)) == from;
  }
  reader->after_break = true;
}

// Holds back the record at bytes, at offset (after_break: just after a
// break of break_bytes), from a run of zeros or a tie on: the end settles
// which of them are empty records, and where ties lie. Returns false when
// no memory is left for it.
static bool hold_back(list_reader *reader, const unsigned char *bytes, long offset, bool zero, bool after_break,
                      long break_bytes, long tie) {
  if (reader->held_back == reader->held_back_room) {
    const long room = reader->held_back_room == 0 ? 64 : 2 * reader->held_back_room;
    const size_t size = static_cast<size_t>(room) * sizeof(list_held_record);
    auto *bigger = static_cast<list_held_record *>(platform_alloc(size));
    if (bigger == nullptr) return false;
    if (reader->held_back > 0)
      memcpy(bigger, reader->held_back_records, static_cast<size_t>(reader->held_back) * sizeof(list_held_record));
    platform_release(reader->held_back_records);
    reader->held_back_records = bigger;
    reader->held_back_room = room;
  }
  // A run of zeros just after a break is suspect all through.
  const bool run_suspect = reader->held_back > 0 && reader->held_back_records[reader->held_back - 1].suspect;
  list_held_record &held = reader->held_back_records[reader->held_back++];
  memcpy(&held.record, bytes, sizeof(info_t));
  held.offset = offset;
  held.zero = zero;
  held.suspect = zero && (after_break || run_suspect);
  held.passed = false;
  held.break_follows = false;
  held.break_before = after_break ? break_bytes : 0;
  held.tie = tie;
  return true;
}

// Where the file is shorter than its count, settles the tie of held-back
// record i: bytes were lost, none put in, so when zero-filled records
// follow it and then a break of as many bytes as its tie, its start is
// what was left of a record that lost bytes, and the record it holds the
// start of, the zeros and the break lie that many bytes further on: the
// break is moved before it.
static void settle_tie(list_reader *reader, long i) {
  list_held_record *held = reader->held_back_records;
  const long record_size = static_cast<long>(sizeof(info_t)), tie = held[i].tie;
  long after = i + 1;
  while (after < reader->held_back && held[after].zero && held[after].offset == held[after - 1].offset + record_size)
    after++;
  if (after == reader->held_back) return;
  const long break_from = held[after - 1].offset + record_size, from = held[i].offset;
  if (held[after].offset != break_from + tie || held[after].break_before != tie) return;
  unsigned char *bytes = reinterpret_cast<unsigned char *>(&held[i].record);
  memmove(bytes, bytes + tie, static_cast<size_t>(record_size - tie));
  memset(bytes + record_size - tie, 0, static_cast<size_t>(tie));
  for (long k = i; k < after; k++) {
    held[k].offset += tie;
    held[k].suspect = false;
    held[k].break_follows = false;
  }
  held[i].break_before = tie;
  held[i].tie = 0;
  held[after].break_before = 0;
  if (reader->fault.kind == LIST_MISALIGNED && reader->fault.offset == break_from) {
    reader->fault.offset = from;
    reader->fault.record -= after - i;
  }
  if (from < reader->broke_at) reader->broke_at = from;
  // Zeros just before the break are now the likelier to have been put in.
  if (i > 0 && held[i - 1].zero && held[i - 1].offset + record_size == from) held[i - 1].break_follows = true;
  for (long k = i - 1; k >= 0 && held[k].zero; k--) held[k].suspect = true;
}

// Settles the records held back: of the zero-filled ones, as many are
// empty records as the count leaves room for beside the others (those
// next to no break first), the rest passed over as breaks; all of them
// are empty records where end is false (more held back than a list holds,
// or no memory left). The held-back records are handed out from then on.
static void settle_held_back(list_reader *reader, bool end) {
  if (end && reader->read_to < list_record_offset(reader->count))
    for (long i = 0; i < reader->held_back; i++)
      if (reader->held_back_records[i].tie > 0) settle_tie(reader, i);
  long others = reader->taken;
  for (long i = 0; i < reader->held_back; i++) others += reader->held_back_records[i].zero ? 0 : 1;
  long room = end ? reader->count - others : reader->held_back;
  for (int suspect = 0; suspect < 2; suspect++)
    for (long i = 0; i < reader->held_back; i++) {
      list_held_record &held = reader->held_back_records[i];
      if (!held.zero || held.suspect != (suspect == 1)) continue;
      if (room > 0) room--;
      else held.passed = true;
    }
  // Each run of zeros passed over is a break.
  long record = reader->taken;
  for (long i = 0; i < reader->held_back; i++) {
    const list_held_record &held = reader->held_back_records[i];
    if (!held.passed) {
      record++;
      continue;
    }
    long last = i;
    while (last + 1 < reader->held_back && reader->held_back_records[last + 1].passed) last++;
    note_break(reader, record + 1, held.offset, (last - i + 1) * static_cast<long>(sizeof(info_t)), false,
               reader->held_back_records[last].break_follows);
    i = last;
  }
  reader->handing_out = 0;
}

// Hands out the next record held back and settled, or null when none is left.
static info_t *hand_out_held_back(list_reader *reader) {
  while (reader->handing_out < reader->held_back) {
    list_held_record &held = reader->held_back_records[reader->handing_out++];
    if (held.passed) continue;
    reader->from_block = false;
    reader->taken_at = held.offset;
    reader->taken++;
    return &held.record;
  }
  reader->held_back = 0;
  reader->handing_out = -1;
  return nullptr;
}

// Takes the sound record at reader->next: hands it out, or holds it back
// behind a run of zeros or as a tie (see settle_tie). Returns it, or null
// when it is held back.
static info_t *take_sound(list_reader *reader, long offset, bool zero, long tie) {
  reader->unsound_run = 0;
  reader->fault_in_run = false;
  info_t *record = reinterpret_cast<info_t *>(reader->next);
  reader->next += sizeof(info_t);
  reader->held -= sizeof(info_t);
  const bool after_break = reader->after_break;
  const long break_bytes = reader->break_bytes;
  reader->after_break = false;
  reader->break_bytes = 0;
  const unsigned char *bytes = reinterpret_cast<unsigned char *>(record);
  if (!zero && reader->held_back == 0) {
    // A tie with no memory to hold it lies where it is.
    if (tie > 0 && hold_back(reader, bytes, offset, false, after_break, break_bytes, tie)) return nullptr;
    reader->from_block = true;
    reader->taken_at = offset;
    reader->taken++;
    return record;
  }
  // More than a list holds, or no memory for them: settled as they are.
  if (reader->held_back > LIST_CAPACITY || !hold_back(reader, bytes, offset, zero, after_break, break_bytes, tie)) {
    settle_held_back(reader, false);
    reader->next -= sizeof(info_t);
    reader->held += sizeof(info_t);
  }
  return nullptr;
}

// True when, past the bytes put in behind the record at reader->next, a
// record with a name starts a run of records with clear tails that goes
// on as far as salvage looks (see whole_chain).
static bool whole_run_after(const list_reader *reader) {
  const salvage_view view = view_of(reader);
  const unsigned char *after = reader->next + sizeof(info_t), *end = view.end;
  for (size_t gap = 1; gap < sizeof(info_t); gap++) {
    const unsigned char *block = after + gap;
    if (end - block < static_cast<long>(sizeof(info_t))) return false;
    int confirmed;
    if (start_worth(block, end, view.drained, false, &confirmed) == BEST_START &&
        whole_chain(reader, block))
      return true;
  }
  return false;
}

// The shift past the record at reader->next, which has clear tails and
// is not all zero, to where records start again; 0 to take it where it
// lies. Not confirmed there, it may be whole but shifted: stray bytes
// before its name ran into it, where a place in the name is wholly
// confirmed; without a name, or with a name and one field more and no
// record with a name after it, it may be another's name out of place
// (then given way only to a record with a name wholly confirmed, past
// zeros where the file is shorter than its count).
static size_t shift_of_clear_record(const list_reader *reader) {
  const salvage_view view = view_of(reader);
  const unsigned char *block = reader->next, *end = view.end;
  const bool drained = view.drained;
  if (confirmation(block, end, drained, true) == 2) return 0;
  const info_t *record = reinterpret_cast<const info_t *>(block);
  const bool named = record->name[0] != '\0';
  const size_t name_length = strnlen(record->name, sizeof record->name);
  // A name and one field more, no age: that field may be the next
  // record's name, where bytes were lost between.
  const bool name_and_one = record->age[0] == '\0' && (record->occupation[0] == '\0' || record->date[0] == '\0');
  const bool weakly = name_and_one && confirmation(block, end, drained, true) == 1;
  int worth, here;
  size_t shift = !named ? best_start(reader, sizeof(info_t), sizeof(info_t), true, true, 1, &worth)
                 : weakly ? best_start(reader, sizeof(info_t), name_length, false, false, 2, &worth)
                          : best_start(reader, name_length, name_length, false, false, 2, &worth);
  if (named && weakly && worth < BEST_START) {
    // Where the file is shorter than its count, bytes were lost, not put
    // in: zeros there are empty records, and confirm through to what
    // follows them or to the file's end.
    if (!drained || reader->read_to >= list_record_offset(reader->count)) return 0;
    shift = best_start(reader, sizeof(info_t), name_length, false, true, 2, &worth);
    if (worth < BEST_START) return 0;
  }
  if (shift == 0 || worth <= start_worth(block, end, drained, !named, &here)) return 0;
  // Bytes put in after it read so too; the record where they end starts
  // a run of records that goes on to the end, where the shifted one breaks
  // again.
  if (named && !whole_chain(reader, block + shift) && whole_run_after(reader)) return 0;
  return shift;
}

// The place within the record at reader->next, which is not all zero and
// is about to be taken, where a record with clear tails and a name starts
// after a zero byte and is confirmed by a record with a name after it (past
// any zeros): the record there lost bytes, and what is left of it would
// take the start of the next one, which is kept whole instead. 0 where
// there is none, or where the record at reader->next has clear tails and is
// confirmed itself, or only zeros lie between it and the confirming record
// (zeros put in after it read the same): then *tie is the place, which
// the end settles.
static size_t start_of_next_record(const list_reader *reader, long *tie) {
  *tie = 0;
  const salvage_view view = view_of(reader);
  const unsigned char *block = reader->next, *end = view.end;
  const long record_size = static_cast<long>(sizeof(info_t));
  const bool clear = list_record_tails_clear(reinterpret_cast<const info_t *>(block));
  if (clear && confirmation(block, end, view.drained, true) == 2) return 0;
  for (size_t shift = 1; shift < sizeof(info_t); shift++) {
    const unsigned char *start = block + shift;
    if (start[-1] != 0 || start[0] == 0 || end - start < record_size) continue;
    if (!list_record_tails_clear(reinterpret_cast<const info_t *>(start))) continue;
    const unsigned char *after = start + sizeof(info_t);
    while (end - after >= record_size && all_zero(after)) after += sizeof(info_t);
    // The file's end confirms it only behind a block that is no record as
    // written: a record's last fields and what follows read as one too.
    if (end - after < record_size) {
      if (view.drained && end == after && !clear) return shift;
      continue;
    }
    const info_t *confirming = reinterpret_cast<const info_t *>(after);
    if (confirming->name[0] == '\0' || !list_record_tails_clear(confirming)) continue;
    bool zeros_between = clear;
    for (const unsigned char *byte = block + sizeof(info_t); zeros_between && byte < after; byte++)
      zeros_between = *byte == 0;
    if (!zeros_between) return shift;
    *tie = static_cast<long>(shift);
    return 0;
  }
  return 0;
}

// Passes over the unsound record at reader->next, at offset.
static void pass_unsound(list_reader *reader, long offset) {
  reader->next += sizeof(info_t);
  reader->held -= sizeof(info_t);
  if (reader->unsound_run++ == 0) reader->unsound_from = offset;
  // Trailing bytes may have been seen first, by reading ahead.
  const bool later_trailing = reader->fault.kind == LIST_TRAILING && reader->fault.offset > offset;
  if (reader->fault.kind == LIST_SOUND || later_trailing) {
    reader->fault = reader->unsound;
    reader->fault_in_run = true;
  }
  reader->skipped++;
}

info_t *list_next_salvaged(list_reader *reader) {
  if (reader->handing_out >= 0) {
    info_t *record = hand_out_held_back(reader);
    if (record != nullptr) return record;
  }
  for (;;) {
    if (!hold_bytes(reader, LIST_SALVAGE_HOLD)) {
      if (reader->held_back == 0) return nullptr;
      settle_held_back(reader, true);
      return hand_out_held_back(reader);
    }
    const salvage_view view = view_of(reader);
    const unsigned char *block = reader->next, *end = view.end;
    const info_t *record = reinterpret_cast<const info_t *>(block);
    const long offset = reader->read_to - static_cast<long>(reader->held);
    const bool zero = list_record_tails_clear(record) && all_zero(block);  // settled at the end
    if (!zero && list_record_tails_clear(record)) {
      const size_t shift = shift_of_clear_record(reader);
      if (shift > 0) {
        pass_misaligned(reader, shift);
        continue;
      }
    } else if (!zero) {
      // Sound but written without clearing its fields where the record
      // after it confirms it.
      const long index = reader->taken + reader->held_back + reader->skipped;
      const bool terminated = check_list_record(record, index, &reader->unsound);
      if (!terminated || confirmation(block, end, view.drained, true) != 2) {
        int worth;
        const size_t shift = best_start(reader, sizeof(info_t), sizeof(info_t), true, true, 1, &worth);
        if (shift > 0) {
          pass_misaligned(reader, shift);
          continue;
        }
        if (!terminated) {
          pass_unsound(reader, offset);
          continue;
        }
      }
    }
    long tie = 0;
    if (!zero) {
      const size_t shift = start_of_next_record(reader, &tie);
      if (shift > 0) {
        pass_misaligned(reader, shift);
        continue;
      }
    }
    info_t *taken = take_sound(reader, offset, zero, tie);
    if (taken != nullptr) return taken;
    if (reader->handing_out >= 0) return hand_out_held_back(reader);
  }
}

int list_close(list_reader *reader) {
  platform_release(reader->held_back_records);
  reader->held_back_records = nullptr;
  reader->held_back = reader->held_back_room = 0;
  int error = reader->owned ? file_close(reader->handle) : 0;
  reader->owned = false;
  return error;
}

/* ===== Whole lists ====================================================== */

// Records read at a time by read_list: few system calls, room enough on
// the stack.
const size_t READ_LIST_RECORDS = 480;

bool read_list(const char *filename, head_t_ptr list, list_fault *fault) {
  unsigned char block[READ_LIST_RECORDS * sizeof(info_t)];
  list_reader reader;
  int error = list_open(&reader, filename, block, sizeof block, false);
  if (error != 0) {
    *fault = list_fault{LIST_UNREADABLE, error, -1, 0, 0, -1, nullptr};
    return false;
  }
  for (const info_t *record; error == 0 && (record = list_next_record(&reader)) != nullptr;) {
    info_t *copy = static_cast<info_t *>(platform_alloc(sizeof(info_t)));
    if (copy == nullptr || append(copy, list) == 0) {
      platform_release(copy);
      error = ENOMEM;
      break;
    }
    memcpy(copy, record, sizeof(info_t));
  }
  *fault = reader.fault;
  if (error != 0) *fault = list_fault{LIST_UNREADABLE, error, -1, 0, 0, -1, nullptr};
  // Read only, so a failed close loses nothing; it is a fault all the same.
  const int close_error = list_close(&reader);
  if (fault->kind == LIST_SOUND && close_error != 0)
    *fault = list_fault{LIST_UNREADABLE, close_error, -1, 0, 0, -1, nullptr};
  if (fault->kind == LIST_SOUND) return true;
  release(list);
  return false;
}
