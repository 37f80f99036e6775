// The record list: its operations, the walk, and the list file bytes.
#include "dlist.h"
#include "list_read.h"
#include "list_save.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "dclist.h"
#include "fake_heap.h"
#include "test_files.h"

namespace {

// The message for fault, as both programs give it after the file's name.
std::string described(const list_fault &fault) {
  message_text text;
  text_start(&text);
  describe_list_fault(&fault, &text);
  // The string takes its own copy here, so the message outlives text_free.
  std::string message = text.bytes;
  text_free(&text);
  return message;
}

// A record made as record entry makes it: obtained cleared, then filled.
info_t *make_record(const char *name, const char *age, const char *date, const char *occupation) {
  // EXPECT and not ASSERT, because ASSERT can leave only a function that returns void.
  EXPECT_EQ(alloc_struct(), 1);
  // strcpy checks no size: the texts must fit their fields with the terminator, at most 39, 2, 39
  // and 49 bytes in the order of the parameters.
  strcpy(inf->name, name);
  strcpy(inf->age, age);
  strcpy(inf->date, date);
  strcpy(inf->occupation, occupation);
  return inf;
}

// The records of list, walked by its count.
std::vector<info_t *> items(const head_t &list) {
  std::vector<info_t *> found;
  const node_t *node = list.first;
  for (int16_t i = 0; i < list.length; i++, node = node->next) found.push_back(node->item);
  return found;
}

// Checks the list's invariants: last is the node reached after length
// steps, and nothing follows it.
void expect_sound(const head_t &list) {
  // An empty list has no node to start from, and list.last->next below would go through a null
  // pointer.
  if (list.length == 0) return;
  const node_t *node = list.first;
  // Starts at 1 because first is already the first node: a length of 3 takes two steps, and a
  // length of 1 takes none, so first must then be last.
  for (int16_t i = 1; i < list.length; i++) node = node->next;
  EXPECT_EQ(node, list.last);
  EXPECT_EQ(list.last->next, nullptr);
}

// Provides an empty list and keeps tests apart. The heap's failure setting and the list in header
// are global, so both are put back after each test, also when an ASSERT has ended it early.
class ListTest : public ::testing::Test {
 protected:
  void SetUp() override { fake_heap_fail_at(0); }
  void TearDown() override {
    fake_heap_fail_at(0);
    release(&list);
    release(&header);
  }
  // The braces clear the head, so a test that never uses the list still hands TearDown an empty
  // one.
  head_t list{};
};

TEST_F(ListTest, CreateGivesAnEmptyHeadWithNoStrayPointer) {
  head_t_ptr made = create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->length, 0);
  EXPECT_EQ(made->first, nullptr);
  EXPECT_EQ(made->last, nullptr);
  EXPECT_EQ(made->header, nullptr);
  // The head owns no nodes yet, so freeing it alone is enough.
  free(made);
}

TEST_F(ListTest, InsertOnEmptyAndInFront) {
  info_t *a = make_record("a", "", "", "");
  info_t *b = make_record("b", "", "", "");
  ASSERT_EQ(insert(a, &list), 1);
  EXPECT_EQ(list.length, 1);
  EXPECT_EQ(list.first, list.last);
  EXPECT_EQ(list.first->next, nullptr);
  // Kept because insert moves list.first. The old node must then be second and, being the only one
  // before, still last.
  node_t *old_first = list.first;
  ASSERT_EQ(insert(b, &list), 1);
  EXPECT_EQ(list.length, 2);
  EXPECT_EQ(list.first->item, b);
  EXPECT_EQ(list.first->next, old_first);
  EXPECT_EQ(list.last, old_first);
  expect_sound(list);
}

TEST_F(ListTest, AppendOnEmptyAndBehindTheLast) {
  info_t *a = make_record("a", "", "", "");
  info_t *b = make_record("b", "", "", "");
  ASSERT_EQ(append(a, &list), 1);
  EXPECT_EQ(list.first, list.last);
  EXPECT_EQ(list.first->next, nullptr);
  // Kept because append moves list.last; the link from the old last node to the new one is checked
  // through it.
  node_t *old_last = list.last;
  ASSERT_EQ(append(b, &list), 1);
  EXPECT_EQ(old_last->next, list.last);
  EXPECT_EQ(list.last->item, b);
  EXPECT_EQ(list.length, 2);
  expect_sound(list);
}

