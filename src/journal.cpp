// The journal's format, its reader and its writer.
#include "journal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "list_read.h"

/* ===== Format =========================================================== */

static const unsigned char MAGIC[JOURNAL_MAGIC_SIZE] = {'r', 'e', 'c', 'o', 'r', 'd', 's', ' ',
                                                         'j', 'o', 'u', 'r', 'n', 'a', 'l', 2};

enum { FLAG_FILE_GIVEN = 1, FLAG_FILE_EXISTED = 2, FLAG_DIGEST_KNOWN = 4 };

// Bytes of a digest in a block: known, exists, size and SHA-256.
const size_t DIGEST_BYTES = 2 + 8 + SHA256_SIZE;

// CRC-32 (the one of zip and PNG) of count bytes, going on from check.
static uint32_t crc32(uint32_t check, const unsigned char *bytes, size_t count) {
  static uint32_t table[256];
  // The table is filled on the first call. Entry 1 tells whether that has happened, because entry
  // 0 is 0 even in a finished table.
  if (table[1] == 0)
    for (uint32_t n = 0; n < 256; n++) {
      uint32_t value = n;
      for (int bit = 0; bit < 8; bit++) value = (value & 1) != 0 ? 0xedb88320u ^ (value >> 1) : value >> 1;
      table[n] = value;
    }
  // Inverting on the way in and out lets a check be carried on: crc32(crc32(0, a), b) equals the
  // check of a and b in one piece. The records' blocks rely on this.
  check = ~check;
  for (size_t i = 0; i < count; i++) check = table[(check ^ bytes[i]) & 0xff] ^ (check >> 8);
  return ~check;
}

// Writes the low size bytes of value, lowest first whatever the machine's own order, and returns
// the place behind them: 0x0102 in 4 bytes becomes 02 01 00 00.
static unsigned char *put_number(unsigned char *out, uint64_t value, int size) {
  for (int i = 0; i < size; i++) out[i] = static_cast<unsigned char>(value >> (8 * i));
  return out + size;
}

static uint64_t number_at(const unsigned char *in, int size) {
  uint64_t value = 0;
  // Goes from the highest byte down, undoing put_number: 02 01 gives 0x01, then 0x0102.
  for (int i = size - 1; i >= 0; i--) value = value << 8 | in[i];
  return value;
}

static unsigned char *put_digest(unsigned char *out, const file_digest &digest) {
  *out++ = digest.known ? 1 : 0;
  *out++ = digest.exists ? 1 : 0;
  out = put_number(out, static_cast<uint64_t>(digest.size), 8);
  memcpy(out, digest.hash, SHA256_SIZE);
  return out + SHA256_SIZE;
}

// Reads a digest put by put_digest; false when its flags are not 0 or 1.
static bool digest_at(const unsigned char *in, file_digest *digest) {
  if (in[0] > 1 || in[1] > 1) return false;
  digest->known = in[0] == 1;
  digest->exists = in[1] == 1;
  digest->size = static_cast<long long>(number_at(in + 2, 8));
  memcpy(digest->hash, in + 10, SHA256_SIZE);
  return true;
}

size_t journal_encode_header(const journal_header *run, unsigned char *bytes, uint32_t *check) {
  const size_t host_length = strnlen(run->host, JOURNAL_HOST_CAPACITY - 1);
  const size_t list_length = strnlen(run->list, FILE_NAME_CAPACITY - 1);
  unsigned char *out = bytes;
  memcpy(out, MAGIC, sizeof MAGIC);
  out += sizeof MAGIC;
  *out++ = static_cast<unsigned char>((run->file_given ? FLAG_FILE_GIVEN : 0) |
                                      (run->identity.exists ? FLAG_FILE_EXISTED : 0) |
                                      (run->digest.known ? FLAG_DIGEST_KNOWN : 0));
  *out++ = static_cast<unsigned char>(host_length);
  out = put_number(out, list_length, 2);
  out = put_number(out, run->process, 4);
  out = put_number(out, static_cast<uint64_t>(run->started), 8);
  const file_identity_t &file = run->identity;
  for (uint64_t value : {file.device, file.inode, static_cast<unsigned long long>(file.size),
                         static_cast<unsigned long long>(file.modified), static_cast<unsigned long long>(file.changed)})
    out = put_number(out, value, 8);
  out = put_number(out, run->digest.known ? static_cast<uint64_t>(run->digest.size) : 0, 8);
  if (run->digest.known)
    memcpy(out, run->digest.hash, SHA256_SIZE);
  else
    memset(out, 0, SHA256_SIZE);
  out += SHA256_SIZE;
  memcpy(out, run->host, host_length);
  out += host_length;
  memcpy(out, run->list, list_length);
  out += list_length;
  *check = crc32(0, bytes, static_cast<size_t>(out - bytes));
  out = put_number(out, *check, 4);
  return static_cast<size_t>(out - bytes);
}

