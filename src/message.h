// The one way both programs speak on standard error: "PROGRAM: text" and a
// line end, the program's name put there once, every part of a message
// shown by its kind where the message goes, every text formatted into a
// buffer that grows.
//
// A message is one whole sentence with its own format, so that a later
// translation marks one string per call site, and a count gets a format of
// its own for one and for many. Where a sentence takes clauses made
// elsewhere (a salvage's details, joined by "; "), each clause is a whole
// format of its own, and the sentence takes it as a clause (%R).
#ifndef RECORDS_MESSAGE_H
#define RECORDS_MESSAGE_H

#include <cstdarg>
#include <cstddef>
#include <type_traits>

#include "platform.h"

#define MESSAGE_FORMAT(format_at, first_argument) \
  __attribute__((format(PLATFORM_PRINTF_FORMAT, format_at, first_argument)))

/* ===== A message's parts ================================================ */

// A message's format takes its parts by kind, each kind a conversion of
// its own, and the message room shows each as where the message goes
// needs it:
//
//   %F   a file's name in a sentence (const char *): in single quotes, the
//        one way a sentence shows a name
//   %W   a word of a command the user will paste into the shell (const
//        char *): as the system's usual shell reads it back, cmd on
//        Windows and a POSIX shell elsewhere
//   %R   a reason or a clause (const char *): the system's words for an
//        error, or a clause the program made
//   %d %u %ld %lu %zu, with a 0 and a width where wanted: a number (int,
//        unsigned, long, unsigned long, size_t)
//   %%   a percent sign
//
// Every text part is escaped where the message goes: on a terminal each
// byte that it could take as a control is written as \xNN, elsewhere (a
// log, a pipe) each line end is, so that a message stays one line. A
// shell word is escaped by the shell's own quoting, and pastes back as it
// is wherever it was shown.
//
// The compiler checks each format against its parts: a conversion not
// listed here, a part of another type, or a part too many or too few
// fails the build. The format must be a constant.

// What a part's type lets it stand for, a bit for each.
enum : unsigned {
  MESSAGE_TAKES_TEXT = 1u << 0,
  MESSAGE_TAKES_INT = 1u << 1,
  MESSAGE_TAKES_UNSIGNED = 1u << 2,
  MESSAGE_TAKES_LONG = 1u << 3,
  MESSAGE_TAKES_UNSIGNED_LONG = 1u << 4,
  MESSAGE_TAKES_SIZE = 1u << 5,
};

// The bits of what a part of type T may stand for.
template <typename T>
constexpr unsigned message_takes() {
  using U = std::remove_cv_t<T>;
  unsigned takes = 0;
  if (std::is_same_v<U, const char *> || std::is_same_v<U, char *>) takes |= MESSAGE_TAKES_TEXT;
  if (std::is_same_v<U, int>) takes |= MESSAGE_TAKES_INT;
  if (std::is_same_v<U, unsigned>) takes |= MESSAGE_TAKES_UNSIGNED;
  if (std::is_same_v<U, long>) takes |= MESSAGE_TAKES_LONG;
  if (std::is_same_v<U, unsigned long>) takes |= MESSAGE_TAKES_UNSIGNED_LONG;
  if (std::is_same_v<U, size_t>) takes |= MESSAGE_TAKES_SIZE;
  return takes;
}

// What is wrong with a format, if anything.
enum message_format_fault {
  FORMAT_FITS,               // nothing
  FORMAT_UNKNOWN_CONVERSION,  // a conversion not listed above
  FORMAT_OTHER_TYPE,          // a part whose type its conversion does not take
  FORMAT_TOO_FEW_PARTS,       // a conversion without its part
  FORMAT_TOO_MANY_PARTS,      // a part without its conversion
};