TEST_F(ListTest, OneInsertThenAppendsKeepCallOrder) {
  std::vector<info_t *> entered;
  for (int i = 0; i < 5; i++) {
    entered.push_back(make_record(std::to_string(i).c_str(), "", "", ""));
    // Record entry builds its list this way: insert for the first record, append for the rest.
    // Inserting throughout would give the reverse order.
    ASSERT_EQ(i == 0 ? insert(entered.back(), &list) : append(entered.back(), &list), 1);
    EXPECT_EQ(list.length, i + 1);
    expect_sound(list);
  }
  // Compares pointers, so the list must hold these very records in this order, not equal copies.
  EXPECT_EQ(items(list), entered);
}

TEST_F(ListTest, TheListHoldsTheCallersRecords) {
  info_t *a = make_record("before", "", "", "");
  ASSERT_EQ(insert(a, &list), 1);
  // Changed after the insert: had the list copied the record, its name would still read "before".
  strcpy(a->name, "after");
  EXPECT_STREQ(list.first->item->name, "after");
}

TEST_F(ListTest, NoMemoryLeavesTheListUnchanged) {
  info_t *a = make_record("a", "", "", "");
  info_t *b = make_record("b", "", "", "");
  ASSERT_EQ(insert(a, &list), 1);
  const head_t before = list;
  // The number counts requests from this call on, so 1 fails the next one. It is set again before
  // each operation to make every one of them meet a failure.
  fake_heap_fail_at(1);
  EXPECT_EQ(create(), nullptr);
  fake_heap_fail_at(1);
  EXPECT_EQ(inst_node(b, nullptr), nullptr);
  fake_heap_fail_at(1);
  EXPECT_EQ(insert(b, &list), 0);
  fake_heap_fail_at(1);
  EXPECT_EQ(append(b, &list), 0);
  EXPECT_EQ(list.length, before.length);
  EXPECT_EQ(list.first, before.first);
  EXPECT_EQ(list.last, before.last);
  // A failed append must not have linked anything behind the last node.
  EXPECT_EQ(list.first->next, nullptr);
  // A refused record still belongs to the caller. It is in no list, so TearDown would not release
  // it.
  free(b);
}

TEST_F(ListTest, AFullListTakesNoMoreRecords) {
  info_t a{};
  head_t full{};
  // Only the length says the list is full; first and last are null. Both calls must therefore
  // refuse by the length alone, before they touch a node.
  full.length = LIST_CAPACITY;
  long requests = fake_heap_requests();
  EXPECT_EQ(insert(&a, &full), 0);
  EXPECT_EQ(append(&a, &full), 0);
  EXPECT_EQ(full.length, LIST_CAPACITY);
  EXPECT_EQ(fake_heap_requests(), requests) << "no node is made for a full list";
}

/* ===== List file ======================================================== */

// The bytes a list file of these records must hold.
std::string expected_file(const std::vector<info_t *> &records) {
  std::string bytes;
  bytes.push_back(static_cast<char>(records.size() & 0xff));
  bytes.push_back(static_cast<char>(records.size() >> 8));
  for (const info_t *record : records) bytes.append(reinterpret_cast<const char *>(record), sizeof(info_t));
  return bytes;
}

// Adds a directory to ListTest. An override replaces the base version, so each calls it by name;
// without that, the heap setting and the lists would carry over between tests.
class ListFileTest : public ListTest {
 protected:
  void SetUp() override {
    ListTest::SetUp();
    directory = make_temporary_directory();
  }
  void TearDown() override {
    remove_tree(directory);
    ListTest::TearDown();
  }
  // Enters n records into header as record entry does.
  std::vector<info_t *> enter(int n) {
    std::vector<info_t *> entered;
    for (int i = 0; i < n; i++) {
      std::string name = "Person " + std::to_string(i);
      entered.push_back(make_record(name.c_str(), "42", "2026-12-21", "Engineer"));
      EXPECT_EQ(i == 0 ? insert(entered.back(), &header) : append(entered.back(), &header), 1);
    }
    return entered;
  }
  std::string path(const char *name) const { return directory + "/" + name; }
  std::string directory;
};

