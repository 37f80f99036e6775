// records-dump given a journal, by any name: its records go through every
// option as a list's do, what it says of its run is told, and a damaged
// one or one of another version is not taken as whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogue.h"
#include "dump_fixture.h"
#include "journal.h"
#include "run_program.h"
#include "test_files.h"

namespace {

// Builds journals in memory with the journal encoders, writes them under various names or pipes
// them in, runs records-dump on them and compares its output, error text and exit code. The
// helpers stack up: a person becomes a record, a record becomes a block, and blocks are encoded
// behind a header, with one running check carried from header to last block. The tests then bend
// those bytes (a flipped bit, swapped, zeroed or cut blocks, another version byte) and work out
// the expected offsets and block counts from the sizes of the bytes they built. Expected error
// texts are put together from one shared notice, which fits as long as the journal's header is the
// one the helpers make by default.
const person ADA{"Ada Lovelace", "36", "1815-12-10", "Mathematician"};
const person BOB{"Bob", "40", "2001-02-03", "Builder"};
// Multi-byte UTF-8 in two fields and an empty date, so that a record which is not plain ASCII goes
// through the journal as well.
const person ZOE{"Zo\xc3\xab", "7", "", "\xe6\x97\xa5\xe6\x9c\xac"};

// Starting from a zeroed record fixes the bytes behind each terminator, so the same person gives
// the same bytes each time; tests compare whole files and would otherwise depend on leftover
// memory. snprintf cuts a text too long for its field and still terminates it.
info_t record_of(const person &p) {
  info_t record = {};
  snprintf(record.name, sizeof record.name, "%s", p.name.c_str());
  snprintf(record.age, sizeof record.age, "%s", p.age.c_str());
  snprintf(record.date, sizeof record.date, "%s", p.date.c_str());
  snprintf(record.occupation, sizeof record.occupation, "%s", p.occupation.c_str());
  return record;
}

// The run of a journal: process 4121 on "here", started 2026-12-25 10:42
// UTC, on /home/ada/L.dat.
journal_header a_run() {
  journal_header run = {};
  run.file_given = true;
  run.identity.exists = true;
  run.process = 4121;
  run.started = 1798195320;
  snprintf(run.host, sizeof run.host, "here");
  snprintf(run.list, sizeof run.list, "/home/ada/L.dat");
  return run;
}

journal_block record_block(const person &p) {
  journal_block block = {};
  block.kind = JOURNAL_RECORD;
  block.record = record_of(p);
  return block;
}

// A journal of run holding blocks, each checked from the one before.
std::string journal_with(const std::vector<journal_block> &blocks, const journal_header &run = a_run()) {
  // The header's encoded length is returned by the encoder, and JOURNAL_HEADER_MAX is just room
  // for it: take the returned length, not the array's size, as the place where blocks begin.
  unsigned char head[JOURNAL_HEADER_MAX];
  uint32_t check;
  const size_t length = journal_encode_header(&run, head, &check);
  std::string bytes(reinterpret_cast<char *>(head), length);
  for (const journal_block &block : blocks) {
    unsigned char encoded[JOURNAL_BLOCK_SIZE];
    // check is set by the header and handed on through each block, so the order of these calls is
    // part of the bytes. A block encoded here verifies only behind the same header and the same
    // earlier blocks.
    journal_encode_block(&block, &check, encoded);
    bytes.append(reinterpret_cast<char *>(encoded), sizeof encoded);
  }
  return bytes;
}

// A journal of a_run() holding records.
std::string journal_of(const std::vector<person> &records) {
  std::vector<journal_block> blocks;
  for (const person &p : records) blocks.push_back(record_block(p));
  return journal_with(blocks);
}

// Where the blocks of a journal of a_run() start.
size_t header_size() { return journal_of({}).size(); }

// Holds what a_run() says, without the "records-dump: NAME: " that each test puts in front, and
// with its line end. Changing a_run() means changing this text too.
const std::string NOTICE =
    "read as the journal of '/home/ada/L.dat', started 2026-12-25 10:42 by process 4121 on here\n";

class DumpJournalTest : public DumpProgramTest {
 protected:
  // Runs in the test's own directory, so files can be given by bare name, and with TZ=UTC, as the
  // start time is shown in local time and 10:42 would differ elsewhere.
  program_run dump(const std::vector<std::string> &arguments, const std::string &input = "") {
    return run_program(DUMP_BINARY, input, directory, {"TZ=UTC"}, arguments);
  }
};

TEST_F(DumpJournalTest, AJournalByAnyNameIsReadAsAListsRecordsAre) {
  const std::vector<person> typed{ADA, BOB, ZOE};
  write_file(at("L.dat.journal"), journal_of(typed));
  write_file(at("renamed.bin"), journal_of(typed));
  write_file(at("L.dat"), list_file(typed));
  const std::string listing = listed(ADA) + listed(BOB) + listed(ZOE);
  for (const char *name : {"L.dat.journal", "renamed.bin"}) {
    SCOPED_TRACE(name);
    const std::string told = std::string("records-dump: ") + name + ": " + NOTICE;
    program_run shown = dump({name});
    EXPECT_EQ(shown.out, listing);
    EXPECT_EQ(shown.err, told);
    EXPECT_EQ(shown.exit_code, 0);
    program_run csv = dump({"--csv", name});
    EXPECT_EQ(csv.out, dump({"--csv", "L.dat"}).out);
    EXPECT_EQ(csv.exit_code, 0);
    program_run chosen = dump({"-c", "-q", "Bob", name});
    EXPECT_EQ(chosen.out, "1\n") << "the selection applies";
    program_run checked = dump({"--check", name});
    EXPECT_EQ(checked.out, "");
    EXPECT_EQ(checked.err, told);
    EXPECT_EQ(checked.exit_code, 0);
  }
  // Written out, a journal is a list.
  program_run written = dump({"L.dat.journal", "-o", "saved.dat"});
  EXPECT_EQ(written.exit_code, 0) << written.err;
  EXPECT_TRUE(read_file(at("saved.dat")) == list_file(typed));
  program_run back = dump({"saved.dat"});
  EXPECT_EQ(back.out, listing);
  EXPECT_EQ(back.err, "") << "read back as a list";
  // The journal holds ZOE before ADA, so the expected order can come only from sorting by name. An
  // input without a name is told as "-".
  program_run piped = dump({"-S", "name"}, journal_of({ZOE, ADA}));
  EXPECT_EQ(piped.out, listed(ADA) + listed(ZOE)) << "from standard input too";
  EXPECT_EQ(piped.err, "records-dump: -: " + NOTICE);
  // Never over the journal, by any name: a run may still be writing to it.
  for (const char *output : {"L.dat.journal", "./L.dat.journal"}) {
    program_run over = dump({"L.dat.journal", "-o", output});
    EXPECT_EQ(over.exit_code, 1);
    EXPECT_EQ(over.err, "records-dump: L.dat.journal: " + NOTICE + "records-dump: " + output +
                            ": nothing written: it is the journal 'L.dat.journal', read as an input; a journal is never "
                            "replaced by a list\n");
  }
  EXPECT_TRUE(read_file(at("L.dat.journal")) == journal_of(typed));
  // A list may be both input and output, unlike a journal. The records follow the order of the
  // arguments and duplicates stay: three from L.dat and the same three from the journal make six.
  program_run merged = dump({"L.dat", "renamed.bin", "-o", "L.dat"});
  EXPECT_EQ(merged.exit_code, 0) << merged.err;
  EXPECT_TRUE(read_file(at("L.dat")) == list_file({ADA, BOB, ZOE, ADA, BOB, ZOE})) << "taken into a list";
}

TEST_F(DumpJournalTest, WhatAJournalSaysOfItsRunIsTold) {
  journal_header unnamed = a_run();
  unnamed.file_given = false;
  unnamed.list[0] = '\0';
  unnamed.host[0] = '\0';
  journal_block taken = {};
  taken.kind = JOURNAL_TAKEN_OVER;
  taken.process = 5150;
  taken.started = 1798198920;  // an hour later
  // left_from and left_to bound a half-open range of records left out of the save: 0 to 1 is one
  // record. Three records stand before this block, so the save holds 3 - 1 = 2; the one appended
  // after it is not counted.
  journal_block save = {};
  save.kind = JOURNAL_SAVE;
  save.left_from = 0;
  save.left_to = 1;  // the first record is not in the save
  const struct {
    const char *title;
    std::string bytes;
    std::string err;
  } cases[] = {
      {"a run without a list", journal_with({record_block(ADA)}, unnamed),
       "read as the journal of a run without a list, started 2026-12-25 10:42 by process 4121\n"},
      {"taken over", journal_with({record_block(ADA), taken, record_block(BOB)}),
       "read as the journal of '/home/ada/L.dat', started 2026-12-25 10:42 by process 4121 on here, last taken over "
       "by process 5150 started 2026-12-25 11:42\n"},
      {"a save begun", journal_with({record_block(ADA), record_block(BOB), record_block(ZOE), save, record_block(ADA)}),
       NOTICE + "records-dump: J: a save holding 2 of its records was begun: the list may hold them already\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    write_file(at("J"), c.bytes);
    program_run run = dump({"--tsv", "-p", "name", "J"});
    EXPECT_EQ(run.err, "records-dump: J: " + c.err);
    EXPECT_EQ(run.exit_code, 0);
    // Nine characters are the header line "name\n" (5) and "Ada " (4), which fits all the cases as
    // each begins with ADA.
    EXPECT_EQ(run.out.substr(0, 9), "name\nAda ") << "records only, in order";
  }
}

TEST_F(DumpJournalTest, ADamagedJournalGivesWhatItHoldsAsAListWithAFaultDoes) {
  const std::string whole = journal_of({ADA, BOB, ZOE});
  const size_t blocks = header_size();
  std::string flipped = whole;
  // One bit changed in the second block costs the third as well, since its check continues from
  // the second's: one record is read and two blocks are told as unreadable.
  flipped[blocks + JOURNAL_BLOCK_SIZE + 5] ^= 1;  // in the middle record's name
  std::string swapped = whole;  // the last two blocks in each other's place
  // Both replacements copy from whole, which stays unchanged, so no temporary is needed. Each
  // moved block is intact in itself but no longer follows the block its check was continued from.
  swapped.replace(blocks + JOURNAL_BLOCK_SIZE, JOURNAL_BLOCK_SIZE, whole, blocks + 2 * JOURNAL_BLOCK_SIZE,
                  JOURNAL_BLOCK_SIZE);
  swapped.replace(blocks + 2 * JOURNAL_BLOCK_SIZE, JOURNAL_BLOCK_SIZE, whole, blocks + JOURNAL_BLOCK_SIZE,
                  JOURNAL_BLOCK_SIZE);
  std::string last_bad = whole;
  last_bad[last_bad.size() - 1] ^= 1;  // the last block's check
  std::string zeroed = whole + std::string(2 * JOURNAL_BLOCK_SIZE, '\0');
  // Fifty bytes are less than a block, which is what sets this apart from the damaged cases: the
  // tail is told as an unfinished write and the run still succeeds.
  std::string cut = whole + journal_of({BOB}).substr(blocks, 50);
  const std::string told = "records-dump: L.dat.journal: " + NOTICE + "records-dump: L.dat.journal: ";
  const struct {
    const char *title;
    std::string bytes;
    std::vector<person> read;
    std::string err;
  } cases[] = {
      {"a byte flipped in the middle block", flipped, {ADA},
       told + "is damaged: 2 blocks after its first 1 cannot be read (from byte offset " +
           std::to_string(blocks + JOURNAL_BLOCK_SIZE) + "); 1 record read\n"},
      {"two blocks out of their places", swapped, {ADA},
       told + "is damaged: 2 blocks after its first 1 cannot be read (from byte offset " +
           std::to_string(blocks + JOURNAL_BLOCK_SIZE) + "); 1 record read\n"},
      {"a last whole block that does not check", last_bad, {ADA, BOB},
       told + "is damaged: 1 block after its first 2 cannot be read (from byte offset " +
           std::to_string(blocks + 2 * JOURNAL_BLOCK_SIZE) + "); 2 records read\n"},
      {"two zeroed blocks at the end", zeroed, {ADA, BOB, ZOE},
       told + "is damaged: 2 blocks after its first 3 cannot be read (from byte offset " +
           std::to_string(whole.size()) + "); 3 records read\n"},
      {"a header that does not check", whole.substr(0, 20) + "x" + whole.substr(21), {},
       "records-dump: L.dat.journal: is a journal whose header is damaged; nothing read\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    write_file(at("L.dat.journal"), c.bytes);
    std::string listing;
    for (const person &p : c.read) listing += listed(p);
    program_run shown = dump({"L.dat.journal"});
    EXPECT_EQ(shown.out, listing);
    EXPECT_EQ(shown.err, c.err);
    EXPECT_EQ(shown.exit_code, 1) << "not read whole";
    EXPECT_EQ(dump({"-c", "L.dat.journal"}).out, "") << "no count for a part";
    program_run refused = dump({"L.dat.journal", "-o", "saved.dat"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("nothing written: 'L.dat.journal' is not sound"), std::string::npos) << refused.err;
    EXPECT_TRUE(read_file(at("saved.dat")).empty());
    program_run salvaged = dump({"--salvage", "L.dat.journal", "-o", "saved.dat"});
    // With --salvage the sound blocks at the front are enough for success, even though the same
    // journal gives exit code 1 without it. A damaged header leaves no records to save, so that
    // case still fails.
    EXPECT_EQ(salvaged.exit_code, c.read.empty() ? 1 : 0) << salvaged.err;
    if (!c.read.empty()) {
      EXPECT_TRUE(read_file(at("saved.dat")) == list_file(c.read));
    }
    // The next case expects its refused run to leave nothing in saved.dat, which a file salvaged
    // here would contradict.
    remove_tree(at("saved.dat"));
  }
  // A block cut short is one whose write a kill ended: nothing lost.
  write_file(at("L.dat.journal"), cut);
  program_run torn = dump({"L.dat.journal"});
  EXPECT_EQ(torn.out, listed(ADA) + listed(BOB) + listed(ZOE));
  EXPECT_EQ(torn.err, "records-dump: L.dat.journal: " + NOTICE +
                          "records-dump: L.dat.journal: its last 50 bytes are a block whose writing was cut short\n");
  EXPECT_EQ(torn.exit_code, 0);
  // Made 1 GB long: what lies past the bytes read is counted, not read.
  write_file(at("L.dat.journal"), whole);
  // Growing the file fills it with zeros. The expected count rounds up, so a last part of a block
  // counts as one: a tail of two blocks and one byte would be told as 3.
  std::filesystem::resize_file(at("L.dat.journal"), 1 << 30);
  program_run long_one = dump({"-c", "--salvage", "L.dat.journal"});
  EXPECT_EQ(long_one.out, "3\n");
  EXPECT_EQ(long_one.err, told + "is damaged: " +
                              std::to_string(((1 << 30) - whole.size() + JOURNAL_BLOCK_SIZE - 1) / JOURNAL_BLOCK_SIZE) +
                              " blocks after its first 3 cannot be read (from byte offset " +
                              std::to_string(whole.size()) + "); 3 records read\n");
  // An endless stream behind a journal is read no further than a journal can hold.
  write_file(at("L.dat.journal"), whole);
  // cat never reaches an end of /dev/zero, so this run finishes only because records-dump stops
  // reading and closes the pipe. The wrapper variable is unquoted so that it vanishes when empty
  // and splits into words when it holds a command.
  program_run endless = run_program("/bin/sh", "", directory, {"TZ=UTC"},
                                    {"-c", "cat L.dat.journal /dev/zero | exec $RECORDS_TEST_WRAPPER " +
                                               std::string(DUMP_BINARY) + " -c --salvage"});
  EXPECT_EQ(endless.out, "3\n");
  EXPECT_EQ(endless.err, "records-dump: -: " + NOTICE + "records-dump: -: is damaged: at least " +
                             std::to_string((JOURNAL_SIZE_MAX + 1 - whole.size() + JOURNAL_BLOCK_SIZE - 1) /
                                            JOURNAL_BLOCK_SIZE) +
                             " blocks after its first 3 cannot be read (from byte offset " +
                             std::to_string(whole.size()) + "); 3 records read\n");
}

TEST_F(DumpJournalTest, AJournalOfAnotherVersionIsRefusedByItsNumber) {
  std::string other = journal_of({ADA});
  // The last byte of the magic is the version. It is read back through unsigned char so that the
  // expected number is not negative where char is signed.
  other[JOURNAL_MAGIC_SIZE - 1] = static_cast<char>(other[JOURNAL_MAGIC_SIZE - 1] + 1);
  const std::string version = std::to_string(static_cast<unsigned char>(other[JOURNAL_MAGIC_SIZE - 1]));
  write_file(at("old.journal"), other);
  program_run shown = dump({"old.journal"});
  EXPECT_EQ(shown.out, "");
  EXPECT_EQ(shown.err, "records-dump: old.journal: is a journal of another version (" + version +
                           ") of records; nothing read\n");
  EXPECT_EQ(shown.exit_code, 1);
  // --salvage does not override the version: it rescues blocks that check, and here none are read.
  program_run refused = dump({"--salvage", "old.journal", "-o", "saved.dat"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_TRUE(read_file(at("saved.dat")).empty()) << "nothing written";
  // Bytes that only begin as a journal's magic are a list's.
  std::string not_one = journal_of({ADA});
  // A zero in the version's place makes the bytes no journal of any version, so they are read as a
  // list, whose count then promises more than the file holds.
  not_one[JOURNAL_MAGIC_SIZE - 1] = 0;
  write_file(at("not.dat"), not_one);
  program_run listed_as = dump({"not.dat"});
  EXPECT_EQ(listed_as.exit_code, 1);
  EXPECT_NE(listed_as.err.find("records-dump: not.dat: truncated: the count says "), std::string::npos)
      << listed_as.err;
}

}  // namespace
