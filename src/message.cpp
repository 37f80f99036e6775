// The one way both programs speak on standard error.
#include "message.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "terminal_text.h"

/* ===== Texts that grow ================================================== */

void text_start(message_text *text) {
  text->bytes = text->start;
  text->length = 0;
  text->capacity = sizeof text->start;
  text->cut = false;
  text->start[0] = '\0';
}

void text_free(message_text *text) {
  if (text->bytes != text->start) platform_release(text->bytes);
  text_start(text);
}

// Makes room for at least need more bytes and a terminator; false when
// memory ran out, leaving text as it was.
static bool text_reserve(message_text *text, size_t need) {
  if (need < text->capacity - text->length) return true;
  size_t capacity = text->capacity;
  while (capacity - text->length <= need) capacity *= 2;
  char *bytes = static_cast<char *>(platform_alloc(capacity));
  if (bytes == nullptr) return false;
  memcpy(bytes, text->bytes, text->length + 1);
  if (text->bytes != text->start) platform_release(text->bytes);
  text->bytes = bytes;
  text->capacity = capacity;
  return true;
}

void text_add_list(message_text *text, const char *format, va_list arguments) {
  if (text->cut) return;
  va_list again;
  va_copy(again, arguments);
  const size_t room = text->capacity - text->length;
  const int length = vsnprintf(text->bytes + text->length, room, format, arguments);
  if (length < 0) {
    text->bytes[text->length] = '\0';
  } else if (static_cast<size_t>(length) < room) {
    text->length += static_cast<size_t>(length);
  } else if (text_reserve(text, static_cast<size_t>(length))) {
    vsnprintf(text->bytes + text->length, text->capacity - text->length, format, again);
    text->length += static_cast<size_t>(length);
  } else {
    // What fitted, without a character cut in two.
    text->length = utf8_whole_length(text->bytes, text->capacity - 1);
    text->bytes[text->length] = '\0';
    text->cut = true;
  }
  va_end(again);
}

void text_add(message_text *text, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  text_add_list(text, format, arguments);
  va_end(arguments);
}

/* ===== Speaking ========================================================= */

static char program[64] = "records";  // as messages begin
static size_t program_length = 7;
static void (*before_each)();         // writes out what is held for standard output

void message_program_set(const char *name) {
  program_length = strnlen(name, sizeof program - 1);
  memcpy(program, name, program_length);
  program[program_length] = '\0';
  // Asked now, so that a signal handler finds the answer ready rather
  // than making it.
  platform_error_is_terminal();
}

const char *message_program() { return program; }

void message_before_each(void (*flush)()) { before_each = flush; }

// Where messages go.
enum message_sink {
  TO_STANDARD_ERROR,
  TO_STANDARD_OUTPUT,  // kept off standard error, to the terminal on standard output
  TO_NOWHERE,          // kept off standard error, and standard output is no terminal
};
static message_sink sink = TO_STANDARD_ERROR;

void message_keep_off_standard_error() {
  sink = platform_output_is_terminal() ? TO_STANDARD_OUTPUT : TO_NOWHERE;
}

// Writes bytes where messages go.
static void speak(const char *bytes, size_t count) {
  if (sink == TO_STANDARD_ERROR)
    platform_write_error(bytes, count);
  else if (sink == TO_STANDARD_OUTPUT)
    platform_write_output(bytes, count);
}

// True when messages go to a terminal.
static bool speaking_to_terminal() {
  return sink == TO_STANDARD_OUTPUT || (sink == TO_STANDARD_ERROR && platform_error_is_terminal());
}

// Writes what text holds on standard error, after what the program holds
// for standard output, and gives the text back.
static void write_message(message_text *text) {
  if (before_each != nullptr) before_each();
  speak(text->bytes, text->length);
  text_free(text);
}

// Writes "PROGRAM: " on standard error.
static void write_program_prefix() {
  speak(program, program_length);
  speak(": ", 2);
}

// Writes bytes where messages go, with every byte that a terminal could
// take as a control written as \xNN on a terminal, each line end
// elsewhere, a piece at a time, so that it takes no memory.
static void write_error_escaped(const char *bytes, size_t length, bool terminal) {
  const size_t PIECE = 256;
  char shown[4 * PIECE];
  while (length > 0) {
    // Parted between characters, so that each is escaped as it is.
    const size_t piece = length <= PIECE ? length : utf8_whole_length(bytes, PIECE);
    speak(shown, terminal ? escape_controls(bytes, piece, shown) : escape_line_ends(bytes, piece, shown));
    bytes += piece;
    length -= piece;
  }
}

void say_usage_fault_list(const char *format, va_list arguments) {
  message_text fault;
  text_start(&fault);
  text_add_list(&fault, format, arguments);
  if (before_each != nullptr) before_each();
  write_program_prefix();
  // Every byte a terminal could take as a control (or a log's line end),
  // wherever the words of the command line put it; none is cut, however
  // long.
  write_error_escaped(fault.bytes, fault.length, speaking_to_terminal());
  text_free(&fault);
  tell_more("\nTry '%R --help' for more information.", program);
}

void say_usage_fault(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  say_usage_fault_list(format, arguments);
  va_end(arguments);
}

/* ===== Messages by their parts ========================================== */

// Puts bytes behind what text holds; on running out of memory, marks it
// cut and takes no more.
static void text_add_bytes(message_text *text, const char *bytes, size_t length) {
  if (text->cut) return;
  if (!text_reserve(text, length)) {
    text->cut = true;
    return;
  }
  memcpy(text->bytes + text->length, bytes, length);
  text->length += length;
  text->bytes[text->length] = '\0';
}

// Where a message is put while it is made: into a text, or, where that is
// null (memory ran out for it), straight where messages go, a piece at a
// time.
struct message_out {
  message_text *text;
  bool terminal;  // messages go to a terminal
};

