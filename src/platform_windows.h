// What the Windows side of the platform layer shares among its areas: the
// error numbers that platform.h speaks in, made from the system's own, and
// UTF-8 names as the wide names that the system takes.
#ifndef RECORDS_PLATFORM_WINDOWS_H
#define RECORDS_PLATFORM_WINDOWS_H

#include <windows.h>

#include <cerrno>
#include <cstddef>

// The system's errors that have no C error number are passed on as this
// plus their own code, so that file_error_text can give the system's text.
const int WINDOWS_ERROR_BASE = 0x10000;

// The C error number for the system's error code, where one says the same;
// else WINDOWS_ERROR_BASE + code.
inline int error_from_windows(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return ENOENT;
    // A file that another program holds open (ERROR_SHARING_VIOLATION) is
    // said in the system's words: it is no lack of permission.
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    case ERROR_PIPE_BUSY:
    case ERROR_PIPE_NOT_CONNECTED: return ENXIO;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_INVALID_NAME: return EINVAL;
    default: return WINDOWS_ERROR_BASE + static_cast<int>(code);
  }
}

// error_from_windows for the calling thread's last error.
inline int last_error() { return error_from_windows(GetLastError()); }

// Writes all count bytes to the file or pipe behind handle. Returns 0 or
// the error number (EPIPE for a reader that went away).
inline int write_whole(HANDLE handle, const char *bytes, size_t count) {
  while (count > 0) {
    DWORD written = 0;
    const DWORD most = count > 0x10000000 ? 0x10000000 : static_cast<DWORD>(count);
    if (!WriteFile(handle, bytes, most, &written, nullptr)) return last_error();
    if (written == 0) return EIO;
    bytes += written;
    count -= written;
  }
  return 0;
}

// Puts the UTF-8 name into wide (capacity characters, terminator
// included). Returns 0, EILSEQ for bytes that are no UTF-8, or
// ENAMETOOLONG.
inline int wide_name(const char *name, wchar_t *wide, int capacity) {
  int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, capacity);
  if (count > 0) return 0;
  return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ENAMETOOLONG : EILSEQ;
}

// What the system runs, on a thread of its own, for a console control
// event (platform_signals_windows.cpp): for Ctrl-C, Ctrl-Break, a closed
// console window, a logoff or a shutdown it waits for the steps held by
// file_hold_signals, removes an unfinished temporary file, gives the
// console back, runs the rescue and ends the process; for any other event
// it returns FALSE, to the next handler.
BOOL WINAPI console_control_event(DWORD event);

// For the console, as it is set up: console_control_event from now on,
// with restore_console as its step that gives the console back.
void control_events_take_over(void (*restore_console)());

// For the console: the rescue that console_control_event runs; null for
// none.
void control_events_set_rescue(void (*rescue)());

// Clears the console's screen buffer behind output and puts the cursor at
// its top left, through the console's own calls: for a console that does
// not take the clearing sequence.
void console_clear_by_calls(HANDLE output);

#endif
