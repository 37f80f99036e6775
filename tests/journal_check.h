// The check that the journal fuzzer and its corpus test run on arbitrary
// bytes read as a journal.
#ifndef RECORDS_JOURNAL_CHECK_H
#define RECORDS_JOURNAL_CHECK_H

#include <cstddef>
#include <cstdint>
#include <string>

// Reads bytes as a journal. Returns "" when the reader held to its word:
// every record taken is sound and whole, none is taken from a journal it
// calls foreign or from a damaged header, and a journal made again from
// what was taken reads back the same. Else what went wrong.
std::string check_journal(const uint8_t *bytes, size_t size);

#endif
