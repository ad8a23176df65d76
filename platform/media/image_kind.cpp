#include "platform/media/image_kind.h"

#include <algorithm>

namespace dvx::platform {

namespace {

constexpr size_t kTeleDiskHeaderBytes = 12;

bool StartsWith(std::span<const uint8_t> head, std::string_view prefix) {
  return head.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), head.begin(),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

// Floppy images of other kinds (flux and track images, emulator formats): a
// raw reading of them would find no disk, so they are named as not read.
constexpr std::string_view kOtherImageSignatures[] = {
    "HXCPICFE",          // HxC floppy emulator
    "HXCHFEV3",          // HxC floppy emulator, version 3
    "SCP",               // SuperCard Pro flux image
    "CQ\x14",            // CopyQM
    "MV - CPC",          // CPC disk image
    "EXTENDED CPC DSK",  // extended CPC disk image
    "86BF",              // 86Box floppy image
};

}  // namespace

ImageKind SniffImageKind(std::span<const uint8_t> head) {
  if (StartsWith(head, "IMD ")) return ImageKind::ImageDisk;
  // Both TeleDisk signatures are followed by the volume sequence, the check
  // signature, the version, the data rate, the drive type, the stepping, the
  // allocation flag, the sides and a CRC: a head too short for them is a
  // file cut short, not a raw disk (whose boot sector starts with a jump).
  if (StartsWith(head, "TD") || StartsWith(head, "td")) {
    return head.size() >= kTeleDiskHeaderBytes ? ImageKind::TeleDisk : ImageKind::Unknown;
  }
  for (std::string_view signature : kOtherImageSignatures) {
    if (StartsWith(head, signature)) return ImageKind::Unknown;
  }
  return ImageKind::Raw;
}

std::string_view ImageKindName(ImageKind kind) {
  switch (kind) {
    case ImageKind::Raw:
      return "raw image";
    case ImageKind::ImageDisk:
      return "ImageDisk image";
    case ImageKind::TeleDisk:
      return "TeleDisk image";
    case ImageKind::Unknown:
      return "image of an unknown kind";
  }
  return "?";
}

}  // namespace dvx::platform
