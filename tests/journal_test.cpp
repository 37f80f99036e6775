// The journal's format and reader, and the list's file with its journal on
// a files layer that records every step and can lose power: what is on the
// disk before each wait, what the next start does with an ended run's
// journal, a live one's, and files that are no journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "dlist.h"
#include "journal.h"
#include "list_file.h"
#include "list_read.h"
#include "list_save.h"
#include "terminal_text.h"
#include "platform.h"
#include "recording_files.h"
#include "rescue.h"
#include "side_files.h"

/* ===== A console for the room: scripted keys, errors kept ============== */

namespace {
std::string keys;         // what standard input gives, one byte per read
size_t keys_taken;        // bytes of it read
bool input_terminal;      // standard input is a terminal
std::string errors;       // standard error so far
}  // namespace

long platform_read_input(char *buffer, size_t, bool) {
  if (keys_taken == keys.size()) return 0;
  buffer[0] = keys[keys_taken++];
  return 1;
}
int platform_write_output(const char *, size_t) { return 0; }
void platform_write_error(const char *bytes, size_t count) { errors.append(bytes, count); }
bool platform_input_is_terminal() { return input_terminal; }
bool platform_output_is_terminal() { return false; }
bool platform_error_is_terminal() { return false; }
void platform_set_rescue(void (*)()) {}
void platform_set_prompt(const char *, size_t) {}
bool platform_input_hung_up() { return false; }
void platform_end_by_hang_up() {}
int platform_clear_screen() { return 0; }
bool platform_line_editing() { return false; }
void platform_edit_mode(bool) {}
long platform_read_keys(char *, size_t, unsigned *events) { return *events = 0, 0; }
int platform_terminal_columns() { return 0; }
// The files of the fake layer in the directory path ("" for the current one).
int platform_list_directory(const char *path, void (*take)(void *, const char *, bool), void *context) {
  const std::string directory = path;
  for (const auto &[name, file] : recorded.files)
    if (name.starts_with(directory) && name.find('/', directory.size()) == std::string::npos)
      take(context, name.c_str() + directory.size(), file.directory);
  return 0;
}

namespace {

info_t record_named(const std::string &name) {
  // Starts zeroed, and the other fields are fixed, so two records made from the same name are
  // equal in every byte. Tests on whether FILE already holds a journal's records can then differ
  // in the names alone.
  info_t record = {};
  snprintf(record.name, sizeof record.name, "%s", name.c_str());
  strcpy(record.age, "36");
  strcpy(record.date, "1815");
  strcpy(record.occupation, "Maths");
  return record;
}

// The header of an ended run's journal: another process, at 10:42 UTC.
journal_header ended_run(unsigned long process = 4121, const char *host = "here") {
  // The identity stays zeroed, which stands for a FILE that was not there. A test that needs a
  // FILE the run had read fills the identity in afterwards, as plant_ended_journal does.
  journal_header run = {};
  run.file_given = true;
  run.process = process;
  run.started = 1798195320;
  snprintf(run.host, sizeof run.host, "%s", host);
  return run;
}

// Appends to bytes a journal's block for each of names, their checks
// going on from check.
uint32_t append_records(std::string *bytes, uint32_t check, const std::vector<std::string> &names) {
  for (const std::string &name : names) {
    const info_t record = record_named(name);
    unsigned char block[JOURNAL_BLOCK_SIZE];
    journal_encode_record(&record, &check, block);
    bytes->append(reinterpret_cast<char *>(block), sizeof block);
  }
  return check;
}

// A journal of run holding a record for each of names and, when saved is
// given, then telling of a save of those bytes that holds them all.
std::string journal_of(const journal_header &run, const std::vector<std::string> &names,
                       const file_digest *saved = nullptr) {
  static unsigned char head[JOURNAL_HEADER_MAX];
  uint32_t check;
  const size_t length = journal_encode_header(&run, head, &check);
  std::string bytes(reinterpret_cast<char *>(head), length);
  check = append_records(&bytes, check, names);
  if (saved != nullptr) {
    journal_block block = {};
    block.kind = JOURNAL_SAVE;
    block.digest = *saved;
    unsigned char encoded[JOURNAL_BLOCK_SIZE];
    journal_encode_block(&block, &check, encoded);
    bytes.append(reinterpret_cast<char *>(encoded), sizeof encoded);
  }
  return bytes;
}

// The digest of a list file that holds a record for each of names.
file_digest digest_of_names(const std::vector<std::string> &names) {
  head_t list = {};
  for (const std::string &name : names) {
    info_t *record = static_cast<info_t *>(platform_alloc(sizeof(info_t)));
    *record = record_named(name);
    append(record, &list);
  }
  const file_digest digest = digest_of_list(&list);
  release(&list);
  return digest;
}

// Puts bytes at path as a journal of this user's: its own, mode 0600.
void plant(const std::string &path, const std::string &bytes) {
  recorded_file &file = recorded.files[path];
  file.content = bytes;
  file.mode = 0600;
  file.owner = file.group = RECORDING_SAVER_ID;
}

// Puts "the old list" into file, and beside it the journal of an ended run
// that read file as it is now, holding a record for each of names. Returns
// that run.
journal_header plant_ended_journal(const std::string &file, const std::vector<std::string> &names) {
  recorded.files[file].content = "the old list";
  journal_header run = ended_run();
  file_identify(file.c_str(), &run.identity);
  plant(file + ".journal", journal_of(run, names));
  return run;
}

// What reading bytes as a journal gives: the state and the names taken.
struct reading {
  journal_state state;
  std::vector<std::string> names;
  journal_header run;
};

reading read_journal_bytes(const std::string &bytes) {
  reading read = {};
  // The parser hands over records one by one through a plain function pointer, so the lambda
  // captures nothing and gets the vector through context. Names taken before a fault stay in the
  // result, which is how tests see where the reading stopped.
  read.state = journal_parse(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), &read.run,
                             [](const info_t *record, void *context) {
                               static_cast<std::vector<std::string> *>(context)->push_back(record->name);
                             },
                             &read.names);
  return read;
}

/* ===== Format =========================================================== */

TEST(JournalFormat, TheHeaderComesBackAsWritten) {
  // Both forms of the header are written, for a run with a FILE and for one without, since the two
  // differ in what identity they have to bring back.
  for (bool file_given : {false, true}) {
    journal_header run = ended_run(4121, "a-host.example");
    run.file_given = file_given;
    run.identity = file_identity_t{file_given, file_given, 0x801, 1234567, 133 * 3 + 2, 1700000000123456789LL,
                                   1700000000987654321LL};
    const reading read = read_journal_bytes(journal_of(run, {"Ada"}));
    ASSERT_EQ(read.state, JOURNAL_WHOLE);
    EXPECT_EQ(read.run.file_given, file_given);
    // Without a FILE there is no identity to compare, so this check counts only when file_given is
    // set; the next one covers both forms.
    EXPECT_TRUE(file_unchanged(read.run.identity, run.identity) || !file_given);
    EXPECT_EQ(read.run.identity.exists, file_given);
    EXPECT_EQ(read.run.process, 4121u);
    EXPECT_EQ(read.run.started, 1798195320);
    EXPECT_STREQ(read.run.host, "a-host.example");
    EXPECT_EQ(read.names, std::vector<std::string>{"Ada"});
  }
}

TEST(JournalFormat, ALastRecordCutAtAnyByteIsDroppedAndEveryWholeOneKept) {
  const std::string whole = journal_of(ended_run(), {"Ada", "Grace", "Edsger"});
  const size_t last_starts = whole.size() - JOURNAL_BLOCK_SIZE;
  for (size_t size = last_starts + 1; size < whole.size(); size++) {
    SCOPED_TRACE(size);
    const reading read = read_journal_bytes(whole.substr(0, size));
    EXPECT_EQ(read.state, JOURNAL_TORN);
    EXPECT_EQ(read.names, (std::vector<std::string>{"Ada", "Grace"}));
  }
  EXPECT_EQ(read_journal_bytes(whole.substr(0, last_starts)).state, JOURNAL_WHOLE);
  const reading full = read_journal_bytes(whole);
  EXPECT_EQ(full.state, JOURNAL_WHOLE);
  EXPECT_EQ(full.names, (std::vector<std::string>{"Ada", "Grace", "Edsger"}));
}