// What is wrong with format for the parts whose types allow takes[count]
// (message_takes, one entry each).
constexpr message_format_fault message_format_check(const char *format, const unsigned *takes, size_t count) {
  size_t next = 0;  // the part the next conversion takes
  for (const char *c = format; *c != '\0'; c++) {
    if (*c != '%') continue;
    c++;
    if (*c == '%') continue;
    unsigned wanted = 0;
    if (*c == 'F' || *c == 'W' || *c == 'R') {
      wanted = MESSAGE_TAKES_TEXT;
    } else {
      while (*c >= '0' && *c <= '9') c++;
      if (c[0] == 'd')
        wanted = MESSAGE_TAKES_INT;
      else if (c[0] == 'u')
        wanted = MESSAGE_TAKES_UNSIGNED;
      else if (c[0] == 'l' && c[1] == 'd')
        wanted = MESSAGE_TAKES_LONG;
      else if (c[0] == 'l' && c[1] == 'u')
        wanted = MESSAGE_TAKES_UNSIGNED_LONG;
      else if (c[0] == 'z' && c[1] == 'u')
        wanted = MESSAGE_TAKES_SIZE;
      else
        return FORMAT_UNKNOWN_CONVERSION;
      if (c[0] == 'l' || c[0] == 'z') c++;
    }
    if (next == count) return FORMAT_TOO_FEW_PARTS;
    if ((takes[next] & wanted) == 0) return FORMAT_OTHER_TYPE;
    next++;
  }
  return next == count ? FORMAT_FITS : FORMAT_TOO_MANY_PARTS;
}

// Called only where a format is checked, and defined nowhere: a build that
// reaches one fails, and its name says why.
void message_format_has_a_conversion_it_does_not_know();
void message_format_takes_a_part_of_another_type();
void message_format_takes_more_parts_than_it_is_given();
void message_format_is_given_more_parts_than_it_takes();

// A message's format, checked when the program is built against the types
// of the parts that the call gives it.
template <typename... Parts>
struct message_format {
  const char *text;
  consteval message_format(const char *format) : text(format) {
    const unsigned takes[] = {message_takes<Parts>()..., 0};
    switch (message_format_check(format, takes, sizeof...(Parts))) {
      case FORMAT_FITS: break;
      case FORMAT_UNKNOWN_CONVERSION: message_format_has_a_conversion_it_does_not_know(); break;
      case FORMAT_OTHER_TYPE: message_format_takes_a_part_of_another_type(); break;
      case FORMAT_TOO_FEW_PARTS: message_format_takes_more_parts_than_it_is_given(); break;
      case FORMAT_TOO_MANY_PARTS: message_format_is_given_more_parts_than_it_takes(); break;
    }
  }
};

// One part as a message takes it.
struct message_part {
  const char *text;               // for %F, %W and %R
  long long number;               // for a signed number
  unsigned long long unsigned_number;  // for an unsigned one
};

// The part that value is.
template <typename T>
message_part message_part_of(T value) {
  if constexpr (std::is_pointer_v<T>)
    return message_part{value, 0, 0};
  else if constexpr (std::is_signed_v<T>)
    return message_part{nullptr, value, 0};
  else
    return message_part{nullptr, 0, value};
}

/* ===== Speaking ========================================================= */

// Sets the program's name that begins every message; called once, first
// thing in main, before any signal can come. Until then messages begin
// with "records".
void message_program_set(const char *name);

// The program's name, as messages begin.
const char *message_program();

// Makes flush run before each message is written, so that what a program
// holds for standard output comes first and the two streams stay in order
// on a terminal; null for none.
void message_before_each(void (*flush)());

// From now on every message goes to standard output when that is a
// terminal, and nowhere otherwise, never to standard error: for a
// program whose standard error is a file that it must not write into
// (the list it was given). Its status is then all that tells.
void message_keep_off_standard_error();

// What the functions below run, with the parts in an array.
void tell_parts(const char *format, const message_part *parts, size_t count);
void tell_about_parts(const char *name, const char *format, const message_part *parts, size_t count);
void tell_more_parts(const char *format, const message_part *parts, size_t count);
int ask_parts(int (*read_key)(), const char *format, const message_part *parts, size_t count);

// Writes "PROGRAM: ", the message and a line end on standard error, in one
// write.
template <typename... Parts>
void tell(message_format<std::type_identity_t<Parts>...> format, Parts... parts) {
  const message_part given[] = {message_part_of(parts)..., message_part{}};  // one more, for none
  tell_parts(format.text, given, sizeof...(Parts));
}

// Writes "PROGRAM: NAME: ", the message and a line end: a message about a
// file, which names it first, bare before the colon as perror does (an
// empty name as '', a null one not at all), escaped as every part is.
template <typename... Parts>
void tell_about(const char *name, message_format<std::type_identity_t<Parts>...> format, Parts... parts) {
  const message_part given[] = {message_part_of(parts)..., message_part{}};  // one more, for none
  tell_about_parts(name, format.text, given, sizeof...(Parts));
}

