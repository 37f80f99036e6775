// The console's output: printed texts and reserved rooms come out whole
// and in order across the output buffer's end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console.h"
#include "memory_platform.h"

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

}  // namespace
