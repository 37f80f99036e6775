// The check on arbitrary bytes read as a journal.
#include "journal_check.h"

#include <cstring>
#include <vector>

#include "journal.h"
#include "list_read.h"

namespace {

// What a reading took.
struct taken {
  std::vector<info_t> records;
};

// The reader calls this once per record it hands over, with check_journal's own taken as context;
// push_back copies the record, so the pointer isn't kept.
void take(const info_t *record, void *context) { static_cast<taken *>(context)->records.push_back(*record); }

}  // namespace

std::string check_journal(const uint8_t *bytes, size_t size) {
  journal_header run;
  taken read;
  const journal_state state = journal_parse(bytes, size, &run, take, &read);
  // Damage alone does not forbid records, since those read from a damaged journal may still count;
  // only input too short for the magic must give none.
  if ((state == JOURNAL_FOREIGN || state == JOURNAL_OTHER_VERSION || (state == JOURNAL_DAMAGED && size < JOURNAL_MAGIC_SIZE)) && !read.records.empty())
    return "records taken from what is no journal";
  // The division rounds down, so two and a half blocks of input allow two records. The header's
  // bytes are not subtracted, which leaves the bound loose.
  if (read.records.size() > size / JOURNAL_BLOCK_SIZE) return "more records than the bytes can hold";
  for (size_t i = 0; i < read.records.size(); i++) {
    list_fault fault;
    if (!check_list_record(&read.records[i], static_cast<long>(i), &fault)) return "an unsound record taken";
  }
  // A damaged journal that gave records goes on from here.
  if (state == JOURNAL_FOREIGN || state == JOURNAL_OTHER_VERSION || read.records.empty()) return "";
  // Written again from what was read, the journal reads back the same.
  unsigned char head[JOURNAL_HEADER_MAX];
  uint32_t check;
  // The header is encoded before the vector copies head, and it sets check, which each record then
  // takes in turn, so the order matters.
  std::vector<unsigned char> again(head, head + journal_encode_header(&run, head, &check));
  for (const info_t &record : read.records) {
    unsigned char block[JOURNAL_BLOCK_SIZE];
    journal_encode_record(&record, &check, block);
    again.insert(again.end(), block, block + sizeof block);
  }
  journal_header run_again;
  taken read_again;
  if (journal_parse(again.data(), again.size(), &run_again, take, &read_again) != JOURNAL_WHOLE)
    return "a journal made from what was read is not whole";
  // Counts are compared first, so memcmp stays within both arrays.
  if (read_again.records.size() != read.records.size() ||
      memcmp(read_again.records.data(), read.records.data(), read.records.size() * sizeof(info_t)) != 0)
    return "a journal made from what was read reads back otherwise";
  // Digests are compared only when known.
  if (run_again.process != run.process || run_again.started != run.started || strcmp(run_again.host, run.host) != 0 ||
      run_again.file_given != run.file_given || !file_unchanged(run_again.identity, run.identity) ||
      strcmp(run_again.list, run.list) != 0 || run_again.digest.known != run.digest.known ||
      (run.digest.known && !digest_same(run_again.digest, run.digest)))
    return "the header made again reads back otherwise";
  return "";
}