TEST_F(ListFileTest, BytesForZeroOneAndManyRecords) {
  // 1000 records pass the count's low byte and the writer's block size.
  for (int n : {0, 1, 3, 1000}) {
    release(&header);
    std::vector<info_t *> entered = enter(n);
    // Saving must only read the list, so its head is compared with this copy afterwards.
    const head_t before = header;
    std::string file = path("list.dat");
    ASSERT_EQ(write_list(file.c_str()).outcome, SAVE_DONE) << n;
    EXPECT_EQ(read_file(file), expected_file(entered)) << n;
    EXPECT_EQ(read_file(file).size(), 2 + 133 * static_cast<size_t>(n));
    EXPECT_EQ(header.first, before.first);
    EXPECT_EQ(header.length, before.length);
    // The list file alone may remain: a temporary file left by the save would appear here.
    EXPECT_EQ(list_directory(directory), std::vector<std::string>{"list.dat"});
  }
}

TEST_F(ListFileTest, RecordLayoutAndClearedTails) {
  enter(0);
  info_t *record = make_record("Ada", "36", "1815-12-10", "Mathematician");
  ASSERT_EQ(insert(record, &header), 1);
  std::string file = path("one.dat");
  ASSERT_EQ(write_list(file.c_str()).outcome, SAVE_DONE);
  std::string bytes = read_file(file);
  ASSERT_EQ(bytes.size(), 135u);
  std::string block = bytes.substr(2);
  // The offsets are written as numbers so that a changed struct is noticed: name at 0, age at 40,
  // occupation at 43 and date at 93, to 133 in all. Date comes last although it is entered before
  // the occupation.
  auto field = [&](size_t offset, size_t size) { return block.substr(offset, size); };
  EXPECT_EQ(bytes.substr(0, 2), std::string("\x01\x00", 2));
  // The whole field is compared. strcpy ends at its terminator, so the 36 bytes after it are zero
  // only because the record was obtained cleared; otherwise old heap bytes would reach the file.
  EXPECT_EQ(field(0, 40), "Ada" + std::string(37, '\0'));
  EXPECT_EQ(field(40, 3), std::string("36\0", 3));
  EXPECT_EQ(field(43, 50), "Mathematician" + std::string(37, '\0'));
  EXPECT_EQ(field(93, 40), "1815-12-10" + std::string(30, '\0'));
}

TEST_F(ListFileTest, ReplacesALongerFileAndKeepsItsMode) {
  std::vector<info_t *> entered = enter(2);
  std::string file = path("old.dat");
  // Far longer than the 2 + 2 * 133 = 268 bytes of the new list, so a file overwritten without
  // being shortened would keep a tail of x's.
  write_file(file, std::string(5000, 'x'));
#ifndef _WIN32  // Windows keeps no such mode bits
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
#endif
  ASSERT_EQ(write_list(file.c_str()).outcome, SAVE_DONE);
  EXPECT_EQ(read_file(file), expected_file(entered));
#ifndef _WIN32
  EXPECT_EQ(file_mode(file), 0640u);
#endif
  ASSERT_EQ(write_list(file.c_str()).outcome, SAVE_DONE);
  EXPECT_EQ(read_file(file), expected_file(entered)) << "saving twice gives the same bytes";
}

TEST_F(ListFileTest, ANewFileGetsTheUsualMode) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no umask and no group or other mode bits";
#else
  enter(1);
  // A new file is usually asked for with mode 0666; taking away 027 leaves the 0640 expected
  // below.
  mode_t mask = umask(027);
  std::string file = path("new.dat");
  const save_result saved = write_list(file.c_str());
  // The mask belongs to the whole process, so it is put back before an ASSERT can leave the test.
  umask(mask);
  ASSERT_EQ(saved.outcome, SAVE_DONE);
  EXPECT_EQ(file_mode(file), 0640u);
#endif
}