TEST(JournalFormat, AnyByteChangedIsFoundAndNothingAfterItIsTaken) {
  const std::string whole = journal_of(ended_run(), {"Ada", "Grace", "Edsger"});
  const size_t header_size = whole.size() - 3 * JOURNAL_BLOCK_SIZE;
  for (size_t at = 0; at < whole.size(); at++) {
    SCOPED_TRACE(at);
    std::string changed = whole;
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    const reading read = read_journal_bytes(changed);
    if (at < JOURNAL_MAGIC_SIZE) {
      EXPECT_EQ(read.state, JOURNAL_FOREIGN);
      EXPECT_TRUE(read.names.empty());
    } else if (at < header_size) {
      EXPECT_EQ(read.state, JOURNAL_DAMAGED);
      EXPECT_TRUE(read.names.empty());
    } else {
      const size_t block = (at - header_size) / JOURNAL_BLOCK_SIZE;
      const std::vector<std::string> all = {"Ada", "Grace", "Edsger"};
      EXPECT_EQ(read.state, JOURNAL_BAD_BLOCK) << "a whole last block that does not check is told too";
      EXPECT_EQ(read.names, std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(block)));
    }
  }
}

TEST(JournalFormat, OtherFilesAreForeignAndUnsoundRecordsAreNotTaken) {
  const std::string magic = journal_of(ended_run(), {}).substr(0, JOURNAL_MAGIC_SIZE);
  const struct {
    const char *title;
    std::string bytes;
    journal_state state;
  } cases[] = {
      {"empty", "", JOURNAL_FOREIGN},
      {"a list file", std::string("\x01\x00", 2) + std::string(133, 'x'), JOURNAL_FOREIGN},
      {"a text", "records journal, but only in words\n", JOURNAL_FOREIGN},
      {"the magic alone", magic, JOURNAL_DAMAGED},
      {"the magic and unknown flags", magic + std::string(1, '\x80') + std::string(200, '\0'), JOURNAL_DAMAGED},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    const reading read = read_journal_bytes(c.bytes);
    EXPECT_EQ(read.state, c.state);
    EXPECT_TRUE(read.names.empty());
  }
  // A block that checks but holds a field without its terminator is no record.
  journal_header run = ended_run();
  unsigned char head[JOURNAL_HEADER_MAX];
  uint32_t check;
  std::string bytes(reinterpret_cast<char *>(head), journal_encode_header(&run, head, &check));
  info_t unsound = record_named("Ada");
  memset(unsound.age, '9', sizeof unsound.age);
  for (const info_t &record : {record_named("Ada"), unsound, record_named("Grace")}) {
    unsigned char block[JOURNAL_BLOCK_SIZE];
    journal_encode_record(&record, &check, block);
    bytes.append(reinterpret_cast<char *>(block), sizeof block);
  }
  const reading read = read_journal_bytes(bytes);
  EXPECT_EQ(read.state, JOURNAL_BAD_BLOCK);
  EXPECT_EQ(read.names, std::vector<std::string>{"Ada"});
}

// CRC-32 as the journal's checks are, for headers written by hand.
uint32_t crc32_of(const std::string &bytes, uint32_t check = 0) {
  check = ~check;
  for (unsigned char byte : bytes) {
    check ^= byte;
    for (int bit = 0; bit < 8; bit++) check = (check & 1) != 0 ? 0xedb88320u ^ (check >> 1) : check >> 1;
  }
  return ~check;
}

// A journal whose header has flags as its flag byte, its checks made
// anew, holding a record for each of names.
std::string journal_with_flags(unsigned char flags, const std::vector<std::string> &names) {
  std::string header = journal_of(ended_run(), {});
  header[JOURNAL_MAGIC_SIZE] = static_cast<char>(flags);
  header.resize(header.size() - 4);
  const uint32_t check = crc32_of(header);
  for (int i = 0; i < 4; i++) header += static_cast<char>(check >> (8 * i));
  append_records(&header, check, names);
  return header;
}

TEST(JournalFormat, AnotherVersionUnknownFlagsAndMoreRecordsThanAListHoldsAreNotTaken) {
  // Another version of the format: told by its own state, and which.
  std::string other = journal_of(ended_run(), {"Ada"});
  other[JOURNAL_MAGIC_SIZE - 1] = 1;
  const reading earlier = read_journal_bytes(other);
  EXPECT_EQ(earlier.state, JOURNAL_OTHER_VERSION);
  EXPECT_TRUE(earlier.names.empty());
  EXPECT_EQ(journal_version(reinterpret_cast<const unsigned char *>(other.data()), other.size()), 1u);
  // Flags that this version does not know, in a header that checks.
  const reading known = read_journal_bytes(journal_with_flags(7, {"Ada"}));
  EXPECT_EQ(known.state, JOURNAL_WHOLE) << "the fixture is sound with the known flags";
  EXPECT_EQ(known.names, std::vector<std::string>{"Ada"});
  for (int flags : {8, 0x80, 0xff}) {
    SCOPED_TRACE(flags);
    const reading unknown = read_journal_bytes(journal_with_flags(static_cast<unsigned char>(flags), {"Ada"}));
    EXPECT_EQ(unknown.state, JOURNAL_DAMAGED);
    EXPECT_TRUE(unknown.names.empty());
  }
  // A full list's worth is whole; one record more is damaged.
  std::vector<std::string> full(static_cast<size_t>(LIST_CAPACITY), "Ada");
  EXPECT_EQ(read_journal_bytes(journal_of(ended_run(), full)).state, JOURNAL_WHOLE);
  full.push_back("Grace");
  const reading over = read_journal_bytes(journal_of(ended_run(), full));
  EXPECT_EQ(over.state, JOURNAL_BAD_BLOCK);
  EXPECT_EQ(over.names.size(), static_cast<size_t>(LIST_CAPACITY));
}

/* ===== The list's file with its journal ================================= */

class JournalRoomTest : public ::testing::Test {
 protected:
  // The state is global and outlives a test, so everything is put back here. Tests that loop over
  // a table call SetUp and TearDown for each case themselves, on top of the framework's own calls.
  // SetUp may thus run twice in a row, and it overwrites list without releasing it: a case that
  // filled the list must have called TearDown before the next one starts.
  void SetUp() override {
    recording_files_reset();
    console_restart();
    keys.clear();
    keys_taken = 0;
    errors.clear();
    input_terminal = true;
    list = head_t{};
  }

  void TearDown() override {
    // The list's file is ended while the list it was given still stands. In the tests with a table
    // this runs once more after the last case has been torn down, so both calls must bear being
    // repeated.
    list_file_ending();
    release(&list);
  }

  // Starts a run on FILE name (none for null) whose list holds list_names
  // already, as read from FILE.
  void start(const char *name, journal_choice choice = JOURNAL_ASK, const std::vector<std::string> &list_names = {}) {
    list_file_take(name);
    if (name != nullptr) list_file_note_identity();
    for (const std::string &each : list_names) append(copy_of(record_named(each)), &list);
    // As the program does once FILE is read: its bytes are the list's.
    if (name != nullptr && bytes_known)
      origin_holds_list(list_file_origin(), recorded.files.count(name) != 0 ? &list : nullptr);
    list_file_start(&list, choice);
  }

  // Links a new record named name, as the entry does.
  void type(const std::string &name) {
    info_t *record = copy_of(record_named(name));
    // The record must be in the list before the journal is told of it. A failed assertion leaves
    // only this helper, not the test that called it.
    ASSERT_EQ(append(record, &list), 1);
    list_file_record_linked(&list, record);
  }

  // Takes note of a save of the whole list that is on the disk, as the
  // save command does.
  static void save_whole_list(const char *name = "people.dat") {
    ASSERT_EQ(list_file_save(name).outcome, SAVE_DONE);
  }

  static info_t *copy_of(const info_t &record) {
    // Nodes point to their records, so each record needs storage of its own that outlives this
    // call.
    info_t *copy = static_cast<info_t *>(platform_alloc(sizeof record));
    *copy = record;
    return copy;
  }

