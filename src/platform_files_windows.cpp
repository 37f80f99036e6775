// Files on Windows. Names are UTF-8 and turned into the system's wide
// names here. Handles are the C library's descriptors (0 and 1 are the
// standard streams), each over a system handle opened here.
//
// A file is put in place by ReplaceFileW, which keeps the old file's
// security, attributes and other streams, or by MoveFileExW with
// write-through where nothing is there yet. A console control event
// (platform_console_windows.cpp) runs on a thread of its own: it waits for
// the steps held by file_hold_signals and for a temporary file being made,
// then removes an unfinished one.
#define _CRT_RAND_S
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform.h"
#include "platform_windows.h"
#include "windows_names.h"

// Wide characters of the longest name taken, terminator included.
const int WIDE_CAPACITY = FILE_NAME_CAPACITY;

/* ===== Long paths ======================================================= */

// Puts the UTF-8 path into wide (capacity characters) as the system is to
// take it: as it is, or, where its full path (a relative one made
// absolute) reaches WINDOWS_PATH_LIMIT, that full path in the form that
// starts \\?\, which the system takes past the limit whatever its
// settings. Returns 0, or the error number as wide_name does.
static int wide_path(const char *path, wchar_t *wide, int capacity) {
  int error = wide_name(path, wide, capacity);
  if (error != 0) return error;
  if (windows_name_too_long(wide)) return ENAMETOOLONG;
  wchar_t full[WIDE_CAPACITY];
  const DWORD length = GetFullPathNameW(wide, WIDE_CAPACITY, full, nullptr);
  // A name the system cannot make full is passed on for it to refuse.
  if (length == 0 || length < WINDOWS_PATH_LIMIT) return 0;
  if (length >= static_cast<DWORD>(WIDE_CAPACITY)) return ENAMETOOLONG;
  return windows_long_path(full, wide, static_cast<size_t>(capacity)) ? 0 : ENAMETOOLONG;
}

/* ===== Holding off the end ============================================== */

// Held by the steps that an ending event must not cut off half way; once
// an event has taken it, it is never given back, and the process ends.
static CRITICAL_SECTION *ending_lock() {
  static CRITICAL_SECTION lock = [] {
    CRITICAL_SECTION made;
    InitializeCriticalSection(&made);
    return made;
  }();
  return &lock;
}

void file_hold_signals(bool holding) {
  if (holding)
    EnterCriticalSection(ending_lock());
  else
    LeaveCriticalSection(ending_lock());
}

/* ===== The unfinished temporary file ==================================== */

static wchar_t unfinished_name[WIDE_CAPACITY];  // the temporary file made last
static volatile LONG unfinished;                // it is still there under that name

void file_remove_unfinished() {
  EnterCriticalSection(ending_lock());  // and kept: the process is ending
  if (unfinished) DeleteFileW(unfinished_name);
  unfinished = 0;
}

// Forgets the temporary file path once it is renamed or removed.
static void finish_unfinished(const char *path) {
  wchar_t wide[WIDE_CAPACITY];
  if (unfinished && wide_path(path, wide, WIDE_CAPACITY) == 0 && wcscmp(wide, unfinished_name) == 0) unfinished = 0;
}

/* ===== Handles ========================================================== */

// The system handle behind a descriptor.
static HANDLE system_handle(int handle) { return reinterpret_cast<HANDLE>(_get_osfhandle(handle)); }

// Opens the UTF-8 path with CreateFileW. Returns the handle or
// INVALID_HANDLE_VALUE with the error number in *error.
static HANDLE open_path(const char *path, DWORD access, DWORD disposition, DWORD flags, int *error) {
  wchar_t wide[WIDE_CAPACITY];
  *error = wide_path(path, wide, WIDE_CAPACITY);
  if (*error != 0) return INVALID_HANDLE_VALUE;
  HANDLE opened = CreateFileW(wide, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              disposition, flags, nullptr);
  if (opened == INVALID_HANDLE_VALUE) *error = last_error();
  return opened;
}

