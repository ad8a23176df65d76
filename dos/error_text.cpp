// The texts shown for DOS error codes.
#include <cstdio>

#include "dos/dos.h"

namespace dvx {
namespace {

// Codes 0 to 35; 14 has no text of its own.
constexpr const char* kLowTexts[] = {
    "OK",
    "Invalid function number",
    "File not found",
    "Path not found",
    "Too many open files (no handles left)",
    "Access denied",
    "Invalid handle",
    "Memory control blocks destroyed",
    "Insufficient memory",
    "Invalid memory block address",
    "Invalid environment",
    "Invalid format",
    "Invalid access code",
    "Invalid data",
    nullptr,
    "Invalid drive was specified",
    "Attempt to remove the current directory",
    "Not same device",
    "No more files",
    "Attempt to write on write-protected diskette",
    "Unknown unit",
    "Drive not ready",
    "Unknown command",
    "Data error (CRC)",
    "Bad request structure length",
    "Seek error",
    "Unknown media type",
    "Sector not found",
    "Printer out of paper",
    "Write fault",
    "Read fault",
    "General failure",
    "Sharing Violation",
    "Lock Violation",
    "Invalid disk change",
    "FCB unavailable",
};

const char* KnownText(uint16_t code) {
  if (code < sizeof kLowTexts / sizeof kLowTexts[0]) return kLowTexts[code];
  switch (code) {
    case 80:
      return "File exists";
    case 82:
      return "Cannot Make";
    case 83:
      return "Fail on INT 24";
    case 240:
      return "Disk Full (write failed)";
    default:
      return nullptr;
  }
}

}  // namespace

std::string DosErrorText(uint16_t code, size_t capacity) {
  std::string text;
  if (const char* known = KnownText(code)) {
    text = known;
  } else {
    char buf[32];
    std::snprintf(buf, sizeof buf, "Unknown DOS Error : %5u", static_cast<unsigned>(code));
    text = buf;
  }
  if (text.size() > capacity) text.resize(capacity);
  return text;
}

}  // namespace dvx
