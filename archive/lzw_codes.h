// Reading the 12-bit codes of a packed stream: two codes in three bytes, the
// top four bits of both in the first byte. The unpacker takes codes out a
// few dozen at a time; on x86-64 with SSSE3 (checked at run time) eight come
// out of one 16-byte load and one byte shuffle.
#pragma once

#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define DVX_LZW_SSSE3 1
#include <immintrin.h>
#endif

namespace dvx::lzw {

// Code number `index` of the stream.
inline unsigned GetCode(const uint8_t* packed, unsigned index) {
  const uint8_t* pair = packed + index / 2 * 3;
  if (index % 2 == 0) return static_cast<unsigned>((pair[0] >> 4) << 8 | pair[1]);
  return static_cast<unsigned>((pair[0] & 0x0F) << 8 | pair[2]);
}

// Codes index to index + count - 1 into out. Only the bytes that hold these
// codes are read: the second code of a pair is the only one that needs its
// third byte.
inline void GetCodesPortable(const uint8_t* packed, unsigned /*packedLength*/, unsigned index,
                             unsigned count, uint16_t* out) {
  const unsigned end = index + count;
  if (index % 2 == 1) *out++ = static_cast<uint16_t>(GetCode(packed, index++));
  const uint8_t* pair = packed + index / 2 * 3;
  for (; index + 2 <= end; index += 2, pair += 3, out += 2) {
    out[0] = static_cast<uint16_t>((pair[0] >> 4) << 8 | pair[1]);
    out[1] = static_cast<uint16_t>((pair[0] & 0x0F) << 8 | pair[2]);
  }
  if (index < end) *out = static_cast<uint16_t>((pair[0] >> 4) << 8 | pair[1]);
}

#ifdef DVX_LZW_SSSE3
// As GetCodesPortable. A 16-byte load is made only where all 16 bytes lie
// within the packedLength bytes of the stream; the rest goes the portable way.
__attribute__((target("ssse3"))) inline void GetCodesSsse3(const uint8_t* packed,
                                                           unsigned packedLength, unsigned index,
                                                           unsigned count, uint16_t* out) {
  const unsigned end = index + count;
  if (index % 2 == 1) *out++ = static_cast<uint16_t>(GetCode(packed, index++));
  // Each 16-bit lane gets the byte with the low bits of its code and, above
  // it, the byte with the high bits of both codes of the pair.
  const __m128i spread = _mm_setr_epi8(1, 0, 2, 0, 4, 3, 5, 3, 7, 6, 8, 6, 10, 9, 11, 9);
  const __m128i low = _mm_setr_epi16(0x0FF, 0xFFF, 0x0FF, 0xFFF, 0x0FF, 0xFFF, 0x0FF, 0xFFF);
  const __m128i high = _mm_setr_epi16(0xF00, 0, 0xF00, 0, 0xF00, 0, 0xF00, 0);
  unsigned at = index / 2 * 3;  // the pair that holds code `index`
  for (unsigned left = (end - index) / 8; left > 0 && at + 16 <= packedLength; --left) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + at));
    __m128i lanes = _mm_shuffle_epi8(bytes, spread);
    __m128i codes =
        _mm_or_si128(_mm_and_si128(lanes, low), _mm_and_si128(_mm_srli_epi16(lanes, 4), high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), codes);
    at += 12;
    index += 8;
    out += 8;
  }
  GetCodesPortable(packed, packedLength, index, end - index, out);
}

inline bool HasSsse3() {
  __builtin_cpu_init();  // may run before the constructors that set it up
  return __builtin_cpu_supports("ssse3");
}
#endif

// Tests and benchmarks: true makes the unpacker read codes the portable way
// even where SSSE3 is there; false gives back the run-time choice.
void UsePortableCodeReader(bool portable);

}  // namespace dvx::lzw
