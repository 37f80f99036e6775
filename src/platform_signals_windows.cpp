// The one owner of the console control events that end the program on
// Windows, as platform_signals.cpp owns the ending signals elsewhere, and
// in the same order. For each such event, on the event's own thread,
// console_control_event
//   1. removes the unfinished temporary file of a save
//      (file_remove_unfinished), which first waits for the steps held by
//      file_hold_signals and keeps them from starting again, so that the
//      rescue finds the list saved or not, never half way; the room the
//      file holds on the disk is then free for the rescue;
//   2. gives the console back its modes and code pages;
//   3. writes what must not be lost (platform_set_rescue's rescue);
//   4. ends the process with the status of a program ended by Ctrl-C.
#include "platform.h"
#include "platform_windows.h"

static void (*volatile restore_console)();  // the second step; null until the console is set up
static void (*volatile rescue)();           // the third step; may be null

// Each event ends the program as its signal does elsewhere (a closed
// window as SIGHUP, a logoff or shutdown as SIGTERM, Ctrl-C and Ctrl-Break
// as SIGINT). A Ctrl-C that the program was started with ignored never
// comes here.
BOOL WINAPI console_control_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      file_remove_unfinished();
      if (void (*restore)() = restore_console) restore();
      if (void (*rescuer)() = rescue) rescuer();
      ExitProcess(STATUS_CONTROL_C_EXIT);
    default:
      return FALSE;  // to the system's handler
  }
}

void control_events_take_over(void (*restore)()) {
  restore_console = restore;
  SetConsoleCtrlHandler(console_control_event, TRUE);
}

void control_events_set_rescue(void (*rescuer)()) { rescue = rescuer; }
