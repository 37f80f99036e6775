// The console's control events on Windows: Ctrl-C, Ctrl-Break, a closed
// console window, a logoff and a shutdown each end the program with the
// records not saved written to the rescue file, no unfinished temporary
// file left and the status of a program ended by Ctrl-C; a held save step
// is finished first. The system runs the handler on a thread of its own,
// and so does each case here, in a child process of its own (a death
// test), since the handler ends the process. Only Ctrl-C can be raised
// under wine, which has no Ctrl-Break, close, logoff or shutdown event for
// a console program; calling the handler as the system would covers them.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "case_directory.h"
#include "dlist.h"
#include "list_read.h"
#include "list_save.h"
#include "platform.h"
#include "platform_windows.h"
#include "rescue.h"

namespace {

// The status of a process that a console control event ended.
const int ENDED_BY_EVENT = static_cast<int>(STATUS_CONTROL_C_EXIT);

// What the rescue tells on standard error.
const char RESCUE_TOLD[] = "records: the list with its records not saved is in 'records\\.save'";

// Runs the handler on a thread of its own with event, as the system does,
// and waits for it; comes back only if the handler returned.
void raise_control_event(DWORD event) {
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void *raised) -> DWORD {
        return static_cast<DWORD>(console_control_event(static_cast<DWORD>(reinterpret_cast<uintptr_t>(raised))));
      },
      reinterpret_cast<void *>(static_cast<uintptr_t>(event)), 0, nullptr);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

// Starts raise_control_event on a thread of its own and comes back at
// once, as an event that comes in the middle of the program's work.
void raise_control_event_meanwhile(DWORD event) {
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void *raised) -> DWORD {
        raise_control_event(static_cast<DWORD>(reinterpret_cast<uintptr_t>(raised)));
        return 0;
      },
      reinterpret_cast<void *>(static_cast<uintptr_t>(event)), 0, nullptr);
  ASSERT_NE(thread, nullptr);
  CloseHandle(thread);
}

// A list of one record, as the program keeps it.
head_t *list_of_one(const char *name) {
  head_t *list = create();
  static info_t record;
  memset(&record, 0, sizeof record);
  strcpy(record.name, name);
  strcpy(record.age, "36");
  strcpy(record.date, "1815-12-10");
  strcpy(record.occupation, "Mathematician");
  append(&record, list);
  return list;
}

using ControlEventTest = CaseDirectoryTest;

// Each event that ends the program, with the list not saved and a
// temporary file being written.
struct ending_event {
  DWORD event;
  const char *what;  // also the name of the record rescued
};
const ending_event ENDING_EVENTS[] = {
    {CTRL_C_EVENT, "Ctrl-C"},
    {CTRL_BREAK_EVENT, "Ctrl-Break"},
    {CTRL_CLOSE_EVENT, "Closed window"},
    {CTRL_LOGOFF_EVENT, "Logoff"},
    {CTRL_SHUTDOWN_EVENT, "Shutdown"},
};

void PrintTo(const ending_event &ending, std::ostream *out) { *out << ending.what; }

class EndingEventTest : public ControlEventTest, public ::testing::WithParamInterface<ending_event> {};

TEST_P(EndingEventTest, RescuesTheListAndRemovesTheTemporaryFile) {
  const ending_event ending = GetParam();
  EXPECT_EXIT(
      {
        head_t *list = list_of_one(ending.what);
        rescue_prepare(nullptr);
        rescue_list_changed(list, nullptr, false);
        char temporary[] = "list.dat.XXXXXX";
        int handle;
        if (file_create_temporary(temporary, &handle) != 0) _exit(3);
        raise_control_event(ending.event);
        _exit(4);  // the handler came back
      },
      ::testing::ExitedWithCode(ENDED_BY_EVENT), RESCUE_TOLD);
  head_t *rescued = create();
  list_fault fault;
  ASSERT_TRUE(read_list("records.save", rescued, &fault)) << names();
  ASSERT_EQ(rescued->length, 1);
  EXPECT_STREQ(rescued->first->item->name, ending.what);
  EXPECT_STREQ(rescued->first->item->occupation, "Mathematician");
  release(rescued);
  EXPECT_EQ(names(), "records.save ") << "the temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Events, EndingEventTest, ::testing::ValuesIn(ENDING_EVENTS),
                         [](const ::testing::TestParamInfo<ending_event> &event) {
                           std::string name = event.param.what;
                           for (char &c : name) c = isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST_F(ControlEventTest, TheRescueInTheProfileFolderIsNamedInOneStyle) {
  // The current directory's names are all taken, so that the rescue goes
  // to the profile folder, whose name the system gives with backslashes.
  const std::filesystem::path home = directory / "home";
  std::filesystem::create_directory(home);
  SetEnvironmentVariableW(L"USERPROFILE", home.wstring().c_str());
  std::ofstream("records.save").put('x');
  for (int n = 1; n < 1000; n++) std::ofstream("records.save." + std::to_string(n)).put('x');
  EXPECT_EXIT(
      {
        head_t *list = list_of_one("Ada Lovelace");
        rescue_prepare(nullptr);
        rescue_list_changed(list, nullptr, false);
        raise_control_event(CTRL_C_EVENT);
        _exit(4);
      },
      ::testing::ExitedWithCode(ENDED_BY_EVENT), "\\\\home\\\\records\\.save'\n$");
  EXPECT_TRUE(std::filesystem::exists(home / "records.save"));
}

TEST_F(ControlEventTest, ASavedListIsNotRescued) {
  EXPECT_EXIT(
      {
        head_t *list = list_of_one("Ada Lovelace");
        rescue_prepare(nullptr);
        rescue_list_changed(list, nullptr, false);
        if (write_list("list.dat", nullptr, 0, nullptr, rescue_saved_mark()).outcome != SAVE_DONE) _exit(3);
        raise_control_event(CTRL_CLOSE_EVENT);
        _exit(4);
      },
      ::testing::ExitedWithCode(ENDED_BY_EVENT), "^$");
  EXPECT_EQ(names(), "list.dat ");
}

// The steps of a save that must not be cut off half way are held: an event
// that comes meanwhile waits for them, and then finds the list saved.
TEST_F(ControlEventTest, AnEventWaitsForTheHeldStepsOfASave) {
  EXPECT_EXIT(
      {
        head_t *list = list_of_one("Ada Lovelace");
        rescue_prepare(nullptr);
        rescue_list_changed(list, nullptr, false);
        file_hold_signals(true);
        raise_control_event_meanwhile(CTRL_SHUTDOWN_EVENT);
        Sleep(500);  // time for the event to come, were it not held off
        int handle;
        if (file_create_exclusive("held-step-done", 0644, &handle) != 0 || file_close(handle) != 0) _exit(3);
        rescue_list_saved();
        file_hold_signals(false);
        Sleep(INFINITE);  // ended by the event
      },
      ::testing::ExitedWithCode(ENDED_BY_EVENT), "^$");
  EXPECT_EQ(names(), "held-step-done ");
}

TEST_F(ControlEventTest, OtherEventsAreLeftToTheNextHandler) {
  EXPECT_FALSE(console_control_event(CTRL_SHUTDOWN_EVENT + 1));
}

}  // namespace
