// records-dump's inputs.
#include "dump_input.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "dump_message.h"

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

// Reads and checks a list file's count, and its size where it is known.
static void start_list(input_source *source) {
  unsigned char count_bytes[LIST_FILE_COUNT_SIZE];
  size_t got = fread(count_bytes, 1, sizeof count_bytes, source->file);
  if (got < sizeof count_bytes) {
    if (ferror(source->file))
      set_read_error(source, errno, 0);
    else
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
  *source = input_source{input.name, shown_name(input.name), input.csv, nullptr, nullptr, INPUT_SOUND, {}, false, false,
                         0, -1, 0, 0};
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

// The record that follows in a list file, or the fault that ends it.
static bool next_list_record(input_source *source, info_t *record) {
  const long index = source->taken;
  const long offset = list_record_offset(index);
  if (index == source->count) {
    if (source->size_wrong) {
      source->state = INPUT_UNSOUND;  // bytes behind the last record, told at the start
      source->stopped_at = offset;
    } else if (source->size < 0 && getc(source->file) != EOF) {
      // Only the first byte past the end is read: the stream may be endless.
      set_fault(source, list_fault{LIST_TRAILING, 0, source->count, source->count, offset, -1, nullptr}, offset);
    } else if (ferror(source->file)) {
      set_read_error(source, errno, offset);
    } else {
      source->stopped_at = offset;
    }
    return false;
  }
  size_t got = fread(record, 1, sizeof *record, source->file);
  if (got < sizeof *record) {
    if (ferror(source->file)) {
      set_read_error(source, errno, offset);
    } else if (source->size_wrong) {
      source->state = INPUT_UNSOUND;  // truncated, told at the start
      source->stopped_at = offset;
    } else {
      check_list_size(source->count, offset + static_cast<long>(got), &source->fault);
      set_fault(source, source->fault, offset);
    }
    return false;
  }
  if (!check_list_record(record, index, &source->fault)) {
    set_fault(source, source->fault, offset);
    return false;
  }
  source->taken++;
  return true;
}

bool next_record(input_source *source, info_t *record) {
  if (source->state != INPUT_SOUND) return false;
  if (!source->csv) return next_list_record(source, record);
  int result = csv_next(source->reader, record);
  if (result < 0) source->state = INPUT_REFUSED;
  if (result <= 0) return false;
  source->taken++;
  return true;
}

void close_input(input_source *source) {
  if (source->reader != nullptr) csv_close(source->reader);
  if (source->file != nullptr && source->file != stdin) fclose(source->file);  // read only: nothing to lose
  source->reader = nullptr;
  source->file = nullptr;
}
