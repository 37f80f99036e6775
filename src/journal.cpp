// The journal's format, its reader and its writer.
#include "journal.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "list_read.h"

/* ===== Format =========================================================== */

static const unsigned char MAGIC[JOURNAL_MAGIC_SIZE] = {'r', 'e', 'c', 'o', 'r', 'd', 's', ' ',
                                                         'j', 'o', 'u', 'r', 'n', 'a', 'l', 1};

enum { FLAG_FILE_GIVEN = 1, FLAG_FILE_EXISTED = 2 };

// CRC-32 (the one of zip and PNG) of count bytes, going on from check.
static uint32_t crc32(uint32_t check, const unsigned char *bytes, size_t count) {
  static uint32_t table[256];
  if (table[1] == 0)
    for (uint32_t n = 0; n < 256; n++) {
      uint32_t value = n;
      for (int bit = 0; bit < 8; bit++) value = (value & 1) != 0 ? 0xedb88320u ^ (value >> 1) : value >> 1;
      table[n] = value;
    }
  check = ~check;
  for (size_t i = 0; i < count; i++) check = table[(check ^ bytes[i]) & 0xff] ^ (check >> 8);
  return ~check;
}

static unsigned char *put_number(unsigned char *out, uint64_t value, int size) {
  for (int i = 0; i < size; i++) out[i] = static_cast<unsigned char>(value >> (8 * i));
  return out + size;
}

static uint64_t number_at(const unsigned char *in, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; i--) value = value << 8 | in[i];
  return value;
}

size_t journal_encode_header(const journal_header *run, unsigned char *bytes, uint32_t *check) {
  size_t host_length = strnlen(run->host, JOURNAL_HOST_CAPACITY - 1);
  unsigned char *out = bytes;
  memcpy(out, MAGIC, sizeof MAGIC);
  out += sizeof MAGIC;
  *out++ = static_cast<unsigned char>((run->file_given ? FLAG_FILE_GIVEN : 0) |
                                      (run->identity.exists ? FLAG_FILE_EXISTED : 0));
  *out++ = static_cast<unsigned char>(host_length);
  out = put_number(out, 0, 2);
  out = put_number(out, run->process, 4);
  out = put_number(out, static_cast<uint64_t>(run->started), 8);
  const file_identity_t &file = run->identity;
  for (uint64_t value : {file.device, file.inode, static_cast<unsigned long long>(file.size),
                         static_cast<unsigned long long>(file.modified), static_cast<unsigned long long>(file.changed)})
    out = put_number(out, value, 8);
  memcpy(out, run->host, host_length);
  out += host_length;
  *check = crc32(0, bytes, static_cast<size_t>(out - bytes));
  out = put_number(out, *check, 4);
  return static_cast<size_t>(out - bytes);
}

void journal_encode_record(const info_t *record, uint32_t header_check, unsigned char block[JOURNAL_RECORD_SIZE]) {
  memcpy(block, record, sizeof *record);
  put_number(block + sizeof *record, crc32(header_check, block, sizeof *record), 4);
}

// Reads the header at the start of bytes into *header. Returns its length,
// or 0 when it is cut short or does not check (*state says which).
static size_t parse_header(const unsigned char *bytes, size_t size, journal_header *run, uint32_t *check,
                           journal_state *state) {
  *state = JOURNAL_FOREIGN;
  if (size < JOURNAL_MAGIC_SIZE || memcmp(bytes, MAGIC, JOURNAL_MAGIC_SIZE - 1) != 0) return 0;
  // Versions are numbered from 1 to 31, which no text has there.
  const unsigned char version = bytes[JOURNAL_MAGIC_SIZE - 1];
  if (version == 0 || version >= 32) return 0;
  *state = JOURNAL_OTHER_VERSION;
  if (version != MAGIC[JOURNAL_MAGIC_SIZE - 1]) return 0;
  *state = JOURNAL_DAMAGED;
  if (size < JOURNAL_HEADER_FIXED) return 0;
  const unsigned char *in = bytes + JOURNAL_MAGIC_SIZE;
  const unsigned flags = in[0];
  const size_t host_length = in[1];
  const size_t length = JOURNAL_HEADER_FIXED + host_length + 4;
  if (size < length || (flags & ~(FLAG_FILE_GIVEN | FLAG_FILE_EXISTED)) != 0) return 0;
  *check = crc32(0, bytes, length - 4);
  if (*check != number_at(bytes + length - 4, 4)) return 0;
  *run = journal_header{};
  run->file_given = (flags & FLAG_FILE_GIVEN) != 0;
  run->identity.exists = (flags & FLAG_FILE_EXISTED) != 0;
  run->identity.regular = run->identity.exists;
  run->process = static_cast<unsigned long>(number_at(in + 4, 4));
  run->started = static_cast<long long>(number_at(in + 8, 8));
  const unsigned char *file = in + 16;
  run->identity.device = number_at(file, 8);
  run->identity.inode = number_at(file + 8, 8);
  run->identity.size = static_cast<long long>(number_at(file + 16, 8));
  run->identity.modified = static_cast<long long>(number_at(file + 24, 8));
  run->identity.changed = static_cast<long long>(number_at(file + 32, 8));
  memcpy(run->host, bytes + JOURNAL_HEADER_FIXED, host_length);
  run->host[host_length] = '\0';
  *state = JOURNAL_WHOLE;
  return length;
}