  // The names in the list, in order.
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (node_t *node = list.first; node != nullptr; node = node->next) all.push_back(node->item->name);
    return all;
  }

  // The names in the journal at path as a power cut now would leave it;
  // the layer itself is left as it is.
  static reading after_power_cut(const std::string &path) {
    // The whole layer is copied first and put back at the end, steps included, so a test can ask
    // what a power cut would leave and then go on typing as if none had happened.
    const recording_files before = recorded;
    recording_files_power_cut();
    auto found = recorded.files.find(path);
    // The name "(gone)" matches no expected list, so a missing journal fails the comparison and
    // shows why. The content is read before recorded is put back, because found points into the
    // map as the power cut left it.
    reading read = found == recorded.files.end() ? reading{JOURNAL_FOREIGN, {"(gone)"}, {}}
                                                 : read_journal_bytes(found->second.content);
    recorded = before;
    return read;
  }

  // Ends the run as a kill does (its locks go with it) and starts another
  // on people.dat, off a terminal, whose list holds list_names.
  void kill_and_start_again(const std::vector<std::string> &list_names, journal_choice choice = JOURNAL_ASK) {
    list_file_ending();
    release(&list);
    list = head_t{};
    errors.clear();
    keys.clear();
    keys_taken = 0;
    recorded.steps.clear();
    input_terminal = false;
    start("people.dat", choice, list_names);
  }

  head_t list;
  bool bytes_known = false;  // start takes FILE's bytes for the list's, as the program does
};

TEST_F(JournalRoomTest, EachRecordIsOnTheDiskBeforeTheProgramWaitsAgain) {
  start("people.dat");
  EXPECT_TRUE(recorded.files.empty()) << "no journal before the first record";
  const std::vector<std::string> typed = {"Ada", "Grace", "Edsger"};
  for (size_t i = 0; i < typed.size(); i++) {
    recorded.steps.clear();
    type(typed[i]);
    const reading read = after_power_cut("people.dat.journal");
    EXPECT_EQ(read.state, JOURNAL_WHOLE);
    EXPECT_EQ(read.names, std::vector<std::string>(typed.begin(), typed.begin() + static_cast<long>(i) + 1));
    std::vector<std::string> steps = {"write people.dat.journal " + std::to_string(JOURNAL_BLOCK_SIZE),
                                      "sync-data people.dat.journal"};
    if (i == 0) {
      // Made, with its header (the host "here" in it), and its name made durable.
      const std::string header_size =
          std::to_string(JOURNAL_HEADER_FIXED + strlen("here") + strlen("/work/people.dat") + 4);
      steps.insert(steps.begin(), {"create-exclusive people.dat.journal 0600", "write people.dat.journal " + header_size});
      steps.push_back("sync-directory people.dat.journal");
    }
    EXPECT_EQ(recorded.steps, steps);
  }
  const reading read = after_power_cut("people.dat.journal");
  EXPECT_EQ(read.run.process, recorded.process);
  EXPECT_STREQ(read.run.host, "here");
  EXPECT_TRUE(read.run.file_given);
  EXPECT_FALSE(read.run.identity.exists) << "FILE was not there when the run read it";
  EXPECT_EQ(errors, "");
}

TEST_F(JournalRoomTest, AWriteThatIsNotSyncedIsLostToAPowerCutAndTold) {
  start("people.dat");
  type("Ada");
  // Set only after "Ada" is on the disk, so the failure hits the second record's sync. "Grace" is
  // written but not synced, and the power cut leaves "Ada" alone.
  recorded.failing_step = "sync-data";
  recorded.failing_error = EIO;
  type("Grace");
  EXPECT_EQ(after_power_cut("people.dat.journal").names, std::vector<std::string>{"Ada"});
  EXPECT_NE(errors.find("records: journal people.dat.journal: "), std::string::npos) << errors;
  recorded.steps.clear();
  type("Edsger");
  // No steps at all, so the journal is given up as a whole and not tried again with the next
  // record. "Edsger" is still in the list, just not in a journal.
  EXPECT_TRUE(recorded.steps.empty()) << "once it fails the journal is not written again";
}

TEST_F(JournalRoomTest, ASaveOfTheWholeListRemovesItAndTheNextRecordBeginsANewOne) {
  // With no FILE the journal is called records.journal, in the current directory.
  start(nullptr);
  type("Ada");
  type("Grace");
  ASSERT_EQ(recorded.files.count("records.journal"), 1u);
  save_whole_list();
  EXPECT_EQ(recorded.files.count("records.journal"), 0u);
  // The first two records are saved by now, so the new journal holds only what came after the
  // save.
  type("Edsger");
  EXPECT_EQ(read_journal_bytes(recorded.files["records.journal"].content).names, std::vector<std::string>{"Edsger"});
  EXPECT_FALSE(read_journal_bytes(recorded.files["records.journal"].content).run.file_given);
  // The test ends the run itself to look at what is left; TearDown then ends it a second time.
  list_file_ending();
  EXPECT_EQ(recorded.files.count("records.journal"), 1u) << "the end keeps what is not saved";
}

TEST_F(JournalRoomTest, InputThatIsNoTerminalKeepsNoJournal) {
  // Set before start, which is where the run finds out about its input. The empty steps below show
  // that nothing was made and removed again either.
  input_terminal = false;
  start("people.dat");
  type("Ada");
  list_file_ending();
  EXPECT_TRUE(recorded.files.empty());
  EXPECT_TRUE(recorded.steps.empty());
}

TEST_F(JournalRoomTest, WhereTheDirectoryTakesNoNewFileTheStateDirectoryHoldsIt) {
  recorded.state_directory = "/home/ada/.local/state/records";
  recorded.failing_step = "create-exclusive";
  recorded.failing_error = EACCES;
  start(nullptr);
  type("Ada");
  // On Windows the separators of a path are written in one form.
  const std::string name = std::string("/home/ada/.local/state/records") + PATH_SEPARATOR +
                           (PLATFORM_WINDOWS_NAMES ? "%5Cwork%5Crecords.journal" : "%2Fwork%2Frecords.journal");
  ASSERT_EQ(recorded.files.count(name), 1u);
  EXPECT_EQ(recorded.files[name].mode, 0600u);
  EXPECT_EQ(recorded.steps[1], "make-directories /home/ada/.local/state/records");
  list_file_ending();
  // The next run in that directory finds it there.
  input_terminal = false;
  start(nullptr);
  EXPECT_NE(errors.find("records: " + name + " holds records not saved"), std::string::npos) << errors;
}

TEST_F(JournalRoomTest, AStateDirectoryThatCannotBeMadeIsToldAsThePlaceThatFailed) {
  // XDG_STATE_HOME names a file: the state directory cannot be made.
  recorded.state_directory = "/home/ada/notes/records";
  recorded.directory_locked = true;
  recorded.failing_step = "make-directories";
  recorded.failing_error = ENOTDIR;
  start("people.dat");
  type("Ada");
  const std::string name = std::string("/home/ada/notes/records") + PATH_SEPARATOR +
                           (PLATFORM_WINDOWS_NAMES ? "%5Cwork%5Cpeople.dat.journal" : "%2Fwork%2Fpeople.dat.journal");
  EXPECT_EQ(errors, "records: journal " + name + ": Not a directory; records typed from now on are lost if the program "
                    "is killed before a save\n");
  EXPECT_TRUE(recorded.files.empty());
}

TEST_F(JournalRoomTest, TheStateDirectorysNameForADeepFolderIsShortenedByADigest) {
  const std::string state = std::string("/home/ada/.local/state/records") + PATH_SEPARATOR;
  // Folders whose escaped path is past 255 bytes, two of them alike but
  // for their first letter, and one with characters of two bytes.
  const std::string deep = "/" + std::string(150, 'a') + "/" + std::string(100, 'b');
  const std::string folders[] = {deep, "/x" + deep.substr(2), "/" + std::string(60, 'c') + "/" + [] {
                                   std::string accents;
                                   for (int i = 0; i < 120; i++) accents += "\xc3\xa9";
                                   return accents;
                                 }()};
  std::vector<std::string> names;
  for (const std::string &folder : folders) {
    SCOPED_TRACE(folder.substr(0, 20));
    SetUp();
    recorded.state_directory = "/home/ada/.local/state/records";
    recorded.current_directory = folder;
    recorded.failing_step = "create-exclusive";
    recorded.failing_error = EACCES;
    start("people.dat");
    type("Ada");
    std::string made;
    for (const auto &[path, file] : recorded.files)
      if (path.starts_with(state)) made = path;
    ASSERT_FALSE(made.empty()) << errors;
    const std::string name = made.substr(state.size());
    EXPECT_LE(name.size(), 253u) << name;
    EXPECT_TRUE(name.starts_with("~")) << name;
    EXPECT_EQ(name.find('~', 1), 17u) << name;
    EXPECT_TRUE(name.ends_with(std::string(PLATFORM_WINDOWS_NAMES ? "%5C" : "%2F") + "people.dat.journal")) << name;
    EXPECT_TRUE(utf8_valid(name.data(), name.size())) << "no character cut: " << name;
    EXPECT_EQ(errors, "");
    names.push_back(name);
    list_file_ending();
    // The next run in that folder finds it there.
    input_terminal = false;
    start("people.dat");
    EXPECT_NE(errors.find("records: " + made + " holds records not saved"), std::string::npos) << errors;
    TearDown();
  }
  EXPECT_NE(names[0], names[1]) << "folders that differ only where the name is cut";
}

