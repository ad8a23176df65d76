// What kind of disk image a file is, told by its first bytes and never by
// its name: a raw image has no signature, the archival formats start with
// their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace dvx::platform {

enum class ImageKind : uint8_t {
  Raw,        // sector after sector, nothing else
  ImageDisk,  // "IMD " and a text header
  TeleDisk,   // "TD" (normal) or "td" (advanced compression) and a 12-byte header
  Unknown,    // an image of a kind not read here, or a header cut short
};

// How many bytes of the start of a file SniffImageKind looks at; a shorter
// head is the whole of a shorter file.
constexpr size_t kImageSniffBytes = 16;

ImageKind SniffImageKind(std::span<const uint8_t> head);

// "raw image", "ImageDisk image", ... for messages.
std::string_view ImageKindName(ImageKind kind);

}  // namespace dvx::platform
