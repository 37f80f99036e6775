// The steps of a save, in order, on a files layer that records them: which
// kind of save each file gets, and what the saved file keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dclist.h"
#include "dlist.h"
#include "list_save.h"
#include "platform.h"
#include "recording_files.h"
#include "sha256.h"

namespace {

// The message for result about the file filename.
std::string described(const save_result &result, const char *filename) {
  message_text text;
  text_start(&text);
  describe_save_result(result, filename, &text);
  std::string message = text.bytes;
  text_free(&text);
  return message;
}

// The steps of a save that replaces the file name (list.dat in the
// directory directory, which ends in a slash) by a new file; one that
// exists is taken over with its owner and attributes. Their order is
// free but for what replacing_order asks.
std::vector<std::string> replacing(const std::string &mode, bool existing, const std::string &directory = "") {
  // The new file is made beside the one it replaces, since a rename cannot cross file systems.
  // With "some/dir/" the two names are some/dir/.records-000000 and some/dir/list.dat; with no
  // directory they are .records-000000 and list.dat.
  const std::string made = directory + ".records-000000", name = directory + "list.dat";
  std::vector<std::string> steps = {"create " + made};
  // 65534:100 is the owner and group that old_list() gives its file, so existing fits only files
  // made from it; change the two together.
  if (existing) steps.insert(steps.end(), {"owner " + made + " 65534:100", "attributes " + made + " from " + name});
  // The order is the point: content and mode are complete and synced before the rename, so the
  // name list.dat leads either to the whole old file or to the whole new one. The directory is
  // synced last because the rename itself is a change to the directory. The 135 bytes are the two
  // leading bytes and one info_t, as SetUp puts them together.
  steps.insert(steps.end(), {"write " + made + " 135", "mode " + made + " " + mode, "sync " + made, "close " + made,
                             "hold signals", "rename " + made + " " + name, "release signals",
                             "sync-directory " + name});
  return steps;
}

// True when the steps of a replacing save come in the order that its
// guarantees need: the content, its bits, owner and attributes synced
// before the rename (so that the name never holds less than a whole list
// with them), the rename inside the held signals, and the directory
// synced after it. Any other order is free.
::testing::AssertionResult replacing_order(const std::vector<std::string> &steps) {
  auto at = [&](const std::string &start) {
    const auto found = std::find_if(steps.begin(), steps.end(), [&](const std::string &s) { return s.starts_with(start); });
    return found == steps.end() ? -1 : static_cast<long>(found - steps.begin());
  };
  const long sync = at("sync "), rename = at("rename "), hold = at("hold "), release = at("release ");
  for (const char *before_sync : {"create ", "owner ", "attributes ", "write ", "mode "})
    if (at(before_sync) > sync) return ::testing::AssertionFailure() << before_sync << "after the sync";
  if (!(sync < rename && hold < rename && rename < release && rename < at("sync-directory ")))
    return ::testing::AssertionFailure() << "the sync, the held rename and the directory's sync out of order";
  return ::testing::AssertionSuccess();
}

// The steps of a save of the one-record list into the existing plain file
// path: its room reserved, the list written over the old bytes, the file
// cut to the list's size, synced and read back from the start, all with
// the ending signals held. The room reserved is the larger of the list and
// the old file.
std::vector<std::string> in_place(const std::string &path, const std::string &mode = "",
                                  const std::string &reserved = "135") {
  // The old bytes are read and the new ones read back without a step of their own, so a missing
  // read in this list is no sign that none took place.
  std::vector<std::string> steps = {"open " + path};
  // An empty mode means that no mode step may appear at all: a file without set-id bits keeps its
  // mode untouched when it is written in place.
  if (!mode.empty()) steps.push_back("mode " + path + " " + mode);
  // Reserving comes before the first write, so a full disk shows itself while the old bytes are
  // still whole. An old file of 12 bytes reserves 135, one of 5000 bytes reserves 5000 and is then
  // cut to 135.
  steps.insert(steps.end(), {"hold signals", "reserve " + path + " " + reserved, "rewind " + path,
                             "write " + path + " 135", "cut " + path + " 135", "sync " + path, "rewind " + path,
                             "release signals", "close " + path});
  return steps;
}

// The steps of a save into the device or pipe path.
std::vector<std::string> into_device(const std::string &path) {
  // Nothing is reserved, cut, synced or read back, and no signals are held: a pipe has no old
  // content to keep and no size to set.
  return {"open " + path, "write " + path + " 135", "close " + path};
}

// The file a save must find or leave at list.dat: another user's.
recorded_file old_list() {
  // The content is 12 bytes, shorter than the 135 of the list, so a save in place makes this file
  // grow. Cases that need a file longer than the list put 5000 bytes in its stead.
  recorded_file file;
  file.content = "the old list";
  file.mode = 0640;
  file.owner = 65534;
  file.group = 100;
  file.attributes = "user.origin=import system.posix_acl_access=u::rw-,g::r--,g:42:rw-,m::rw-,o::---";
  return file;
}

class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recording_files_reset();
    ASSERT_EQ(alloc_struct(), 1);
    strcpy(inf->name, "Ada Lovelace");
    strcpy(inf->age, "36");
    ASSERT_EQ(insert(inf, &header), 1);
    expected.assign("\x01\x00", 2);
    expected.append(reinterpret_cast<const char *>(inf), sizeof(info_t));
  }
  void TearDown() override { release(&header); }

  // A fresh list.dat of links names that holds the list of the one
  // record, and its origin as a run that read it keeps it: its identity
  // and the digest of its bytes.
  list_origin read_list_of_one_record(unsigned long links) {
    recording_files_reset();
    recorded.files["list.dat"] = old_list();
    recorded.files["list.dat"].content = expected;
    recorded.files["list.dat"].links = links;
    list_origin origin{"list.dat", {}};
    EXPECT_EQ(file_identify("list.dat", &origin.identity), 0);
    origin_holds_list(&origin, &header);
    return origin;
  }

  std::string expected;  // the list file of the one record
};

