// Reading the 12-bit codes of a packed stream: two codes in three bytes, the
// top four bits of both in the first byte. The unpacker takes codes out a
// few dozen at a time, eight at a time where it can: with 64-bit arithmetic
// two lanes wide everywhere, and on x86-64 with SSSE3 (checked at run time)
// from one 16-byte load and one byte shuffle.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define DVX_LZW_SSSE3 1
#include <immintrin.h>
#endif

namespace dvx::lzw {

// Whole codes in a stream of `bytes` bytes: two per three bytes, and one more
// for a trailing pair of bytes (a single trailing byte holds no whole code).
constexpr unsigned CodesIn(unsigned bytes) {
  return bytes / 3 * 2 + (bytes % 3 == 2 ? 1 : 0);
}

// The bytes a stream of `codes` codes takes: the shortest that holds them all.
constexpr uint16_t PackedLength(unsigned codes) {
  return static_cast<uint16_t>(codes / 2 * 3 + codes % 2 * 2);
}

// The first code that uses byte `byte` of the stream: both codes of a pair
// use its first byte, the first code its second, the second code its third.
// A byte past the last whole code gives CodesIn of the stream: no code.
constexpr unsigned FirstCodeUsing(unsigned byte) {
  return byte / 3 * 2 + (byte % 3 == 2 ? 1 : 0);
}

// Code number `index` of the stream.
inline unsigned GetCode(const uint8_t* packed, unsigned index) {
  const uint8_t* pair = packed + index / 2 * 3;
  if (index % 2 == 0) return static_cast<unsigned>((pair[0] >> 4) << 8 | pair[1]);
  return static_cast<unsigned>((pair[0] & 0x0F) << 8 | pair[2]);
}

// Codes index to index + count - 1 into out, one pair at a time. Only the
// bytes that hold these codes are read: the second code of a pair is the only
// one that needs its third byte.
inline void GetCodesByPair(const uint8_t* packed, unsigned index, unsigned count, uint16_t* out) {
  const unsigned end = index + count;
  if (index % 2 == 1) *out++ = static_cast<uint16_t>(GetCode(packed, index++));
  const uint8_t* pair = packed + index / 2 * 3;
  for (; index + 2 <= end; index += 2, pair += 3, out += 2) {
    out[0] = static_cast<uint16_t>((pair[0] >> 4) << 8 | pair[1]);
    out[1] = static_cast<uint16_t>((pair[0] & 0x0F) << 8 | pair[2]);
  }
  if (index < end) *out = static_cast<uint16_t>((pair[0] >> 4) << 8 | pair[1]);
}

#if (defined(__GNUC__) || defined(__clang__)) && defined(__BYTE_ORDER__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// As GetCodesByPair, eight codes (12 bytes) at a time with plain 64-bit
// arithmetic, two lanes wide: the compiler's generic vectors give SSE2 on
// x86-64 and NEON on ARM, and no run-time check is needed. Two 8-byte loads
// are made only where all 14 bytes they cover lie within the packedLength
// bytes of the stream; the rest goes pair by pair.
inline void GetCodesPortable(const uint8_t* packed, unsigned packedLength, unsigned index,
                             unsigned count, uint16_t* out) {
  using Lanes = uint64_t __attribute__((vector_size(16)));
  const unsigned end = index + count;
  if (index % 2 == 1) *out++ = static_cast<uint16_t>(GetCode(packed, index++));
  unsigned at = index / 2 * 3;  // the pair that holds code `index`
  for (unsigned left = (end - index) / 8; left > 0 && at + 14 <= packedLength; --left) {
    uint64_t first, second;
    std::memcpy(&first, packed + at, 8);
    std::memcpy(&second, packed + at + 6, 8);
    // Each lane holds two pairs in its low six bytes; the second pair moves
    // up to the high half, so that each 32-bit half is one pair: the high
    // bits of both codes, then their low bytes, then a zero byte.
    Lanes pairs = Lanes{first, second};
    pairs = (pairs & uint64_t{0x0000000000FFFFFF}) | ((pairs << 8) & uint64_t{0x00FFFFFF00000000});
    // Each 32-bit half becomes two codes: low byte and high bits (bits 4-7
    // of the first byte) for the first, and for the second its low byte
    // where it is and the high bits from bits 0-3.
    const Lanes codes = ((pairs >> 8) & uint64_t{0x000000FF000000FF}) |
                        ((pairs << 4) & uint64_t{0x00000F0000000F00}) |
                        (pairs & uint64_t{0x00FF000000FF0000}) |
                        ((pairs << 24) & uint64_t{0x0F0000000F000000});
    std::memcpy(out, &codes, 16);
    at += 12;
    index += 8;
    out += 8;
  }
  GetCodesByPair(packed, index, end - index, out);
}
#else
inline void GetCodesPortable(const uint8_t* packed, unsigned /*packedLength*/, unsigned index,
                             unsigned count, uint16_t* out) {
  GetCodesByPair(packed, index, count, out);
}
#endif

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
  GetCodesByPair(packed, index, end - index, out);
}

inline bool HasSsse3() {
  __builtin_cpu_init();  // may run before the constructors that set it up
  return __builtin_cpu_supports("ssse3");
}
#endif

// Tests and benchmarks: true makes the unpacker read codes the portable way
// even where SSSE3 is there; false gives back the run-time choice.
void UsePortableCodeReader(bool portable);

// Tests: true makes the unpacker make every block in its own area and copy it
// out, as it does where the destination lies too far from its table of byte
// values; false gives back the choice by address.
void UseSpillArea(bool always);

}  // namespace dvx::lzw
