// DOS names on a host file system: which host names a DOS program can see,
// the 8.3 wildcard match of directory searches, and packed DOS dates and
// times (local time) against host time stamps.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace dvx::platform {

// "a" to "z" upper-cased, every other byte kept.
std::string UpperAscii(std::string_view text);

// TRUE when the (already upper-cased) name is a valid DOS 8.3 name: one to
// eight name characters, optionally a dot and one to three extension
// characters, only characters DOS allows in a name.
bool IsValid83Name(std::string_view name);

// The DOS search match: name and extension compared separately in their
// fixed-width fields; "?" matches any character or the end of the field, "*"
// fills the rest of its field with "?". Both texts are taken as upper case.
bool Matches83Pattern(std::string_view pattern, std::string_view name);

// FALSE for a name DOS would refuse to create: control characters, wildcards
// and the characters that delimit paths and devices.
bool IsCreatableName(std::string_view name);

struct DosStamp {
  uint16_t time = 0;  // hours << 11 | minutes << 5 | seconds / 2
  uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
};

// The host time as a local DOS stamp, clamped to 1980-01-01 .. 2107-12-31.
DosStamp DosStampFromHostTime(time_t when);

// The local time a DOS stamp names; FALSE when a field is out of range
// (month 0, day 32, hour 24 and the like).
bool HostTimeFromDosStamp(uint16_t time, uint16_t date, time_t& out);

}  // namespace dvx::platform