unsigned journal_version(const unsigned char *bytes, size_t size) {
  return bytes != nullptr && size >= JOURNAL_MAGIC_SIZE ? bytes[JOURNAL_MAGIC_SIZE - 1] : 0;
}

journal_state journal_parse(const unsigned char *bytes, size_t size, journal_header *run,
                            void (*take)(const info_t *record, void *context), void *context) {
  uint32_t check = 0;
  journal_state state;
  size_t at = parse_header(bytes, size, run, &check, &state);
  if (at == 0) return state;
  for (long index = 0; at < size; at += JOURNAL_RECORD_SIZE, index++) {
    const bool last = size - at <= JOURNAL_RECORD_SIZE;
    if (size - at < JOURNAL_RECORD_SIZE) return JOURNAL_TORN;
    info_t record;
    memcpy(&record, bytes + at, sizeof record);
    list_fault fault;
    const bool sound = crc32(check, bytes + at, sizeof record) == number_at(bytes + at + sizeof record, 4) &&
                       check_list_record(&record, index, &fault);
    if (!sound) return last ? JOURNAL_TORN : JOURNAL_DAMAGED;
    if (index >= LIST_CAPACITY) return JOURNAL_DAMAGED;
    take(&record, context);
  }
  return JOURNAL_WHOLE;
}

/* ===== Writing ========================================================== */

void journal_start(journal_writer *writer, const journal_header *run) {
  writer->handle = -1;
  writer->check = 0;
  writer->header = *run;
  writer->name[0] = '\0';
  writer->failed = false;
}

// Makes the journal at the first free one of names, with its header.
// Returns 0 or the error of the last name tried.
static int create_journal(journal_writer *writer, const char *const *names, int count) {
  unsigned char head[JOURNAL_HEADER_MAX];
  const size_t length = journal_encode_header(&writer->header, head, &writer->check);
  int error = ENOENT;
  for (int i = 0; i < count; i++) {
    if (strlen(names[i]) >= sizeof writer->name) continue;
    strcpy(writer->name, names[i]);
    error = file_create_exclusive(names[i], FILE_MODE_OWNER_ONLY, &writer->handle);
    if (error == EEXIST) continue;  // taken, by another run's journal or by any other file
    if (error != 0) return error;   // no journal can be made here
    // Held while the run lasts: a look from another run tells it is live.
    file_lock(writer->handle, true);
    error = file_write(writer->handle, head, length);
    if (error == 0) return 0;
    file_close(writer->handle);
    file_remove(names[i]);
    writer->handle = -1;
    return error;
  }
  return error;
}

int journal_add(journal_writer *writer, const info_t *record, const char *const *names, int count, bool syncing) {
  const bool creating = writer->handle < 0;
  if (creating) {
    const int error = create_journal(writer, names, count);
    if (error != 0) return error;
  }
  unsigned char block[JOURNAL_RECORD_SIZE];
  journal_encode_record(record, writer->check, block);
  int error = file_write(writer->handle, block, sizeof block);
  if (error == 0 && syncing) error = file_sync_data(writer->handle);
  // A new name is made durable too, or a power cut could take the file away.
  if (error == 0 && syncing && creating) error = file_sync_directory(writer->name);
  return error;
}

int journal_sync(journal_writer *writer) {
  if (writer->handle < 0) return EBADF;
  const int error = file_sync_data(writer->handle);
  return error != 0 ? error : file_sync_directory(writer->name);
}

int journal_finish(journal_writer *writer, bool remove) {
  if (writer->handle < 0) return 0;
  // A save to the journal's own name put the list there: that file stays.
  file_identity_t journal, named;
  const bool still_there = file_identify_handle(writer->handle, &journal) == 0 &&
                           file_identify(writer->name, &named) == 0 && file_same(journal, named);
  const int error = file_close(writer->handle);
  writer->handle = -1;
  if (remove && still_there) {
    file_remove(writer->name);
    file_sync_directory(writer->name);
  }
  writer->name[0] = '\0';
  return error;
}