void journal_encode_block(const journal_block *block, uint32_t *check, unsigned char bytes[JOURNAL_BLOCK_SIZE]) {
  memset(bytes, 0, JOURNAL_BLOCK_SIZE);
  bytes[0] = static_cast<unsigned char>(block->kind);
  unsigned char *out = bytes + 1;
  if (block->kind == JOURNAL_RECORD) {
    memcpy(out, &block->record, sizeof block->record);
  } else if (block->kind == JOURNAL_SAVE) {
    out = put_digest(out, block->digest);
    out = put_number(out, static_cast<uint64_t>(block->left_from), 4);
    put_number(out, static_cast<uint64_t>(block->left_to), 4);
  } else {
    out = put_digest(out, block->digest);
    out = put_number(out, block->process, 4);
    put_number(out, static_cast<uint64_t>(block->started), 8);
  }
  *check = crc32(*check, bytes, JOURNAL_BLOCK_SIZE - 4);
  put_number(bytes + JOURNAL_BLOCK_SIZE - 4, *check, 4);
}

void journal_encode_record(const info_t *record, uint32_t *check, unsigned char bytes[JOURNAL_BLOCK_SIZE]) {
  journal_block block = {};
  block.kind = JOURNAL_RECORD;
  block.record = *record;
  journal_encode_block(&block, check, bytes);
}

// Reads the header at the start of bytes into *run. Returns its length,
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
  const size_t list_length = static_cast<size_t>(number_at(in + 2, 2));
  const size_t length = JOURNAL_HEADER_FIXED + host_length + list_length + 4;
  if (list_length >= FILE_NAME_CAPACITY || size < length ||
      (flags & ~(FLAG_FILE_GIVEN | FLAG_FILE_EXISTED | FLAG_DIGEST_KNOWN)) != 0)
    return 0;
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
  run->digest.known = (flags & FLAG_DIGEST_KNOWN) != 0;
  run->digest.exists = run->identity.exists;
  run->digest.size = static_cast<long long>(number_at(file + 40, 8));
  memcpy(run->digest.hash, file + 48, SHA256_SIZE);
  memcpy(run->host, bytes + JOURNAL_HEADER_FIXED, host_length);
  run->host[host_length] = '\0';
  memcpy(run->list, bytes + JOURNAL_HEADER_FIXED + host_length, list_length);
  run->list[list_length] = '\0';
  *state = JOURNAL_WHOLE;
  return length;
}

unsigned journal_version(const unsigned char *bytes, size_t size) {
  return bytes != nullptr && size >= JOURNAL_MAGIC_SIZE ? bytes[JOURNAL_MAGIC_SIZE - 1] : 0;
}

bool journal_header_unfinished(const unsigned char *bytes, size_t size) {
  if (size >= JOURNAL_HEADER_FIXED) return false;
  return memcmp(bytes, MAGIC, size < JOURNAL_MAGIC_SIZE ? size : JOURNAL_MAGIC_SIZE) == 0;
}

// True when the bytes from at to end are all zero.
static bool zero_from(const unsigned char *bytes, size_t at, size_t end) {
  for (size_t i = at; i < end; i++)
    if (bytes[i] != 0) return false;
  return true;
}

// Reads the block at bytes (whole, its check sound) into *block, the
// record's index being index; false when it is no sound block.
static bool parse_block(const unsigned char *bytes, long index, journal_block *block) {
  *block = journal_block{};
  const unsigned char *in = bytes + 1;
  list_fault fault;
  switch (bytes[0]) {
  case JOURNAL_RECORD:
    block->kind = JOURNAL_RECORD;
    memcpy(&block->record, in, sizeof block->record);
    return index < LIST_CAPACITY && check_list_record(&block->record, index, &fault);
  case JOURNAL_SAVE:
    block->kind = JOURNAL_SAVE;
    block->left_from = static_cast<long>(number_at(in + DIGEST_BYTES, 4));
    block->left_to = static_cast<long>(number_at(in + DIGEST_BYTES + 4, 4));
    return digest_at(in, &block->digest) && block->left_from <= block->left_to && block->left_to <= index &&
           zero_from(in, DIGEST_BYTES + 8, sizeof(info_t));
  case JOURNAL_TAKEN_OVER:
    block->kind = JOURNAL_TAKEN_OVER;
    block->process = static_cast<unsigned long>(number_at(in + DIGEST_BYTES, 4));
    block->started = static_cast<long long>(number_at(in + DIGEST_BYTES + 4, 8));
    return digest_at(in, &block->digest) && zero_from(in, DIGEST_BYTES + 12, sizeof(info_t));
  default:
    return false;
  }
}

