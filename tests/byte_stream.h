// Streams and descriptors over bytes held in a temporary file, for the
// tests on every build (Windows has no open_memstream nor memfd_create).
#ifndef RECORDS_BYTE_STREAM_H
#define RECORDS_BYTE_STREAM_H

#include <cstdio>
#include <string>

// A new empty stream that keeps what is written to it; nullptr when no
// temporary file can be made. fclose removes it.
FILE *open_byte_stream();

// Everything written to stream so far, after a flush; further writes go on
// at its end.
std::string stream_bytes(FILE *stream);

// A descriptor open for reading text from its start; close removes it.
int descriptor_holding(const std::string &text);

#endif