static void put_bytes(message_out *out, const char *bytes, size_t length) {
  if (out->text != nullptr)
    text_add_bytes(out->text, bytes, length);
  else
    speak(bytes, length);
}

// Puts a text part, escaped as where the message goes needs it, a piece
// at a time so that no room bounds it.
static void put_escaped(message_out *out, const char *text) {
  if (text == nullptr) return;
  size_t length = strlen(text);
  const size_t PIECE = 256;
  char shown[4 * PIECE];
  while (length > 0) {
    // Parted between characters, so that each is escaped as it is.
    const size_t piece = length <= PIECE ? length : utf8_whole_length(text, PIECE);
    put_bytes(out, shown, out->terminal ? escape_controls(text, piece, shown) : escape_line_ends(text, piece, shown));
    text += piece;
    length -= piece;
  }
}

// Puts a word of the shell for name.
static void put_word(message_out *out, const char *name) {
  char word[SHELL_WORD_CAPACITY];
  put_bytes(out, word, put_shell_word(name != nullptr ? name : "", word));
}

// Puts the number that the conversion at conversion (behind its %: a 0 and a
// width, a length, d or u) shows. Returns the place behind the conversion.
static const char *put_number(message_out *out, const char *conversion, const message_part &part) {
  char format[16] = "%";
  size_t used = 1;
  for (; *conversion >= '0' && *conversion <= '9'; conversion++)
    if (used < sizeof format - 4) format[used++] = *conversion;
  if (*conversion == 'l' || *conversion == 'z') conversion++;
  const bool is_signed = *conversion == 'd';
  memcpy(format + used, is_signed ? "lld" : "llu", 4);
  char number[64];
  const int length = is_signed ? snprintf(number, sizeof number, format, part.number)
                               : snprintf(number, sizeof number, format, part.unsigned_number);
  if (length > 0) put_bytes(out, number, std::min(static_cast<size_t>(length), sizeof number - 1));
  return conversion + 1;
}

// Puts the message that format makes of parts[count], checked as
// message_format checks it; a conversion without its part shows nothing.
static void put_formatted(message_out *out, const char *format, const message_part *parts, size_t count) {
  const char *c = format;
  size_t next = 0;
  for (;;) {
    const size_t plain = strcspn(c, "%");
    put_bytes(out, c, plain);
    c += plain;
    if (*c == '\0') return;
    c++;
    if (*c == '%') {
      put_bytes(out, "%", 1);
      c++;
      continue;
    }
    const message_part none = {};
    const message_part &part = next < count ? parts[next] : none;
    next++;
    if (*c == 'F') {
      put_bytes(out, "'", 1);
      put_escaped(out, part.text);
      put_bytes(out, "'", 1);
      c++;
    } else if (*c == 'W') {
      put_word(out, part.text);
      c++;
    } else if (*c == 'R') {
      put_escaped(out, part.text);
      c++;
    } else {
      c = put_number(out, c, part);
    }
  }
}

// Puts "PROGRAM: " (when named), "NAME: " (when name is not null), the
// message, and a line end when line_end is true.
static void put_message(message_out *out, bool named, const char *name, bool line_end, const char *format,
                        const message_part *parts, size_t count) {
  if (named) {
    put_bytes(out, program, program_length);
    put_bytes(out, ": ", 2);
  }
  if (name != nullptr) {
    if (name[0] == '\0')
      put_bytes(out, "''", 2);  // else the message would seem to lack it
    else
      put_escaped(out, name);
    put_bytes(out, ": ", 2);
  }
  put_formatted(out, format, parts, count);
  if (line_end) put_bytes(out, "\n", 1);
}

// Says the message that put_message makes, in one write; a piece at a
// time when memory ran out for it.
static void tell_line(bool named, const char *name, bool line_end, const char *format, const message_part *parts,
                      size_t count) {
  message_text text;
  text_start(&text);
  message_out out{&text, speaking_to_terminal()};
  put_message(&out, named, name, line_end, format, parts, count);
  if (!text.cut) {
    write_message(&text);
    return;
  }
  text_free(&text);
  if (before_each != nullptr) before_each();
  message_out direct{nullptr, out.terminal};
  put_message(&direct, named, name, line_end, format, parts, count);
}

void tell_parts(const char *format, const message_part *parts, size_t count) {
  tell_line(true, nullptr, true, format, parts, count);
}

void tell_about_parts(const char *name, const char *format, const message_part *parts, size_t count) {
  tell_line(true, name, true, format, parts, count);
}

void tell_more_parts(const char *format, const message_part *parts, size_t count) {
  tell_line(false, nullptr, true, format, parts, count);
}

void text_put_parts(message_text *text, const char *format, const message_part *parts, size_t count) {
  message_out out{text, speaking_to_terminal()};
  put_formatted(&out, format, parts, count);
}

int ask_parts(int (*read_key)(), const char *format, const message_part *parts, size_t count) {
  tell_line(true, nullptr, false, format, parts, count);
  const int key = read_key();
  message_text text;
  text_start(&text);
  text_add(&text, "\n");
  write_message(&text);
  return key;
}

/* ===== The signal handler's form ======================================= */

void say_from_signal_handler(const char *sentence, const char *name) {
  static char shown[SHOWN_NAME_CAPACITY];  // its own, as the handler may come in the middle of a message
  const char *place = strstr(sentence, "%s");
  write_program_prefix();
  if (place == nullptr) {
    speak(sentence, strlen(sentence));
  } else {
    speak(sentence, static_cast<size_t>(place - sentence));
    const char *text = show_name(name, speaking_to_terminal(), shown);
    speak(text, strlen(text));
    speak(place + 2, strlen(place + 2));
  }
  speak("\n", 1);
}