TEST_F(ListFileTest, ALinkNameReplacesTheFileItPointsTo) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links on Windows need a privilege a test does not have";
#else
  std::vector<info_t *> entered = enter(1);
  ASSERT_EQ(mkdir(path("real").c_str(), 0755), 0);
  write_file(path("real/target.dat"), "old");
  // A relative target is resolved from the link's own directory, not from the working directory,
  // so both links lead into real.
  ASSERT_EQ(symlink("real/target.dat", path("link.dat").c_str()), 0);
  // The target does not exist yet: the save must create it there rather than replace the link.
  ASSERT_EQ(symlink("real/new.dat", path("dangling.dat").c_str()), 0);
  ASSERT_EQ(write_list(path("link.dat").c_str()).outcome, SAVE_DONE);
  ASSERT_EQ(write_list(path("dangling.dat").c_str()).outcome, SAVE_DONE);
  EXPECT_EQ(read_file(path("real/target.dat")), expected_file(entered));
  EXPECT_EQ(read_file(path("real/new.dat")), expected_file(entered));
  struct stat status;
  // lstat looks at the link itself; stat would follow it and report a regular file even if the
  // link were intact.
  ASSERT_EQ(lstat(path("link.dat").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
#endif
}

TEST_F(ListFileTest, FailuresAreReportedAndLeaveNothingBehind) {
  enter(2);
  write_file(path("keep.dat"), "old content");
  struct Case {
    std::string name;
    save_outcome outcome;
    int error;
  } cases[] = {
      {"", SAVE_REFUSED, 0},
      {path("missing/list.dat"), SAVE_FAILED, ENOENT},
      {directory, SAVE_FAILED, EISDIR},
#ifndef _WIN32  // Windows tells a file on the way as a missing directory, and has no /dev/full
      {path("keep.dat/list.dat"), SAVE_FAILED, ENOTDIR},
      {"/dev/full", SAVE_FAILED, ENOSPC},
#endif
  };
  // outcome tells a name refused outright, with error 0, from a save the system failed, with its
  // errno value. The list must keep its two records either way, so that it can be saved under
  // another name.
  for (const Case &c : cases) {
    const save_result saved = write_list(c.name.c_str());
    EXPECT_EQ(saved.outcome, c.outcome) << c.name;
    EXPECT_EQ(saved.error, c.error) << c.name;
    EXPECT_EQ(header.length, 2);
  }
  EXPECT_EQ(read_file(path("keep.dat")), "old content");
  // Also covers saves that failed partway: no temporary file may stay.
  EXPECT_EQ(list_directory(directory), std::vector<std::string>{"keep.dat"});
#ifndef _WIN32
  EXPECT_EQ(write_list("/dev/null").outcome, SAVE_DONE) << "a device is written in place";
#endif
}

TEST_F(ListFileTest, AFullDiskKeepsTheOldFile) {
#ifdef _WIN32
  GTEST_SKIP() << "the full disk is a file size limit in a forked child; Windows has neither";
#else
  enter(100);
  std::string file = path("list.dat");
  write_file(file, "the old list");
  // The limit is set in a child because it holds for the whole process, and a lowered hard limit
  // cannot be raised again without privilege.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A file size limit makes every write past it fail, as a full disk does;
    // SIGXFSZ at its default, as the files layer must keep it from killing.
    signal(SIGXFSZ, SIG_DFL);
    // The save needs 2 + 100 * 133 = 13302 bytes, so it passes the 1000 allowed and fails while
    // writing.
    struct rlimit limit = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const save_result saved = write_list(file.c_str());
    // A failed EXPECT in the child would not reach the parent, so the result travels as the exit
    // code. _exit skips the exit handlers and buffered output inherited from the test program.
    _exit(saved.outcome == SAVE_FAILED && saved.error == EFBIG ? 0 : 1);
  }
  int status;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save failed with EFBIG";
  EXPECT_EQ(read_file(file), "the old list");
  EXPECT_EQ(list_directory(directory), std::vector<std::string>{"list.dat"});
#endif
}

/* ===== Reading list files ============================================= */

// The records of list as their bytes, in list order.
std::vector<std::string> record_bytes(const head_t &list) {
  std::vector<std::string> found;
  // Copies all 133 bytes of each record, since a list read from a file has records of its own and
  // comparing pointers would fail. Bytes after the terminators count too.
  for (const info_t *record : items(list)) found.emplace_back(reinterpret_cast<const char *>(record), sizeof(info_t));
  return found;
}

TEST_F(ListFileTest, ReadGivesBackWhatWasWritten) {
  for (int n : {0, 1, 1000}) {
    release(&header);
    enter(n);
    std::string file = path("list.dat");
    ASSERT_EQ(write_list(file.c_str()).outcome, SAVE_DONE);
    list_fault fault;
    ASSERT_TRUE(read_list(file.c_str(), &list, &fault)) << n;
    EXPECT_EQ(fault.kind, LIST_SOUND);
    EXPECT_EQ(list.length, n);
    expect_sound(list);
    EXPECT_EQ(record_bytes(list), record_bytes(header));
    // Emptied for the next round, which reads into the same list.
    release(&list);
  }
}

