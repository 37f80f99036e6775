// SHA-256, as FIPS 180-4 defines it.
#include "sha256.h"

#include <cstring>

// The first 32 bits of the fractional parts of the cube roots of the first
// 64 primes.
static const uint32_t ROUND_CONSTANTS[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must stay from 1 to 31, since a shift by 32 bits is undefined for n of 0; the calls here pass
// 2 to 25.
static uint32_t rotate_right(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

// Takes one 64-byte block into state.
static void take_block(uint32_t state[8], const unsigned char *block) {
  uint32_t w[64];
  // The words are read big-endian whatever the machine's own order. The cast comes before the
  // shift because a byte of 0x80 or more, promoted to int, would not fit once shifted by 24.
  for (unsigned t = 0; t < 16; t++)
    w[t] = static_cast<uint32_t>(block[4 * t]) << 24 | static_cast<uint32_t>(block[4 * t + 1]) << 16 |
           static_cast<uint32_t>(block[4 * t + 2]) << 8 | static_cast<uint32_t>(block[4 * t + 3]);
  // Stretches the 16 words of the block to 64, each from four earlier ones; the farthest back, t -
  // 16, is w[0] at the start. Sums wrap modulo 2^32, as the algorithm wants.
  for (unsigned t = 16; t < 64; t++) {
    const uint32_t s0 = rotate_right(w[t - 15], 7) ^ rotate_right(w[t - 15], 18) ^ (w[t - 15] >> 3);
    const uint32_t s1 = rotate_right(w[t - 2], 17) ^ rotate_right(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  // The rounds work on copies, because the old state is still needed for the sums at the end.
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5], g = state[6],
           h = state[7];
  for (unsigned t = 0; t < 64; t++) {
    const uint32_t sum1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
    const uint32_t choice = (e & f) ^ (~e & g);
    const uint32_t t1 = h + sum1 + choice + ROUND_CONSTANTS[t] + w[t];
    const uint32_t sum0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
    const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const uint32_t t2 = sum0 + majority;
    // The order matters: from h down, each variable takes its neighbour's value before that one is
    // overwritten, and e needs the old d.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // Adding to the earlier state, not replacing it, chains this block to those before it.
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
  state[4] += e, state[5] += f, state[6] += g, state[7] += h;
}

void sha256_start(sha256 *digest) {
  // The first 32 bits of the fractional parts of the square roots of the
  // first 8 primes.
  static const uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  memcpy(digest->state, initial, sizeof initial);
  digest->length = 0;
  digest->used = 0;
}

// Between calls used stays below 64: a block is hashed as soon as it is full. With used at 60 and
// 100 more bytes, 4 fill the block, 64 are hashed straight from the caller's bytes and 32 wait in
// block.
void sha256_add(sha256 *digest, const unsigned char *bytes, size_t count) {
  // Keeps a null bytes with a count of 0 away from memcpy.
  if (count == 0) return;
  digest->length += count;
  if (digest->used > 0) {
    const size_t taken = count < 64 - digest->used ? count : 64 - digest->used;
    memcpy(digest->block + digest->used, bytes, taken);
    digest->used += taken;
    bytes += taken;
    count -= taken;
    // Still not full, so all of the input went into block.
    if (digest->used < 64) return;
    take_block(digest->state, digest->block);
    digest->used = 0;
  }
  for (; count >= 64; bytes += 64, count -= 64) take_block(digest->state, bytes);
  memcpy(digest->block, bytes, count);
  digest->used = count;
}

void sha256_end(sha256 *digest, unsigned char out[SHA256_SIZE]) {
  const uint64_t bits = digest->length * 8;
  // A one bit, zeros to 56 bytes of the last block, the length in bits.
  digest->block[digest->used++] = 0x80;
  // The length needs the last 8 bytes. With 55 bytes waiting, the marker makes 56 and one block is
  // enough; with 56 it makes 57, so this block is filled with zeros and the length goes into
  // another.
  if (digest->used > 56) {
    memset(digest->block + digest->used, 0, 64 - digest->used);
    take_block(digest->state, digest->block);
    digest->used = 0;
  }
  memset(digest->block + digest->used, 0, 56 - digest->used);
  // Big-endian, the highest byte first, like the words of a block.
  for (unsigned i = 0; i < 8; i++) digest->block[56 + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  take_block(digest->state, digest->block);
  for (unsigned i = 0; i < 8; i++)
    for (unsigned j = 0; j < 4; j++) out[4 * i + j] = static_cast<unsigned char>(digest->state[i] >> (24 - 8 * j));
}

/* ===== A file's bytes in short ========================================= */

void digest_start(digest_taking *taking) {
  sha256_start(&taking->sha);
  taking->size = 0;
}

void digest_take(digest_taking *taking, const unsigned char *bytes, size_t count) {
  sha256_add(&taking->sha, bytes, count);
  taking->size += static_cast<long long>(count);
}

// Ends the hash inside taking, so digest_start must come before it is used again.
file_digest digest_finish(digest_taking *taking) {
  file_digest digest = {true, true, taking->size, {}};
  sha256_end(&taking->sha, digest.hash);
  return digest;
}

bool digest_same(const file_digest &a, const file_digest &b) {
  // Two files that are both absent count as the same, and their size and hash are not compared;
  // known is not looked at here.
  if (!a.exists || !b.exists) return a.exists == b.exists;
  return a.size == b.size && memcmp(a.hash, b.hash, sizeof a.hash) == 0;
}
