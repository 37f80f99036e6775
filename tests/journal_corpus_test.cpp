// Every input of the journal fuzzer's corpus, which also holds the
// regression cases of past findings, through the fuzzer's check.
#include <gtest/gtest.h>

#include <filesystem>

#include "journal_check.h"
#include "test_files.h"

namespace {

TEST(JournalCorpusTest, EveryJournalIsReadSoundly) {
  int inputs = 0;
  for (const auto &file : std::filesystem::directory_iterator(JOURNAL_CORPUS_DIRECTORY)) {
    std::string input = read_file(file.path().string());
    EXPECT_EQ(check_journal(reinterpret_cast<const uint8_t *>(input.data()), input.size()), "") << file.path();
    inputs++;
  }
  EXPECT_GE(inputs, 5);
}

}  // namespace