// A descriptor for the system handle opened; closes it when none can be
// had. Returns 0 or the error number.
static int descriptor_for(HANDLE opened, int *handle) {
  errno = 0;
  *handle = _open_osfhandle(reinterpret_cast<intptr_t>(opened), _O_BINARY);
  if (*handle >= 0) return 0;
  const int error = errno != 0 ? errno : EMFILE;
  CloseHandle(opened);
  return error;
}

// True when path names a directory.
static bool is_directory(const char *path) {
  wchar_t wide[WIDE_CAPACITY];
  if (wide_path(path, wide, WIDE_CAPACITY) != 0) return false;
  const DWORD attributes = GetFileAttributesW(wide);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// True when the system handle is a plain file on a disk.
static bool is_plain_file(HANDLE opened) {
  if (GetFileType(opened) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION information;
  return GetFileInformationByHandle(opened, &information) &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

/* ===== What a name is =================================================== */

int file_resolve(const char *name, char *resolved, size_t capacity) {
  // Links are followed by the system on every open and by ReplaceFileW.
  size_t length = strlen(name);
  if (length >= capacity) return ENAMETOOLONG;
  memcpy(resolved, name, length + 1);
  return 0;
}

// Nanoseconds since 1970 for a system time (100 ns steps since 1601).
static long long nanoseconds(LARGE_INTEGER time) { return (time.QuadPart - 116444736000000000LL) * 100; }

// Fills identity for the open system handle.
static int identity_of(HANDLE opened, file_identity_t *identity) {
  *identity = {};
  identity->exists = true;
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileType(opened) != FILE_TYPE_DISK || !GetFileInformationByHandle(opened, &information)) {
    // A console or a pipe: told apart by its handle, and never the same
    // as a file.
    identity->device = ~0ULL;
    identity->inode = reinterpret_cast<uintptr_t>(opened);
    return 0;
  }
  identity->regular = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  identity->device = information.dwVolumeSerialNumber;
  identity->inode = (static_cast<unsigned long long>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  identity->size = static_cast<long long>((static_cast<unsigned long long>(information.nFileSizeHigh) << 32) |
                                          information.nFileSizeLow);
  FILE_BASIC_INFO times;
  if (!GetFileInformationByHandleEx(opened, FileBasicInfo, &times, sizeof times)) return last_error();
  identity->modified = nanoseconds(times.LastWriteTime);
  identity->changed = nanoseconds(times.ChangeTime);
  return 0;
}

// True for the errors that say nothing is at a path.
static bool nothing_there(int error) { return error == ENOENT; }

int file_identify(const char *path, file_identity_t *identity) {
  *identity = {};
  int error;
  // No access asked for: the file's identity needs none, and a directory
  // opens with backup semantics.
  HANDLE opened = open_path(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, &error);
  if (opened == INVALID_HANDLE_VALUE) return nothing_there(error) ? 0 : error;
  error = identity_of(opened, identity);
  CloseHandle(opened);
  return error;
}

int file_identify_handle(int handle, file_identity_t *identity) {
  HANDLE opened = system_handle(handle);
  if (opened == INVALID_HANDLE_VALUE) {
    *identity = {};
    return EBADF;
  }
  return identity_of(opened, identity);
}

int file_status(const char *path, file_status_t *status) {
  *status = {};
  int error;
  HANDLE opened = open_path(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, &error);
  if (opened == INVALID_HANDLE_VALUE) return nothing_there(error) ? 0 : error;
  status->exists = true;
  const DWORD type = GetFileType(opened);
  BY_HANDLE_FILE_INFORMATION information;
  if (type == FILE_TYPE_DISK && GetFileInformationByHandle(opened, &information)) {
    status->regular = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    status->read_only = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    status->links = information.nNumberOfLinks;
  } else if (type == FILE_TYPE_DISK || type == FILE_TYPE_UNKNOWN) {
    // A volume or a whole disk, as \\.\C: names one; wine gives such a
    // handle no type at all.
    status->block_device = true;
  }
  status->fifo = type == FILE_TYPE_PIPE;
  CloseHandle(opened);
  // A read-only volume is told by the creation of the new file, as
  // ERROR_WRITE_PROTECT (EROFS).
  status->mode = status->read_only ? 0444 : 0666;
  return 0;
}

/* ===== Opening ========================================================== */

int file_create_temporary(char *name_template, int *handle) {
  const size_t length = strlen(name_template);
  if (length < 6 || strcmp(name_template + length - 6, "XXXXXX") != 0) return EINVAL;
  static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // An ending event may not come between the file's creation and its
  // being noted.
  EnterCriticalSection(ending_lock());
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; attempt++) {
    for (size_t i = length - 6; i < length; i++) {
      unsigned int random;
      if (rand_s(&random) != 0) random = GetTickCount() + static_cast<unsigned>(attempt * 7919 + i);
      name_template[i] = LETTERS[random % (sizeof LETTERS - 1)];
    }
    HANDLE opened = open_path(name_template, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, &error);
    if (opened == INVALID_HANDLE_VALUE) continue;
    error = descriptor_for(opened, handle);
    if (error == 0 && wide_path(name_template, unfinished_name, WIDE_CAPACITY) == 0) unfinished = 1;
  }
  LeaveCriticalSection(ending_lock());
  return error;
}

// The read-only attribute stands for a mode without write bits.
int file_create_exclusive(const char *path, unsigned mode, int *handle) {
  int error;
  const DWORD attributes = (mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
  HANDLE opened = open_path(path, GENERIC_WRITE, CREATE_NEW, attributes, &error);
  if (opened == INVALID_HANDLE_VALUE) return error;
  return descriptor_for(opened, handle);
}

int file_open_read(const char *path, int *handle) {
  int error;
  HANDLE opened = open_path(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, &error);
  if (opened == INVALID_HANDLE_VALUE) return error == EACCES && is_directory(path) ? EISDIR : error;
  return descriptor_for(opened, handle);
}

// No named pipe waits for a writer in its open here.
int file_open_read_without_waiting(const char *path, int *handle) { return file_open_read(path, handle); }

int file_read(int handle, void *buffer, size_t capacity, size_t *got) {
  *got = 0;
  DWORD count = 0;
  const DWORD most = capacity > 0x10000000 ? 0x10000000 : static_cast<DWORD>(capacity);
  if (ReadFile(system_handle(handle), buffer, most, &count, nullptr)) {
    *got = count;
    return 0;
  }
  // A pipe whose writer has gone is the end of the file.
  return GetLastError() == ERROR_BROKEN_PIPE ? 0 : last_error();
}

int file_bytes_left(int handle, long *left) {
  *left = -1;
  HANDLE opened = system_handle(handle);
  if (!is_plain_file(opened)) return 0;
  LARGE_INTEGER size, position, none = {};
  if (!GetFileSizeEx(opened, &size) || !SetFilePointerEx(opened, none, &position, FILE_CURRENT)) return last_error();
  *left = size.QuadPart > position.QuadPart ? static_cast<long>(size.QuadPart - position.QuadPart) : 0;
  return 0;
}

int file_open_existing(const char *path, int *handle) {
  int error;
  HANDLE opened = open_path(path, GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, &error);
  if (opened == INVALID_HANDLE_VALUE) return error == EACCES && is_directory(path) ? EISDIR : error;
  return descriptor_for(opened, handle);
}

int file_open_update(const char *path, int *handle) {
  int error;
  HANDLE opened = open_path(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, &error);
  if (opened == INVALID_HANDLE_VALUE) return error == EACCES && is_directory(path) ? EINVAL : error;
  if (!is_plain_file(opened)) {
    CloseHandle(opened);
    return EINVAL;
  }
  return descriptor_for(opened, handle);
}

/* ===== Writing ========================================================== */

// The file is made size bytes long where it is shorter, as posix_fallocate
// does: the system gives a file the clusters of its whole length, so a full
// disk fails here.
int file_reserve(int handle, long long size) {
  LARGE_INTEGER length;
  HANDLE opened = system_handle(handle);
  if (!GetFileSizeEx(opened, &length)) return last_error();
  if (length.QuadPart >= size) return 0;
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = size;
  return SetFileInformationByHandle(opened, FileEndOfFileInfo, &end, sizeof end) ? 0 : last_error();
}

int file_rewind(int handle) { return file_seek(handle, 0); }

int file_seek(int handle, long long offset) {
  LARGE_INTEGER place = {};
  place.QuadPart = offset;
  return SetFilePointerEx(system_handle(handle), place, nullptr, FILE_BEGIN) ? 0 : last_error();
}

int file_cut(int handle, long long size) {
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = size;
  return SetFileInformationByHandle(system_handle(handle), FileEndOfFileInfo, &end, sizeof end) ? 0 : last_error();
}

// Files have no owner ids here: ReplaceFileW keeps the old file's owner
// and security.
int file_set_owner(int, unsigned, unsigned) { return 0; }

int file_copy_attributes(const char *, int) { return 0; }

int file_write(int handle, const void *bytes, size_t count) {
  return write_whole(system_handle(handle), static_cast<const char *>(bytes), count);
}

// No signal ends a process at a size limit here: a write fails.
void file_size_limit_fails_writes() {}

// No name here stands for a descriptor of the process.
bool file_own_descriptor(const char *, int *, bool *) { return false; }

// The console's names (CON and the like) are refused as device names.
bool file_is_terminal(const char *) { return false; }

int file_sync(int handle) { return FlushFileBuffers(system_handle(handle)) ? 0 : last_error(); }

// Only the write bits mean something: none of them is the read-only
// attribute.
int file_set_mode(int handle, unsigned mode) {
  HANDLE opened = system_handle(handle);
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(opened, FileBasicInfo, &basic, sizeof basic)) return last_error();
  const DWORD read_only = (mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : 0;
  basic.FileAttributes = (basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) | read_only;
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(opened, FileBasicInfo, &basic, sizeof basic) ? 0 : last_error();
}

int file_close(int handle) { return _close(handle) != 0 ? errno : 0; }

/* ===== Names ============================================================ */

int file_rename(const char *from, const char *to) {
  wchar_t wide_from[WIDE_CAPACITY], wide_to[WIDE_CAPACITY];
  int error = wide_path(from, wide_from, WIDE_CAPACITY);
  if (error == 0) error = wide_path(to, wide_to, WIDE_CAPACITY);
  if (error != 0) return error;
  // ReplaceFileW for a file that is there, keeping what the system holds
  // about it besides its content; MoveFileExW, made durable before it
  // returns, where nothing is there yet or the old file cannot be
  // replaced so (a file system without the support).
  if (!ReplaceFileW(wide_to, wide_from, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) &&
      !MoveFileExW(wide_from, wide_to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // A file that another program holds open without letting it go, or
    // that may be written but not removed, cannot be replaced: as for a
    // mount point, EBUSY, so that the save writes into it instead.
    const DWORD code = GetLastError();
    if ((code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) &&
        GetFileAttributesW(wide_to) != INVALID_FILE_ATTRIBUTES)
      return EBUSY;
    return error_from_windows(code);
  }
  finish_unfinished(from);
  return 0;
}

void file_keep_temporary(const char *path) { finish_unfinished(path); }

int file_remove(const char *path) {
  wchar_t wide[WIDE_CAPACITY];
  int error = wide_path(path, wide, WIDE_CAPACITY);
  if (error == 0 && !DeleteFileW(wide)) error = last_error();
  finish_unfinished(path);
  return error;
}

// Directory entries cannot be flushed on their own here: the rename's
// write-through is what makes them durable.
int file_sync_directory(const char *) { return 0; }

const char *file_home_directory() {
  // USERPROFILE, in UTF-8 as every name here.
  static char home[FILE_NAME_CAPACITY];
  static const bool known = [] {
    wchar_t wide[WIDE_CAPACITY];
    const DWORD length = GetEnvironmentVariableW(L"USERPROFILE", wide, WIDE_CAPACITY);
    return length > 0 && length < static_cast<DWORD>(WIDE_CAPACITY) &&
           WideCharToMultiByte(CP_UTF8, 0, wide, -1, home, sizeof home, nullptr, nullptr) > 0;
  }();
  return known ? home : nullptr;
}

unsigned file_default_mode() { return 0666; }

const char *file_error_text(int error) {
  if (error < WINDOWS_ERROR_BASE) return strerror(error);
  // The system's text in the user's language, in UTF-8 as every text the
  // programs write: the narrow form would be in a code page.
  static char text[1024];
  wchar_t wide[256];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(error - WINDOWS_ERROR_BASE), 0, wide, 256, nullptr);
  // Without its line end and full stop, as the C library's texts are.
  while (length > 0 && (wide[length - 1] == L'\n' || wide[length - 1] == L'\r' || wide[length - 1] == L'.')) length--;
  const int bytes = length == 0 ? 0
                                : WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), text,
                                                      sizeof text - 1, nullptr, nullptr);
  if (bytes <= 0) return "unknown error";
  text[bytes] = '\0';
  return text;
}

/* ===== The journal's needs ============================================== */

int file_open_read_plain(const char *path, int *handle) {
  int error;
  // The link itself is opened, not what it points to, and then refused.
  HANDLE opened = open_path(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, &error);
  if (opened == INVALID_HANDLE_VALUE) return error == EACCES && is_directory(path) ? EISDIR : error;
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(opened, &information)) error = last_error();
  else if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) error = ELOOP;
  else if (!is_plain_file(opened)) error = EINVAL;
  if (error != 0) {
    CloseHandle(opened);
    return error;
  }
  return descriptor_for(opened, handle);
}

