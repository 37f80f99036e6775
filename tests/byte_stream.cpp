// Streams and descriptors over bytes held in a temporary file.
#include "byte_stream.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

FILE *open_byte_stream() {
#ifdef _WIN32
  // The C library's tmpfile names its files in the root of the drive by a
  // count that test processes running side by side share: a name made by
  // the system in its temporary directory instead, removed on close (D).
  wchar_t directory[MAX_PATH + 1], name[MAX_PATH + 1];
  FILE *stream = nullptr;
  if (GetTempPathW(MAX_PATH + 1, directory) != 0 && GetTempFileNameW(directory, L"rec", 0, name) != 0)
    stream = _wfopen(name, L"w+bD");
#else
  FILE *stream = tmpfile();
#endif
  EXPECT_NE(stream, nullptr) << "no temporary file";
  return stream;
}

std::string stream_bytes(FILE *stream) {
  std::string bytes;
  EXPECT_EQ(fflush(stream), 0);
  EXPECT_EQ(fseek(stream, 0, SEEK_SET), 0);
  char block[4096];
  for (size_t count; (count = fread(block, 1, sizeof block, stream)) > 0;) bytes.append(block, count);
  EXPECT_FALSE(ferror(stream));
  // A write after a read needs a seek between them.
  EXPECT_EQ(fseek(stream, 0, SEEK_END), 0);
  return bytes;
}

int descriptor_holding(const std::string &text) {
  FILE *stream = open_byte_stream();
  if (stream == nullptr) return -1;
  EXPECT_EQ(fwrite(text.data(), 1, text.size(), stream), text.size());
  EXPECT_EQ(fflush(stream), 0);
  // The copy keeps the file after the stream is closed.
  const int handle = dup(fileno(stream));
  EXPECT_GE(handle, 0);
  EXPECT_EQ(fclose(stream), 0);
  if (handle >= 0) {
    EXPECT_EQ(lseek(handle, 0, SEEK_SET), 0);
  }
  return handle;
}