journal_state journal_read(const unsigned char *bytes, size_t size, journal_reading *reading,
                           void (*visit)(const journal_block *block, void *context), void *context) {
  *reading = journal_reading{};
  uint32_t check = 0;
  size_t at = parse_header(bytes, size, &reading->header, &check, &reading->state);
  if (at == 0) return reading->state;
  reading->state = JOURNAL_WHOLE;
  for (; at < size; at += JOURNAL_BLOCK_SIZE) {
    reading->whole_size = at;
    reading->check = check;
    if (size - at < JOURNAL_BLOCK_SIZE) {
      reading->state = JOURNAL_TORN;
      return reading->state;
    }
    journal_block block;
    const uint32_t next = crc32(check, bytes + at, JOURNAL_BLOCK_SIZE - 4);
    const bool sound = next == number_at(bytes + at + JOURNAL_BLOCK_SIZE - 4, 4) &&
                       parse_block(bytes + at, reading->records, &block);
    if (!sound) {
      reading->state = JOURNAL_BAD_BLOCK;
      reading->blocks_past = static_cast<long>((size - at + JOURNAL_BLOCK_SIZE - 1) / JOURNAL_BLOCK_SIZE);
      return reading->state;
    }
    check = next;
    reading->blocks++;
    if (block.kind == JOURNAL_RECORD) reading->records++;
    visit(&block, context);
  }
  reading->whole_size = at;
  reading->check = check;
  return reading->state;
}

namespace {
struct record_taking {
  void (*take)(const info_t *record, void *context);
  void *context;
};
}  // namespace

static void take_record_block(const journal_block *block, void *context) {
  const record_taking *taking = static_cast<record_taking *>(context);
  if (block->kind == JOURNAL_RECORD) taking->take(&block->record, taking->context);
}

journal_state journal_parse(const unsigned char *bytes, size_t size, journal_header *run,
                            void (*take)(const info_t *record, void *context), void *context) {
  journal_reading reading;
  record_taking taking = {take, context};
  journal_read(bytes, size, &reading, take_record_block, &taking);
  *run = reading.header;
  return reading.state;
}

/* ===== Writing ========================================================== */

void journal_start(journal_writer *writer, const journal_header *run) {
  writer->handle = -1;
  writer->check = 0;
  writer->size = 0;
  writer->records = 0;
  writer->left_from = writer->left_to = 0;
  writer->writable = true;
  writer->header = *run;
  writer->name[0] = '\0';
  writer->failed = false;
}

// Makes the journal at the first free one of names, with its header.
// Returns 0 or the error of the last name tried.
static int create_journal(journal_writer *writer, const char *const *names, int count) {
  static unsigned char head[JOURNAL_HEADER_MAX];  // large, so not on the stack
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
    if (error == 0) {
      writer->size = static_cast<long long>(length);
      return 0;
    }
    file_close(writer->handle);
    file_remove(names[i]);
    writer->handle = -1;
    return error;
  }
  return error;
}

// Adds block behind the journal's whole ones; a write that fails is cut
// back, so that what follows it lands where a reader looks for it.
static int add_block(journal_writer *writer, const journal_block *block) {
  unsigned char bytes[JOURNAL_BLOCK_SIZE];
  uint32_t check = writer->check;
  journal_encode_block(block, &check, bytes);
  const int error = file_write(writer->handle, bytes, sizeof bytes);
  if (error != 0) {
    if (file_cut(writer->handle, writer->size) == 0) file_seek(writer->handle, writer->size);
    return error;
  }
  writer->check = check;
  writer->size += static_cast<long long>(sizeof bytes);
  if (block->kind == JOURNAL_RECORD) writer->records++;
  return 0;
}

int journal_add(journal_writer *writer, const info_t *record, const char *const *names, int count, bool syncing) {
  const bool creating = writer->handle < 0;
  if (creating) {
    const int error = create_journal(writer, names, count);
    if (error != 0) return error;
  }
  journal_block block = {};
  block.kind = JOURNAL_RECORD;
  block.record = *record;
  int error = add_block(writer, &block);
  if (error == 0 && syncing) error = file_sync_data(writer->handle);
  // A new name is made durable too, or a power cut could take the file away.
  if (error == 0 && syncing && creating) error = file_sync_directory(writer->name);
  return error;
}

void journal_take_over(journal_writer *writer, const char *name, int handle, bool writable,
                       const journal_reading *reading) {
  writer->handle = handle;
  writer->writable = writable;
  writer->header = reading->header;
  writer->check = reading->check;
  writer->size = static_cast<long long>(reading->whole_size);
  writer->records = reading->records;
  writer->left_from = writer->left_to = 0;
  writer->failed = false;
  snprintf(writer->name, sizeof writer->name, "%s", name);
}

