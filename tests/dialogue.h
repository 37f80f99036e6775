// The program's dialogue as the tests write it: the texts it prints, the
// input that enters a record, and the list file that records give.
#ifndef RECORDS_TEST_DIALOGUE_H
#define RECORDS_TEST_DIALOGUE_H

#include <string>
#include <vector>

const std::string MENU = "\n\ne to Enter data, r to Read data, s to Save, q to quit.";
const std::string PROMPTS = "\nEnter name:  \nEnter age:  \nEnter Date:  \nEnter Occupation:  ";
const std::string FILE_PROMPT = "\nEnter filename:  ";
const std::string OUT_OF_MEMORY = "\nOut of memory";

// One record's four texts.
struct person {
  std::string name, age, date, occupation;
  bool operator==(const person &) const = default;
};

// text, times times over.
std::string repeat(const std::string &text, int times);

// The input that enters p.
std::string entry(const person &p);

// What the listing prints for p.
std::string listed(const person &p);

// The list file that the records give.
std::string list_file(const std::vector<person> &records);

// n distinct records of realistic lengths.
std::vector<person> people(int n);

#endif