int file_lock(int handle, bool exclusive) {
  // A byte far past any content, so that the lock never stands in the way
  // of a read of what the file holds.
  OVERLAPPED place = {};
  place.OffsetHigh = 0x40000000;
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (LockFileEx(system_handle(handle), flags, 0, 1, 0, &place)) return 0;
  return GetLastError() == ERROR_LOCK_VIOLATION ? EAGAIN : last_error();
}

int file_lock_save(int handle, bool waiting) {
  // The byte after file_lock's: a journal's lock, which this process may
  // hold through another handle, never keeps a save of it waiting.
  OVERLAPPED place = {};
  place.OffsetHigh = 0x40000000;
  place.Offset = 1;
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (waiting ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (LockFileEx(system_handle(handle), flags, 0, 1, 0, &place)) return 0;
  return GetLastError() == ERROR_LOCK_VIOLATION ? EAGAIN : last_error();
}

int file_hold_temporary(const char *, int *handle) {
  // A second handle would keep the rename from replacing FILE.
  *handle = -1;
  return 0;
}

void file_unlock_save(int handle) {
  OVERLAPPED place = {};
  place.OffsetHigh = 0x40000000;
  place.Offset = 1;
  UnlockFileEx(system_handle(handle), 0, 1, 0, &place);
  file_close(handle);
}

int file_sync_data(int handle) { return file_sync(handle); }

// Puts the wide text into out (capacity bytes) as UTF-8. Returns 0 or ENAMETOOLONG.
static int utf8_name(const wchar_t *wide, char *out, size_t capacity) {
  return WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, static_cast<int>(capacity), nullptr, nullptr) > 0
             ? 0
             : ENAMETOOLONG;
}

