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

#endif
