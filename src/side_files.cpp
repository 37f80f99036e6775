// The names of the files kept beside a list's FILE.
#include "side_files.h"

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

// Puts into out (FILE_NAME_CAPACITY bytes) the state directory's name for
// the journal called name: the absolute path of name with / and % written
// as %2F and %25, so that it tells which directory it belongs to. Returns
// false when there is no state directory or the name would not fit.
static bool state_journal_name(const char *name, char *out) {
  const char *state = file_state_directory();
  char absolute[FILE_NAME_CAPACITY];
  if (state == nullptr) return false;
  if (path_is_absolute(name)) {
    if (strlen(name) >= sizeof absolute) return false;
    strcpy(absolute, name);
  } else {
    if (file_current_directory(absolute, sizeof absolute) != 0) return false;
    const size_t length = strlen(absolute);
    const bool slash = length > 0 && path_directory_length(absolute) == length;
    if (length + 1 + strlen(name) >= sizeof absolute) return false;
    strcpy(absolute + length, slash ? "" : "/");
    strcat(absolute, name);
  }
  size_t used = strlen(state);
  if (used + 1 >= FILE_NAME_CAPACITY) return false;
  memcpy(out, state, used);
  out[used++] = PATH_SEPARATOR[0];
  for (const char *c = absolute; *c != '\0'; c++) {
    const bool marked = *c == '/' || *c == '%' || *c == '\\' || *c == ':';
    if (used + (marked ? 3 : 1) >= FILE_NAME_CAPACITY) return false;
    if (!marked) {
      out[used++] = *c;
      continue;
    }
    static const char HEX[] = "0123456789ABCDEF";
    out[used++] = '%';
    out[used++] = HEX[static_cast<unsigned char>(*c) >> 4];
    out[used++] = HEX[*c & 0xf];
  }
  out[used] = '\0';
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
  add_place(places, &count, list_name != nullptr ? list_name : "records", ".journal");
  if (count == 1 && state_journal_name(places[0], places[1])) count++;
  return count;
}

bool side_file_numbered(const char *place, unsigned n, char *name) {
  char digits[12];
  size_t count = 0;
  for (unsigned rest = n; rest != 0; rest /= 10) digits[count++] = static_cast<char>('0' + rest % 10);
  size_t length = strlen(place);
  if (length + 1 + count >= FILE_NAME_CAPACITY) return false;
  memcpy(name, place, length);
  if (n != 0) name[length++] = '.';
  while (count > 0) name[length++] = digits[--count];
  name[length] = '\0';
  return true;
}
