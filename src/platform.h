// The only door to the operating system: the console, the heap and files.
//
// Each area has its own source (platform_console.cpp, platform_heap.cpp,
// platform_files.cpp with platform_files_linux.cpp for what only Linux
// has, platform_signals.cpp for the signals that end the program; the
// _windows files on Windows) so that a test can link a fake for one area
// and keep the real ones for the others. Everything here is deliberately thin; the
// program's own rules (line splitting, output buffering, safe saving) live
// above it and are shared by the real program and its tests.
#ifndef RECORDS_PLATFORM_H
#define RECORDS_PLATFORM_H

#include <cstddef>

// C names, so that a test build can wrap any of them at link time.
extern "C" {

/* ===== Console ========================================================== */

// Opens each of the descriptors of standard input, output and error that
// the program was started without on the null device, so that no file the
// program opens later takes its number: the first call of main, before
// any file is opened. To the program such a stream stays closed: its
// reads and writes fail with EBADF, file_identify_handle fails on it, and
// no file is taken for it. On Windows, where a new file never takes the
// place of a standard handle, it does nothing.
void platform_open_closed_streams();

// Reads what standard input has at hand, blocking until at least one byte
// arrives. With key_mode set and a terminal on standard input, the terminal
// is put into single-key mode (no echo, no line editing, no signal keys) for
// this one read only and given back as it was, without discarding anything
// typed ahead. Returns the number of bytes read, 0 at end of input, or -1 on
// a read error (a hung-up terminal gives one of the last two).
//
// From the first call on, every signal whose default action ends the
// process gives the terminal back before it ends the process, and a stop
// gives it back until the program is continued; settings changed while
// the program was stopped are the ones kept from then on. Once continued
// after any stop (one that cannot be caught included), the read going on
// gets its mode again on top of them: single keys for a key read, line
// mode and echo for a line read; keys typed meanwhile are kept. Signals
// that were ignored when the program started stay ignored.
long platform_read_input(char *buffer, size_t capacity, bool key_mode);

// True when the lines that the program asks for are to be read through
// its line editor: standard input and output are terminals, the terminal
// tells its width, and TERM names a kind that takes the usual cursor
// sequences. False for a pipe or a file, TERM=dumb or unset, a terminal
// kind not known here, a terminal of no width, and on Windows, whose
// console edits its lines itself.
bool platform_line_editing();

// With editing set, puts the terminal on standard input into the line
// editor's mode (no echo, no line editing of its own, keys one at a time,
// Ctrl-C and Ctrl-Z still signals) until the next call with editing clear,
// which gives it back as it was; nothing typed ahead is discarded. As for
// single-key mode, a stop gives the terminal back, and once continued the
// editor's mode is set again on top of what the shell left.
void platform_edit_mode(bool editing);

// What ended a wait of platform_read_keys without a key.
enum { KEYS_CONTINUED = 1, KEYS_RESIZED = 2 };

// Reads the keys that standard input has at hand, in the editor's mode,
// waiting until at least one byte arrives, the program is continued after
// a stop, or the window changes its size; the last two are told in
// *events (a set of KEYS_ values) with 0 bytes. Returns the number of
// bytes, 0 with no events once the terminal is gone, -1 on a read error.
long platform_read_keys(char *buffer, size_t capacity, unsigned *events);

// The width of the terminal on standard output, in columns; 0 when it
// tells none.
int platform_terminal_columns();

// Calls take with each name in the directory path ("" for the current
// one) but . and .., and whether it is a directory (through symbolic
// links); for the completion of file names at the terminal. Returns 0 or
// the system's error number.
int platform_list_directory(const char *path, void (*take)(void *context, const char *name, bool directory),
                            void *context);

// Sets the text that is shown again, on a line of its own, when the
// program is continued after a stop from now until the next line read
// ends (the question being answered: the last line printed before that
// read, called before it is written), when standard output is a terminal.
void platform_set_prompt(const char *text, size_t length);

// Writes all of the bytes to standard output. Returns 0, or the system's
// error number when they could not all be written (a reader that went
// away, a full disk, a closed descriptor).
int platform_write_output(const char *bytes, size_t count);

// Writes all of the bytes to standard error; failures are ignored, as there
// is nowhere left to report them.
void platform_write_error(const char *bytes, size_t count);

// Blanks the terminal on standard output and puts the cursor at its
// top-left corner; call it only when standard output is a terminal.
// Returns 0, or the system's error number as platform_write_output does.
int platform_clear_screen();

// From now on a write to standard output or standard error whose reader
// has gone away ends the program by SIGPIPE, quietly, as a filter in a
// pipeline ends when the rest of it has stopped reading; without this
// call such a write fails with EPIPE, to be told. Call it before the first
// write. Where SIGPIPE was ignored when the program started, the write
// fails all the same; where there is no SIGPIPE (Windows), it always fails.
void platform_end_at_broken_pipe();

// True when standard input is a terminal that is still there: false for a
// pipe or a file, and once the terminal has hung up.
bool platform_input_is_terminal();

// True when standard output is a terminal.
bool platform_output_is_terminal();

// True when standard error is a terminal.
bool platform_error_is_terminal();

// True when the last platform_read_input gave no bytes because the
// terminal it reads from is gone: the read failed with EIO, or it gave an
// end of input on what was a terminal at the first read and is none now.
bool platform_input_hung_up();

// Ends the program as a hang-up does, whether SIGHUP is ignored, held or
// not yet delivered: the terminal given back, the rescue run, and the
// process ended by SIGHUP. Returns only where no such ending exists.
void platform_end_by_hang_up();

// Makes rescue run when SIGHUP, SIGTERM or SIGINT ends the program (from
// the first platform_read_input on), after the terminal is given back and
// before the program ends; null for none. It runs inside a signal handler,
// so it may make async-signal-safe calls only.
void platform_set_rescue(void (*rescue)());

/* ===== Heap ============================================================= */

// Obtains a block of at least size bytes, not cleared. Returns null when
// memory is exhausted.
void *platform_alloc(size_t size);

// Gives back a block obtained from platform_alloc; null is ignored.
void platform_release(void *block);

/* ===== Files ============================================================ */

// Longest file name that the system takes, terminator included.
enum { FILE_NAME_CAPACITY = 4096 };

// Room for the name of a temporary file made beside a file whose name
// takes all of FILE_NAME_CAPACITY: longer than the system takes whole, such
// a name is reached through its directory by the files layer.
enum { TEMPORARY_NAME_CAPACITY = FILE_NAME_CAPACITY + 32 };

// What a path names, following symbolic links. All false or zero when
// nothing is there.
struct file_status_t {
  bool exists;              // something is there
  bool regular;             // it is a plain file (not a device, pipe or directory)
  bool fifo;                // it is a named pipe
  bool read_only;           // this process may not write it (by its effective ids), or no
                            // permission bit lets anyone write it, which holds for root too
  bool directory_locked;    // its directory takes no new names from this process
  unsigned mode;            // its permission bits
  unsigned owner;           // its owner's user id
  unsigned group;           // its group id
  unsigned long links;      // the number of names it has
  bool block_device;        // it is a block device: a disk or a part of one
  bool read_only_file_system;  // it lies on a file system mounted read-only
};

// Every function below returns 0 on success or the system's error number.

// Puts into resolved the path where a write to name really lands: name
// itself, or the end of its chain of symbolic links (which may not exist).
int file_resolve(const char *name, char *resolved, size_t capacity);

// Puts into absolute the name of the file called name from the root: the
// end of its chain of symbolic links, in its directory named without ".",
// ".." or links. Where that directory is not there, name made absolute as
// it is spelled. resolved (capacity bytes too), when not null, gets that
// end as file_resolve gives it.
int file_absolute_name(const char *name, char *absolute, size_t capacity, char *resolved = nullptr);

// True when the open file behind handle belongs to this process's user
// and its permission bits let nobody else read or write it. On Windows,
// where a user's own folders keep other users out, true.
bool file_private_to_user(int handle);

// Fills status for path.
int file_status(const char *path, file_status_t *status);

// Creates and opens a new file of a name that nobody can guess or take
// first: the trailing "XXXXXX" of name_template is replaced in place. Until
// it is renamed or removed, every signal that would end the program
// (platform_signals.h) removes it first.
int file_create_temporary(char *name_template, int *handle);

// Creates and opens for writing a new file at path with the permission
// bits mode (less those that the user's settings take away). EEXIST when
// anything is there, a symbolic link included. Safe inside a signal
// handler.
int file_create_exclusive(const char *path, unsigned mode, int *handle);

// Handles of the standard streams, for the functions that take a handle.
enum { STANDARD_INPUT = 0, STANDARD_OUTPUT = 1, STANDARD_ERROR = 2 };

// What tells one file from another, and one state of a file from a later
// one.
struct file_identity_t {
  bool exists;                // something is there
  bool regular;               // it is a plain file (not a device, pipe, terminal or directory)
  unsigned long long device;  // the file system that holds it
  unsigned long long inode;   // the file within that file system
  long long size;             // its size in bytes
  long long modified;         // last change of its content, in nanoseconds since 1970
  long long changed;          // last change of its content or status, the same way
};

// Fills identity for what path names, following symbolic links; nothing
// there is not an error (exists is then false).
int file_identify(const char *path, file_identity_t *identity);

// Fills identity for the open file behind handle.
int file_identify_handle(int handle, file_identity_t *identity);

// Error numbers of the files layer's own, beside the system's: a named
// pipe that no process writes to; a terminal, where a file was to be read.
enum { FILE_NO_WRITER = 0x10000, FILE_TERMINAL = 0x10001 };

// Opens an existing file for reading.
int file_open_read(const char *path, int *handle);

// Opens an existing file for reading as file_open_read does, but never
// waits: a named pipe that no process writes to gives FILE_NO_WRITER, and
// a terminal (as /dev/tty names one) FILE_TERMINAL.
int file_open_read_without_waiting(const char *path, int *handle);

// Reads up to capacity bytes into buffer; *got is 0 at the end of the file.
int file_read(int handle, void *buffer, size_t capacity, size_t *got);

// Puts into *left the bytes of an open plain file from its read position
// to its end, as the system reports them, or -1 for anything else (a pipe,
// a device, a directory). Only for messages: a file may change while it
// is read, and some (those of /proc) report no size at all.
int file_bytes_left(int handle, long *left);

// Opens an existing device or named pipe for writing; nothing is cut.
// Never waits: a named pipe that no process reads gives ENXIO.
int file_open_existing(const char *path, int *handle);

// Opens an existing plain file for reading and writing, without cutting
// it, so that its bytes can be read and kept before new ones go over them.
// EINVAL when path is not a plain file.
int file_open_update(const char *path, int *handle);

// Reserves the disk space of the first size bytes of the file, so that
// writes within them cannot fail for want of room: a full disk or the file
// size limit (EFBIG when size is past it, even where the file is already
// that long) fails here, before anything is written. Where the system
// allows, the file keeps its size; else the reservation, even a failed
// one, may make it longer.
int file_reserve(int handle, long long size);

// Moves the place of the next read or write to the start of the file.
int file_rewind(int handle);

// Moves the place of the next read or write to offset bytes from the
// start of the file.
int file_seek(int handle, long long offset);

// Cuts the file to size bytes.
int file_cut(int handle, long long size);

// With holding set, holds off every signal that can end the program from
// outside (hang-up, interrupt, quit, terminate, alarms, user signals) until
// the next call with holding clear; one that came meanwhile then takes
// effect. Holds nest: the signals wait until each hold is released. For
// the steps that must not be cut off half way.
void file_hold_signals(bool holding);

// Gives the file the owner and group ids; EPERM (or EINVAL, for ids that
// the process's user namespace lacks) when the system refuses.
int file_set_owner(int handle, unsigned owner, unsigned group);

// Copies the extended attributes (POSIX ACLs among them) of the file at
// path to the file behind handle, where both file systems have them.
// Attributes that carry privilege (file capabilities) or that this process
// may not set (security labels) are left for the system to give.
int file_copy_attributes(const char *path, int handle);

// Writes all count bytes. A write past the file size limit fails with
// EFBIG: the first call has SIGXFSZ ignored, so the limit cannot kill the
// process in the middle of a save.
int file_write(int handle, const void *bytes, size_t count);

// True when path names one of this process's own open descriptors, as
// /dev/stdout, /dev/fd/N and /proc/self/fd/N do (through any symbolic
// links): *handle is then that descriptor, to be written through with its
// append mode and position as they are, and *terminal tells whether it is
// a terminal; else both are left as they are.
bool file_own_descriptor(const char *path, int *handle, bool *terminal);

// True when path names a terminal, as /dev/tty and /dev/pts/N do; false
// for anything else and where it cannot be looked at.
bool file_is_terminal(const char *path);

// Has a file size limit fail every write past it with EFBIG from now on,
// stdio's too, as file_write does, instead of ending the process.
void file_size_limit_fails_writes();

// Forces the file's content to the disk.
int file_sync(int handle);

// Sets the file's permission bits.
int file_set_mode(int handle, unsigned mode);

// Closes the file; an error here may mean that earlier writes were lost.
int file_close(int handle);

// Replaces to by from in one step. Returns 0 or the error number: EBUSY
// when to is there but cannot be replaced, only written (a mount point; on
// Windows a file that another program holds open, or may not remove).
int file_rename(const char *from, const char *to);

// Removes the file.
int file_remove(const char *path);

// Forces the directory entry changes of the directory that holds path.
int file_sync_directory(const char *path);

// Keeps the temporary file path, made by file_create_temporary, under the
// name it has: a signal no longer removes it.
void file_keep_temporary(const char *path);

// Removes the temporary file made last, if it is still there; for the
// handlers of signals that end the program, and safe inside one. On
// Windows, where a console control event runs on a thread of its own, it
// first waits for the steps held by file_hold_signals and then keeps them
// from starting again, as the process is about to end.
void file_remove_unfinished();

// The user's home directory, or null when none is known.
const char *file_home_directory();

// Permission bits that a newly created file gets by the user's settings.
unsigned file_default_mode();

// A short text naming error, for messages.
const char *file_error_text(int error);

// Opens an existing plain file for reading, never through a symbolic link:
// ELOOP when path is one, EISDIR for a directory, EINVAL for anything else
// that is not a plain file (a device, a pipe).
int file_open_read_plain(const char *path, int *handle);

// Takes a lock on the open file that lasts until it is closed, or until
// the process ends however it ends: exclusive for the file's writer,
// shared for a look at whether a writer holds one. Never waits: EAGAIN
// when another process holds a lock that excludes this one. Reads and
// writes go on unhindered by it.
int file_lock(int handle, bool exclusive);

// Takes the lock that both programs hold on a list file for the whole of
// a save, on the open file, exclusive, until it is closed or the process
// ends. With waiting clear it never waits (EAGAIN while another process
// holds it); with waiting set it waits for as long as that process holds
// it. EDEADLK when this process holds a lock on the file that excludes it
// itself, through another handle, which no wait would see end.
int file_lock_save(int handle, bool waiting);

// Takes an exclusive lock on the temporary file at path, just made by
// file_create_temporary and not written yet, through a handle of its own
// that closing the writer's handle leaves alone; waits while a look at
// leftovers holds a lock on it. *handle, to be given to file_unlock_save
// once the temporary is renamed or removed, is -1 where nothing is held:
// a run that starts (records on a FILE beside it) removes a temporary
// that holds bytes and that no lock holds, the leftover of a save that a
// kill cut short. On Windows, where no start looks for leftovers, it
// holds nothing.
int file_hold_temporary(const char *path, int *handle);

// Lets go of the lock of file_lock_save and closes the handle, which was
// opened for reading only: nothing written is in doubt, and nothing is
// told.
void file_unlock_save(int handle);

// Forces the file's content to the disk, with what is needed to read it
// back (its size), but not its times.
int file_sync_data(int handle);

// Puts the current directory's absolute path into path.
int file_current_directory(char *path, size_t capacity);

// Makes the directory path, and those above it that are missing, open to
// this user only; one that is there already is no error.
int file_make_directories(const char *path);

// The directory where this program keeps its state between runs
// ($XDG_STATE_HOME/records, else ~/.local/state/records; on Windows
// %LOCALAPPDATA%\records), or null when none is known.
const char *file_state_directory();

// The system's code page for text that carries no mark of its encoding
// (on Windows, the ANSI code page): the character (U+0001 to U+FFFF) of
// each byte from 0x80 to 0xFF into table, and its name ("Windows-1252")
// into name (capacity bytes). False, with neither filled, where the system
// has no such code page of one byte a character (elsewhere than on
// Windows, or where it is UTF-8 or takes two bytes for a character).
bool file_text_code_page(unsigned short table[128], char *name, size_t capacity);

/* ===== Processes and the clock ========================================== */

// This process's id.
unsigned long process_id();

// Puts this machine's name into name, cut to fit and zero-terminated; an
// empty text when it is not known.
void process_host_name(char *name, size_t capacity);

// Seconds since 1970, now.
long long clock_now();

// A moment as the local clock shows it.
struct local_time {
  int year, month, day, hour, minute;
};

// The local time of seconds since 1970; all zero (year 0) for a moment
// the system cannot show.
local_time clock_local(long long seconds);

}  // extern "C"

