#include "platform/text/dos_names.h"

#include <cstdio>

namespace dvx::platform {
namespace {

constexpr size_t kNameField = 8;
constexpr size_t kExtField = 3;

bool IsIn(unsigned char c, std::string_view set) {
  return set.find(static_cast<char>(c)) != std::string_view::npos;
}

// Whether c may stand in a name under the rule; the dot of an 8.3 name is
// checked by its place, not here.
bool IsNameChar(unsigned char c, const DosNameRule& rule) {
  if (c < 0x20) return false;
  if (rule.asciiOnly && c > 0x7F) return false;
  if (rule.eightDotThree && c == '.') return true;
  switch (rule.chars) {
    case DosNameChars::Creatable:
      return !IsIn(c, "\"*:<>?|");
    case DosNameChars::Plain:
      return c != 0x7F && !IsIn(c, " \"*+,./:;<=>?[\\]|");
    case DosNameChars::Listed:
      return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || IsIn(c, "!#$%&'()-@^_`{}~");
  }
  return false;
}

// The 11-byte directory form of a name or pattern: name field, then extension
// field, blank-padded; "*" becomes "?" up to the end of its field.
std::string FcbForm(std::string_view text) {
  std::string out(kNameField + kExtField, ' ');
  size_t dot = text.find('.');
  std::string_view name = text.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  auto fill = [&out](std::string_view part, size_t start, size_t width) {
    for (size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        for (size_t j = i; j < width; ++j) out[start + j] = '?';
        return;
      }
      out[start + i] = part[i];
    }
  };
  fill(name, 0, kNameField);
  fill(ext, kNameField, kExtField);
  return out;
}

}  // namespace

bool IsDosName(std::string_view name, const DosNameRule& rule) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!IsNameChar(static_cast<unsigned char>(c), rule)) return false;
  }
  if (!rule.eightDotThree) return true;
  size_t dot = name.find('.');
  if (dot == std::string_view::npos) return name.size() <= kNameField;
  std::string_view ext = name.substr(dot + 1);
  return dot >= 1 && dot <= kNameField && !ext.empty() && ext.size() <= kExtField &&
         ext.find('.') == std::string_view::npos;
}

bool IsValid83Name(std::string_view name) {
  return IsDosName(name, kListedName);
}

bool IsCreatableName(std::string_view name) {
  return IsDosName(name, kCreatableName);
}

std::vector<std::string_view> DosPathNames(std::string_view path) {
  std::vector<std::string_view> names;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find_first_of("\\/", pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view name = path.substr(pos, end - pos);
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    pos = end + 1;
  }
  return names;
}

bool Matches83Pattern(std::string_view pattern, std::string_view name) {
  std::string p = FcbForm(pattern);
  std::string n = FcbForm(name);
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '?' && p[i] != n[i]) return false;
  }
  return true;
}

namespace {
// The broken-down local time, thread-safe: localtime_r where the C library
// has it, localtime_s (its arguments swapped) on Windows.
bool LocalTime(time_t when, struct tm& out) {
#ifdef _WIN32
  return localtime_s(&out, &when) == 0;
#else
  return localtime_r(&when, &out) != nullptr;
#endif
}
}  // namespace

DosStamp DosStampFromHostTime(time_t when) {
  constexpr DosStamp kFirst{0, (1 << 5) | 1};
  constexpr DosStamp kLast{(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
  struct tm local {};
  if (!LocalTime(when, local)) return when < 0 ? kFirst : kLast;
  int year = local.tm_year + 1900;
  if (year < 1980) return kFirst;
  if (year > 2107) return kLast;
  int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
  DosStamp out;
  out.date =
      static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  out.time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (seconds / 2));
  return out;
}

bool HostTimeFromDosStamp(uint16_t time, uint16_t date, time_t& out) {
  int day = date & 31;
  int month = (date >> 5) & 15;
  int year = 1980 + (date >> 9);
  int seconds = (time & 31) * 2;
  int minutes = (time >> 5) & 63;
  int hours = time >> 11;
  if (day < 1 || month < 1 || month > 12 || hours > 23 || minutes > 59 || seconds > 59) {
    return false;
  }
  struct tm local {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hours;
  local.tm_min = minutes;
  local.tm_sec = seconds;
  local.tm_isdst = -1;
  time_t when = mktime(&local);
  // mktime rolls 31 February over into March; DOS has no such date.
  if (when == static_cast<time_t>(-1) || local.tm_mday != day || local.tm_mon != month - 1) {
    return false;
  }
  out = when;
  return true;
}

std::optional<std::string> IsoDosStamp(uint16_t time, uint16_t date) {
  time_t when = 0;
  if (!HostTimeFromDosStamp(time, date, when)) return std::nullopt;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", 1980 + (date >> 9),
                (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
  return std::string(text);
}

}  // namespace dvx::platform
