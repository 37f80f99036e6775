// SHA-256 (FIPS 180-4): the digest that tells whether a file still holds
// the bytes it held, which no crafted change can match.
#ifndef RECORDS_SHA256_H
#define RECORDS_SHA256_H

#include <cstddef>
#include <cstdint>

// Bytes of a finished digest.
const size_t SHA256_SIZE = 32;

// A digest being taken.
struct sha256 {
  uint32_t state[8];        // the hash value so far
  uint64_t length;          // bytes taken
  unsigned char block[64];  // the block being filled
  size_t used;              // its bytes so far
};

// Starts a digest of no bytes.
void sha256_start(sha256 *digest);

// Takes count more bytes; how the bytes are split into calls does not
// matter.
void sha256_add(sha256 *digest, const unsigned char *bytes, size_t count);

// Puts the digest of every byte taken into out; digest is spent.
void sha256_end(sha256 *digest, unsigned char out[SHA256_SIZE]);

/* ===== A file's bytes in short ========================================= */

// The bytes of a file in short: their number and their SHA-256, enough
// to tell whether a file still holds the same bytes, whoever changed them
// and however.
struct file_digest {
  bool known;                          // taken; else only the identity tells what the file was
  bool exists;                         // something was there
  long long size;                      // its size in bytes
  unsigned char hash[SHA256_SIZE];     // of all of them
};

// A digest being taken of bytes as they come.
struct digest_taking {
  sha256 sha;
  long long size;
};

// Starts taking a digest.
void digest_start(digest_taking *taking);

// Takes count more bytes.
void digest_take(digest_taking *taking, const unsigned char *bytes, size_t count);

// The digest of a file that held exactly the bytes taken.
file_digest digest_finish(digest_taking *taking);

// True when a and b, both known, tell of the same bytes.
bool digest_same(const file_digest &a, const file_digest &b);

#endif
