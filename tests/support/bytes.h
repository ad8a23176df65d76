// Byte buffers of the tests and the little-endian numbers in them. The
// numbers go through platform/text/little_endian.h, the one coding of them;
// the forms here take a buffer and an offset (where first, then the value)
// and refuse an offset outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/text/little_endian.h"

namespace dvx::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes BytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

using platform::GetLe16;
using platform::GetLe32;
using platform::PutLe16;
using platform::PutLe32;

namespace detail {
// The bytes at `at` of a std::string or a Bytes, checked to hold `count`.
template <class Buffer>
auto* BytesAt(Buffer& buffer, size_t at, size_t count) {
  if (at > buffer.size() || buffer.size() - at < count) {
    throw std::out_of_range("little-endian number outside the buffer");
  }
  using Byte = std::conditional_t<std::is_const_v<Buffer>, const uint8_t, uint8_t>;
  return reinterpret_cast<Byte*>(buffer.data()) + at;
}
}  // namespace detail

template <class Buffer>
uint16_t GetLe16(const Buffer& buffer, size_t at) {
  return platform::GetLe16(detail::BytesAt(buffer, at, 2));
}
template <class Buffer>
uint32_t GetLe32(const Buffer& buffer, size_t at) {
  return platform::GetLe32(detail::BytesAt(buffer, at, 4));
}
template <class Buffer>
void PutLe16(Buffer& buffer, size_t at, uint16_t value) {
  platform::PutLe16(detail::BytesAt(buffer, at, 2), value);
}
template <class Buffer>
void PutLe32(Buffer& buffer, size_t at, uint32_t value) {
  platform::PutLe32(detail::BytesAt(buffer, at, 4), value);
}

// A FAT12 entry: twelve bits at cluster * 1.5 bytes into the table.
inline uint16_t GetFat12(const uint8_t* fat, uint32_t cluster) {
  const uint16_t pair = platform::GetLe16(fat + cluster + cluster / 2);
  return static_cast<uint16_t>(cluster % 2 == 0 ? pair & 0xFFF : pair >> 4);
}
inline void SetFat12(uint8_t* fat, uint32_t cluster, uint16_t value) {
  uint8_t* at = fat + cluster + cluster / 2;
  const uint16_t pair = platform::GetLe16(at);
  const uint16_t entry = value & 0xFFF;
  platform::PutLe16(at, static_cast<uint16_t>(cluster % 2 == 0 ? (pair & 0xF000) | entry
                                                               : (pair & 0x000F) | entry << 4));
}

}  // namespace dvx::testing
