// records-dump's inputs.
#include "dump_input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dump_message.h"
#include "platform.h"

/* ===== Faults =========================================================== */

// Marks source unsound with fault, reading stopped at offset.
static void set_fault(input_source *source, const list_fault &fault, long offset) {
  source->state = INPUT_UNSOUND;
  source->fault = fault;
  source->fault_pending = true;
  source->stopped_at = offset;
}

// Marks source unsound by a read error.
static void set_read_error(input_source *source, int error, long offset) {
  set_fault(source, list_fault{LIST_UNREADABLE, error, source->count, 0, offset, source->size, nullptr}, offset);
}

void tell_fault(input_source *source) {
  if (!source->fault_pending) return;
  char text[256];
  describe_list_fault(&source->fault, text, sizeof text);
  complain(source->name, text);
  source->fault_pending = false;
}

/* ===== Opening ========================================================== */

// The size of the rest of file when it is a plain file, else -1: a pipe,
// a terminal or a device such as /dev/zero shows its end only by reading.
static long known_size(FILE *file) {
  struct stat status;
  if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  long position = ftell(file);  // standard input may start inside the file
  return position < 0 ? -1 : static_cast<long>(status.st_size) - position;
}

// Reads at least least and at most most bytes of the list file into
// buffer, fewer only at its end; *got tells how many came. Returns the
// error number of a failed read, or 0.
static int read_list_bytes(input_source *source, unsigned char *buffer, size_t least, size_t most, size_t *got) {
  *got = 0;
  while (*got < least) {
    size_t count;
    int error = file_read(fileno(source->file), buffer + *got, most - *got, &count);
    if (error != 0) return error;
    if (count == 0) break;
    *got += count;
    source->read_to += static_cast<long>(count);
  }
  return 0;
}

// Reads and checks a list file's count, and its size where it is known.
static void start_list(input_source *source) {
  unsigned char count_bytes[LIST_FILE_COUNT_SIZE];
  size_t got;
  int error = read_list_bytes(source, count_bytes, sizeof count_bytes, sizeof count_bytes, &got);
  if (error != 0) {
    set_read_error(source, error, 0);
    return;
  }
  if (got < sizeof count_bytes) {
    set_fault(source, list_fault{LIST_NO_COUNT, 0, 0, 0, 0, static_cast<long>(got), nullptr}, 0);
    return;
  }
  int16_t count = decode_count(count_bytes);
  if (!check_list_count(count, &source->fault)) {
    set_fault(source, source->fault, 0);
    return;
  }
  source->count = count;
  // A plain file's size is told at once, and the whole records it has are
  // still read; a stream's is found while reading.
  if (source->size >= 0 && !check_list_size(source->count, source->size, &source->fault)) {
    source->size_wrong = true;
    source->fault_pending = true;
  }
}

bool open_input(const dump_input &input, input_source *source) {
  *source = input_source{input.name, shown_name(input.name), input.csv, nullptr, nullptr, {}, nullptr, 0, 0,
                         INPUT_SOUND, {}, false, false, 0, -1, 0, 0, 0};
  if (strcmp(input.name, "-") == 0) {
    source->file = stdin;
  } else {
    source->file = fopen(input.name, "rb");
    if (source->file == nullptr) {
      complain(input.name, strerror(errno));
      source->state = INPUT_REFUSED;
      return false;
    }
  }
  if (input.csv) {
    source->reader = csv_open(source->file, source->shown.c_str(), stderr);
    if (source->reader == nullptr) source->state = INPUT_REFUSED;
  } else {
    source->size = known_size(source->file);
    start_list(source);
  }
  return true;
}

/* ===== Reading ========================================================== */

// A list file's bytes read and not yet handed out, whole records at a
// time: one list file is read at a time. The room behind the block is
// never filled.
const size_t INPUT_BLOCK_SIZE = INPUT_BLOCK_RECORDS * sizeof(info_t);
static unsigned char input_block[INPUT_BLOCK_SIZE + DUMP_ROOM_BEHIND];
static unsigned long blocks_read;  // so far, over all inputs

// Reads more of a list file behind the bytes held, until they make a
// whole record or the file ends; never past the last record's bytes, so
// that a stream is not read beyond them. Returns the error number of a
// failed read, or 0.
static int fill_block(input_source *source) {
  if (source->held > 0) memmove(input_block, source->block, source->held);  // less than a record
  source->block = input_block;
  source->serial = ++blocks_read;
  const size_t records_left = static_cast<size_t>(list_record_offset(source->count) - source->read_to);
  const size_t most = std::min(INPUT_BLOCK_SIZE - source->held, records_left);
  size_t got;
  int error = read_list_bytes(source, input_block + source->held, sizeof(info_t) - source->held, most, &got);
  source->held += got;
  return error;
}

// Reads on when fewer bytes than a whole record are held. Returns true
// when a whole record is held; false at the end of the records or at the
// fault that ends them, with source's state and fault set. Kept out of
// its caller, which runs for every record: there it made each call save
// and restore six registers.
[[gnu::noinline]] static bool hold_record(input_source *source) {
  const long index = source->taken;
  const long offset = list_record_offset(index);
  if (index == source->count) {
    if (source->size_wrong) {
      source->state = INPUT_UNSOUND;  // bytes behind the last record, told at the start
      source->stopped_at = offset;
    } else if (source->size < 0) {
      // Only the first byte past the end is read: the stream may be endless.
      unsigned char extra;
      size_t got;
      int error = read_list_bytes(source, &extra, 1, 1, &got);
      if (error != 0)
        set_read_error(source, error, offset);
      else if (got > 0)
        set_fault(source, list_fault{LIST_TRAILING, 0, source->count, source->count, offset, -1, nullptr}, offset);
      else
        source->stopped_at = offset;
    } else {
      source->stopped_at = offset;
    }
    return false;
  }
  int error = fill_block(source);
  if (error != 0) {
    set_read_error(source, error, offset);
    return false;
  }
  if (source->held >= sizeof(info_t)) return true;
  if (source->size_wrong) {
    source->state = INPUT_UNSOUND;  // truncated, told at the start
    source->stopped_at = offset;
  } else {
    check_list_size(source->count, offset + static_cast<long>(source->held), &source->fault);
    set_fault(source, source->fault, offset);
  }
  return false;
}

// The record that follows in a list file, checked where it was read, or
// null at the end or at the fault that ends it.
static info_t *next_list_record(input_source *source) {
  if (source->held < sizeof(info_t) && !hold_record(source)) return nullptr;
  info_t *record = reinterpret_cast<info_t *>(source->block);
  if (!check_list_record(record, source->taken, &source->fault)) {
    set_fault(source, source->fault, list_record_offset(source->taken));
    return nullptr;
  }
  source->block += sizeof(info_t);
  source->held -= sizeof(info_t);
  source->taken++;
  return record;
}

info_t *next_record(input_source *source) {
  if (source->state != INPUT_SOUND) return nullptr;
  if (!source->csv) return next_list_record(source);
  int result = csv_next(source->reader, &source->csv_record);
  if (result < 0) source->state = INPUT_REFUSED;
  if (result <= 0) return nullptr;
  source->taken++;
  return &source->csv_record;
}

void close_input(input_source *source) {
  if (source->reader != nullptr) csv_close(source->reader);
  if (source->file != nullptr && source->file != stdin) fclose(source->file);  // read only: nothing to lose
  source->reader = nullptr;
  source->file = nullptr;
}
