// The steps of a save, in order, on a files layer that records them: which
// kind of save each file gets, and what the saved file keeps.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dclist.h"
#include "dlist.h"
#include "recording_files.h"

namespace {

// The steps of a save that replaces list.dat by a new file; one that
// exists is taken over with its owner and attributes.
std::vector<std::string> replacing(const std::string &mode, bool existing) {
  const std::string made = ".records-000000";
  std::vector<std::string> steps = {"create " + made};
  if (existing) steps.insert(steps.end(), {"owner " + made + " 65534:100", "attributes " + made + " from list.dat"});
  steps.insert(steps.end(), {"write " + made + " 135", "mode " + made + " " + mode, "sync " + made, "close " + made,
                             "rename " + made + " list.dat", "sync-directory list.dat"});
  return steps;
}

// The steps of a save into the existing file path.
std::vector<std::string> in_place(const std::string &path, bool synced = true, const std::string &mode = "") {
  std::vector<std::string> steps = {"open " + path};
  if (!mode.empty()) steps.push_back("mode " + path + " " + mode);
  steps.push_back("write " + path + " 135");
  if (synced) steps.push_back("sync " + path);
  steps.push_back("close " + path);
  return steps;
}

// The file a save must find or leave at list.dat: another user's.
recorded_file old_list() {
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
  std::string expected;  // the list file of the one record
};

TEST_F(SaveTest, EachKindOfSaveTakesItsStepsInOrder) {
  const struct {
    const char *title;
    std::function<void()> set_up;
    const char *name;
    std::vector<std::string> steps;
  } cases[] = {
      {"a new file", [] {}, "list.dat", replacing("0644", false)},
      {"another user's file, replaced with its owner and attributes",
       [] { recorded.files["list.dat"] = old_list(); }, "list.dat", replacing("0640", true)},
      {"set-user-ID and set-group-ID bits are not carried over",
       [] {
         recorded.files["list.dat"] = old_list();
         recorded.files["list.dat"].mode = 06755;
       },
       "list.dat", replacing("0755", true)},
      {"a file with two names is written in place",
       [] {
         recorded.files["list.dat"] = old_list();
         recorded.files["list.dat"].links = 2;
       },
       "list.dat", in_place("list.dat")},
      {"in place, the set-id bits are dropped before the writes",
       [] {
         recorded.files["list.dat"] = old_list();
         recorded.files["list.dat"].links = 2;
         recorded.files["list.dat"].mode = 04750;
       },
       "list.dat", in_place("list.dat", true, "0750")},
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
      {"a pipe with a reader is written without a sync",
       [] {
         recorded.files["pipe"].fifo = true;
         recorded.files["pipe"].reader = true;
       },
       "pipe", in_place("pipe", false)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    recording_files_reset();
    c.set_up();
    const bool existed = recorded.files.count(c.name) != 0;
    const recorded_file before = existed ? recorded.files[c.name] : recorded_file{};
    EXPECT_EQ(write_list(c.name), 0);
    EXPECT_EQ(recorded.steps, c.steps);
    ASSERT_EQ(recorded.files.count(".records-000000"), 0u) << "no temporary file is left";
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

TEST_F(SaveTest, RefusalsWriteNothing) {
  const struct {
    const char *title;
    recorded_file file;
    int result;
    std::vector<std::string> steps;
    const char *message;
  } cases[] = {
      {"a file this process may not write", [] {
         recorded_file file = old_list();
         file.read_only = true;
         return file;
       }(), SAVE_READ_ONLY, {}, "cannot save to 'list.dat': the file is read-only"},
      {"a pipe that no process reads", [] {
         recorded_file file;
         file.fifo = true;
         return file;
       }(), SAVE_NO_READER, {"open list.dat"}, "cannot save to 'list.dat': no process is reading it"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    recording_files_reset();
    recorded.files["list.dat"] = c.file;
    const int result = write_list("list.dat");
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(recorded.steps, c.steps);
    EXPECT_EQ(recorded.files["list.dat"].content, c.file.content);
    EXPECT_EQ(recorded.files.size(), 1u);
    char message[256];
    describe_save_failure(result, "list.dat", message, sizeof message);
    EXPECT_STREQ(message, c.message);
  }
}

}  // namespace
