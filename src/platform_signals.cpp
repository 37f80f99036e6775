// The one handler of the signals that end the program on a POSIX system;
// its steps and their order are in platform_signals.h.
#include "platform_signals.h"

#include "platform.h"

static void (*volatile restore_terminal)();  // the second step; null until the console takes over
static void (*volatile rescue)();            // the third step; may be null
static volatile sig_atomic_t taken_over;     // the console has given every ending signal the handler

// The signals that end the program by the user's or the system's wish
// (closing the terminal, a shutdown, Ctrl-C), before which what was not
// saved is rescued.
static const int RESCUED_SIGNALS[] = {SIGHUP, SIGTERM, SIGINT};

// True for one of RESCUED_SIGNALS.
static bool is_rescued(int signal_number) {
  for (int rescued : RESCUED_SIGNALS)
    if (signal_number == rescued) return true;
  return false;
}

// Ends the program by the signal that arrived, by the steps of
// platform_signals.h in their order.
static void on_ending_signal(int signal_number) {
  file_remove_unfinished();
  if (void (*restore)() = restore_terminal) restore();
  if (void (*rescuer)() = rescue; taken_over && rescuer != nullptr && is_rescued(signal_number)) rescuer();
  struct sigaction by_default = {};
  by_default.sa_handler = SIG_DFL;
  sigaction(signal_number, &by_default, nullptr);
  raise(signal_number);  // delivered as soon as this handler returns
}

void handle_unless_ignored(int signal_number, void (*handler)(int), const sigset_t *mask) {
  struct sigaction found;
  if (sigaction(signal_number, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_mask = *mask;
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

void ending_signals_take_over(void (*restore)(), const sigset_t *mask) {
  restore_terminal = restore;
  taken_over = 1;
  for_each_ending_signal([mask](int signal_number) { handle_unless_ignored(signal_number, on_ending_signal, mask); });
  ending_signals_ignore_size_limit();
}

void ending_signals_set_rescue(void (*rescuer)()) { rescue = rescuer; }

void ending_signals_end(int signal_number) { on_ending_signal(signal_number); }

void ending_signals_guard_temporary(bool guarding) {
  // Once taken over, no ending signal has its default action, and the
  // handler is there for good; until then it is there by this alone.
  if (taken_over) return;
  for_each_ending_signal([guarding](int signal_number) {
    struct sigaction current;
    if (sigaction(signal_number, nullptr, &current) != 0) return;
    const bool default_action = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
    const bool ours = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == on_ending_signal;
    struct sigaction wanted = {};
    wanted.sa_flags = SA_RESTART;
    if (guarding && default_action) {
      wanted.sa_handler = on_ending_signal;
      sigaction(signal_number, &wanted, nullptr);
    } else if (!guarding && ours) {
      wanted.sa_handler = SIG_DFL;
      sigaction(signal_number, &wanted, nullptr);
    }
  });
}

void ending_signals_ignore_size_limit() {
  static bool size_signal_ignored = false;
  if (!size_signal_ignored) {
    signal(SIGXFSZ, SIG_IGN);
    size_signal_ignored = true;
  }
}
