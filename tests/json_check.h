// A strict JSON checker for the tests of records-dump's JSON output.
#ifndef RECORDS_JSON_CHECK_H
#define RECORDS_JSON_CHECK_H

#include <string>

// What makes text other than exactly one JSON value (RFC 8259, with
// strings of valid UTF-8 only and no raw control characters), or an empty
// text when it is one. White space may surround the value.
std::string json_problem(const std::string &text);

#endif