int file_absolute_name(const char *name, char *absolute, size_t capacity, char *resolved) {
  if (resolved != nullptr) {
    if (strlen(name) >= capacity) return ENAMETOOLONG;
    strcpy(resolved, name);
  }
  wchar_t wide[WIDE_CAPACITY], full[WIDE_CAPACITY];
  int error = wide_name(name, wide, WIDE_CAPACITY);
  if (error != 0) return error;
  const DWORD length = GetFullPathNameW(wide, WIDE_CAPACITY, full, nullptr);
  if (length == 0) return last_error();
  if (length >= static_cast<DWORD>(WIDE_CAPACITY)) return ENAMETOOLONG;
  return utf8_name(full, absolute, capacity);
}

bool file_private_to_user(int) { return true; }

int file_current_directory(char *path, size_t capacity) {
  wchar_t wide[WIDE_CAPACITY];
  const DWORD length = GetCurrentDirectoryW(WIDE_CAPACITY, wide);
  if (length == 0) return last_error();
  if (length >= static_cast<DWORD>(WIDE_CAPACITY)) return ENAMETOOLONG;
  return utf8_name(wide, path, capacity);
}

int file_make_directories(const char *path) {
  wchar_t wide[WIDE_CAPACITY];
  int error = wide_name(path, wide, WIDE_CAPACITY);
  if (error != 0) return error;
  for (size_t i = 1;; i++) {
    const wchar_t kept = wide[i];
    if (kept != L'\\' && kept != L'/' && kept != L'\0') continue;
    wide[i] = L'\0';
    const bool drive = i == 2 && wide[1] == L':';
    if (!drive && !CreateDirectoryW(wide, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return last_error();
    wide[i] = kept;
    if (kept == L'\0') break;
  }
  return is_directory(path) ? 0 : ENOTDIR;
}

const char *file_state_directory() {
  // %LOCALAPPDATA%\records, in UTF-8 as every name here.
  static char directory[FILE_NAME_CAPACITY];
  static const bool known = [] {
    wchar_t wide[WIDE_CAPACITY];
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", wide, WIDE_CAPACITY - 8);
    if (length == 0 || length >= static_cast<DWORD>(WIDE_CAPACITY - 8)) return false;
    wcscat(wide, L"\\records");
    return utf8_name(wide, directory, sizeof directory) == 0;
  }();
  return known ? directory : nullptr;
}

bool file_text_code_page(unsigned short table[128], char *name, size_t capacity) {
  const UINT page = GetACP();
  CPINFO information;
  if (page == CP_UTF8 || !GetCPInfo(page, &information) || information.MaxCharSize != 1) return false;
  for (int value = 0x80; value <= 0xff; value++) {
    const char one = static_cast<char>(value);
    wchar_t character = 0;
    // A byte the code page gives no character keeps the one Windows gives
    // it in a conversion: most often the control of that number.
    if (MultiByteToWideChar(page, 0, &one, 1, &character, 1) != 1 || character == 0)
      character = static_cast<wchar_t>(value);
    table[value - 0x80] = static_cast<unsigned short>(character);
  }
  if (page == 874 || (page >= 1250 && page <= 1258))
    snprintf(name, capacity, "Windows-%u", page);
  else
    snprintf(name, capacity, "code page %u", page);
  return true;
}

/* ===== Processes and the clock ========================================== */

unsigned long process_id() { return GetCurrentProcessId(); }

void process_host_name(char *name, size_t capacity) {
  if (capacity == 0) return;
  wchar_t wide[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(wide, &length) || utf8_name(wide, name, capacity) != 0) name[0] = '\0';
}

long long clock_now() { return static_cast<long long>(time(nullptr)); }

local_time clock_local(long long seconds) {
  const time_t moment = static_cast<time_t>(seconds);
  struct tm parts = {};
  if (static_cast<long long>(moment) != seconds || localtime_s(&parts, &moment) != 0) return local_time{};
  return local_time{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min};
}
