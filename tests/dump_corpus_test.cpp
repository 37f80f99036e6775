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

// What salvage takes depends on the bytes alone, never on how many of
// them one read brings, as from a pipe or a terminal.
TEST(DumpCorpusTest, EveryListFileSalvagesAlikeWhateverPiecesItArrivesIn) {
  EXPECT_GE(check_corpus(LIST_CORPUS_DIRECTORY, check_salvage_in_pieces), 8);
}

// Lists 0 to 20999, which hold the earlier failures. A damaged list may
// hold the very bytes of another such list damaged once, whose damage
// left other records whole: no salvage can give back the records of
// both, and where salvage gives back those of the other list, the seed is
// passed over. Salvage settles most such pairs as these lists are made
// (a stray byte before a name rather than a zero byte behind one, a record
// that lost bytes keeping its start), so such seeds are few: more of them
// would show a salvage that settles pairs the other way.
TEST(DumpCorpusTest, SalvageOfDamagedListsLosesNoSoundRecordAndMakesNoneUp) {
  const unsigned lists = 21000;
  unsigned passed_over = 0;
  for (unsigned seed = 0; seed < lists; seed++) {
    std::string damage;
    const std::string problem = check_damaged_salvage(seed, &damage);
    if (!problem.empty() && !salvage_fits_another_list(seed).empty()) {
      passed_over++;
      continue;
    }
    EXPECT_EQ(problem, "") << "seed " << seed << ": " << damage;
  }
  EXPECT_LE(passed_over, lists / 5000);
}

// The same lists, each with another behind it, read in random pieces.
TEST(DumpCorpusTest, SalvageOfDamagedListsInPiecesGivesWhatItGivesWhole) {
  for (unsigned seed = 0; seed < 21000; seed++) {
    std::string damage;
    const std::string problem = check_damaged_salvage_in_pieces(seed, &damage);
    EXPECT_EQ(problem, "") << "seed " << seed << ": " << damage;
  }
}

// Lists whose salvage turns on the records after the damage running on to
// the file's end: with more records behind them, one of them one that
// breaks the run of records with clear tails, and a buffer that holds
// them all, salvage looks as far as it does with the least buffer.
TEST(DumpCorpusTest, SalvageLooksAsFarWhateverItsBufferHolds) {
  for (unsigned seed : {5226u, 14115u, 17872u}) {
    std::string damage;
    const std::string problem = check_damaged_salvage_before_more(seed, &damage);
    EXPECT_EQ(problem, "") << "seed " << seed << ": " << damage;
  }
}

}  // namespace
