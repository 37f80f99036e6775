// A strict JSON checker for the tests of records-dump's JSON output.
#ifndef RECORDS_JSON_CHECK_H
#define RECORDS_JSON_CHECK_H

#include <string>

#include <vector>

// What makes text other than exactly one JSON value (RFC 8259, with
// strings of valid UTF-8 only and no raw control characters), or an empty
// text when it is one. White space may surround the value. With strings
// given, every string of the value (object keys too), decoded, is put
// there in the order of the text.
std::string json_problem(const std::string &text, std::vector<std::string> *strings = nullptr);

// True when text is valid UTF-8 throughout.
bool is_utf8(const std::string &text);

#endif
