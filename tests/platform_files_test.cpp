// The files layer on a real disk, and saves through it: link chains and
// loops, named pipes, and what a save keeps of a file, as root and as an
// unprivileged user.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dclist.h"
#include "dlist.h"
#include "list_save.h"
#include "platform.h"
#include "test_files.h"

namespace {

// The ids of the unprivileged user the permission tests save as.
const unsigned NOBODY = 65534;

// How work ended in a child process.
struct child_outcome {
  bool finished = false;  // it returned (else it hung and was ended)
  // Stays true when no report arrives, so that a child that hung counts as unfinished and is not
  // taken for one that could not change its ids.
  bool dropped = true;    // the child could take the unprivileged ids
  int result = 0;         // what work returned
};

// Runs work in a child process, as user and group NOBODY when as_nobody.
// A child still running after ten seconds is ended, so that a save that
// hangs fails the test instead of stopping the suite.
child_outcome in_child(bool as_nobody, const std::function<int()> &work) {
  // The child works on a copy of memory, so what work changes in variables is lost to the parent.
  // Two ints come back through this pipe instead: whether the ids were taken, and the result.
  int ends[2];
  if (pipe(ends) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    // The alarm signal ends the child by default. That closes its end of the pipe, which wakes the
    // parent's read.
    alarm(10);
    int report[2] = {1, 0};
    // The groups go first and the user id last, because a process that has given up root may no
    // longer change its groups.
    if (as_nobody && (setgroups(0, nullptr) != 0 || setresgid(NOBODY, NOBODY, NOBODY) != 0 ||
                      setresuid(NOBODY, NOBODY, NOBODY) != 0))
      report[0] = 0;
    else
      report[1] = work();
    // _exit leaves without the exit handlers and stream flushes that the child copied from the
    // test program, which would otherwise run twice.
    _exit(write(ends[1], report, sizeof report) == sizeof report ? 0 : 1);
  }
  // While the parent held this end open, its read could not see the end of the pipe, and a child
  // that died without a report would block it forever.
  close(ends[1]);
  int report[2];
  child_outcome outcome;
  if (child > 0 && read(ends[0], report, sizeof report) == sizeof report) {
    outcome.finished = true;
    outcome.dropped = report[0] == 1;
    outcome.result = report[1];
  }
  close(ends[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return outcome;
}

// What a save may change of the file at path.
struct file_identity {
  ino_t inode = 0;
  unsigned owner = 0, group = 0, mode = 0;
  nlink_t links = 0;
};
file_identity identity(const std::string &path) {
  struct stat found;
  // A path that cannot be examined gives all zeros rather than a test failure, as the table test
  // below also asks about a file that does not exist.
  if (stat(path.c_str(), &found) != 0) return {};
  // The mask drops the file type and keeps the permission, set-id and sticky bits: a plain file's
  // st_mode of 0100640 gives 0640.
  return {found.st_ino, found.st_uid, found.st_gid, found.st_mode & 07777u, found.st_nlink};
}

// A save's result as one number, for a child to report: 0 once saved,
// the refusal negated, or the system's error number.
int save_code(const save_result &result) {
  // Refusals are negated to keep them apart from the system's error numbers, which are positive,
  // so one int carries either.
  if (result.outcome == SAVE_DONE) return 0;
  return result.outcome == SAVE_REFUSED ? -static_cast<int>(result.refusal) : result.error;
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = make_temporary_directory();
    ASSERT_EQ(alloc_struct(), 1);
    strcpy(inf->name, "Ada Lovelace");
    ASSERT_EQ(insert(inf, &header), 1);
    // The length is given because the second byte is zero: without it the string would end after
    // one byte.
    expected.assign("\x01\x00", 2);
    // The record follows exactly as it lies in memory, so it has to be filled in before this copy
    // is taken. The whole list file is 2 + sizeof(info_t) bytes.
    expected.append(reinterpret_cast<const char *>(inf), sizeof(info_t));
  }
  void TearDown() override {
    release(&header);
    remove_tree(directory);
  }
  std::string at(const std::string &name) const { return directory + "/" + name; }
  // Makes name0 -> name1 -> ... -> name<count-1> -> target.dat.
  void chain(const std::string &name, int count) {
    // A count of 2 makes name0 -> name1 and name1 -> target.dat. The link texts are relative, so
    // they are looked up in the directory that holds the links. target.dat itself is not made
    // here.
    for (int i = 0; i < count; i++) {
      std::string next = i + 1 < count ? name + std::to_string(i + 1) : "target.dat";
      ASSERT_EQ(symlink(next.c_str(), at(name + std::to_string(i)).c_str()), 0);
    }
  }
  std::string directory;
  std::string expected;  // the list file of the one record in header
};

TEST_F(FilesTest, LinkChainsEndWhereTheSystemsEnd) {
  chain("forty", 40);
  chain("forty-one", 41);
  char resolved[FILE_NAME_CAPACITY];
  // target.dat does not exist at this point, so this also checks that a chain ending at a missing
  // name still resolves.
  ASSERT_EQ(file_resolve(at("forty0").c_str(), resolved, sizeof resolved), 0);
  EXPECT_EQ(std::string(resolved), at("target.dat"));
  EXPECT_EQ(file_resolve(at("forty-one0").c_str(), resolved, sizeof resolved), ELOOP);
  // The system's own limit is the same.
  int handle = open(at("forty0").c_str(), O_WRONLY | O_CREAT, 0600);
  // This open follows all forty links and creates target.dat, which the count at the end of the
  // test includes.
  EXPECT_GE(handle, 0);
  close(handle);
  EXPECT_EQ(open(at("forty-one0").c_str(), O_WRONLY | O_CREAT, 0600), -1);
  EXPECT_EQ(errno, ELOOP);

  ASSERT_EQ(symlink("loop-b", at("loop-a").c_str()), 0);
  ASSERT_EQ(symlink("loop-a", at("loop-b").c_str()), 0);
  const std::string loop = at("loop-a");
  // The save runs in a child because code that followed the loop without a limit would hang the
  // suite.
  child_outcome save = in_child(false, [&] { return save_code(write_list(loop.c_str())); });
  ASSERT_TRUE(save.finished) << "a save to a link loop never ended";
  EXPECT_EQ(save.result, ELOOP);
  // The sum is the two chains, target.dat and the two loop links, 84 names in all.
  EXPECT_EQ(list_directory(directory).size(), 40u + 41u + 1u + 2u) << "nothing was created";
}

TEST_F(FilesTest, AFilesNameFromTheRootHasNoLinkDotOrDotDot) {
  ASSERT_EQ(mkdir(at("real").c_str(), 0755), 0);
  ASSERT_EQ(symlink("real", at("folder link").c_str()), 0);
  ASSERT_EQ(symlink("real/x.dat", at("file link").c_str()), 0);
  char real_directory[PATH_MAX];
  ASSERT_NE(realpath(directory.c_str(), real_directory), nullptr);
  const std::string wanted = std::string(real_directory) + "/real/x.dat";
  char was[PATH_MAX];
  ASSERT_NE(getcwd(was, sizeof was), nullptr);
  ASSERT_EQ(chdir(directory.c_str()), 0);
  for (const std::string spelled : {"real/x.dat", "./real/../real/x.dat", "folder link/x.dat", "file link",
                                    wanted.c_str()}) {
    SCOPED_TRACE(spelled);
    char absolute[FILE_NAME_CAPACITY], resolved[FILE_NAME_CAPACITY];
    ASSERT_EQ(file_absolute_name(spelled.c_str(), absolute, sizeof absolute, resolved), 0);
    EXPECT_EQ(std::string(absolute), wanted);
    EXPECT_EQ(std::string(resolved), spelled == "file link" ? "real/x.dat" : spelled) << "the link's end as spelled";
  }
  // At the root, one slash.
  ASSERT_EQ(chdir("/"), 0);
  char absolute[FILE_NAME_CAPACITY];
  ASSERT_EQ(file_absolute_name("no-such-records-file.dat", absolute, sizeof absolute), 0);
  EXPECT_EQ(std::string(absolute), "/no-such-records-file.dat");
  ASSERT_EQ(chdir(was), 0);
}

TEST_F(FilesTest, BytesLeftCountFromTheReadPositionOfAPlainFileOnly) {
  write_file(at("ten"), "0123456789");
  int handle;
  ASSERT_EQ(file_open_read(at("ten").c_str(), &handle), 0);
  long left = 0;
  EXPECT_EQ(file_bytes_left(handle, &left), 0);
  EXPECT_EQ(left, 10);
  char got[4];
  size_t count;
  ASSERT_EQ(file_read(handle, got, sizeof got, &count), 0);
  // What is left is worked out from count, since a read may return fewer bytes than asked for. A
  // full read of 4 leaves 6.
  EXPECT_EQ(file_bytes_left(handle, &left), 0);
  EXPECT_EQ(left, static_cast<long>(10 - count));
  file_identity_t identity;
  ASSERT_EQ(file_identify_handle(handle, &identity), 0);
  EXPECT_TRUE(identity.exists && identity.regular);
  EXPECT_EQ(file_close(handle), 0);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // Not knowing the length is a success with -1 in left, so a caller must look at both the return
  // value and left.
  EXPECT_EQ(file_bytes_left(ends[0], &left), 0);
  EXPECT_EQ(left, -1) << "a pipe shows its end only by reading";
  ASSERT_EQ(file_identify_handle(ends[0], &identity), 0);
  EXPECT_TRUE(identity.exists && !identity.regular);
  close(ends[0]);
  close(ends[1]);
  ASSERT_EQ(file_identify(directory.c_str(), &identity), 0);
  EXPECT_FALSE(identity.regular);
}

TEST_F(FilesTest, APipeIsWrittenOnlyWhileAProcessReadsIt) {
  const std::string pipe_path = at("pipe");
  ASSERT_EQ(mkfifo(pipe_path.c_str(), 0600), 0);
  // Opening a named pipe for writing normally waits until a reader comes, hence the child with its
  // time limit.
  child_outcome unread = in_child(false, [&] { return save_code(write_list(pipe_path.c_str())); });
  ASSERT_TRUE(unread.finished) << "the save waited for a reader";
  EXPECT_EQ(unread.result, -REFUSED_NO_READER);

  // With O_NONBLOCK a reader can open the pipe although nobody writes to it yet. Without it this
  // line would wait for a writer.
  int reader = open(pipe_path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(write_list(pipe_path.c_str()).outcome, SAVE_DONE);
  char got[1024];
  // The save has finished by now, and its bytes wait in the pipe's buffer for this read.
  ssize_t count = read(reader, got, sizeof got);
  close(reader);
  EXPECT_EQ(std::string(got, static_cast<size_t>(count > 0 ? count : 0)), expected);
  // The pipe must still be the one name here: a temporary file left behind would show up as a
  // second.
  EXPECT_EQ(list_directory(directory), std::vector<std::string>{"pipe"});

  // Named by the system's link to an open pipe, as /dev/stdout and a
  // shell's >(...) name one: the link's text ("pipe:[...]") is no path.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string by_descriptor = "/dev/fd/" + std::to_string(ends[1]);
  EXPECT_EQ(write_list(by_descriptor.c_str()).outcome, SAVE_DONE);
  // Once the test's own write end is closed, a pipe that got no bytes makes the read below return
  // 0 instead of waiting.
  close(ends[1]);
  count = read(ends[0], got, sizeof got);
  close(ends[0]);
  EXPECT_EQ(std::string(got, static_cast<size_t>(count > 0 ? count : 0)), expected);
}

TEST_F(FilesTest, APipeIsReadWholeOnceSomethingWritesToItWrittenYetOrNot) {
  const std::string pipe_path = at("pipe");
  ASSERT_EQ(mkfifo(pipe_path.c_str(), 0600), 0);
  const struct {
    const char *title;
    bool writer;          // a process holds the pipe open for writing
    bool written_before;  // it wrote the list before the open, else after it
    int opened;           // what the open gives
  } cases[] = {
      {"nothing writes to it", false, false, FILE_NO_WRITER},
      {"its writer wrote the list before the open", true, true, 0},
      {"its writer has written nothing yet", true, false, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    // A reader of the test's own lets the writer's open go through; it
    // never reads.
    const int probe = open(pipe_path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(probe, 0);
    const int writer = c.writer ? open(pipe_path.c_str(), O_WRONLY) : -1;
    ASSERT_EQ(writer >= 0, c.writer);
    const auto write_list_bytes = [&] {
      return write(writer, expected.data(), expected.size()) == static_cast<ssize_t>(expected.size());
    };
    if (c.written_before) {
      ASSERT_TRUE(write_list_bytes());
    }
    int handle = -1;
    const int opened = file_open_read_without_waiting(pipe_path.c_str(), &handle);
    EXPECT_EQ(opened, c.opened) << file_error_text(opened);
    if (c.writer && !c.written_before) {
      EXPECT_TRUE(write_list_bytes());
    }
    if (writer >= 0) close(writer);
    if (opened == 0) {
      std::string got;
      char buffer[64];  // less than the list: it comes in several reads
      size_t count;
      while (file_read(handle, buffer, sizeof buffer, &count) == 0 && count > 0) got.append(buffer, count);
      EXPECT_EQ(got, expected);
      EXPECT_EQ(file_close(handle), 0);
    }
    close(probe);
  }
}

// An environment variable as it was, put back at the end of a test.
struct environment_kept {
  const char *name;
  bool was_set;
  std::string value;
  explicit environment_kept(const char *variable)
      : name(variable), was_set(getenv(variable) != nullptr), value(was_set ? getenv(variable) : "") {}
  ~environment_kept() {
    if (was_set)
      setenv(name, value.c_str(), 1);
    else
      unsetenv(name);
  }
};

// Where the journal goes when the list's directory takes no new file, and
// what is made there: the state directory, found as the base directory
// rules say, with the directories made open to their owner alone, and a
// new file there as the umask has it.
TEST_F(FilesTest, TheStateDirectoryIsFoundByTheEnvironmentAndMadeForItsOwnerAlone) {
  const std::string home = at("home"), state = at("xdg");
  const char *const UNSET = nullptr;
  const struct {
    const char *title;
    const char *state_home, *home;  // XDG_STATE_HOME and HOME, or UNSET
    std::string found;              // the state directory, "" for none
    std::string home_found;         // the home directory, "" for none
    mode_t umask;
    unsigned new_file_mode;  // of a list saved there
  } cases[] = {
      {"XDG_STATE_HOME", state.c_str(), home.c_str(), state + "/records", home, 0, 0666},
      {"XDG_STATE_HOME without HOME", state.c_str(), UNSET, state + "/records", "", 022, 0644},
      {"a relative XDG_STATE_HOME is passed over", "xdg", home.c_str(), home + "/.local/state/records", home, 022,
       0644},
      {"an empty XDG_STATE_HOME is passed over", "", home.c_str(), home + "/.local/state/records", home, 0, 0666},
      {"no XDG_STATE_HOME", UNSET, home.c_str(), home + "/.local/state/records", home, 077, 0600},
      {"a relative XDG_STATE_HOME and no HOME", "xdg", UNSET, "", "", 0, 0},
      {"an empty HOME is none", UNSET, "", "", "", 0, 0},
      {"an empty HOME and a relative XDG_STATE_HOME", "xdg", "", "", "", 0, 0},
  };
  const environment_kept kept_state("XDG_STATE_HOME"), kept_home("HOME");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    remove_tree(home);
    remove_tree(state);
    for (const auto &[name, value] : {std::pair{"XDG_STATE_HOME", c.state_home}, std::pair{"HOME", c.home}}) {
      if (value == UNSET)
        unsetenv(name);
      else
        setenv(name, value, 1);
    }
    const char *found = file_state_directory();
    EXPECT_EQ(found != nullptr ? found : "", c.found);
    const char *home_found = file_home_directory();
    EXPECT_EQ(home_found != nullptr ? home_found : "", c.home_found);
    if (found == nullptr) continue;
    const std::string made = found;
    const mode_t before = umask(c.umask);
    const int error = file_make_directories(made.c_str());
    const save_result saved = write_list((made + "/new.dat").c_str());
    umask(before);
    ASSERT_EQ(error, 0);
    // Every directory from the first one missing down to the state directory.
    const std::string top = c.state_home != UNSET && c.state_home[0] == '/' ? state : home;
    for (std::string path = made; path.size() >= top.size(); path = path.substr(0, path.rfind('/')))
      EXPECT_EQ(file_mode(path), 0700u) << path;
    ASSERT_EQ(saved.outcome, SAVE_DONE);
    EXPECT_EQ(file_mode(made + "/new.dat"), c.new_file_mode);
  }
}

TEST_F(FilesTest, AFileWithSeveralNamesKeepsThemAll) {
  write_file(at("a.dat"), "the old list");
  ASSERT_EQ(link(at("a.dat").c_str(), at("b.dat").c_str()), 0);
  const file_identity before = identity(at("a.dat"));
  ASSERT_EQ(write_list(at("a.dat").c_str()).outcome, SAVE_DONE);
  // The new list must show under the other name too. Renaming a new file onto a.dat would leave
  // b.dat with the old list, so the save has to write into the existing inode.
  EXPECT_EQ(read_file(at("b.dat")), expected);
  EXPECT_EQ(identity(at("a.dat")).inode, before.inode);
  EXPECT_EQ(identity(at("b.dat")).links, 2u);
  EXPECT_EQ(list_directory(directory), (std::vector<std::string>{"a.dat", "b.dat"}));
}

TEST_F(FilesTest, ReplacingKeepsOwnerGroupAndAttributesButNoSetIdBits) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the old file another owner";
  const std::string other = at("other.dat"), setid = at("setid.dat");
  write_file(other, "another user's list");
  ASSERT_EQ(chown(other.c_str(), NOBODY, NOBODY), 0);
  ASSERT_EQ(chmod(other.c_str(), 0640), 0);
  // Not every file system takes user attributes, so the result is kept and the attribute checks
  // are left for last. The value is 6 bytes, without a terminating zero.
  const bool attributes = setxattr(other.c_str(), "user.origin", "import", 6, 0) == 0;
  write_file(setid, "a list with set-id bits");
  // 06755 is the set-user-id and set-group-id bits (06000) on top of 0755. The save must keep the
  // 0755 and drop the rest.
  ASSERT_EQ(chmod(setid.c_str(), 06755), 0);
  const file_identity old_other = identity(other);

  ASSERT_EQ(write_list(other.c_str()).outcome, SAVE_DONE);
  ASSERT_EQ(write_list(setid.c_str()).outcome, SAVE_DONE);
  const file_identity saved = identity(other);
  EXPECT_NE(saved.inode, old_other.inode) << "replaced, not written in place";
  EXPECT_EQ(saved.owner, NOBODY);
  EXPECT_EQ(saved.group, NOBODY);
  EXPECT_EQ(saved.mode, 0640u);
  EXPECT_EQ(read_file(other), expected);
  EXPECT_EQ(identity(setid).mode, 0755u);
  EXPECT_EQ(read_file(setid), expected);
  if (!attributes) GTEST_SKIP() << "this file system keeps no user attributes: " << strerror(errno);
  // The zeroed buffer supplies the terminator that the stored attribute lacks, which the string
  // comparison below needs.
  char value[16] = {};
  EXPECT_EQ(getxattr(other.c_str(), "user.origin", value, sizeof value), 6);
  EXPECT_STREQ(value, "import");
}

TEST_F(FilesTest, AnUnprivilegedSaverTakesNoFileFromItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make files of two owners and save as user 65534";
  // open/ takes new names from anyone; locked/ only from root.
  ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(at("open").c_str(), 0777), 0);
  // mkdir's mode is cut by the umask (0777 becomes 0755 under 022), so the wanted mode is set
  // again here.
  ASSERT_EQ(chmod(at("open").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(at("locked").c_str(), 0755), 0);
  // A mode of 0 marks a file that does not exist before the save. open/own.dat can be replaced, as
  // the saver may add names there and owns the file. A replacement for open/root-writable.dat
  // would belong to the saver, so that file is written in place. locked/own.dat is too, because no
  // new file can be made beside it.
  const struct {
    const char *name;
    unsigned owner;
    unsigned mode;
    int result;
    bool in_place;  // the same file holds the new list (else a new file does)
  } cases[] = {
      {"open/own-read-only.dat", NOBODY, 0444, -REFUSED_READ_ONLY, false},
      {"open/root-read-only.dat", 0, 0444, -REFUSED_READ_ONLY, false},
      {"open/root-writable.dat", 0, 0666, 0, true},
      {"open/own.dat", NOBODY, 0640, 0, false},
      {"locked/own.dat", NOBODY, 0644, 0, true},
      {"locked/new.dat", 0, 0, EACCES, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = at(c.name);
    const bool existing = c.mode != 0;
    if (existing) {
      write_file(path, "the old list");
      ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
      ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    }
    const file_identity before = identity(path);
    child_outcome save = in_child(true, [&] { return save_code(write_list(path.c_str())); });
    // Without the other ids the save did not run at all, so its result of 0 would say nothing.
    if (!save.dropped) GTEST_SKIP() << "cannot take the ids of user 65534 here";
    ASSERT_TRUE(save.finished);
    EXPECT_EQ(save.result, c.result);
    const file_identity after = identity(path);
    // A successful save leaves the new list, a refused one leaves the old bytes, and the missing
    // file must read as empty.
    EXPECT_EQ(read_file(path), c.result == 0 ? expected : existing ? "the old list" : "");
    if (!existing) continue;
    // The inode stays the same when the save failed or wrote in place. For open/own.dat both are
    // false, so it must differ.
    EXPECT_EQ(after.inode == before.inode, c.result != 0 || c.in_place);
    EXPECT_EQ(after.owner, c.owner);
    EXPECT_EQ(after.mode, c.mode);
  }
  EXPECT_EQ(list_directory(at("open")).size(), 4u) << "no temporary file is left";
  // locked/own.dat alone remains, as the save to locked/new.dat was turned down with EACCES.
  EXPECT_EQ(list_directory(at("locked")).size(), 1u);
}

}  // namespace

namespace {

volatile sig_atomic_t user_signals;  // SIGUSR1 deliveries seen
// The sum is written out because C++20 deprecates ++ on a volatile variable.
void count_user_signal(int) { user_signals = user_signals + 1; }

TEST_F(FilesTest, TheStepsOfAnInPlaceSave) {
  const std::string path = at("list.dat");
  write_file(path, "0123456789");
  int handle;
  ASSERT_EQ(file_open_update(path.c_str(), &handle), 0);
  char got[16] = {};
  size_t count;
  ASSERT_EQ(file_read(handle, got, sizeof got, &count), 0);
  EXPECT_EQ(std::string(got, count), "0123456789") << "opened without cutting, for reading too";
  // Reserving may lengthen the file to 100 bytes, so the later cut is what fixes its final length.
  ASSERT_EQ(file_reserve(handle, 100), 0);
  // The read above moved the position to 10. Without the rewind, "ab" would land after the old
  // bytes instead of over them.
  ASSERT_EQ(file_rewind(handle), 0);
  ASSERT_EQ(file_write(handle, "ab", 2), 0);
  // Writing over the start gives "ab23456789", and cutting to 4 bytes leaves "ab23".
  ASSERT_EQ(file_cut(handle, 4), 0);
  ASSERT_EQ(file_sync(handle), 0);
  ASSERT_EQ(file_close(handle), 0);
  EXPECT_EQ(read_file(path), "ab23");

  // The size limit counts for bytes inside a file already longer than it.
  child_outcome limited = in_child(false, [&] {
    struct rlimit limit = {8, 8};
    // The limit is set inside the child because a lowered hard limit cannot be raised again
    // without privilege, and it would bind all later tests.
    setrlimit(RLIMIT_FSIZE, &limit);
    int limited_handle;
    if (file_open_update(path.c_str(), &limited_handle) != 0) return -1;
    // 9 bytes are one more than the limit of 8. Failures of the other calls return -1, which
    // cannot pass for EFBIG.
    const int error = file_reserve(limited_handle, 9);
    return file_close(limited_handle) == 0 ? error : -1;
  });
  ASSERT_TRUE(limited.finished);
  EXPECT_EQ(limited.result, EFBIG);

  const std::string pipe_path = at("pipe");
  ASSERT_EQ(mkfifo(pipe_path.c_str(), 0600), 0);
  child_outcome pipe_open = in_child(false, [&] { return file_open_update(pipe_path.c_str(), &handle); });
  ASSERT_TRUE(pipe_open.finished) << "the open waited on a pipe";
  EXPECT_EQ(pipe_open.result, EINVAL);
}

TEST_F(FilesTest, TheSaveLockKeepsOutEveryOtherHandleAndNeverWaitsForItsOwnJournal) {
  write_file(at("list.dat"), "a list");
  int first, second, journal;
  ASSERT_EQ(file_open_read(at("list.dat").c_str(), &first), 0);
  ASSERT_EQ(file_open_read(at("list.dat").c_str(), &second), 0);
  ASSERT_EQ(file_lock_save(first, false), 0);
  EXPECT_EQ(file_lock_save(second, false), EAGAIN) << "one save at a time, in one process too";
  file_unlock_save(first);
  EXPECT_EQ(file_lock_save(second, true), 0) << "free once let go";
  file_unlock_save(second);
  // A journal's lock of this process on the same file: a wait would never end.
  ASSERT_EQ(file_open_read(at("list.dat").c_str(), &journal), 0);
  ASSERT_EQ(file_lock(journal, true), 0);
  ASSERT_EQ(file_open_read(at("list.dat").c_str(), &second), 0);
  EXPECT_EQ(file_lock_save(second, true), EDEADLK);
  EXPECT_EQ(file_close(journal), 0);
  EXPECT_EQ(file_lock_save(second, true), 0) << "the journal's lock went with its handle";
  file_unlock_save(second);
}

TEST_F(FilesTest, HeldSignalsTakeEffectWhenReleased) {
  struct sigaction counting = {}, before;
  counting.sa_handler = count_user_signal;
  ASSERT_EQ(sigaction(SIGUSR1, &counting, &before), 0);
  user_signals = 0;
  file_hold_signals(true);
  raise(SIGUSR1);
  EXPECT_EQ(user_signals, 0) << "held";
  file_hold_signals(false);
  EXPECT_EQ(user_signals, 1) << "taken at the release";
  // A hold inside another: the inner release keeps them held.
  file_hold_signals(true);
  file_hold_signals(true);
  raise(SIGUSR1);
  file_hold_signals(false);
  EXPECT_EQ(user_signals, 1) << "still held by the outer hold";
  file_hold_signals(false);
  EXPECT_EQ(user_signals, 2) << "taken at the outer release";
  sigaction(SIGUSR1, &before, nullptr);
}

TEST_F(FilesTest, AFileThatNobodyMayWriteIsReadOnlyForEveryone) {
  const struct {
    unsigned mode;
    // The answer must follow from the write bits alone: root passes permission checks even on
    // 0444, so trying to open the file would give different answers to root and to a user. 0200
    // shows that a missing read bit does not matter.
    bool read_only;
  } cases[] = {{0444, true}, {0400, true}, {0644, false}, {0200, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    // The mode is printed in decimal, so 0444 gives the name file-292. The names still differ from
    // each other.
    const std::string path = at("file-" + std::to_string(c.mode));
    write_file(path, "x");
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    file_status_t status;
    ASSERT_EQ(file_status(path.c_str(), &status), 0);
    EXPECT_EQ(status.read_only, c.read_only) << (geteuid() == 0 ? "as root" : "as a user");
    EXPECT_FALSE(status.block_device);
  }
}

}  // namespace

// A moment past what the system's clock can show is none, not 1970.
TEST(PlatformClock, AMomentOutOfRangeIsNoTime) {
  EXPECT_EQ(clock_local(INT64_MAX).year, 0);
  EXPECT_EQ(clock_local(INT64_MIN).year, 0);
  const int year = clock_local(1798195320).year;  // 2026-12-25, in any time zone
  EXPECT_EQ(year, 2026);
}