/* ===== What differs from system to system ============================= */

// The conversions that the checks of printf-like formats take: those of
// the printf in use (MinGW-w64's own, of C99, on Windows).
#ifdef __MINGW_PRINTF_FORMAT
#define PLATFORM_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define PLATFORM_PRINTF_FORMAT printf
#endif

// 1 where the C library has POSIX's regcomp and regexec (<regex.h>).
#ifdef _WIN32
#define PLATFORM_POSIX_REGEX 0
#else
#define PLATFORM_POSIX_REGEX 1
#endif

// True where file names follow Windows' rules: device names (NUL, COM1)
// that are no files, and no double quote in any name.
#ifdef _WIN32
const bool PLATFORM_WINDOWS_NAMES = true;
#else
const bool PLATFORM_WINDOWS_NAMES = false;
#endif

// What messages call the place where the user types: Windows calls it
// the console.
#ifdef _WIN32
#define PLATFORM_TERMINAL_WORD "console"
#else
#define PLATFORM_TERMINAL_WORD "terminal"
#endif

// True where the commands that messages suggest are typed into cmd, whose
// quoting is not a POSIX shell's.
#ifdef _WIN32
const bool PLATFORM_SHELL_CMD = true;
#else
const bool PLATFORM_SHELL_CMD = false;
#endif

