// The one way both programs speak on standard error.
#include "message.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "terminal_text.h"

/* ===== Texts that grow ================================================== */

void text_start(message_text *text) {
  text->bytes = text->start;
  text->length = 0;
  text->capacity = sizeof text->start;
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
    text->length = text->capacity - 1;  // what fitted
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
}

const char *message_program() { return program; }

void message_before_each(void (*flush)()) { before_each = flush; }

// Writes what text holds on standard error, after what the program holds
// for standard output, and gives the text back.
static void write_message(message_text *text) {
  if (before_each != nullptr) before_each();
  platform_write_error(text->bytes, text->length);
  text_free(text);
}

// Starts text with "PROGRAM: " (when named) and "NAME: " (when name is
// not null), and puts the formatted text behind.
static void begin_message(message_text *text, bool named, const char *name, const char *format, va_list arguments) {
  text_start(text);
  if (named) text_add(text, "%s: ", program);
  // An empty name is quoted, or the message would seem to lack it.
  if (name != nullptr) text_add(text, "%s: ", name[0] == '\0' ? "''" : message_name(name));
  text_add_list(text, format, arguments);
}

// Says the message that begin_message makes, with its line end.
static void say_line(bool named, const char *name, const char *format, va_list arguments) {
  message_text text;
  begin_message(&text, named, name, format, arguments);
  text_add(&text, "\n");
  write_message(&text);
}

void say(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  say_line(true, nullptr, format, arguments);
  va_end(arguments);
}

void say_about(const char *name, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  say_line(true, name, format, arguments);
  va_end(arguments);
}

void say_more(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  say_line(false, nullptr, format, arguments);
  va_end(arguments);
}

void say_usage_fault_list(const char *format, va_list arguments) {
  message_text fault;
  text_start(&fault);
  text_add_list(&fault, format, arguments);
  message_text text;
  text_start(&text);
  text_add(&text, "%s: ", program);
  // Every byte a terminal could take as a control, wherever the words
  // of the command line put it; none is cut, however long.
  if (platform_error_is_terminal() && text_reserve(&text, 4 * fault.length))
    text.length += escape_controls(fault.bytes, fault.length, text.bytes + text.length);
  else
    text_add(&text, "%s", fault.bytes);
  text.bytes[text.length] = '\0';
  text_add(&text, "\nTry '%s --help' for more information.\n", program);
  write_message(&text);
  text_free(&fault);
}

void say_usage_fault(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  say_usage_fault_list(format, arguments);
  va_end(arguments);
}

int say_question(int (*read_key)(), const char *format, ...) {
  message_text text;
  va_list arguments;
  va_start(arguments, format);
  begin_message(&text, true, nullptr, format, arguments);
  va_end(arguments);
  write_message(&text);
  const int key = read_key();
  text_add(&text, "\n");
  write_message(&text);
  return key;
}

const char *message_name(const char *name) {
  static char shown[MESSAGE_NAMES][SHOWN_NAME_CAPACITY];
  static int next;
  char *out = shown[next];
  next = (next + 1) % MESSAGE_NAMES;
  return show_name(name, platform_error_is_terminal(), out);
}

void say_from_signal_handler(const char *sentence, const char *name) {
  static char shown[SHOWN_NAME_CAPACITY];  // its own, as the handler may come in the middle of a message
  const char *place = strstr(sentence, "%s");
  platform_write_error(program, program_length);
  platform_write_error(": ", 2);
  if (place == nullptr) {
    platform_write_error(sentence, strlen(sentence));
  } else {
    platform_write_error(sentence, static_cast<size_t>(place - sentence));
    const char *text = show_name(name, platform_error_is_terminal(), shown);
    platform_write_error(text, strlen(text));
    platform_write_error(place + 2, strlen(place + 2));
  }
  platform_write_error("\n", 1);
}