TEST_F(SaveTest, EachKindOfSaveTakesItsStepsInOrder) {
  const struct {
    const char *title;
    std::function<void()> set_up;
    const char *name;
    std::vector<std::string> steps;
    bool replaced = false;  // steps in any order that keeps replacing_order
  } cases[] = {
      {"a new file", [] {}, "list.dat", replacing("0644", false), true},
      {"another user's file, replaced with its owner and attributes",
       [] { recorded.files["list.dat"] = old_list(); }, "list.dat", replacing("0640", true), true},
      {"set-user-ID and set-group-ID bits are not carried over",
       [] {
         recorded.files["list.dat"] = old_list();
         recorded.files["list.dat"].mode = 06755;
       },
       "list.dat", replacing("0755", true), true},
      {"a file with two names is written in place",
       [] {
         recorded.files["list.dat"] = old_list();
         recorded.files["list.dat"].links = 2;
       },
       "list.dat", in_place("list.dat")},
      {"a longer file with two names is cut to the list",
       [] {
         recorded.files["list.dat"] = old_list();
         recorded.files["list.dat"].content = std::string(5000, 'x');
         recorded.files["list.dat"].links = 2;
       },
       "list.dat", in_place("list.dat", "", "5000")},
      {"in place, the set-id bits are dropped before the writes",
       [] {
         recorded.files["list.dat"] = old_list();
         recorded.files["list.dat"].links = 2;
         recorded.files["list.dat"].mode = 04750;
       },
       "list.dat", in_place("list.dat", "0750")},
      {"a directory that takes no new names",
       [] {
         recorded.files["list.dat"] = old_list();
         recorded.directory_locked = true;
       },
       "list.dat", in_place("list.dat")},
      {"an owner that a new file cannot have",
       [] {
         recorded.files["list.dat"] = old_list();
         recorded.owner_refused = true;
       },
       "list.dat",
       [] {
         std::vector<std::string> steps = {"create .records-000000", "owner .records-000000 65534:100 refused",
                                           "close .records-000000", "remove .records-000000"};
         for (const std::string &step : in_place("list.dat")) steps.push_back(step);
         return steps;
       }()},
      {"a file that is a mount point, which no rename can replace, is written in place",
       [] {
         recorded.files["list.dat"] = old_list();
         recorded.failing_step = "rename";
         recorded.failing_error = EBUSY;
       },
       "list.dat",
       [] {
         std::vector<std::string> steps = replacing("0640", true);
         steps.pop_back();  // no directory sync: the rename failed
         steps[steps.size() - 2] += " failed";
         steps.push_back("remove .records-000000");
         for (const std::string &step : in_place("list.dat")) steps.push_back(step);
         return steps;
       }()},
      {"a pipe with a reader is written without a sync",
       [] {
         recorded.files["pipe"].fifo = true;
         recorded.files["pipe"].reader = true;
       },
       "pipe", into_device("pipe")},
      {"a name in a directory: the new file is made in that directory", [] {}, "some/dir/list.dat",
       replacing("0644", false, "some/dir/"), true},
      {"an absolute name", [] {}, "/some/dir/list.dat", replacing("0644", false, "/some/dir/"), true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    recording_files_reset();
    c.set_up();
    const bool existed = recorded.files.count(c.name) != 0;
    const recorded_file before = existed ? recorded.files[c.name] : recorded_file{};
    EXPECT_EQ(write_list(c.name).outcome, SAVE_DONE);
    if (c.replaced) {
      EXPECT_TRUE(std::is_permutation(recorded.steps.begin(), recorded.steps.end(), c.steps.begin(), c.steps.end()))
          << ::testing::PrintToString(recorded.steps);
      EXPECT_TRUE(replacing_order(recorded.steps));
    } else {
      EXPECT_EQ(recorded.steps, c.steps);
    }
    ASSERT_EQ(recorded.files.size(), 1u) << "no temporary file is left";
    const recorded_file &after = recorded.files[c.name];
    EXPECT_TRUE(after.content == expected);
    if (!existed) continue;  // the new file's mode is in the steps
    EXPECT_EQ(after.owner, before.owner);
    EXPECT_EQ(after.group, before.group);
    EXPECT_EQ(after.mode, before.mode & 01777u);
    EXPECT_EQ(after.attributes, before.attributes);
    EXPECT_EQ(after.links, before.links);
  }
}

// What a kill or a power cut leaves at each step of a replacing save: the
// old list whole, or the new one whole, with the old one's bits.
TEST_F(SaveTest, AReplacingSaveCutOffAtAnyStepLeavesTheOldListOrTheNewOne) {
  recording_files_reset();
  recorded.files["list.dat"] = old_list();
  ASSERT_EQ(write_list("list.dat").outcome, SAVE_DONE);
  const std::vector<std::string> steps = recorded.steps;
  for (size_t k = 0; k < steps.size(); k++) {
    SCOPED_TRACE("before " + steps[k]);
    recording_files_reset();
    recorded.files["list.dat"] = old_list();
    recorded.files["list.dat"].durable = old_list().content;
    size_t seen = 0;
    std::string at_kill, at_power_cut;
    unsigned mode_at_kill = 0;
    recorded.changing_step = steps[k].substr(0, steps[k].find(' '));
    // The step's name may come earlier too: the k-th step is the one.
    for (size_t i = 0; i < k; i++)
      if (steps[i].starts_with(recorded.changing_step + " ")) seen++;
    std::function<void()> look = [&] {
      if (seen > 0) {
        seen--;
        recorded.changing_step = steps[k].substr(0, steps[k].find(' '));
        recorded.change = look;
        return;
      }
      at_kill = recorded.files["list.dat"].content;
      mode_at_kill = recorded.files["list.dat"].mode;
      // The cut is made on a copy: the step being taken holds its file.
      std::map<std::string, recorded_file> live;
      live.swap(recorded.files);
      recorded.files = live;
      recording_files_power_cut();
      at_power_cut = recorded.files.count("list.dat") ? recorded.files["list.dat"].content : "(gone)";
      recorded.files.swap(live);
    };
    recorded.change = look;
    ASSERT_EQ(write_list("list.dat").outcome, SAVE_DONE);
    EXPECT_TRUE(at_kill == old_list().content || at_kill == expected) << "a kill leaves part of a list";
    EXPECT_EQ(mode_at_kill, old_list().mode) << "a kill leaves other bits";
    // Between the rename and the directory's sync, the layer takes the new
    // name away at a power cut, the old file with it: that is the doubt
    // that a failed directory sync tells of ("may not survive a crash").
    const bool renamed = k > static_cast<size_t>(std::find_if(steps.begin(), steps.end(), [](const std::string &s) {
                                                   return s.starts_with("rename ");
                                                 }) - steps.begin());
    EXPECT_TRUE(at_power_cut == old_list().content || at_power_cut == expected || (renamed && at_power_cut == "(gone)"))
        << "a power cut leaves part of a list: " << at_power_cut.size() << " bytes";
  }
}

// Each refusal is checked by its code, its steps and its message. At most an open is recorded,
// never a write, a mode change or a new file, and the content at list.dat stays what it was.
TEST_F(SaveTest, RefusalsWriteNothing) {
  const struct {
    const char *title;
    const char *name;
    recorded_file file;
    save_refusal refusal;
    std::vector<std::string> steps;
    const char *message;
  } cases[] = {
      {"a file this process may not write", "list.dat", [] {
         recorded_file file = old_list();
         file.read_only = true;
         return file;
       }(), REFUSED_READ_ONLY, {}, "cannot save to 'list.dat': the file is read-only"},
      {"a file on a read-only file system", "list.dat", [] {
         recorded_file file = old_list();
         // Both flags are set, so this case also settles which reason is told: the file system's,
         // not the file's own.
         file.read_only = file.read_only_file_system = true;
         return file;
       }(), REFUSED_READ_ONLY_FILE_SYSTEM, {}, "cannot save to 'list.dat': read-only file system"},
      {"a pipe that no process reads", "list.dat", [] {
         recorded_file file;
         file.fifo = true;
         return file;
       }(), REFUSED_NO_READER, {"open list.dat"}, "cannot save to 'list.dat': no process is reading it"},
      {"a block device", "list.dat", [] {
         recorded_file file = old_list();
         file.block_device = true;
         return file;
       }(), REFUSED_BLOCK_DEVICE, {}, "cannot save to 'list.dat': it is a block device (a disk), not a file"},
      {"no name", "", old_list(), REFUSED_NO_NAME, {}, "no file name given; nothing saved"},
      {"a file to write in place that cannot be read, so its bytes could not go back", "list.dat", [] {
         recorded_file file = old_list();
         file.links = 2;
         file.unreadable = true;
         return file;
       }(), REFUSED_UNREADABLE, {"open list.dat"},
       "cannot save to 'list.dat': it cannot be read, so its content could not be kept while it is written over"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    recording_files_reset();
    // The file is put at list.dat even in the case with the empty name, so that the checks below
    // also show that a save without a name leaves a file nearby alone.
    recorded.files["list.dat"] = c.file;
    const save_result result = write_list(c.name);
    EXPECT_EQ(result.outcome, SAVE_REFUSED);
    EXPECT_EQ(result.refusal, c.refusal);
    EXPECT_EQ(recorded.steps, c.steps);
    EXPECT_EQ(recorded.files["list.dat"].content, c.file.content);
    EXPECT_EQ(recorded.files.size(), 1u);
    const std::string message = described(result, c.name);
    EXPECT_STREQ(message.c_str(), c.message);
  }
}

TEST_F(SaveTest, ADeviceNameIsRefusedBeforeAnyStepOnWindowsOnly) {
  // Windows takes these names for devices in upper or lower case and with an extension as well, so
  // nul.dat and Aux.txt count as much as the bare COM1.
  for (const char *name : {"nul.dat", "COM1", "Aux.txt"}) {
    SCOPED_TRACE(name);
    recording_files_reset();
    const save_result result = write_list(name);
#ifdef _WIN32
    EXPECT_EQ(result.outcome, SAVE_REFUSED);
    EXPECT_EQ(result.refusal, REFUSED_DEVICE_NAME);
    EXPECT_EQ(recorded.steps, std::vector<std::string>{});
    EXPECT_TRUE(recorded.files.empty());
    const std::string message = described(result, name);
    EXPECT_EQ(std::string(message), "'" + std::string(name) + "' is a device on Windows, not a file; nothing saved");
#else
    // Elsewhere the name is a file's like any other.
    EXPECT_EQ(result.outcome, SAVE_DONE);
    EXPECT_EQ(recorded.files[name].content, expected);
#endif
  }
}

// Every step of an in-place save that can fail, failing once (the old
// bytes are written back: the file is as it was) or for good (it is
// damaged, and says so), for each reason a save is written in place and
// for old files shorter and longer than the list.
TEST_F(SaveTest, AFailedSaveInPlaceWritesTheOldBytesBack) {
  // The last column follows from the order in in_place(). Reserve and the first rewind come before
  // any write, so even a lasting failure there leaves the old bytes whole. Write, cut and sync
  // come when the list is already going over them, and putting the old bytes back needs the same
  // steps again.
  const struct {
    const char *step;
    int error;
    const char *reason;
    bool damaged_for_good;  // when it keeps failing, the old bytes cannot be written back
  } failures[] = {
      {"reserve", ENOSPC, "No space left on device", false},
      {"rewind", EIO, "Input/output error", false},
      {"write", EFBIG, "File too large", true},
      {"cut", EIO, "Input/output error", true},
      {"sync", EIO, "Input/output error", true},
  };
  const struct {
    const char *title;
    unsigned long links;
    bool directory_locked;
  } kinds[] = {{"two names", 2, false}, {"a directory that takes no new names", 1, true}};
  // Two kinds, two old contents, five failing steps and two ways of failing make 40 saves, each on
  // a fresh recording.
  for (const auto &kind : kinds)
    for (const std::string &old_content : {std::string("the old list"), std::string(5000, 'x')})
      for (const auto &failure : failures)
        for (bool for_good : {false, true}) {
          SCOPED_TRACE(std::string(kind.title) + ", " + std::to_string(old_content.size()) + " old bytes, " +
                       failure.step + (for_good ? " failing for good" : " failing once"));
          recording_files_reset();
          recorded.files["list.dat"] = old_list();
          recorded.files["list.dat"].content = old_content;
          recorded.files["list.dat"].links = kind.links;
          recorded.directory_locked = kind.directory_locked;
          recorded.failing_step = failure.step;
          recorded.failing_error = failure.error;
          recorded.keep_failing = for_good;
          const save_result result = write_list("list.dat");
          // Both must hold. A write that fails once is made good by the restore, and a reserve
          // that fails for good has destroyed nothing; a cut that fails for good leaves the file
          // damaged.
          const bool damaged = for_good && failure.damaged_for_good;
          EXPECT_EQ(result.outcome, damaged ? SAVE_DAMAGED : SAVE_FAILED);
          EXPECT_EQ(result.error, failure.error);
          const std::string message = described(result, "list.dat");
          if (damaged) {
            // error keeps the reason the save failed and restore_error the reason the restore did.
            // They are equal here only because the same step fails both times; the message names
            // each in its own place.
            EXPECT_EQ(result.restore_error, failure.error);
            EXPECT_EQ(std::string(message), std::string("'list.dat' is now damaged: the save into it failed (") +
                                                failure.reason + "), and so did writing its old content back (" +
                                                failure.reason + ")");
          } else {
            EXPECT_TRUE(recorded.files["list.dat"].content == old_content) << "the old bytes are back";
            EXPECT_EQ(std::string(message), std::string("cannot save to 'list.dat': ") + failure.reason);
          }
          EXPECT_EQ(recorded.files.size(), 1u);
          // The signals are held from before the reservation to after the
          // last step that touches the file, and the file is closed.
          const std::vector<std::string> &steps = recorded.steps;
          const auto hold = std::find(steps.begin(), steps.end(), "hold signals");
          const auto release = std::find(steps.begin(), steps.end(), "release signals");
          // An ASSERT, since the lines below step from these iterators. That hold comes before
          // release also proves that hold was found.
          ASSERT_TRUE(hold < release && release != steps.end());
          EXPECT_TRUE(std::next(hold)->starts_with("reserve "));
          EXPECT_EQ(steps.back(), "close list.dat");
          // Only the close follows the release, so the writing back of the old bytes lies within
          // the held signals too, and no ending signal can stop it halfway.
          EXPECT_EQ(std::next(release), std::prev(steps.end()));
        }
}

TEST_F(SaveTest, AFileChangedWhileTheListIsWrittenIntoItKeepsWhatTheOtherProgramWrote) {
  // Another program cuts or writes the file between the keeping of its old
  // bytes and the sync: read back, the file is not the list. What it wrote
  // may be a save of its own, told as done: the old bytes never go over it.
  const std::string old_content = "the old list";
  const std::string over =
      "list.dat: another program changed it while the list was written into it; what that program wrote is left as "
      "it is, nothing saved";
  const std::string behind =
      "list.dat: another program wrote behind the list while it was written into it; both are left there as they "
      "are, nothing saved";
  const struct {
    const char *title;
    const char *before_step;
    std::function<void(std::string &)> change;
    const std::string &message;
    bool list_in_front;  // what is left starts with the list's bytes, the other's behind
  } cases[] = {
      {"cut to nothing", "sync", [](std::string &content) { content.clear(); }, over, false},
      {"cut by a byte", "sync", [](std::string &content) { content.pop_back(); }, over, false},
      {"written behind the list", "sync", [](std::string &content) { content += "foreign"; }, behind, true},
      {"a byte of the list written over", "sync", [](std::string &content) { content[10] ^= 1; }, over, false},
      {"its old bytes put back", "sync", [&old_content](std::string &content) { content = old_content; }, over,
       false},
      {"written behind the old bytes before the writes", "rewind", [](std::string &content) { content += "+"; },
       behind, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    recording_files_reset();
    recorded.files["list.dat"] = old_list();
    recorded.files["list.dat"].content = old_content;
    recorded.files["list.dat"].links = 2;
    recorded.changing_step = c.before_step;
    std::string left;  // what the other program left
    size_t steps_then = 0;
    recorded.change = [&] {
      c.change(recorded.files["list.dat"].content);
      recorded.files["list.dat"].changes++;
      left = recorded.files["list.dat"].content;
      steps_then = recorded.steps.size();
    };
    volatile sig_atomic_t saved_mark = 0;
    const save_result result = write_list("list.dat", nullptr, 0, nullptr, &saved_mark);
    EXPECT_EQ(result.outcome, SAVE_FAILED);
    EXPECT_EQ(result.refusal, REFUSED_CHANGED);
    EXPECT_EQ(saved_mark, 0) << "the list is not saved";
    const std::string &now = recorded.files["list.dat"].content;
    if (c.list_in_front)
      EXPECT_TRUE(now == expected + left.substr(expected.size())) << "the list, and behind it the other's bytes";
    else
      EXPECT_TRUE(now == left) << "what the other program wrote";
    for (size_t i = steps_then; i < recorded.steps.size(); i++)
      EXPECT_FALSE(recorded.steps[i].starts_with("cut ") ||
                   (recorded.steps[i].starts_with("write ") && i > steps_then + 1))
          << recorded.steps[i] << ": nothing is written back";
    EXPECT_EQ(described(result, "list.dat"), c.message);
  }
}

// The digest of bytes, as a file holding them has it.
file_digest digest_of(const std::string &bytes) {
  digest_taking taking;
  digest_start(&taking);
  digest_take(&taking, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
  return digest_finish(&taking);
}

TEST_F(SaveTest, ASaveHoldsTheFilesLockFromItsFirstLookToItsLast) {
  const struct {
    const char *title;
    unsigned long links;
    std::vector<const char *> steps;  // each one is taken with the lock held
  } cases[] = {
      {"replaced", 1, {"create", "write", "sync", "close", "rename", "sync-directory"}},
      {"in place", 2, {"open", "reserve", "write", "cut", "sync", "close"}},
  };
  for (const auto &c : cases)
    for (const char *step : c.steps) {
      SCOPED_TRACE(std::string(c.title) + ", " + step);
      recording_files_reset();
      recorded.files["list.dat"] = old_list();
      recorded.files["list.dat"].links = c.links;
      recorded.changing_step = step;
      bool locked = false;
      recorded.change = [&locked] { locked = recording_files_locked_here("list.dat"); };
      ASSERT_EQ(write_list("list.dat", nullptr, 0).outcome, SAVE_DONE);
      EXPECT_TRUE(locked);
      EXPECT_FALSE(recording_files_locked_here("list.dat")) << "let go once done";
    }
}

TEST_F(SaveTest, ASaveWaitsForTheLockOfAnotherAndThenSeesWhatItSaved) {
  for (unsigned long links : {1, 2}) {
    SCOPED_TRACE(links == 2 ? "in place" : "replaced");
    recording_files_reset();
    recorded.files["list.dat"] = old_list();
    recorded.files["list.dat"].links = links;
    list_origin origin{"list.dat", {}};
    ASSERT_EQ(file_identify("list.dat", &origin.identity), 0);
    origin.digest = digest_of(recorded.files["list.dat"].content);
    recorded.files["list.dat"].locked = true;  // another program is saving it
    recorded.changing_step = "wait-lock";
    recorded.change = [] {
      recorded.files["list.dat"].content = "the other program's list";
      recorded.files["list.dat"].changes++;
    };
    const save_result result = write_list("list.dat", &origin, 1);
    EXPECT_EQ(result.outcome, SAVE_REFUSED);
    EXPECT_EQ(result.refusal, REFUSED_CHANGED);
    EXPECT_EQ(recorded.files["list.dat"].content, "the other program's list");
    EXPECT_EQ(recorded.steps, std::vector<std::string>{"wait-lock list.dat"}) << "nothing before the wait";
  }
}

TEST_F(SaveTest, AfterASaveThatLeftTheFileDamagedTheNextOneGoesAhead) {
  // Its bytes are neither the old ones nor the list's: what the failed
  // save left, not another program's change.
  recorded.files["list.dat"] = old_list();
  recorded.files["list.dat"].links = 2;
  list_origin origin{"list.dat", {}};
  ASSERT_EQ(file_identify("list.dat", &origin.identity), 0);
  origin.digest = digest_of(recorded.files["list.dat"].content);
  recorded.failing_step = "cut";
  recorded.failing_error = EIO;
  recorded.keep_failing = true;
  ASSERT_EQ(write_list("list.dat", &origin, 1).outcome, SAVE_DAMAGED);
  ASSERT_FALSE(recorded.files["list.dat"].content == old_list().content);
  recorded.failing_step.clear();
  EXPECT_EQ(write_list("list.dat", &origin, 1).outcome, SAVE_DONE);
  EXPECT_TRUE(recorded.files["list.dat"].content == expected);
}

TEST_F(SaveTest, AFileReplacedByTheSameBytesDuringASaveIsSavedOver) {
  // A backup tool puts an identical copy in place while the new file is
  // synced: the bytes are what was read, though the file is another.
  for (unsigned long links : {1, 2}) {
    SCOPED_TRACE(links == 2 ? "in place" : "replaced");
    list_origin origin = read_list_of_one_record(links);
    recorded.changing_step = links == 2 ? "open" : "sync";
    recorded.change = [] { recorded.files["list.dat"].changes++; };
    EXPECT_EQ(write_list("list.dat", &origin, 1).outcome, SAVE_DONE);
    EXPECT_TRUE(recorded.files["list.dat"].content == expected);
  }
}

TEST_F(SaveTest, AChangeCraftedToKeepADigestOfWordsIsStillSeen) {
  // Against a digest that mixes the file's eight-byte words by steps that
  // can be undone, a change of two words can be made to leave it as it
  // was: the second word undoes what the first did. The digest now is
  // SHA-256, which no such change can match.
  const auto mix = [](unsigned long long hash, unsigned long long word) {
    hash = (hash ^ word) * 0x9e3779b97f4a7c15ULL;
    return hash ^ (hash >> 29);
  };
  const auto word_at = [](const std::string &bytes, size_t at) {
    unsigned long long word = 0;
    for (unsigned i = 0; i < 8; i++) word |= static_cast<unsigned long long>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return word;
  };
  std::string crafted = expected;
  unsigned long long hash = 14695981039346656037ULL;
  hash = mix(hash, word_at(crafted, 0));
  hash = mix(hash, word_at(crafted, 8));
  const unsigned long long first = word_at(crafted, 16), second = word_at(crafted, 24);
  const unsigned long long changed_first = first ^ 0x4142434445464748ULL;
  // mix(h, w) depends on h ^ w alone: the second word is chosen so that
  // the state after it is as before.
  const unsigned long long changed_second = mix(hash, first) ^ second ^ mix(hash, changed_first);
  for (unsigned i = 0; i < 8; i++) {
    crafted[16 + i] = static_cast<char>(changed_first >> (8 * i));
    crafted[24 + i] = static_cast<char>(changed_second >> (8 * i));
  }
  ASSERT_EQ(mix(mix(hash, changed_first), changed_second), mix(mix(hash, first), second)) << "the craft holds";
  ASSERT_FALSE(crafted == expected);
  for (unsigned long links : {1, 2}) {
    SCOPED_TRACE(links == 2 ? "in place" : "replaced");
    list_origin origin = read_list_of_one_record(links);
    recorded.files["list.dat"].content = crafted;  // at the same size, its times as they were
    const save_result result = write_list("list.dat", &origin, 1);
    EXPECT_EQ(result.outcome, SAVE_REFUSED);
    EXPECT_EQ(result.refusal, REFUSED_CHANGED);
    EXPECT_TRUE(recorded.files["list.dat"].content == crafted);
  }
}

TEST_F(SaveTest, TheDigestIsSha256) {
  // The test vectors of FIPS 180-4's examples, and one that crosses the
  // padding into a second block, taken in pieces of every size.
  const struct {
    std::string message;
    const char *digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message.substr(0, 20));
    for (size_t piece : {size_t{1}, size_t{55}, size_t{64}, size_t{100000}}) {
      if (piece == 1 && c.message.size() > 1000) continue;
      sha256 digest;
      sha256_start(&digest);
      for (size_t at = 0; at < c.message.size(); at += piece)
        sha256_add(&digest, reinterpret_cast<const unsigned char *>(c.message.data()) + at,
                   std::min(piece, c.message.size() - at));
      unsigned char out[SHA256_SIZE];
      sha256_end(&digest, out);
      char hex[2 * SHA256_SIZE + 1];
      for (size_t i = 0; i < SHA256_SIZE; i++) snprintf(hex + 2 * i, 3, "%02x", out[i]);
      EXPECT_STREQ(hex, c.digest) << "in pieces of " << piece;
    }
  }
}

TEST_F(SaveTest, AFileThatCannotBeLookedAtDuringASaveIsToldAsSuch) {
  // The look at the file just before the rename fails: that is no change
  // of another program's.
  for (bool bytes_known : {true, false}) {
    SCOPED_TRACE(bytes_known ? "bytes known" : "identity alone");
    recording_files_reset();
    recorded.files["list.dat"] = old_list();
    list_origin origin{"list.dat", {}};
    ASSERT_EQ(file_identify("list.dat", &origin.identity), 0);
    // With the bytes known, the file must really hold the list that the origin is told it holds;
    // otherwise the save would be refused as changed and never reach the failing look.
    if (bytes_known) {
      recorded.files["list.dat"].content = expected;
      origin_holds_list(&origin, &header);
    }
    // The close of the new file is the last step before the signals are held for the rename, so
    // earlier looks at list.dat succeed and only the final one fails.
    recorded.identify_failing_after = "close";
    recorded.identify_error = EIO;
    const save_result result = write_list("list.dat", &origin, 1);
    EXPECT_EQ(result.outcome, SAVE_FAILED);
    EXPECT_EQ(result.error, EIO);
    const std::string message = described(result, "list.dat");
    EXPECT_STREQ(message.c_str(), "cannot save to 'list.dat': Input/output error");
    EXPECT_EQ(recorded.files.count(".records-000000"), 0u) << "the new file is removed";
  }
}

TEST_F(SaveTest, ADamagedFileLeavesTheListInANewFileForWhoAsks) {
  // A suffix such as .recovered-000000 has 17 characters and would make this name 272 long, over
  // the 255 allowed. The recovery file must then take a short name of its own in the same
  // directory.
  const std::string longest(255, 'n');  // the longest name the system takes
  const struct {
    const char *title;
    std::string name;
    bool directory_locked;
    bool written;
    std::string recovery;
  } cases[] = {
      {"beside the file", "some/list.dat", false, true, "some/list.dat.recovered-000000"},
      {"a name too long to take more: beside it, by a short name", "some/" + longest, false, true,
       "some/records.recovered-000001"},
      {"nowhere, when no directory takes a new file", "list.dat", true, false, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    recording_files_reset();
    recorded.files[c.name] = old_list();
    recorded.files[c.name].links = 2;
    recorded.directory_locked = c.directory_locked;
    // The write before the cut succeeds, so the old bytes are already gone when the cut fails, and
    // it fails again during the restore. That is what makes the file damaged and calls for a
    // recovery file.
    recorded.failing_step = "cut";
    recorded.failing_error = EIO;
    recorded.keep_failing = true;
    save_recovery recovery;
    const save_result result = write_list(c.name.c_str(), nullptr, 0, &recovery);
    EXPECT_EQ(result.outcome, SAVE_DAMAGED);
    EXPECT_EQ(recovery.written, c.written);
    if (!c.written) {
      // The save still reports the damage; the reason that no recovery file could be made is kept
      // apart, in recovery.error.
      EXPECT_EQ(recovery.error, EACCES);
      continue;
    }
    EXPECT_EQ(std::string(recovery.name), c.recovery);
    EXPECT_TRUE(recorded.files[c.recovery].content == expected);
    // Only the owner may read the recovery file, whatever the damaged file allowed; old_list() has
    // 0640.
    EXPECT_EQ(recorded.files[c.recovery].mode, 0600u);
    const auto kept = std::find(recorded.steps.begin(), recorded.steps.end(), "keep " + c.recovery);
    EXPECT_NE(kept, recorded.steps.end()) << "a signal no longer removes it";
    // The search ends at kept and returns kept when it finds nothing, so a missing sync fails the
    // comparison just as a late one does.
    EXPECT_TRUE(std::find(recorded.steps.begin(), kept, "sync " + c.recovery) < kept)
        << "on the disk before it is kept";
    // Were the signals released first, one that was waiting could end the program while the
    // recovery file was still marked for removal.
    EXPECT_TRUE(kept < std::find(recorded.steps.begin(), recorded.steps.end(), "release signals"));
  }
}

// Known bytes decide by content, an identity by the file's status, and the two can disagree both
// ways: a new mode changes the status and not the bytes, while a quick write of the same size
// changes the bytes and not the status. Hence the two expected results in each case.
TEST_F(SaveTest, AListFileThatChangedSinceItWasReadIsNotReplaced) {
  // Each case with the file's bytes known from its reading, as records
  // knows them, and with its identity alone, as records-dump's inputs are
  // known; each saved by replacing and in place.
  const struct {
    const char *title;
    bool there_when_read;
    std::function<void()> change;  // what another program does meanwhile
    const char *name;              // saved to
    bool saved_by_bytes;
    bool saved_by_identity;
  } cases[] = {
      {"unchanged", true, [] {}, "list.dat", true, true},
      {"nothing there then, and still nothing", false, [] {}, "list.dat", true, true},
      {"written meanwhile", true,
       [] {
         recorded.files["list.dat"].content += "more";
         recorded.files["list.dat"].changes++;
       },
       "list.dat", false, false},
      {"its status changed meanwhile (a new name, a new mode), its bytes not", true,
       [] { recorded.files["list.dat"].changes++; }, "list.dat", true, false},
      {"a byte changed at the same size within one tick of the clock", true,
       [] { recorded.files["list.dat"].content[5] ^= 1; }, "list.dat", false, true},
      {"removed, and another file made there that the system gives the same identity", true,
       [] {
         std::string &content = recorded.files["list.dat"].content;
         // The size is kept and changes is not raised, so the identity still matches and only a
         // comparison of the bytes can tell the files apart.
         content = std::string(content.size(), 'x');
       },
       "list.dat", false, true},
      {"made meanwhile", false, [] { recorded.files["list.dat"] = old_list(); }, "list.dat", false, false},
      {"removed meanwhile", true, [] { recorded.files.erase("list.dat"); }, "list.dat", false, false},
      {"another file: the rule is only for the list's own", true,
       [] {
         recorded.files["list.dat"].content[5] ^= 1;
         recorded.files["list.dat"].changes++;
         // list.dat has changed by bytes and by status, yet the save goes through, because the
         // origin guards only the name it was read from.
         recorded.files["other.dat"] = old_list();
       },
       "other.dat", true, true},
  };
  for (const auto &c : cases)
    for (bool bytes_known : {true, false})
      for (unsigned long links : {1, 2}) {
        SCOPED_TRACE(std::string(c.title) + (bytes_known ? ", bytes known" : ", identity alone") +
                     (links == 2 ? ", in place" : ", replaced"));
        recording_files_reset();
        if (c.there_when_read) {
          recorded.files["list.dat"] = old_list();
          recorded.files["list.dat"].content = expected;  // a list file of the list in memory
          recorded.files["list.dat"].links = links;
        }
        list_origin origin{"list.dat", {}};
        // Returns 0 even when there is no file: that nothing was there is itself remembered, which
        // is how a file made meanwhile is noticed.
        ASSERT_EQ(file_identify("list.dat", &origin.identity), 0);
        // A null list records that no list was there. The origin is completed before c.change()
        // runs, so the change falls between the reading and the save.
        if (bytes_known) origin_holds_list(&origin, c.there_when_read ? &header : nullptr);
        c.change();
        const bool existed = recorded.files.count(c.name) != 0;
        const std::string before = existed ? recorded.files[c.name].content : "";
        const save_result result = write_list(c.name, &origin, 1);
        if (!(bytes_known ? c.saved_by_bytes : c.saved_by_identity)) {
          EXPECT_EQ(result.outcome, SAVE_REFUSED);
          EXPECT_EQ(result.refusal, REFUSED_CHANGED);
          // Compared before operator[] is used on the next line, which would bring a removed file
          // back as an empty one. For such a file before is "", which equals the content of that
          // new entry.
          EXPECT_EQ(recorded.files.count(c.name) != 0, existed);
          EXPECT_EQ(recorded.files[c.name].content, before);
          const std::string message = described(result, c.name);
          EXPECT_STREQ(message.c_str(), "list.dat: changed on disk since it was read; nothing saved");
          continue;
        }
        ASSERT_EQ(result.outcome, SAVE_DONE);
        EXPECT_TRUE(recorded.files[c.name].content == expected);
        // A save remembers what it left, so the next one goes ahead too.
        EXPECT_EQ(write_list(c.name, &origin, 1).outcome, SAVE_DONE);
      }
}

}  // namespace