int journal_taken(journal_writer *writer, long left_from, long left_to, const file_digest &digest) {
  writer->left_from = left_from;
  writer->left_to = left_to;
  if (!writer->writable) return 0;
  // What follows the whole blocks (a block cut short) goes, so that the
  // blocks added next are read.
  int error = file_cut(writer->handle, writer->size);
  if (error == 0) error = file_seek(writer->handle, writer->size);
  journal_block block = {};
  block.kind = JOURNAL_TAKEN_OVER;
  block.digest = digest;
  block.process = process_id();
  block.started = clock_now();
  if (error == 0) error = add_block(writer, &block);
  if (error == 0) error = file_sync_data(writer->handle);
  return error;
}

int journal_mark_save(journal_writer *writer, const file_digest &digest) {
  if (writer->handle < 0 || !writer->writable) return EBADF;
  journal_block block = {};
  block.kind = JOURNAL_SAVE;
  block.digest = digest;
  block.left_from = writer->left_from;
  block.left_to = writer->left_to;
  int error = add_block(writer, &block);
  if (error == 0) error = file_sync_data(writer->handle);
  return error;
}

int journal_sync(journal_writer *writer) {
  // Nothing has been added yet, so there is nothing to sync.
  if (writer->handle < 0) return EBADF;
  const int error = file_sync_data(writer->handle);
  return error != 0 ? error : file_sync_directory(writer->name);
}

namespace {
// A journal being written anew with some of its records.
struct keeping {
  journal_writer *into;
  long from, to;  // the indexes of the records kept
  long index;     // of the next record read
  int error;
};
}  // namespace

static void keep_left(const journal_block *block, void *context) {
  keeping *keeps = static_cast<keeping *>(context);
  if (block->kind != JOURNAL_RECORD) return;
  const long index = keeps->index++;
  if (index >= keeps->from && index < keeps->to && keeps->error == 0) keeps->error = add_block(keeps->into, block);
}

int journal_keep_left(journal_writer *writer) {
  if (writer->handle < 0 || !writer->writable) return EBADF;
  // The journal as it is, read back: its whole blocks, at most JOURNAL_SIZE_MAX.
  const size_t size = static_cast<size_t>(writer->size);
  unsigned char *bytes = static_cast<unsigned char *>(platform_alloc(size));
  if (bytes == nullptr) return ENOMEM;
  int error = file_rewind(writer->handle);
  size_t held = 0;
  while (error == 0 && held < size) {
    size_t got;
    error = file_read(writer->handle, bytes + held, size - held, &got);
    if (error == 0 && got == 0) error = EIO;
    held += got;
  }
  char temporary[TEMPORARY_NAME_CAPACITY];
  const size_t directory = path_directory_length(writer->name);
  static const char TEMPORARY[] = ".journal-XXXXXX";
  if (error == 0 && directory + sizeof TEMPORARY > sizeof temporary) error = ENAMETOOLONG;
  if (error == 0) {
    memcpy(temporary, writer->name, directory);
    memcpy(temporary + directory, TEMPORARY, sizeof TEMPORARY);
  }
  journal_writer fresh = *writer;
  if (error == 0) error = file_create_temporary(temporary, &fresh.handle);
  if (error != 0) {
    platform_release(bytes);
    return error;
  }
  // Locked before it takes the old one's name, so that no look finds it free.
  file_lock(fresh.handle, true);
  static unsigned char head[JOURNAL_HEADER_MAX];  // large, so not on the stack
  const size_t length = journal_encode_header(&writer->header, head, &fresh.check);
  error = file_write(fresh.handle, head, length);
  fresh.size = static_cast<long long>(length);
  fresh.records = 0;
  keeping keeps = {&fresh, writer->left_from, writer->left_to, 0, 0};
  journal_reading reading;
  if (error == 0) journal_read(bytes, held, &reading, keep_left, &keeps);
  platform_release(bytes);
  if (error == 0) error = keeps.error;
  if (error == 0) error = file_sync_data(fresh.handle);
  if (error == 0) error = file_rename(temporary, writer->name);
  if (error != 0) {
    file_close(fresh.handle);
    file_remove(temporary);
    return error;
  }
  file_sync_directory(writer->name);
  file_close(writer->handle);
  *writer = fresh;
  writer->left_from = writer->left_to = 0;
  return 0;
}

int journal_finish(journal_writer *writer, bool remove) {
  // Without an open journal this does nothing, so it can be called after every save and again at
  // the end.
  if (writer->handle < 0) return 0;
  // A save to the journal's own name put the list there: that file stays.
  file_identity_t journal, named;
  // Compared while the handle is still open: the name is removed below only if it still leads to
  // the file this run wrote.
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
