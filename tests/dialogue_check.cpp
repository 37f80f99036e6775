// Runs the program's own menu loop on arbitrary input and checks it.
#include "dialogue_check.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "console.h"
#include "dialogue.h"
#include "dlist.h"
#include "memory_platform.h"

// The program's main, built under this name for in-process runs.
int records_main(int argc, char **argv);

namespace {

/* ===== The model ======================================================== */

// What the dialogue should leave: the list and the saved files. It reads
// the input by the rules the program promises, written out afresh.
struct model {
  std::vector<person> records;
  std::map<std::string, std::string> files;
};

bool continuation(unsigned char byte) { return byte >= 0x80 && byte < 0xc0; }

// text cut to capacity bytes, never inside a UTF-8 character.
std::string cut(const std::string &text, size_t capacity) {
  size_t end = std::min(text.size(), capacity);
  if (end < text.size() && continuation(static_cast<unsigned char>(text[end]))) {
    for (size_t back = 1; back <= 3 && back <= end; back++) {
      unsigned char byte = static_cast<unsigned char>(text[end - back]);
      if (continuation(byte)) continue;
      size_t length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 1;
      if (end - back + length > end) end -= back;
      break;
    }
  }
  std::string kept = text.substr(0, end);
  return kept.substr(0, strnlen(kept.c_str(), kept.size()));  // a field ends at a zero byte
}

class input_reader {
 public:
  explicit input_reader(const std::string &text) : text_(text) {}
  bool ended() const { return ended_; }
  int key() {
    if (position_ == text_.size()) ended_ = true;
    return ended_ ? -1 : static_cast<unsigned char>(text_[position_++]);
  }
  // The next line without its line end, or nothing at end of input.
  std::optional<std::string> line() {
    if (position_ == text_.size()) ended_ = true;
    if (ended_) return std::nullopt;
    size_t newline = text_.find('\n', position_);
    if (newline == std::string::npos) {
      ended_ = true;  // found while looking for the line end
      std::string last = text_.substr(position_);
      position_ = text_.size();
      return last;
    }
    std::string found = text_.substr(position_, newline - position_);
    position_ = newline + 1;
    if (!found.empty() && found.back() == '\r') found.pop_back();
    return found;
  }

 private:
  const std::string &text_;
  size_t position_ = 0;
  bool ended_ = false;
};

model expected_from(const std::string &text) {
  model m;
  input_reader in(text);
  while (!in.ended()) {
    int key = in.key();
    if (key == 'q') break;
    if (key == 'e') {
      std::optional<std::string> name = in.line(), age, date, occupation;
      if (name) age = in.line();
      if (age) date = in.line();
      if (date) occupation = in.line();
      if (!occupation) break;  // the half-entered record is dropped
      if (m.records.size() == 32767) continue;  // a full list drops the answers
      m.records.push_back({cut(*name, 39), cut(*age, 2), cut(*date, 39), cut(*occupation, 49)});
    }
    if (key == 's') {
      std::optional<std::string> name = in.line();
      // A name holding a zero byte is refused; an empty one cannot be saved.
      if (name && name->size() <= 4095 && !name->empty() && name->find('\0') == std::string::npos)
        m.files[*name] = list_file(m.records);
    }
  }
  return m;
}

/* ===== The checks ======================================================= */

bool terminated(const char *field, size_t size) { return memchr(field, '\0', size) != nullptr; }

std::string problems_in_list(std::vector<person> &found) {
  const node_t *node = header.first;
  const node_t *last = nullptr;
  for (int16_t i = 0; i < header.length; i++) {
    if (node == nullptr) return "the walk ran out of nodes before length";
    const info_t *r = node->item;
    if (!terminated(r->name, sizeof r->name) || !terminated(r->age, sizeof r->age) ||
        !terminated(r->date, sizeof r->date) || !terminated(r->occupation, sizeof r->occupation))
      return "a field is not terminated inside its array";
    found.push_back({r->name, r->age, r->date, r->occupation});
    last = node;
    node = node->next;
  }
  if (header.length > 0 && (last != header.last || last->next != nullptr)) return "last is not the end of the walk";
  return "";
}

// Runs the dialogue on text in reads of at most chunk bytes, with standard
// output failing or not. Returns what differs from expected, or an empty
// text.
std::string check_run(const std::string &text, size_t chunk, bool failing_output, const model &expected) {
  memory_platform_reset(text, chunk, failing_output);
  console_restart();
  char program_name[] = "records";
  char *arguments[] = {program_name, nullptr};
  if (records_main(1, arguments) != 0) return "main did not return 0";

  std::vector<person> listed_records;
  std::string problem = problems_in_list(listed_records);
  if (!problem.empty()) return problem;
  if (listed_records != expected.records)
    return "the list holds " + std::to_string(listed_records.size()) + " records, the model " +
           std::to_string(expected.records.size()) + ", or their fields differ";
  for (const auto &[name, bytes] : memory_files()) {
    const auto *count = reinterpret_cast<const unsigned char *>(bytes.data());
    if (bytes.size() < LIST_FILE_COUNT_SIZE ||
        bytes.size() != LIST_FILE_COUNT_SIZE + sizeof(info_t) * static_cast<size_t>(decode_count(count)))
      return "file '" + name + "' has a size that does not match its count";
  }
  if (memory_files() != expected.files) return "the saved files differ from the model's";
  return "";
}

}  // namespace

std::string check_dialogue(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const model expected = expected_from(text);
  // Reads of one byte, of a few and of all at once cover keys and lines
  // split across reads as well as everything at hand.
  for (size_t chunk : {size_t{1}, size_t{7}, size + 1}) {
    std::string problem = check_run(text, chunk, false, expected);
    if (!problem.empty()) return "in reads of " + std::to_string(chunk) + " bytes: " + problem;
  }
  // Output is only a view: without it the dialogue leaves the same.
  std::string problem = check_run(text, size + 1, true, expected);
  if (!problem.empty()) return "with standard output failing: " + problem;
  return "";
}
