// Every input of the records-dump fuzzers' corpora, which also hold the
// regression cases of past findings, through the same checks as the fuzzers.
#include <gtest/gtest.h>

#include <filesystem>

#include "dump_check.h"
#include "test_files.h"

namespace {

// Runs check on every file of directory; returns how many there are.
int check_corpus(const char *directory, std::string (*check)(const uint8_t *, size_t)) {
  int inputs = 0;
  for (const auto &file : std::filesystem::directory_iterator(directory)) {
    std::string input = read_file(file.path().string());
    EXPECT_EQ(check(reinterpret_cast<const uint8_t *>(input.data()), input.size()), "") << file.path();
    inputs++;
  }
  return inputs;
}

TEST(DumpCorpusTest, EveryListFileShowsSoundlyInEveryFormat) {
  EXPECT_GE(check_corpus(LIST_CORPUS_DIRECTORY, check_list_formats), 8);
}

TEST(DumpCorpusTest, EveryJournalGivenWhereAListIsGivesWhatTheJournalsReaderTakes) {
  EXPECT_GE(check_corpus(JOURNAL_CORPUS_DIRECTORY, check_list_formats), 5);
}

TEST(DumpCorpusTest, EveryCsvImportsOrIsRefusedCleanlyAndComesBack) {
  EXPECT_GE(check_corpus(CSV_CORPUS_DIRECTORY, check_csv_import), 8);
}

TEST(DumpCorpusTest, SalvageOfDamagedListsLosesNoSoundRecordAndMakesNoneUp) {
  for (unsigned seed = 0; seed < 1000; seed++) {
    std::string damage;
    const std::string problem = check_damaged_salvage(seed, &damage);
    EXPECT_EQ(problem, "") << "seed " << seed << ": " << damage;
  }
}

// Lists past the first thousand where what is left of a record that lost
// bytes, read with the start of the next record, was taken for a record:
// the next one was lost or made up.
TEST(DumpCorpusTest, SalvageAfterLostBytesKeepsTheNextRecordWhole) {
  for (unsigned seed : {2508u, 3064u, 4125u, 5196u, 5481u, 6135u, 6586u, 6724u, 7421u, 8719u, 9180u, 10666u, 10798u,
                        11889u, 12437u, 12639u, 14971u, 16368u, 16465u, 16810u, 18287u, 18531u, 18670u, 19661u}) {
    std::string damage;
    const std::string problem = check_damaged_salvage(seed, &damage);
    EXPECT_EQ(problem, "") << "seed " << seed << ": " << damage;
  }
}

}  // namespace