// Permission bits of a file that only its owner may read and write.
const unsigned FILE_MODE_OWNER_ONLY = 0600;

// The set-user-ID and set-group-ID bits, never carried over to a file the
// programs write: a list file is no program to run with its owner's rights.
const unsigned FILE_SET_ID_BITS = 06000;

// Where a file that must not be lost goes when no other place takes it,
// its separator included (on Windows, the current drive's \tmp).
const char *const FILE_LAST_RESORT_DIRECTORY = "/tmp/";

// What separates the parts of a path that the programs make themselves,
// so that a name shown has one style: C:\Users\Ada\records.save.
#ifdef _WIN32
#define PATH_SEPARATOR "\\"
#else
#define PATH_SEPARATOR "/"
#endif

// Length of the directory part of path, its last slash included; 0 for a
// name in the current directory. On Windows a backslash ends it too, and
// so does the colon of a drive ("C:name").
inline size_t path_directory_length(const char *path) {
  const char *slash = __builtin_strrchr(path, '/');
#ifdef _WIN32
  const char *backslash = __builtin_strrchr(path, '\\');
  if (backslash != nullptr && (slash == nullptr || backslash > slash)) slash = backslash;
  if (slash == nullptr && path[0] != '\0' && path[1] == ':') slash = path + 1;
#endif
  return slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
}

// True when path starts at the root (or, on Windows, at a drive's or a
// share's).
inline bool path_is_absolute(const char *path) {
#ifdef _WIN32
  if (path[0] == '\\' || (path[0] != '\0' && path[1] == ':')) return true;
#endif
  return path[0] == '/';
}

// True when a and b are the same file (both there, one device and inode).
inline bool file_same(const file_identity_t &a, const file_identity_t &b) {
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

// True when b is the file a was and nothing has changed it since, or when
// neither is there.
inline bool file_unchanged(const file_identity_t &a, const file_identity_t &b) {
  if (!a.exists || !b.exists) return a.exists == b.exists;
  return file_same(a, b) && a.size == b.size && a.modified == b.modified && a.changed == b.changed;
}

#endif