TEST_F(JournalRoomTest, ANumberedNameTakesTheWholeRoomAndNotOneByteMore) {
  // Room past FILE_NAME_CAPACITY, so that a name one byte too long cannot
  // run past the buffer while it is found out.
  static char name[FILE_NAME_CAPACITY + 16];
  const struct {
    size_t length;  // of the place
    unsigned n;
    bool fits;
  } cases[] = {
      {FILE_NAME_CAPACITY - 1, 0, true},  {FILE_NAME_CAPACITY, 0, false},
      {FILE_NAME_CAPACITY - 3, 1, true},  {FILE_NAME_CAPACITY - 2, 1, false},
      {FILE_NAME_CAPACITY - 4, 10, true}, {FILE_NAME_CAPACITY - 3, 10, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " and " + std::to_string(c.n));
    const std::string place(c.length, 'a');
    memset(name, 'x', sizeof name);
    EXPECT_EQ(side_file_numbered(place.c_str(), c.n, name), c.fits);
    if (c.fits) {
      EXPECT_EQ(std::string(name), c.n == 0 ? place : place + "." + std::to_string(c.n));
      EXPECT_LT(strlen(name), static_cast<size_t>(FILE_NAME_CAPACITY));
    }
  }
}

TEST_F(JournalRoomTest, EveryFolderHasAStateNameOfItsOwn) {
  if (PLATFORM_WINDOWS_NAMES) GTEST_SKIP() << "POSIX paths";
  recorded.state_directory = "/state";
  const auto state_name = [](const char *folder, const char *file) {
    recorded.current_directory = folder;
    char places[SIDE_PLACES][FILE_NAME_CAPACITY];
    const int count = side_file_places(file, SIDE_JOURNAL, places);
    return count == 2 ? std::string(places[1]) : std::string("(none)");
  };
  // Started in the root, the name is the one a run elsewhere gives it.
  EXPECT_EQ(state_name("/", "people.dat"), "/state/%2Fpeople.dat.journal");
  EXPECT_EQ(state_name("/work", "/people.dat"), "/state/%2Fpeople.dat.journal");
  EXPECT_EQ(state_name("/work", "people.dat"), "/state/%2Fwork%2Fpeople.dat.journal");
  // A % in a folder's name is no separator.
  EXPECT_EQ(state_name("/a%2Fb", "p.dat"), "/state/%2Fa%252Fb%2Fp.dat.journal");
  EXPECT_NE(state_name("/a/b", "p.dat"), state_name("/a%2Fb", "p.dat"));
}

// An ended run's journal beside people.dat, which holds "Old".
struct next_start_case {
  const char *title;
  bool terminal;
  journal_choice choice;
  std::string keys;
  std::vector<std::string> names;  // the list after the start
  bool journal_kept;               // the ended run's journal is still there
  std::string told;                // standard error
};

