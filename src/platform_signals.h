// The signals that end the program, on a POSIX system: one handler for
// them all (platform_signals.cpp), which the console and the files areas
// register with. When one of them arrives, the handler
//   1. removes the unfinished temporary file of a save
//      (file_remove_unfinished), first, so that the room it holds on the
//      disk is free for the rescue;
//   2. gives the terminal back, once the console has taken the signals
//      over at its first read;
//   3. writes what must not be lost (platform_set_rescue's rescue), for
//      SIGHUP, SIGTERM and SIGINT only, once the console has taken over;
//   4. raises the signal again with its default action, so that the
//      process ends as it would have (a core dump included).
// Everything it runs is async-signal-safe. The Windows side keeps the
// same order for its console control events (platform_signals_windows.cpp).
//
// The ending signals are those whose default action ends the process and
// that a handler can catch (SIGKILL cannot; SIGPIPE and SIGXFSZ are
// ignored where writes are made, so that a failed write is an error to
// report). Signals ignored when the program started stay ignored.
#ifndef RECORDS_PLATFORM_SIGNALS_H
#define RECORDS_PLATFORM_SIGNALS_H

#include <csignal>

// The ones of fixed numbers.
inline constexpr int STANDARD_ENDING_SIGNALS[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
    SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// Calls take with each of them, the real-time signals included.
template <typename Take>
void for_each_ending_signal(Take take) {
  for (int signal_number : STANDARD_ENDING_SIGNALS) take(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; signal_number++) take(signal_number);
}

// Installs handler for signal_number with mask blocked while it runs,
// unless the signal was ignored when the program started (as under
// nohup): then it stays ignored.
void handle_unless_ignored(int signal_number, void (*handler)(int), const sigset_t *mask);

// For the console, at its first read: the handler for every ending signal
// from now on, with mask blocked while it runs, and restore_terminal as
// its second step. The SIGXFSZ of a file size limit is ignored from then
// on too: sent from outside before a save, it would end the program with
// the terminal in single-key mode.
void ending_signals_take_over(void (*restore_terminal)(), const sigset_t *mask);

// For the console: the rescue, the handler's third step; null for none.
void ending_signals_set_rescue(void (*rescue)());

// For the console: runs the handler's steps for signal_number now, as if
// it had arrived (the signal is raised and delivered once unblocked).
void ending_signals_end(int signal_number);

// For the files, around the life of a temporary file: with guarding set,
// gives the handler to each ending signal that has its default action, so
// that none ends the program leaving the file behind before the console
// has taken over; with guarding clear, takes those back.
void ending_signals_guard_temporary(bool guarding);

// Has SIGXFSZ ignored from the first call on: a file size limit must fail
// a write with EFBIG, not kill the program in the middle of a save.
void ending_signals_ignore_size_limit();

#endif
