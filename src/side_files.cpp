// The names of the files kept beside a list's FILE.
#include "side_files.h"

#include <cstdio>
#include <cstring>

// Sets places[*count] to prefix followed by suffix, when that fits.
static void add_place(char places[SIDE_PLACES][FILE_NAME_CAPACITY], int *count, const char *prefix,
                      const char *suffix) {
  const size_t prefix_length = strlen(prefix), suffix_length = strlen(suffix);
  if (*count == SIDE_PLACES || prefix_length + suffix_length >= FILE_NAME_CAPACITY) return;
  memcpy(places[*count], prefix, prefix_length);
  memcpy(places[*count] + prefix_length, suffix, suffix_length + 1);
  (*count)++;
}

// Longest name the state directory is given for one journal, its number
// behind it (".9") left out: file systems take 255 bytes in a name.
const size_t STATE_NAME_MOST = 253;

// Bytes of the end of a state name kept behind the digest of a longer one.
const size_t STATE_NAME_TAIL = STATE_NAME_MOST - 18;

// The 64-bit FNV-1a digest of text.
static unsigned long long name_digest(const char *text) {
  unsigned long long digest = 14695981039346656037ULL;
  for (const char *c = text; *c != '\0'; c++) digest = (digest ^ static_cast<unsigned char>(*c)) * 1099511628211ULL;
  return digest;
}

// Makes the state name at name (its length bytes) fit in STATE_NAME_MOST:
// a longer one becomes ~DIGEST~ (16 hexadecimal digits of the whole)
// followed by its end, cut before a whole character or %XX, which holds
// FILE's own name and the directories nearest to it.
static void shorten_state_name(char *name, size_t length) {
  if (length <= STATE_NAME_MOST) return;
  size_t start = length - STATE_NAME_TAIL;
  if (name[start - 1] == '%') start += 2;
  else if (name[start - 2] == '%') start += 1;
  while (start < length && (static_cast<unsigned char>(name[start]) & 0xc0) == 0x80) start++;
  const unsigned long long digest = name_digest(name);
  memmove(name + 18, name + start, length - start + 1);
  name[0] = name[17] = '~';
  for (int i = 0; i < 16; i++) name[1 + i] = "0123456789abcdef"[(digest >> (60 - 4 * i)) & 0xf];
}

// Puts into out (FILE_NAME_CAPACITY bytes) the state directory's name for
// the journal called name: the absolute path of name with its separators
// (/, and on Windows \ too, in one form: %2F, on Windows %5C), : and %
// written as %XX, so that it tells which directory it belongs to; shorter
// by a digest when that is too long for one name. Returns false when there
// is no state directory or the name would not fit.
static bool state_journal_name(const char *name, char *out) {
  const char *state = file_state_directory();
  char absolute[FILE_NAME_CAPACITY];
  if (state == nullptr || !path_is_absolute(name) || strlen(name) >= sizeof absolute) return false;
  strcpy(absolute, name);
  size_t used = strlen(state);
  if (used + 1 >= FILE_NAME_CAPACITY) return false;
  memcpy(out, state, used);
  out[used++] = PATH_SEPARATOR[0];
  const size_t name_start = used;
  for (const char *c = absolute; *c != '\0'; c++) {
    // A path on Windows may mix its two separators.
    const char kept = *c == '/' || *c == '\\' ? (PLATFORM_WINDOWS_NAMES ? '\\' : *c) : *c;
    const bool marked = kept == '/' || kept == '%' || kept == '\\' || kept == ':';
    if (used + (marked ? 3 : 1) >= FILE_NAME_CAPACITY) return false;
    if (!marked) {
      out[used++] = kept;
      continue;
    }
    static const char HEX[] = "0123456789ABCDEF";
    out[used++] = '%';
    out[used++] = HEX[static_cast<unsigned char>(kept) >> 4];
    out[used++] = HEX[kept & 0xf];
  }
  out[used] = '\0';
  shorten_state_name(out + name_start, used - name_start);
  return true;
}

int side_file_places(const char *list_name, side_file kind, char places[SIDE_PLACES][FILE_NAME_CAPACITY]) {
  int count = 0;
  if (kind == SIDE_RESCUE) {
    if (list_name != nullptr) add_place(places, &count, list_name, ".save");
    add_place(places, &count, "records.save", "");
    const char *home = file_home_directory();
    if (home != nullptr) add_place(places, &count, home, PATH_SEPARATOR "records.save");
    return count;
  }
  // Every spelling of one list names the same journals: beside the file
  // its links lead to, and in the state directory by its name from the
  // root, without "." or "..".
  const char *spelled = list_name != nullptr ? list_name : "records";
  char resolved[FILE_NAME_CAPACITY], absolute[FILE_NAME_CAPACITY];
  const bool known = file_absolute_name(spelled, absolute, sizeof absolute, resolved) == 0;
  add_place(places, &count, known ? resolved : spelled, ".journal");
  if (count == 1 && known && strlen(absolute) + sizeof ".journal" <= sizeof absolute) {
    strcat(absolute, ".journal");
    if (state_journal_name(absolute, places[1])) count++;
  }
  return count;
}

bool side_file_numbered(const char *place, unsigned n, char *name) {
  char digits[12];
  size_t count = 0;
  for (unsigned rest = n; rest != 0; rest /= 10) digits[count++] = static_cast<char>('0' + rest % 10);
  size_t length = strlen(place);
  // Its bytes, the dot and the number with it: its terminator is the one more.
  const size_t needed = length + (n != 0 ? 1 + count : 0);
  if (needed >= FILE_NAME_CAPACITY) return false;
  memcpy(name, place, length);
  if (n != 0) name[length++] = '.';
  while (count > 0) name[length++] = digits[--count];
  name[length] = '\0';
  return true;
}