TEST_F(JournalRoomTest, TheNextStartOffersAnEndedRunsRecordsBack) {
  const std::string offered = "records: people.dat.journal holds records not saved by a run of records that ended "
                              "(started 2026-12-25 10:42): 2\n";
  const std::string taken = "records: records taken back from people.dat.journal: 2; they are not saved yet\n";
  const std::string question = "records: r takes them back, d drops them, any other key leaves them for later: \n";
  const next_start_case cases[] = {
      {"off a terminal, in one line", false, JOURNAL_ASK, "", {"Old"}, true,
       offered.substr(0, offered.size() - 1) + "; take them back with: records --recover people.dat\n"},
      {"--recover off a terminal", false, JOURNAL_RECOVER, "", {"Old", "Ada", "Grace"}, true, offered + taken},
      {"r", true, JOURNAL_ASK, "r", {"Old", "Ada", "Grace"}, true, offered + question + taken},
      {"d", true, JOURNAL_ASK, "d", {"Old"}, false, offered + question + "records: people.dat.journal removed\n"},
      {"another key", true, JOURNAL_ASK, "x", {"Old"}, true,
       offered + question + "records: people.dat.journal is left as it is\n"},
      {"input ends at the question", true, JOURNAL_ASK, "", {"Old"}, true,
       offered + question + "records: people.dat.journal is left as it is\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    SetUp();
    plant_ended_journal("people.dat", {"Ada", "Grace"});
    const std::string journal = recorded.files["people.dat.journal"].content;
    input_terminal = c.terminal;
    keys = c.keys;
    start("people.dat", c.choice, {"Old"});
    EXPECT_EQ(names(), c.names);
    EXPECT_EQ(errors, c.told);
    EXPECT_EQ(recorded.files.count("people.dat.journal"), c.journal_kept ? 1u : 0u);
    const bool taken_back = c.names.size() == 3;
    if (c.journal_kept && !taken_back) {
      EXPECT_EQ(recorded.files["people.dat.journal"].content, journal) << "left as it was";
    }
    if (taken_back) {
      // The run took the ended journal over: its records are in it alone,
      // and a record typed goes behind them, in no second journal.
      EXPECT_EQ(read_journal_bytes(recorded.files["people.dat.journal"].content).names,
                (std::vector<std::string>{"Ada", "Grace"}));
      if (c.terminal) {
        type("Edsger");
        EXPECT_EQ(read_journal_bytes(recorded.files["people.dat.journal"].content).names,
                  (std::vector<std::string>{"Ada", "Grace", "Edsger"}))
            << "typed behind the ones taken back";
      }
      EXPECT_EQ(recorded.files.count("people.dat.journal.1"), 0u) << "no copy";
      save_whole_list();
      EXPECT_EQ(recorded.files.count("people.dat.journal"), 0u) << "gone with the save that holds them";
    }
    TearDown();
  }
}

// What a power cut tests: a new journal's name is on the disk before the
// program waits, and a removal is made durable.
TEST_F(JournalRoomTest, TheDirectoryIsSyncedAfterANewJournalAndAfterARemoval) {
  const std::string state = "/home/ada/.local/state/records";
  const struct {
    const char *title;
    bool directory_takes_none;  // the run's journal goes to the state directory
    std::string journal;        // where it goes
  } cases[] = {
      {"beside FILE", false, "people.dat.journal"},
      {"in the state directory", true, state + PATH_SEPARATOR + (PLATFORM_WINDOWS_NAMES ? "%5Cwork%5Cpeople.dat.journal"
                                                                                        : "%2Fwork%2Fpeople.dat.journal")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    SetUp();
    recorded.state_directory = state;
    if (c.directory_takes_none) {
      recorded.failing_step = "create-exclusive";
      recorded.failing_error = EACCES;
    }
    recorded.files["people.dat"].content = "the old list";
    input_terminal = true;
    start("people.dat", JOURNAL_ASK, {"Old"});
    type("Ada");
    ASSERT_EQ(recorded.files.count(c.journal), 1u) << errors;
    EXPECT_EQ(after_power_cut(c.journal).names, (std::vector<std::string>{"Ada"})) << "a power cut now keeps it";
    recorded.steps.clear();
    save_whole_list();
    const auto removed = std::find(recorded.steps.begin(), recorded.steps.end(), "remove " + c.journal);
    ASSERT_NE(removed, recorded.steps.end());
    ASSERT_NE(removed + 1, recorded.steps.end());
    EXPECT_EQ(removed[1], "sync-directory " + c.journal);
    TearDown();
  }
}

TEST_F(JournalRoomTest, AStartTimeTheClockCannotShowIsToldAsNotKnown) {
  for (bool live : {false, true}) {
    SCOPED_TRACE(live ? "a live run" : "an ended run");
    SetUp();
    recorded.files["people.dat"].content = "the old list";
    journal_header run = ended_run();
    run.started = INT64_MAX;
    file_identify("people.dat", &run.identity);
    plant("people.dat.journal", journal_of(run, {"Ada"}));
    recorded.files["people.dat.journal"].locked = live;
    input_terminal = false;
    start("people.dat", JOURNAL_ASK);
    EXPECT_EQ(errors, live ? "records: people.dat is open in another records (process 4121) since a time not known; "
                             "saving here may overwrite what it saves\n"
                           : "records: people.dat.journal holds records not saved by a run of records that ended "
                             "(started at a time not known): 1; take them back with: records --recover people.dat\n");
    TearDown();
  }
}

TEST_F(JournalRoomTest, ASavesTemporaryFileThatAKillLeftIsRemovedAtTheNextStart) {
  for (const std::string folder : {"", "lists/"}) {
    SCOPED_TRACE(folder);
    SetUp();
    const struct {
      const char *name;
      bool locked;       // a save going on holds it
      const char *bytes;
      bool removed;
    } files[] = {
        {".records-AbC123", false, "a whole list", true},
        {".records-Zz9999", true, "a list being written", false},
        {".records-000000", false, "", false},  // just made: its save takes the lock before its first byte
        {".records-AbC1234", false, "a list", false},
        {"records-AbC123", false, "a list", false},
    };
    for (const auto &f : files) {
      recorded.files[folder + f.name].content = f.bytes;
      recorded.files[folder + f.name].locked = f.locked;
    }
    input_terminal = false;
    start((folder + "people.dat").c_str());
    for (const auto &f : files) EXPECT_EQ(recorded.files.count(folder + f.name), f.removed ? 0u : 1u) << f.name;
    EXPECT_EQ(errors, "records: " + folder + ".records-AbC123 removed: the temporary file of a save that did not finish\n");
    const auto removed = std::find(recorded.steps.begin(), recorded.steps.end(), "remove " + folder + ".records-AbC123");
    ASSERT_NE(removed, recorded.steps.end());
    EXPECT_NE(std::find(removed, recorded.steps.end(), "sync-directory " + folder + "people.dat"), recorded.steps.end());
    TearDown();
  }
}

TEST_F(JournalRoomTest, ChangesToFileSinceTheEndedRunReadItAreTold) {
  const journal_header run = plant_ended_journal("people.dat", {"Ada"});
  recorded.files["people.dat"].content = "a list saved since";
  recorded.files["people.dat"].changes++;
  start("people.dat", JOURNAL_RECOVER, {"Newer"});
  EXPECT_NE(errors.find("records: people.dat has changed on disk since that run read it: they go behind its "
                        "records as they are now\n"),
            std::string::npos)
      << errors;
  EXPECT_EQ(names(), (std::vector<std::string>{"Newer", "Ada"}));
  // Off a terminal the one line says so.
  TearDown();
  SetUp();
  recorded.files["people.dat"].content = "a list saved since";
  recorded.files["people.dat"].changes++;
  plant("people.dat.journal", journal_of(run, {"Ada"}));
  input_terminal = false;
  start("people.dat");
  EXPECT_EQ(errors, "records: people.dat.journal holds records not saved by a run of records that ended (started "
                    "2026-12-25 10:42): 1, and people.dat has changed on disk since; take them back with: records "
                    "--recover people.dat\n");
}

TEST_F(JournalRoomTest, AJournalWhoseSaveFileHoldsIsRemovedNotOffered) {
  // The run saved them and was killed before its journal went: FILE holds
  // the bytes of the save the journal tells of.
  const file_digest saved = digest_of_names({"Old", "Ada", "Grace"});
  journal_header run = plant_ended_journal("people.dat", {});
  plant("people.dat.journal", journal_of(run, {"Ada", "Grace"}, &saved));
  recorded.files["people.dat"].changes++;
  bytes_known = true;
  start("people.dat", JOURNAL_ASK, {"Old", "Ada", "Grace"});
  EXPECT_EQ(errors, "records: people.dat.journal: its records are all in people.dat already, saved by the run that "
                    "ended; removed\n");
  EXPECT_EQ(recorded.files.count("people.dat.journal"), 0u);
  EXPECT_EQ(names(), (std::vector<std::string>{"Old", "Ada", "Grace"}));
  // Not so when FILE holds other bytes (a byte differs), or the run was
  // killed before its save: however FILE's last records look.
  for (const bool marked : {true, false}) {
    SCOPED_TRACE(marked ? "FILE holds other bytes" : "no save was made");
    TearDown();
    SetUp();
    run = plant_ended_journal("people.dat", {});
    plant("people.dat.journal", journal_of(run, {"Ada", "Grace"}, marked ? &saved : nullptr));
    recorded.files["people.dat"].changes++;
    input_terminal = false;
    bytes_known = true;
    start("people.dat", JOURNAL_ASK, {"Old", "Ada", marked ? "Grac" : "Grace"});
    EXPECT_NE(errors.find("take them back with"), std::string::npos) << errors;
    EXPECT_EQ(recorded.files.count("people.dat.journal"), 1u);
  }
}

TEST_F(JournalRoomTest, ARecordTypedAgainAfterASaveIsOfferedAfterAKill) {
  // A record the same as one saved, typed after the save: the journal
  // begins from what was saved, so FILE as saved keeps it unsaved.
  bytes_known = true;
  start("people.dat");
  type("Ada");
  save_whole_list();
  type("Ada");
  const std::string journal = recorded.files["people.dat.journal"].content;
  list_file_ending();  // as a kill leaves it: the lock goes with the process
  release(&list);
  list = head_t{};
  errors.clear();
  input_terminal = false;
  start("people.dat", JOURNAL_ASK, {"Ada"});
  EXPECT_EQ(errors, "records: people.dat.journal holds records not saved by a run of records that ended (started "
                    "2026-12-25 10:42): 1; take them back with: records --recover people.dat\n");
  EXPECT_EQ(recorded.files["people.dat.journal"].content, journal);
}

TEST_F(JournalRoomTest, AnEndedRunsJournalThatCannotBeRemovedIsToldSo) {
  // Its directory takes no change any more (made read-only since).
  const std::string offered = "records: people.dat.journal holds records not saved by a run of records that ended "
                              "(started 2026-12-25 10:42): 2\n"
                              "records: r takes them back, d drops them, any other key leaves them for later: \n";
  const struct {
    const char *title;
    std::string keys;
    bool saved;  // FILE already ends with its records
    std::string told;
  } cases[] = {
      {"d", "d", false, offered + "records: people.dat.journal cannot be removed: Permission denied; left as it is\n"},
      {"r", "r", false, offered + "records: records taken back from people.dat.journal: 2; they are not saved yet\n"},
      {"saved by the run that ended", "", true,
       "records: people.dat.journal: its records are all in people.dat already, saved by the run that ended; it "
       "cannot be removed: Permission denied\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    SetUp();
    const journal_header run = plant_ended_journal("people.dat", {"Ada", "Grace"});
    const file_digest saved = digest_of_names({"Old", "Ada", "Grace"});
    if (c.saved) {
      plant("people.dat.journal", journal_of(run, {"Ada", "Grace"}, &saved));
      recorded.files["people.dat"].changes++;
      bytes_known = true;
    }
    recorded.failing_step = "remove";
    recorded.failing_error = EACCES;
    keys = c.keys;
    start("people.dat", JOURNAL_ASK, c.saved ? std::vector<std::string>{"Old", "Ada", "Grace"}
                                             : std::vector<std::string>{"Old"});
    EXPECT_EQ(errors, c.told);
    EXPECT_EQ(recorded.files.count("people.dat.journal"), 1u);
    TearDown();
  }
}

TEST_F(JournalRoomTest, NamesWithAPercentSignAreToldAsTheyAre) {
  // A name is never taken for a format.
  for (const bool saved : {false, true}) {
    SetUp();
    const journal_header run = plant_ended_journal("100%s%n.dat", {"Ada"});
    const file_digest holding = digest_of_names({"Ada"});
    plant("100%s%n.dat.journal", journal_of(run, {"Ada"}, saved ? &holding : nullptr));
    recorded.files["100%s%n.dat"].changes++;
    bytes_known = saved;
    input_terminal = false;
    start("100%s%n.dat", JOURNAL_ASK, saved ? std::vector<std::string>{"Ada"} : std::vector<std::string>{});
    EXPECT_EQ(errors,
              saved ? "records: 100%s%n.dat.journal: its records are all in 100%s%n.dat already, saved by the run "
                      "that ended; removed\n"
                    : "records: 100%s%n.dat.journal holds records not saved by a run of records that ended (started "
                      "2026-12-25 10:42): 1, and 100%s%n.dat has changed on disk since; take them back with: records "
                      "--recover " + std::string(PLATFORM_SHELL_CMD ? "\"100\"%\"s\"%\"n.dat\"" : "'100%s%n.dat'") + "\n");
    TearDown();
  }
}

TEST_F(JournalRoomTest, TheHintToTakeThemBackIsACommandThatRunsAsShown) {
  // A name with a space, a quote or a leading - is one word the shell reads
  // back as that name, and no option.
  const struct {
    const char *name;
    const char *word;
  } posix_cases[] = {{"my list.dat", "'my list.dat'"}, {"-x.dat", "./-x.dat"}, {"Ada's.dat", "'Ada'\\''s.dat'"}},
    cmd_cases[] = {{"my list.dat", "\"my list.dat\""}, {"-x.dat", "./-x.dat"}, {"Ada's.dat", "\"Ada's.dat\""}};
  const auto &cases = PLATFORM_SHELL_CMD ? cmd_cases : posix_cases;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    plant_ended_journal(c.name, {"Ada"});
    input_terminal = false;
    start(c.name, JOURNAL_ASK, {});
    EXPECT_TRUE(errors.ends_with(std::string("; take them back with: records --recover ") + c.word + "\n")) << errors;
    TearDown();
  }
}

TEST_F(JournalRoomTest, AMessageThatNamesTwoLongNamesIsToldWhole) {
  // Names near the longest a file can have: the one line names the journal,
  // FILE and FILE again in the hint.
  const std::string name = std::string(4000, 'n') + ".dat";
  plant_ended_journal(name, {"Ada"});
  recorded.files[name].changes++;
  input_terminal = false;
  // The name has only letters and a dot, so the hint shows it without quotes.
  start(name.c_str());
  EXPECT_EQ(errors, "records: " + name + ".journal holds records not saved by a run of records that ended (started "
                    "2026-12-25 10:42): 1, and " + name + " has changed on disk since; take them back with: records "
                    "--recover " + name + "\n");
}

TEST_F(JournalRoomTest, ALiveRunIsToldAndThisOneKeepsAJournalOfItsOwn) {
  const struct {
    const char *title;
    const char *host;
    bool locked;  // its journal's lock is held
    bool live;
  } cases[] = {
      // Whether its process is seen or not (a container of its own).
      {"here, the lock held", "here", true, true},
      // Its process gone, or only a zombie, or its id used again.
      {"here, the lock not held", "here", false, false},
      // A shared directory: another machine's process cannot be looked
      // at, but the lock it holds is seen here.
      {"on another machine, the lock held", "elsewhere", true, true},
      {"on another machine, the lock not held", "elsewhere", false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    SetUp();
    const std::string journal = journal_of(ended_run(4121, c.host), {"Ada"});
    plant("people.dat.journal", journal);
    recorded.files["people.dat.journal"].locked = c.locked;
    start("people.dat");
    if (c.live) {
      EXPECT_EQ(errors, "records: people.dat is open in another records (process 4121) since 10:42; saving here "
                        "may overwrite what it saves\n");
    } else {
      EXPECT_EQ(errors.find("open in another"), std::string::npos) << errors;
    }
    type("Grace");
    EXPECT_EQ(recorded.files["people.dat.journal"].content, journal) << "never shared or taken over";
    EXPECT_EQ(read_journal_bytes(recorded.files["people.dat.journal.1"].content).names,
              std::vector<std::string>{"Grace"});
    TearDown();
  }
}

TEST_F(JournalRoomTest, ALiveRunWithoutFileIsToldByItsJournal) {
  journal_header run = ended_run();
  run.file_given = false;
  plant("records.journal", journal_of(run, {"Ada"}));
  recorded.files["records.journal"].locked = true;
  start(nullptr);
  EXPECT_EQ(errors, "records: another records (process 4121) runs in this directory since 10:42; its journal is "
                    "records.journal\n");
}

TEST_F(JournalRoomTest, AJournalThatCannotBeKeptIsToldOnceWithWhatIsAtStake) {
  const struct {
    const char *title;
    const char *failing_step;
    bool keep_failing;
    bool journal_left;  // the journal made holds what was written
  } cases[] = {{"no journal can be made", "create-exclusive", true, false},
               {"its header cannot be written", "write", false, false},
               {"a record cannot be synced", "sync-data", false, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    SetUp();
    start("people.dat");
    recorded.failing_step = c.failing_step;
    recorded.keep_failing = c.keep_failing;
    recorded.failing_error = EIO;
    type("Ada");
    type("Grace");
    EXPECT_EQ(errors, "records: journal people.dat.journal: Input/output error; records typed from now on are lost if "
                      "the program is killed before a save\n");
    EXPECT_EQ(recorded.files.count("people.dat.journal"), c.journal_left ? 1u : 0u)
        << "a journal without its header is not left";
    // A save holds them; the next record begins a journal again.
    recorded.failing_step.clear();
    save_whole_list();
    type("Edsger");
    EXPECT_EQ(read_journal_bytes(recorded.files["people.dat.journal"].content).names,
              std::vector<std::string>{"Edsger"});
    TearDown();
  }
}

TEST_F(JournalRoomTest, RecordsThatNoLongerFitAreLeftInTheEndedRunsJournal) {
  plant_ended_journal("people.dat", {"Ada", "Grace"});
  const std::string journal = recorded.files["people.dat.journal"].content;
  // Room for one of the two.
  start("people.dat", JOURNAL_RECOVER, std::vector<std::string>(LIST_CAPACITY - 1, "Old"));
  EXPECT_EQ(errors, "records: people.dat.journal holds records not saved by a run of records that ended (started "
                    "2026-12-25 10:42): 2\n"
                    "records: records taken back from people.dat.journal: 1; they are not saved yet\n"
                    "records: not every record of people.dat.journal could be taken back (the list is full or memory "
                    "ran out); it is kept\n");
  EXPECT_EQ(list.length, LIST_CAPACITY);
  // Until a save holds the one taken, the journal keeps both; after it,
  // exactly the one not taken, by a file renamed over it.
  EXPECT_EQ(read_journal_bytes(recorded.files["people.dat.journal"].content).names,
            (std::vector<std::string>{"Ada", "Grace"}));
  recorded.steps.clear();
  save_whole_list();
  EXPECT_EQ(read_journal_bytes(recorded.files["people.dat.journal"].content).names, std::vector<std::string>{"Grace"});
  const auto renamed = std::find_if(recorded.steps.begin(), recorded.steps.end(), [](const std::string &step) {
    return step.starts_with("rename ") && step.ends_with(" people.dat.journal");
  });
  EXPECT_NE(renamed, recorded.steps.end()) << "written anew, whole, before it takes the name";
  // The next start offers it again, alone.
  TearDown();
  errors.clear();
  list = head_t{};
  input_terminal = false;
  start("people.dat", JOURNAL_ASK, {"Old"});
  EXPECT_NE(errors.find("): 1; take them back with"), std::string::npos) << errors;
}

TEST_F(JournalRoomTest, AKillBeforeTheJournalIsWrittenAnewStillOffersTheRecordsNotTaken) {
  plant_ended_journal("people.dat", {"Ada", "Grace"});
  recorded.files.erase("people.dat");  // so that the list is FILE's bytes: none
  const std::vector<std::string> full(LIST_CAPACITY - 1, "Old");
  bytes_known = true;
  start("people.dat", JOURNAL_RECOVER, full);
  ASSERT_EQ(list.length, LIST_CAPACITY) << errors;
  // Once the save is done, writing the journal anew fails, as a kill then
  // would leave it: it tells of the save, which holds Ada and not Grace.
  recorded.changing_step = "sync-directory";
  recorded.change = [] {
    recorded.failing_step = "rename";
    recorded.failing_error = EIO;
  };
  save_whole_list();
  std::vector<std::string> saved = full;
  saved.push_back("Ada");
  kill_and_start_again(saved);
  EXPECT_NE(errors.find("): 1; take them back with"), std::string::npos) << errors;
  EXPECT_EQ(recorded.files.count("people.dat.journal"), 1u);
}

TEST_F(JournalRoomTest, ATornJournalTakenOverGetsTheNextRecordsWhereTheyAreRead) {
  std::string torn = journal_of(plant_ended_journal("people.dat", {}), {"Ada", "Grace"});
  torn += std::string(40, 'x');  // a block a kill cut short
  plant("people.dat.journal", torn);
  keys = "r";
  start("people.dat", JOURNAL_ASK, {"Old"});
  type("Zed");
  const reading read = read_journal_bytes(recorded.files["people.dat.journal"].content);
  EXPECT_EQ(read.state, JOURNAL_WHOLE);
  EXPECT_EQ(read.names, (std::vector<std::string>{"Ada", "Grace", "Zed"}));
}

// A file of this user's, mode 0600, as a journal of its own is.
recorded_file own_file() {
  recorded_file file;
  file.mode = 0600;
  file.owner = file.group = RECORDING_SAVER_ID;
  return file;
}

TEST_F(JournalRoomTest, WhatIsNoJournalIsToldAndLeftAlone) {
  const struct {
    const char *title;
    recorded_file file;
    std::string told;
  } cases[] = {
      {"a symbolic link", [] { recorded_file f; f.symbolic_link = true; return f; }(),
       "records: people.dat.journal is a symbolic link, not a journal; left as it is\n"},
      {"a directory", [] { recorded_file f; f.directory = true; return f; }(),
       "records: people.dat.journal is a directory, not a journal; left as it is\n"},
      {"another program's file", [] { recorded_file f = own_file(); f.content = "notes\n"; return f; }(),
       "records: people.dat.journal is not a journal of records; left as it is\n"},
      {"a damaged journal", [] { recorded_file f = own_file(); f.content = journal_of(ended_run(), {"Ada"}); f.content[20] ^= 1;
                                 return f; }(),
       "records: journal people.dat.journal is damaged; left as it is\n"},
      {"a named pipe", [] { recorded_file f; f.fifo = true; return f; }(),
       "records: people.dat.journal is not a plain file, not a journal; left as it is\n"},
      {"a journal whose reads fail", [] { recorded_file f = own_file(); f.content = journal_of(ended_run(), {"Ada"});
                                          f.read_error = EIO; return f; }(),
       "records: journal people.dat.journal cannot be read: Input/output error; left as it is\n"},
      {"a journal of another version", [] { recorded_file f = own_file(); f.content = journal_of(ended_run(), {"Ada"});
                                            f.content[JOURNAL_MAGIC_SIZE - 1] = 1; return f; }(),
       "records: people.dat.journal is a journal of another version (1) of records; left as it is\n"},
      {"flags this version does not know", [] { recorded_file f = own_file(); f.content = journal_with_flags(0x83, {"Ada"});
                                                return f; }(),
       "records: journal people.dat.journal is damaged; left as it is\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    SetUp();
    recorded.files["people.dat.journal"] = c.file;
    start("people.dat", JOURNAL_ASK);
    EXPECT_EQ(errors, c.told);
    type("Grace");
    save_whole_list();
    EXPECT_EQ(recorded.files["people.dat.journal"].content, c.file.content) << "never written over or removed";
    EXPECT_EQ(recorded.files.count("people.dat.journal.1"), 0u) << "this run's own went with the save";
    TearDown();
  }
}

TEST_F(JournalRoomTest, ARunWithoutFileLeavesTheJournalOfAFileCalledRecordsAlone) {
  // records.journal is also the journal of a FILE called "records".
  const std::string journal = journal_of(ended_run(), {"Ada"});
  plant("records.journal", journal);
  start(nullptr);
  EXPECT_EQ(errors, "");
  EXPECT_TRUE(names().empty());
  type("Grace");
  EXPECT_EQ(recorded.files["records.journal"].content, journal);
  EXPECT_EQ(recorded.files.count("records.journal.1"), 1u);
}

}  // namespace

/* ===== A take-back is a move ============================================ */

TEST_F(JournalRoomTest, ATakeBackThatCannotWriteTheJournalCopiesNothing) {
  // The disk is full when the run takes the journal over, or the journal
  // cannot be opened for writing: the ended one stays the only holder of
  // its records, and those typed go to a journal of the run's own.
  const struct {
    const char *title;
    std::string failing_step;
    int error;
  } cases[] = {{"a full disk", "write", ENOSPC}, {"a journal that cannot be written", "open", EACCES}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    SetUp();
    plant_ended_journal("people.dat", {"Ada", "Grace"});
    const std::string journal = recorded.files["people.dat.journal"].content;
    recorded.failing_step = c.failing_step;
    recorded.failing_error = c.error;
    keys = "r";
    start("people.dat", JOURNAL_ASK, {"Old"});
    EXPECT_EQ(names(), (std::vector<std::string>{"Old", "Ada", "Grace"})) << errors;
    EXPECT_EQ(recorded.files["people.dat.journal"].content, journal) << "as it was";
    type("Zed");
    EXPECT_EQ(read_journal_bytes(recorded.files["people.dat.journal.1"].content).names, std::vector<std::string>{"Zed"});
    // Killed, and started again three times: the same three records, once each.
    for (int again = 0; again < 3; again++) {
      kill_and_start_again({"Old"}, JOURNAL_RECOVER);
      EXPECT_EQ(names(), (std::vector<std::string>{"Old", "Ada", "Grace", "Zed"})) << errors;
    }
    // Saved: both go.
    save_whole_list();
    EXPECT_EQ(recorded.files.count("people.dat.journal") + recorded.files.count("people.dat.journal.1"), 0u);
    TearDown();
  }
}

TEST_F(JournalRoomTest, EveryEndedJournalIsOfferedAtOneStartInTheOrderTyped) {
  journal_header early = plant_ended_journal("people.dat", {});
  journal_header later = early, latest = early;
  later.started += 60;
  latest.started += 120;
  // Found in another order than they were typed in.
  plant("people.dat.journal", journal_of(latest, {"Edsger"}));
  plant("people.dat.journal.1", journal_of(early, {"Ada"}));
  plant("people.dat.journal.2", journal_of(later, {"Grace", "Barbara"}));
  keys = "r";
  start("people.dat", JOURNAL_ASK, {"Old"});
  EXPECT_EQ(errors, "records: 3 journals hold records not saved by runs of records that ended (the first started "
                    "2026-12-25 10:42): 4\n"
                    "records:   people.dat.journal.1: 1\n"
                    "records:   people.dat.journal.2: 2\n"
                    "records:   people.dat.journal: 1\n"
                    "records: r takes them back, d drops them, any other key leaves them for later: \n"
                    "records: records taken back from people.dat.journal.1: 1; they are not saved yet\n"
                    "records: records taken back from people.dat.journal.2: 2; they are not saved yet\n"
                    "records: records taken back from people.dat.journal: 1; they are not saved yet\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"Old", "Ada", "Grace", "Barbara", "Edsger"}));
  EXPECT_EQ(errors.find("open in another"), std::string::npos) << "no word of itself as another run";
  // Off a terminal, counted together in the one line.
  kill_and_start_again({"Old"});
  EXPECT_EQ(errors, "records: 3 journals hold records not saved by runs of records that ended (the first started "
                    "2026-12-25 10:42): 4; take them back with: records --recover people.dat\n");
}

TEST_F(JournalRoomTest, ADamagedJournalGivesWhatItHolds) {
  const journal_header run = plant_ended_journal("people.dat", {});
  const std::string whole = journal_of(run, {"Ada", "Grace", "Edsger"});
  const size_t first_block = whole.size() - 3 * JOURNAL_BLOCK_SIZE;
  const struct {
    const char *title;
    std::string bytes;
    std::vector<std::string> taken;
    std::string told;
  } cases[] = {
      {"a byte changed in the middle record", [&] { std::string b = whole; b[first_block + JOURNAL_BLOCK_SIZE + 9] ^= 1; return b; }(),
       {"Ada"}, "2 blocks after its first 1"},
      {"the last two blocks zeroed", whole.substr(0, first_block + JOURNAL_BLOCK_SIZE) + std::string(2 * JOURNAL_BLOCK_SIZE, '\0'),
       {"Ada"}, "2 blocks after its first 1"},
      {"blocks in another order", whole.substr(0, first_block) + whole.substr(first_block + JOURNAL_BLOCK_SIZE, JOURNAL_BLOCK_SIZE) +
                                      whole.substr(first_block, JOURNAL_BLOCK_SIZE),
       {}, ""},
      {"a block repeated", whole + whole.substr(first_block, JOURNAL_BLOCK_SIZE), {"Ada", "Grace", "Edsger"}, "1 block after its first 3"},
      {"grown by zeros far past a full list", whole + std::string(JOURNAL_SIZE_MAX, '\0'),
       {"Ada", "Grace", "Edsger"}, std::to_string((JOURNAL_SIZE_MAX + JOURNAL_BLOCK_SIZE - 1) / JOURNAL_BLOCK_SIZE) +
                                       " blocks after its first 3"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    SetUp();
    plant_ended_journal("people.dat", {});
    plant("people.dat.journal", c.bytes);
    start("people.dat", JOURNAL_RECOVER, {"Old"});
    std::vector<std::string> expected = {"Old"};
    expected.insert(expected.end(), c.taken.begin(), c.taken.end());
    EXPECT_EQ(names(), expected);
    if (c.taken.empty()) {
      EXPECT_EQ(errors, "records: journal people.dat.journal is damaged; left as it is\n"
                        "records: --recover: no journal of a run that ended is there for people.dat\n");
    } else {
      EXPECT_NE(errors.find("records: journal people.dat.journal is damaged: " + c.told), std::string::npos) << errors;
      EXPECT_EQ(recorded.files["people.dat.journal"].content, c.bytes) << "kept as it is until they are saved";
      save_whole_list();
      EXPECT_EQ(recorded.files.count("people.dat.journal"), 0u);
    }
    TearDown();
  }
}

TEST_F(JournalRoomTest, OnlyTheUsersOwnJournalsOfThisListAreTaken) {
  const journal_header run = plant_ended_journal("people.dat", {});
  journal_header other_list = run;
  // Copied from another list's, which is another file.
  snprintf(other_list.list, sizeof other_list.list, "/elsewhere/people.dat");
  other_list.identity.inode++;
  const struct {
    const char *title;
    std::string bytes;
    unsigned mode, owner;
    std::string told;  // "" for nothing
    bool removed;
  } cases[] = {
      {"another user's, 0600", journal_of(run, {"Ada"}), 0600, 0,
       "records: people.dat.journal belongs to another user, or others may read it; left as it is\n", false},
      {"this user's, 0644", journal_of(run, {"Ada"}), 0644, RECORDING_SAVER_ID,
       "records: people.dat.journal belongs to another user, or others may read it; left as it is\n", false},
      {"another list's", journal_of(other_list, {"Ada"}), 0600, RECORDING_SAVER_ID,
       "records: people.dat.journal is the journal of another list, /elsewhere/people.dat; left as it is\n", false},
      {"empty, killed before its header", "", 0600, RECORDING_SAVER_ID, "", true},
      {"half a header", journal_of(run, {}).substr(0, 30), 0600, RECORDING_SAVER_ID, "", true},
      {"a header and no record", journal_of(run, {}), 0600, RECORDING_SAVER_ID, "", true},
      {"empty, another user's", "", 0600, 0, "records: people.dat.journal is not a journal of records; left as it is\n",
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    SetUp();
    plant_ended_journal("people.dat", {});
    plant("people.dat.journal", c.bytes);
    recorded.files["people.dat.journal"].mode = c.mode;
    recorded.files["people.dat.journal"].owner = c.owner;
    start("people.dat", JOURNAL_RECOVER, {"Old"});
    EXPECT_EQ(names(), std::vector<std::string>{"Old"});
    EXPECT_EQ(errors, c.told + "records: --recover: no journal of a run that ended is there for people.dat\n");
    EXPECT_EQ(recorded.files.count("people.dat.journal"), c.removed ? 0u : 1u);
    TearDown();
  }
}

TEST_F(JournalRoomTest, AListMovedWithItsJournalStillFindsIt) {
  // The folder was renamed: the header names the old place, but the file
  // it read is FILE itself.
  journal_header run = plant_ended_journal("people.dat", {});
  snprintf(run.list, sizeof run.list, "/before/the/move/people.dat");
  plant("people.dat.journal", journal_of(run, {"Ada"}));
  start("people.dat", JOURNAL_RECOVER, {"Old"});
  EXPECT_EQ(names(), (std::vector<std::string>{"Old", "Ada"})) << errors;
}

TEST_F(JournalRoomTest, ASignalsRescueMakesNoSecondCopyOfWhatTheJournalHolds) {
  start("people.dat");
  type("Ada");
  recorded.steps.clear();
  EXPECT_EQ(rescue_write(), nullptr);
  EXPECT_EQ(errors, "records: the records not saved are in the journal 'people.dat.journal': the next start offers "
                    "them back\n");
  EXPECT_EQ(recorded.files.count("people.dat.save"), 0u);
  // Once the journal fails, the rescue writes the list; should that fail
  // too, it says where some of the records still are.
  recorded.failing_step = "write";
  recorded.failing_error = ENOSPC;
  type("Grace");
  recorded.failing_step = "create-exclusive";
  recorded.keep_failing = true;
  errors.clear();
  EXPECT_EQ(rescue_write(), nullptr);
  EXPECT_EQ(errors, "records: no file could be made for the records not saved; those that the journal "
                    "'people.dat.journal' holds are offered back at the next start, the others are lost\n");
  recorded.failing_step.clear();
  errors.clear();
  ASSERT_NE(rescue_write(), nullptr);
  EXPECT_EQ(recorded.files["people.dat.save"].content.size(), 2u + 2 * sizeof(info_t));
}

// A kill at any step of a take-back and of the save after it: the next
// start has every record once, from FILE or from the journal.
TEST_F(JournalRoomTest, AKillAtAnyStepOfATakeBackAndItsSaveLosesAndDoublesNothing) {
  // FILE holds Old, as a save leaves it; the ended run read it so.
  auto set_up = [this] {
    SetUp();
    bytes_known = true;
    start("people.dat", JOURNAL_ASK, {"Old"});
    save_whole_list();
    list_file_ending();
    release(&list);
    list = head_t{};
    journal_header run = ended_run();
    file_identify("people.dat", &run.identity);
    run.digest = digest_of_names({"Old"});
    plant("people.dat.journal", journal_of(run, {"Ada", "Grace"}));
    recorded.steps.clear();
  };
  // What FILE holds now, read as the program reads it, then the start.
  auto start_on_file = [this] {
    list_fault fault;
    list = head_t{};
    ASSERT_TRUE(read_list("people.dat", &list, &fault));
    list_file_take("people.dat");
    list_file_note_identity();
    origin_holds_list(list_file_origin(), &list);
    list_file_start(&list, JOURNAL_RECOVER);
  };
  set_up();
  start_on_file();
  save_whole_list();
  const std::vector<std::string> steps = recorded.steps;
  ASSERT_GT(steps.size(), 10u);
  TearDown();
  for (size_t k = 0; k < steps.size(); k++) {
    SCOPED_TRACE("killed before step " + std::to_string(k) + ": " + steps[k]);
    set_up();
    std::map<std::string, recorded_file> left;
    bool killed = false;
    size_t step = 0;
    // Each step's look: at the k-th, the files as a kill then leaves them.
    std::function<void()> look;
    look = [&] {
      if (step++ == k) {
        left = recorded.files;
        killed = true;
        return;
      }
      recorded.changing_step = steps[step].substr(0, steps[step].find(' '));
      recorded.change = look;
    };
    recorded.changing_step = steps[0].substr(0, steps[0].find(' '));
    recorded.change = look;
    start_on_file();
    save_whole_list();
    ASSERT_TRUE(killed);
    list_file_ending();
    release(&list);
    recorded.files = left;
    errors.clear();
    input_terminal = false;
    start_on_file();
    EXPECT_EQ(names(), (std::vector<std::string>{"Old", "Ada", "Grace"})) << errors;
    TearDown();
  }
}