// Writes the message and a line end, without the program's name: a line
// that goes on the message before it.
template <typename... Parts>
void tell_more(message_format<std::type_identity_t<Parts>...> format, Parts... parts) {
  const message_part given[] = {message_part_of(parts)..., message_part{}};  // one more, for none
  tell_more_parts(format.text, given, sizeof...(Parts));
}

// Asks a question that a single key answers: writes "PROGRAM: " and the
// message, without a line end, runs read_key, then ends the line. Returns
// what read_key returned.
template <typename... Parts>
int ask(int (*read_key)(), message_format<std::type_identity_t<Parts>...> format, Parts... parts) {
  const message_part given[] = {message_part_of(parts)..., message_part{}};  // one more, for none
  return ask_parts(read_key, format.text, given, sizeof...(Parts));
}

/* ===== Speaking in printf's formats ===================================== */

// The forms below take a printf format, whose %s puts a text as it is.
// In say, say_about's format, say_more and say_question a name must go
// through message_name and a shell word through shell_word
// (terminal_text.h) at each call: they stay only until their last callers
// take the forms above. A usage fault is escaped whole, and the signal
// handler's form formats nothing.

// Writes "PROGRAM: " and the formatted text and a line end on standard
// error, in one write.
void say(const char *format, ...) MESSAGE_FORMAT(1, 2);

// Writes "PROGRAM: NAME: " and the formatted text and a line end, with name
// shown as message_name shows it; an empty name is shown as ''.
void say_about(const char *name, const char *format, ...) MESSAGE_FORMAT(2, 3);

// Writes the formatted text and a line end, without the program's name: a
// line that goes on the message before it.
void say_more(const char *format, ...) MESSAGE_FORMAT(1, 2);

// Writes "PROGRAM: " and the formatted usage fault, with every byte in it
// that a terminal could take as a control written as \xNN when standard
// error is a terminal (the words of a command line can hold any), each
// line end when it is not, and the line that points to the help: "Try
// 'PROGRAM --help' for more information."
void say_usage_fault(const char *format, ...) MESSAGE_FORMAT(1, 2);
void say_usage_fault_list(const char *format, va_list arguments) MESSAGE_FORMAT(1, 0);

// Asks a question that a single key answers: writes "PROGRAM: " and the
// formatted text, without a line end, runs read_key, then ends the line.
// Returns what read_key returned.
int say_question(int (*read_key)(), const char *format, ...) MESSAGE_FORMAT(2, 3);

// name as a message shows it: a copy with every byte that a terminal could
// take as a control written as \xNN when standard error is one, each line
// end when it is not (see show_name). The last MESSAGE_NAMES copies stay valid, enough for one
// message that names several files.
const char *message_name(const char *name);
const int MESSAGE_NAMES = 4;

// Writes "PROGRAM: " and sentence and a line end, with the one "%s" in
// sentence (if any) replaced by name shown as message_name shows it. It
// formats nothing and takes no memory: made for a signal handler, whose
// texts are all ready beforehand.
void say_from_signal_handler(const char *sentence, const char *name);

/* ===== Texts that grow ================================================== */

// A text formatted in parts, for a message whose content is made by one
// function and said by another. Starts empty; text_free gives back what it
// took. Should memory run out, it keeps what fitted so far, cut at a whole
// character, and takes no more parts: none is glued behind a hole.
struct message_text {
  char *bytes;           // the text, zero-terminated: start or a block from the heap
  size_t length;         // bytes in it, terminator not counted
  size_t capacity;       // room at bytes
  bool cut;              // memory ran out: a part is missing at the end
  char start[1024];      // the room for short texts, which nearly all are
};

// An empty text.
void text_start(message_text *text);

// Puts the formatted text behind what text holds.
void text_add(message_text *text, const char *format, ...) MESSAGE_FORMAT(2, 3);

// text_add with its arguments in a va_list, for a function that takes a
// format of its own.
void text_add_list(message_text *text, const char *format, va_list arguments) MESSAGE_FORMAT(2, 0);

// Puts the message that format makes of parts behind what text holds,
// each part shown as a message shows it where messages go now (tell): for
// a clause that names a file, made by one function and said by another
// as a %R.
void text_put_parts(message_text *text, const char *format, const message_part *parts, size_t count);
template <typename... Parts>
void text_put(message_text *text, message_format<std::type_identity_t<Parts>...> format, Parts... parts) {
  const message_part given[] = {message_part_of(parts)..., message_part{}};  // one more, for none
  text_put_parts(text, format.text, given, sizeof...(Parts));
}

// Gives back the memory text took; it is empty again.
void text_free(message_text *text);

#endif