TEST_F(ListFileTest, EveryFaultIsFoundAndNothingIsKept) {
  enter(2);
  std::string file = path("list.dat");
  ASSERT_EQ(write_list(file.c_str()).outcome, SAVE_DONE);
  const std::string two = read_file(file);
  std::string unterminated = two;
  // The offset is the count, one whole record and the 40 bytes of name: 175, as the message gives
  // it. The three digits fill the field and leave no room for a terminator.
  unterminated.replace(2 + 133 + 40, 3, "123");  // the second record's age
  // Offsets count from the start of the file. A cut inside a record is told by where the bytes
  // end: 2 + 133 + 60 = 195 lies in record 2. An end on a record boundary is told as lying before
  // the next one: two records end at 268, so a count of 3 lacks record 3. The bytes ff ff are -1
  // as a signed 16-bit count, refused although whole records follow.
  const struct {
    std::string bytes;
    list_fault_kind kind;
    const char *message;
  } cases[] = {
      {"", LIST_NO_COUNT, "shorter than 2 bytes: no record count"},
      {"\x01", LIST_NO_COUNT, "shorter than 2 bytes: no record count"},
      {"\xff\xff" + two.substr(2), LIST_NEGATIVE_COUNT, "negative record count -1 at byte offset 0"},
      {two.substr(0, 2 + 133 + 60), LIST_TRUNCATED,
       "truncated: the count says 2 records, but only 1 whole record is there; record 2 is cut at byte offset 195"},
      {two.substr(0, 2), LIST_TRUNCATED,
       "truncated: the count says 2 records, but no whole record is there; the file ends at byte offset 2, before "
       "record 1"},
      {std::string("\x01\x00", 2) + two.substr(2, 100), LIST_TRUNCATED,
       "truncated: the count says 1 record, but no whole record is there; record 1 is cut at byte offset 102"},
      {std::string("\x03\x00", 2) + two.substr(2), LIST_TRUNCATED,
       "truncated: the count says 3 records, but only 2 whole records are there; the file ends at byte offset 268, "
       "before record 3"},
      {std::string("\x03\x00", 2) + two.substr(2) + "abc", LIST_TRUNCATED,
       "truncated: the count says 3 records, but only 2 whole records are there; record 3 is cut at byte offset 271"},
      {two + "x", LIST_TRAILING, "1 trailing byte after record 2, at byte offset 268"},
      {std::string(2, '\0') + "x", LIST_TRAILING, "1 trailing byte after the record count, at byte offset 2"},
      {std::string(2, '\0') + "abc", LIST_TRAILING, "3 trailing bytes after the record count, at byte offset 2"},
      {unterminated, LIST_UNTERMINATED, "record 2: the age field has no zero terminator (byte offset 175)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    write_file(file, c.bytes);
    list_fault fault;
    EXPECT_FALSE(read_list(file.c_str(), &list, &fault));
    EXPECT_EQ(fault.kind, c.kind);
    EXPECT_EQ(described(fault), c.message);
    // Also holds where sound records came before the fault, as in the unterminated case: a file is
    // taken whole or not at all.
    EXPECT_EQ(list.length, 0);
    EXPECT_EQ(list.first, nullptr);
  }
}

// Every field, with its terminator only at its first or last byte and all
// other bytes of the record set, or with none: the fault names the field.
TEST(ListRecordCheck, EachFieldNeedsAZeroByteAnywhereInIt) {
  for (const info_field &field : INFO_FIELDS) {
    // The third position, field.size, is one past the field and means no zero byte in it at all.
    for (size_t zero_at : {size_t{0}, field.size - 1, field.size}) {
      SCOPED_TRACE(std::string(field.label) + " zero at " + std::to_string(zero_at));
      info_t record;
      // Filling with x leaves no chance zero byte that could end the field under test.
      memset(&record, 'x', sizeof record);
      // The other fields get their terminator at the last byte, so the field under test is the
      // only one that can be at fault.
      for (const info_field &other : INFO_FIELDS)
        if (&other != &field) reinterpret_cast<char *>(&record)[other.offset + other.size - 1] = '\0';
      if (zero_at < field.size) reinterpret_cast<char *>(&record)[field.offset + zero_at] = '\0';
      list_fault fault{};
      const bool sound = check_list_record(&record, 4, &fault);
      EXPECT_EQ(sound, zero_at < field.size);
      if (sound) continue;
      EXPECT_EQ(fault.kind, LIST_UNTERMINATED);
      EXPECT_STREQ(fault.field, field.label);
      // The check takes an index from 0, while the message counts from 1: index 4 is record 5. For
      // its age the offset is 2 + 4 * 133 + 40 = 574.
      EXPECT_EQ(fault.record, 5);
      EXPECT_EQ(fault.offset, list_record_offset(4) + static_cast<long>(field.offset));
    }
  }
}

TEST_F(ListFileTest, UnreadableFilesGiveTheSystemsReason) {
  list_fault fault;
  EXPECT_FALSE(read_list(path("missing.dat").c_str(), &list, &fault));
  EXPECT_EQ(fault.kind, LIST_UNREADABLE);
  EXPECT_EQ(fault.error, ENOENT);
  EXPECT_FALSE(read_list(directory.c_str(), &list, &fault));
  // The expected text comes from strerror, so it follows the platform's own wording.
  EXPECT_EQ(described(fault), std::string("cannot read: ") + strerror(EISDIR));
  EXPECT_EQ(list.length, 0);
}

TEST_F(ListFileTest, AStreamEndsAtTheFirstByteAfterTheLastRecord) {
#ifdef _WIN32
  GTEST_SKIP() << "the stream is a named pipe fed by a forked writer; Windows has neither";
#else
  enter(1);
  std::string file = path("list.dat");
  ASSERT_EQ(write_list(file.c_str()).outcome, SAVE_DONE);
  const std::string one = read_file(file);
  std::string fifo = path("fifo");
  // A pipe has no size to ask for, so the reader learns that more bytes follow only by reading on.
  // Its message therefore gives no number of them, unlike the one for trailing bytes in a regular
  // file.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string bytes;
    bool sound;
    const char *message;
  } cases[] = {
      {one, true, "sound"},
      {one + std::string(1 << 20, '\0'), false, "more bytes after record 1, at byte offset 135"},
      {one.substr(0, 100), false,
       "truncated: the count says 1 record, but no whole record is there; record 1 is cut at byte offset 100"},
  };
  for (const auto &c : cases) {
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      signal(SIGPIPE, SIG_IGN);  // the reader stops early on purpose
      // This open waits until some reader has the pipe open; the probe below is the first.
      int out = open(fifo.c_str(), O_WRONLY);
      // A write to a pipe may take fewer bytes than asked, so the loop goes on from what was sent.
      // Once the reader has gone, write fails and the loop ends, as SIGPIPE is ignored.
      for (size_t sent = 0; out >= 0 && sent < c.bytes.size();) {
        ssize_t count = write(out, c.bytes.data() + sent, c.bytes.size() - sent);
        if (count <= 0) break;
        sent += static_cast<size_t>(count);
      }
      _exit(0);
    }
    // The reading does not wait for a writer: one that has not opened the
    // pipe yet is none. A reader of the test's own lets the writer's open
    // go through, and the reading starts once its first bytes are there.
    const int probe = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(probe, 0);
    struct pollfd written = {probe, POLLIN, 0};
    // Waits at most ten seconds, so a writer that failed ends the test instead of hanging it.
    ASSERT_EQ(poll(&written, 1, 10000), 1) << "the writer wrote nothing";
    list_fault fault;
    EXPECT_EQ(read_list(fifo.c_str(), &list, &fault), c.sound);
    // Closed only after the reading: without the probe the pipe could be left with no reader in
    // between, and the writer would fail with its bytes unsent.
    close(probe);
    EXPECT_EQ(described(fault), c.message);
    EXPECT_EQ(list.length, c.sound ? 1 : 0);
    release(&list);
    // The writer may still be at work if the reading stopped early. It is ended and then waited
    // for, so that no process is left for the next case, which uses the same pipe.
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
  }
#endif
}

TEST_F(ListFileTest, NoMemoryWhileReadingKeepsNothing) {
  enter(3);
  std::string file = path("list.dat");
  ASSERT_EQ(write_list(file.c_str()).outcome, SAVE_DONE);
  for (long k = 1; k <= 6; k++) {  // a record and a node for each of three
    // Odd numbers fail a record and even ones its node. At 5 two records are already linked and
    // must be released again; at 6 the third record exists without a node and belongs to no list
    // yet.
    fake_heap_fail_at(k);
    list_fault fault;
    EXPECT_FALSE(read_list(file.c_str(), &list, &fault)) << k;
    EXPECT_EQ(fault.kind, LIST_UNREADABLE);
    EXPECT_EQ(fault.error, ENOMEM);
    EXPECT_EQ(list.length, 0);
  }
  fake_heap_fail_at(0);
}

}  // namespace
