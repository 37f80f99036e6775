// Every input of the fuzzer's corpus, which also holds the regression
// cases of past findings, through the same checks as the fuzzer.
#include <gtest/gtest.h>

#include <filesystem>

#include "dialogue_check.h"
#include "test_files.h"

TEST(CorpusTest, EveryInputLeavesASoundListAndTheRightFiles) {
  int inputs = 0;
  for (const auto &file : std::filesystem::directory_iterator(CORPUS_DIRECTORY)) {
    std::string input = read_file(file.path().string());
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(input.data());
    EXPECT_EQ(check_dialogue(bytes, input.size()), "") << file.path();
    inputs++;
  }
  EXPECT_GE(inputs, 10);
}
