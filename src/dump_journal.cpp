// records-dump's reading of a journal.
#include "dump_journal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "message.h"
#include "platform.h"

/* ===== Knowing a journal ================================================ */

// The magic of this version's journals: the start of every header it writes.
static const unsigned char *journal_magic() {
  static unsigned char head[JOURNAL_HEADER_MAX];
  if (head[0] == 0) {
    const journal_header run = {};
    uint32_t check;
    journal_encode_header(&run, head, &check);
  }
  return head;
}

void keep_start(void *context, const unsigned char *bytes, size_t count) {
  input_start *start = static_cast<input_start *>(context);
  const size_t room = sizeof start->bytes - start->size;
  const size_t kept = count < room ? count : room;
  memcpy(start->bytes + start->size, bytes, kept);
  start->size += kept;
  if (start->watch != nullptr) start->watch(start->context, bytes, count);
}

// The magic's last byte is the version: a journal of any version starts
// with the bytes before it.
bool starts_as_journal(const input_start *start) {
  const size_t compared = start->size < JOURNAL_MAGIC_SIZE - 1 ? start->size : JOURNAL_MAGIC_SIZE - 1;
  return start->size > 0 && memcmp(start->bytes, journal_magic(), compared) == 0;
}

/* ===== Reading ========================================================== */

// Takes one record that the journal's reader found whole.
static void take_journal_record(const info_t *record, void *context) {
  journal_read *journal = static_cast<journal_read *>(context);
  if (journal->count < journal->room) journal->records[journal->count++] = *record;
}

static void take_nothing(const info_t *, void *) {}

// The journal's reader knows a magic from the magic alone, whatever follows.
bool is_journal(const input_start *start) {
  journal_header run;
  return start->size == JOURNAL_MAGIC_SIZE &&
         journal_parse(start->bytes, start->size, &run, take_nothing, nullptr) != JOURNAL_FOREIGN;
}

// Reads the journal's bytes (size of them; total in the file when it is
// longer, -1 when not known) into *journal.
static void parse_journal(const unsigned char *bytes, size_t size, long total, journal_read *journal) {
  const journal_state state = journal_parse(bytes, size, &journal->run, take_journal_record, journal);
  journal->header_read = state == JOURNAL_WHOLE || state == JOURNAL_TORN || journal->count > 0;
  if (state == JOURNAL_OTHER_VERSION) journal->version = journal_version(bytes, size);
  if (state == JOURNAL_WHOLE) return;
  // Where the blocks start, and where the first one that was not taken lies.
  size_t header = 0;
  if (journal->header_read) {
    unsigned char head[JOURNAL_HEADER_MAX];
    uint32_t check;
    header = journal_encode_header(&journal->run, head, &check);
  }
  const size_t bad = header + static_cast<size_t>(journal->count) * JOURNAL_RECORD_SIZE;
  const size_t left = size > bad ? size - bad : 0;
  if (state == JOURNAL_TORN && left < JOURNAL_RECORD_SIZE && total < 0) {
    journal->cut = static_cast<long>(left);  // the write of a record cut short: no record lost
    return;
  }
  journal->damaged = true;
  journal->bad_at = static_cast<long>(bad);
  const size_t end = total >= 0 ? static_cast<size_t>(total) : size;
  const size_t after = end > bad + JOURNAL_RECORD_SIZE ? end - bad - JOURNAL_RECORD_SIZE : 0;
  journal->past = static_cast<long>((after + JOURNAL_RECORD_SIZE - 1) / JOURNAL_RECORD_SIZE);
}

// Bytes of a journal held at most: one more than a full list's journal
// tells that there is more.
static const size_t JOURNAL_HELD = JOURNAL_SIZE_MAX + 1;

bool read_journal(list_reader *list, const input_start *start, journal_read *journal) {
  *journal = journal_read{};
  if (list->fault.kind == LIST_UNREADABLE) {
    journal->error = list->fault.error;
    return false;
  }
  // What the list's reader has read: its count's bytes, kept in start, then
  // the bytes it holds.
  unsigned char *bytes = static_cast<unsigned char *>(platform_alloc(JOURNAL_HELD));
  if (bytes == nullptr) {
    journal->error = ENOMEM;
    return false;
  }
  memcpy(bytes, start->bytes, LIST_FILE_COUNT_SIZE);
  size_t size = LIST_FILE_COUNT_SIZE;
  if (list->held > 0) memcpy(bytes + size, list->next, list->held);
  size += list->held;
  bool ended = list->drained || list->ended;
  while (!ended && size < JOURNAL_HELD) {
    size_t got;
    journal->error = file_read(list->handle, bytes + size, JOURNAL_HELD - size, &got);
    if (journal->error != 0) break;
    if (got == 0) ended = true;
    if (got > 0 && start->watch != nullptr) start->watch(start->context, bytes + size, got);
    size += got;
  }
  // No more records than whole blocks.
  const size_t room = size / JOURNAL_RECORD_SIZE + 1;
  journal->room = static_cast<long>(room);
  if (journal->error == 0) {
    journal->records = static_cast<info_t *>(platform_alloc(sizeof(info_t) * room));
    if (journal->records == nullptr) journal->error = ENOMEM;
  }
  if (journal->error == 0) {
    // Past what is held, a plain file's size counts the blocks not read;
    // a stream is not read on, as it may never end.
    const long total = size < JOURNAL_HELD ? -1 : list->left >= static_cast<long>(size) ? list->left : -1;
    parse_journal(bytes, size, total, journal);
    journal->past_more = size == JOURNAL_HELD && total < 0;
  }
  platform_release(bytes);
  return journal->error == 0;
}

/* ===== Messages ========================================================= */

// The local time of seconds as "2026-12-25 10:42", or that it is not known.
static const char *moment_text(long long seconds, char *text, size_t size) {
  const local_time t = clock_local(seconds);
  if (t.year == 0)
    snprintf(text, size, "at a time not known");
  else
    snprintf(text, size, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
  return text;
}

void tell_journal(const char *name, const journal_read *journal) {
  if (journal->version != 0) {
    say_about(name, "is a journal of another version (%u) of records; nothing read", journal->version);
    return;
  }
  if (!journal->header_read) {
    say_about(name, "is a journal whose header is damaged; nothing read");
    return;
  }
  {
    const journal_header &run = journal->run;
    char started[32];
    moment_text(run.started, started, sizeof started);
    const char *whose = run.file_given ? "of a list" : "of a run without a list";
    if (run.host[0] != '\0')
      say_about(name, "read as the journal %s, started %s by process %lu on %s", whose, started, run.process,
                message_name(run.host));
    else
      say_about(name, "read as the journal %s, started %s by process %lu", whose, started, run.process);
  }
  if (journal->cut == 1) say_about(name, "its last %ld byte is a record whose writing was cut short", journal->cut);
  if (journal->cut > 1) say_about(name, "its last %ld bytes are a record whose writing was cut short", journal->cut);
  if (!journal->damaged) return;
  const char *more = journal->past_more ? "at least " : "";
  say_about(name, "damaged at byte offset %ld: %ld %s read; %s%ld %s past the first bad one not read",
            journal->bad_at, journal->count, journal->count == 1 ? "record" : "records", more, journal->past,
            journal->past == 1 ? "block" : "blocks");
}

void free_journal(journal_read *journal) {
  platform_release(journal->records);
  journal->records = nullptr;
}
