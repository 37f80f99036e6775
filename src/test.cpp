// records: keeps a list of personal records in memory, lists them, and
// saves them to a list file. The menu loop and its three commands.
#include <cstdint>
#include <cstring>

#include "console.h"
#include "dclist.h"
#include "dlist.h"
#include "listing.h"
#include "platform.h"

/* ===== Record entry ===================================================== */

// Prints prompt and reads the answer into line, which has room for the
// field called field_name; an answer too long for it, or holding a zero
// byte, is cut, with a notice. Returns false when input ended before the answer.
static bool ask(const char *prompt, const char *field_name, char *line, size_t size) {
  console_print("%s", prompt);
  line_result result = console_line(line, size);
  if (result == LINE_CUT) console_notice("records: %s longer than %zu bytes, cut to fit\n", field_name, size - 1);
  if (result == LINE_ZERO_BYTE) console_notice("records: %s holds a zero byte, cut there\n", field_name);
  return result != LINE_NONE;
}

// Asks for the four fields of a new record and links it into header.
// Returns 1 to go on, or 0 when the program must end: no memory for the
// record or its node, or input ended in the middle of the record (which is
// then dropped).
int16_t enter_dat() {
  static int16_t called = 0;  // records entered and linked so far
  char c[sizeof(info_t::name)];
  char age[sizeof(info_t::age)];
  char date[sizeof(info_t::date)];
  char occ[sizeof(info_t::occupation)];

  if (header.length >= LIST_CAPACITY) {
    console_notice("records: the list is full at %d records; nothing more can be entered\n", LIST_CAPACITY);
    return 1;
  }
  if (alloc_struct() == 0) {
    console_print("\nOut of memory");
    return 0;
  }
  if (!ask("\nEnter name:  ", "name", c, sizeof c)) return 0;
  strcpy(inf->name, c);
  if (!ask("\nEnter age:  ", "age", age, sizeof age)) return 0;
  strcpy(inf->age, age);
  if (!ask("\nEnter Date:  ", "date", date, sizeof date)) return 0;
  strcpy(inf->date, date);
  if (!ask("\nEnter Occupation:  ", "occupation", occ, sizeof occ)) return 0;
  strcpy(inf->occupation, occ);

  int16_t suc = called == 0 ? insert(inf, &header) : append(inf, &header);
  if (suc == 0) {
    console_print("\nOut of memory");
    return 0;
  }
  if (called < LIST_CAPACITY) called++;  // it never needs to count further
  return 1;
}

/* ===== Record listing =================================================== */

// Clears the screen and prints every record of header in list order.
void read_dat() {
  node_t *tmp = header.first;
  console_clear();
  for (int16_t counter = 0; counter < header.length; counter++) {
    const info_t *item = header.first->item;
    console_print(LISTING_DATE, item->date);
    console_print(LISTING_NAME, item->name);
    console_print(LISTING_AGE, item->age);
    console_print(LISTING_OCCUPATION, item->occupation);
    header.first = header.first->next;
    console_print(LISTING_END);
  }
  header.first = tmp;
}

/* ===== Save command ===================================================== */

// Asks for a file name and saves header to it. Failures are told on
// standard error; nothing is saved when input ends before the name.
void save_dat() {
  char f[FILE_NAME_CAPACITY];
  console_print("\nEnter filename:  ");
  line_result result = console_line(f, sizeof f);
  if (result == LINE_NONE) return;
  if (result == LINE_CUT) {
    console_notice("records: file name longer than %d bytes; nothing saved\n", FILE_NAME_CAPACITY - 1);
    return;
  }
  if (result == LINE_ZERO_BYTE) {
    console_notice("records: file name holds a zero byte; nothing saved\n");
    return;
  }
  int saved = write_list(f);
  if (saved != 0) {
    char message[FILE_NAME_CAPACITY + 128];
    describe_save_failure(saved, f, message, sizeof message);
    console_notice("records: %s\n", message);
  }
}

/* ===== Entry ============================================================ */

// Runs the menu until q, a failed record entry, or the end of input.
// Always returns 0.
int main() {
  int16_t success = 1;  // result of the last record entry
  int16_t done = 0;     // set to end the loop
  int16_t key = 0;      // the last key read

  // The list starts empty even when create finds no memory.
  head_t_ptr start = create();
  header = start != nullptr ? *start : head_t{};
  platform_release(start);  // only its copy is used

  while (done == 0) {
    console_print("\n\ne to Enter data, r to Read data, s to Save, q to quit.");
    key = static_cast<int16_t>(console_key());
    if (key == 'q') done = 1;
    if (key == 'e') success = enter_dat();
    if (key == 'r') read_dat();
    if (key == 's') save_dat();
    // Input that has ended ends the program as q does, wherever it ended.
    if (success == 0 || console_ended()) done = 1;
  }
  console_flush();
  return 0;
}
