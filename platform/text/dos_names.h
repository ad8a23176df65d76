// DOS names on a host file system: which host names a DOS program can see,
// the 8.3 wildcard match of directory searches, and packed DOS dates and
// times (local time) against host time stamps.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/ascii.h"

namespace dvx::platform {

// The one DOS-name rule; its callers differ only in these options.
enum class DosNameChars {
  Creatable,  // anything but control characters and "*:<>?| (what a create accepts)
  Plain,      // also no blank, no DEL and none of +,./;=[\]
  Listed,     // only A-Z, 0-9 and !#$%&'()-@^_`{}~ (what a directory search shows)
};
struct DosNameRule {
  DosNameChars chars = DosNameChars::Plain;
  bool eightDotThree = true;  // one to eight characters, optionally a dot and one to three
  bool asciiOnly = false;     // no byte above 127
};

// A name a directory search shows (an upper-cased host name).
constexpr DosNameRule kListedName{DosNameChars::Listed, true, false};
// A name that may be joined to a directory: archive entries.
constexpr DosNameRule kPlainName{DosNameChars::Plain, true, false};
// A name a create or a make-directory accepts.
constexpr DosNameRule kCreatableName{DosNameChars::Creatable, false, false};
// A host file name the packer takes into a set: plain and 7-bit, so that it
// arrives on the DOS machine as the same characters.
constexpr DosNameRule kPackableName{DosNameChars::Plain, true, true};

bool IsDosName(std::string_view name, const DosNameRule& rule);

// IsDosName with kListedName: the name is taken as already upper-cased.
bool IsValid83Name(std::string_view name);

// The DOS search match: name and extension compared separately in their
// fixed-width fields; "?" matches any character or the end of the field, "*"
// fills the rest of its field with "?". Both texts are taken as upper case.
bool Matches83Pattern(std::string_view pattern, std::string_view name);

// IsDosName with kCreatableName.
bool IsCreatableName(std::string_view name);

// The names of a DOS path (its drive already taken off), split at "\" and
// "/", with "." dropped and ".." taking back the name before it (never above
// the root). Views into `path`.
std::vector<std::string_view> DosPathNames(std::string_view path);

struct DosStamp {
  uint16_t time = 0;  // hours << 11 | minutes << 5 | seconds / 2
  uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
};

// The host time as a local DOS stamp, clamped to 1980-01-01 .. 2107-12-31.
DosStamp DosStampFromHostTime(time_t when);

// The local time a DOS stamp names; FALSE when a field is out of range
// (month 0, day 32, hour 24 and the like).
bool HostTimeFromDosStamp(uint16_t time, uint16_t date, time_t& out);

// "1994-03-01T12:00:00", the fields as stored (a local time that a clock
// change skips is still shown as written); nothing for a stamp that names
// no time.
std::optional<std::string> IsoDosStamp(uint16_t time, uint16_t date);

}  // namespace dvx::platform
