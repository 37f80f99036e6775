// The console's output: printed texts and reserved rooms come out whole
// and in order across the output buffer's end. And the menu loop run
// again in one process, as the fuzzer runs it, starts afresh.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console.h"
#include "dialogue.h"
#include "dlist.h"
#include "memory_platform.h"

// The program's main, built under this name for in-process runs.
int records_main(int argc, char **argv);

namespace {

// Puts text into a room of the console, as the listing does.
void print_in_room(const std::string &text) {
  char *room = console_room(text.size());
  memcpy(room, text.data(), text.size());
  console_commit(room + text.size());
}

TEST(ConsoleOutput, PiecesComeOutInOrderWhereverTheBufferEnds) {
  // Lead-ins of these lengths put the next piece across the end of the
  // 64 KiB output buffer, right at it, or far from it.
  for (size_t lead : {size_t{0}, size_t{100}, size_t{65536 - 200}, size_t{65536 - 37}, size_t{65536}, size_t{65535}}) {
    SCOPED_TRACE(lead);
    memory_platform_reset("", 1);
    console_restart();
    const std::string filler(lead, 'f');
    const std::string room_text(CONSOLE_ROOM_MAX, 'r');
    const std::string large(200000, 'w');
    console_print(filler.c_str());
    print_in_room("<room " + std::to_string(lead) + ">");
    console_print("one and %s two");  // a % is a byte like any other
    print_in_room(room_text);
    console_print(large.c_str());  // more than the buffer holds
    print_in_room("end");
    console_flush();
    EXPECT_EQ(memory_output(), filler + "<room " + std::to_string(lead) + ">" + "one and %s two" + room_text +
                                   large + "end");
  }
}

// Runs the menu loop in this process on input, delivered at most chunk
// bytes per read, with FILE named file holding list when file is not
// empty. Returns what main returned.
int run_menu(const std::string &input, const std::string &file = "", const std::string &list = "", size_t chunk = 1) {
  memory_platform_reset(input, chunk);
  if (!file.empty()) memory_write_file(file, list);
  console_restart();
  std::string program = "records", name = file;
  char *arguments[] = {program.data(), name.data(), nullptr};
  return records_main(file.empty() ? 1 : 2, arguments);
}

TEST(MenuLoop, EachRunCountsItsEntriesAfresh) {
  // A first run whose entry is cut short by the end of input, then a run
  // on a list of one record: its entry must go behind that record.
  const person ada{"Ada", "36", "1815", "Maths"}, grace{"Grace", "85", "1906", "Admiral"};
  ASSERT_EQ(run_menu("eAda\n"), 0);
  ASSERT_EQ(run_menu(entry(grace) + "s\nq", "l.dat", list_file({ada})), 0);
  EXPECT_EQ(memory_files().at("l.dat"), list_file({ada, grace}));
}

TEST(ConsoleInput, ACutAnswerKeepsItsCharactersWholeWhereverItsReadsEnd) {
  // Each answer is cut inside a two-byte character and goes on after it:
  // the character goes with the cut, read after read.
  const std::string input = "e" + std::string(38, 'a') + "\xc3\xa9" "bcd\na\xc3\xa9xyz\n\n\nsu.dat\nq";
  for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{38}, size_t{39}, size_t{40}, size_t{41}, size_t{4096}}) {
    SCOPED_TRACE(chunk);
    ASSERT_EQ(run_menu(input, "", "", chunk), 0);
    EXPECT_EQ(memory_errors(), "records: name longer than 39 bytes, cut to fit\n"
                               "records: age longer than 2 bytes, cut to fit\n");
    ASSERT_EQ(memory_files().count("u.dat"), 1u);
    EXPECT_TRUE(memory_files().at("u.dat") == list_file({{std::string(38, 'a'), "a", "", ""}}));
  }
}

}  // namespace
