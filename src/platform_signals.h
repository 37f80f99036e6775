// The signals whose default action ends the process and that a handler
// can catch (SIGKILL cannot; SIGPIPE and SIGXFSZ are ignored where writes
// are made, so that a failed write is an error to report): every handler
// of the platform that must clean up before the program ends takes these.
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

#endif
