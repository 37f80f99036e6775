// The program's dialogue as the tests write it.
#include "dialogue.h"

// Builds the texts and bytes that tests compare a run against, all from the same person values.
// The three field orders differ: input asks for the date before the occupation, the listing starts
// with the date, and the file puts occupation before date.
std::string repeat(const std::string &text, int times) {
  std::string all;
  for (int i = 0; i < times; i++) all += text;
  return all;
}

std::string entry(const person &p) { return "e" + p.name + "\n" + p.age + "\n" + p.date + "\n" + p.occupation + "\n"; }

std::string listed(const person &p) {
  return "\nDate:  " + p.date + "\nName:  " + p.name + "\nAge:  " + p.age + "\nOccupation:  " + p.occupation + "\n\n";
}

// A field's bytes in the file: the text, then zeros to the field's size.
static std::string field(const std::string &text, size_t size) { return text + std::string(size - text.size(), '\0'); }

// Each text must fit its field, because the padding length is an unsigned subtraction.
std::string list_file(const std::vector<person> &records) {
  std::string bytes;
  // Low byte first: 1000 records give 0xe8, then 0x03.
  bytes.push_back(static_cast<char>(records.size() & 0xff));
  bytes.push_back(static_cast<char>(records.size() >> 8));
  for (const person &p : records)
    bytes += field(p.name, 40) + field(p.age, 3) + field(p.occupation, 50) + field(p.date, 40);
  return bytes;
}

std::vector<person> people(int n) {
  static const char *const JOBS[] = {"Engineer", "Teacher", "Nurse", "Carpenter", "Accountant"};
  std::vector<person> all;
  for (int i = 0; i < n; i++)
    all.push_back({"Person number " + std::to_string(i), std::to_string(20 + i % 70),
                   "2026-" + std::to_string(1 + i % 12) + "-" + std::to_string(1 + i % 28), JOBS[i % 5]});
  return all;
}
