// Sixteen bytes worked on at once, for the scans of records-dump's hot
// paths: SSE2 where the machine has it, plain code that the compiler makes
// of the same vector operations where it has not.
#ifndef RECORDS_BYTE_VECTOR_H
#define RECORDS_BYTE_VECTOR_H

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

typedef unsigned char byte_vector __attribute__((vector_size(16)));

// The sixteen bytes at p, which need not be aligned.
inline byte_vector load_vector(const void *p) {
  byte_vector bytes;
  memcpy(&bytes, p, sizeof bytes);
  return bytes;
}

// Puts bytes at p, which need not be aligned.
inline void store_vector(void *p, byte_vector bytes) { memcpy(p, &bytes, sizeof bytes); }

// Each byte of bytes equal to byte, as a byte of all ones (others zero).
inline byte_vector equal(byte_vector bytes, unsigned char byte) { return reinterpret_cast<byte_vector>(bytes == byte); }

// Each byte of bytes below limit, marked as equal marks them.
inline byte_vector below(byte_vector bytes, unsigned char limit) { return reinterpret_cast<byte_vector>(bytes < limit); }

// Bit i set when byte i of marks (each all ones or zero) is marked.
inline uint32_t marked_bits(byte_vector marks) {
#if defined(__SSE2__)
  return static_cast<uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(marks)));
#else
  uint32_t bits = 0;
  for (unsigned i = 0; i < sizeof marks; i++) bits |= static_cast<uint32_t>(marks[i] >> 7) << i;
  return bits;
#endif
}

// Position of the first marked byte of marks, or 16 when none is.
inline size_t first_marked(byte_vector marks) {
  const uint32_t bits = marked_bits(marks);
  return bits != 0 ? static_cast<size_t>(std::countr_zero(bits)) : 16;
}

#endif
