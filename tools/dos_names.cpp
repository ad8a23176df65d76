// Host-side helpers of the packer: DOS names, DOS stamps, option values.
#include "platform/text/dos_names.h"

#include <cstring>
#include <filesystem>

#include "archive/format/records.h"
#include "platform/media/floppy_formats.h"
#include "platform/text/ascii.h"
#include "tools/pack_set.h"

namespace dvx {

namespace {

// The last name of a host path, after the host's separators: '/' and, on
// Windows, '\\' too.
std::string HostBaseName(std::string_view hostPath) {
  return std::filesystem::path(hostPath).filename().string();
}

}  // namespace

// Bytes above 127 are refused as well: a host name in UTF-8 would arrive on
// the DOS machine as other characters.
bool IsValidDosName(std::string_view name) {
  return platform::IsDosName(name, platform::kPackableName);
}

std::optional<std::string> DosNameOf(std::string_view hostPath) {
  const std::string base = HostBaseName(hostPath);
  if (!IsValidDosName(base)) return std::nullopt;
  return platform::UpperAscii(base);
}

void DosStampOf(std::time_t when, uint16_t& date, uint16_t& time) {
  platform::DosStamp stamp = platform::DosStampFromHostTime(when);
  date = stamp.date;
  time = stamp.time;
}

namespace {

// The characters a derived name keeps: those a DOS directory search shows.
std::string ListedChars(std::string_view text) {
  std::string out;
  for (char c : text) {
    char upper = platform::UpperAscii(c);
    bool listed = (upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9') ||
                  std::string_view("!#$%&'()-@^_`{}~").find(upper) != std::string_view::npos;
    if (listed) out += upper;
  }
  return out;
}

// "1440", "1.2", "2.88": the value in thousandths; false for anything else.
bool ParseThousandths(std::string_view text, uint64_t& value) {
  size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  if (whole.empty() || whole.size() > 6 || fraction.size() > 3) return false;
  if (dot != std::string_view::npos && fraction.empty()) return false;
  value = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  uint64_t scale = 1000;
  value *= scale;
  for (char c : fraction) {
    if (c < '0' || c > '9') return false;
    scale /= 10;
    value += scale * static_cast<uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

std::string DeriveDosName(std::string_view hostPath, const std::set<std::string>& taken) {
  const std::string whole = HostBaseName(hostPath);
  const std::string_view base = whole;
  size_t dot = base.rfind('.');
  // A leading dot (".profile") starts the name, not an extension.
  if (dot == 0) dot = std::string_view::npos;
  std::string stem = ListedChars(base.substr(0, dot));
  std::string extension =
      dot == std::string_view::npos ? "" : ListedChars(base.substr(dot + 1)).substr(0, 3);
  if (stem.empty()) stem = "FILE";
  for (unsigned n = 1; n <= 99999; ++n) {
    std::string tail = "~" + std::to_string(n);
    std::string name = stem.substr(0, 8 - tail.size()) + tail;
    if (!extension.empty()) name += "." + extension;
    if (taken.count(name) == 0) return name;
  }
  return "";
}

bool IsValidSetName(std::string_view name) {
  return !name.empty() && name.size() <= 8 && name.find('.') == std::string_view::npos &&
         IsValidDosName(name);
}

std::optional<FloppyFormat> FloppyFormatOfSize(std::string_view text) {
  if (std::optional<FloppyFormat> named = FloppyFormatNamed(text)) return named;
  std::string upper = platform::UpperAscii(text);
  std::string_view rest = upper;
  if (rest.ends_with("B")) rest.remove_suffix(1);
  if (rest.empty()) return std::nullopt;
  char unit = rest.back();
  if (unit != 'K' && unit != 'M') return std::nullopt;
  rest.remove_suffix(1);
  uint64_t thousandths = 0;
  if (!ParseThousandths(rest, thousandths)) return std::nullopt;
  // A floppy "megabyte" is 1000 KB: 1.44M is 1440 KB of 1024 bytes.
  uint64_t kilobytes = unit == 'M' ? thousandths : thousandths / 1000;
  if (unit == 'K' && thousandths % 1000 != 0) return std::nullopt;
  for (const FloppyFormat& format : kFloppyFormats) {
    if (format.ImageBytes() == kilobytes * 1024) return format;
  }
  return std::nullopt;
}

bool ParseVolumeSize(std::string_view text, uint32_t& bytes) {
  if (std::optional<FloppyFormat> floppy = FloppyFormatOfSize(text)) {
    bytes = floppy->FreeBytes();
    return true;
  }
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return false;
  bytes = static_cast<uint32_t>(value);
  return true;
}

bool ParseBlockSize(std::string_view text, uint16_t& bytes) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > kMaxBlockBytes) return false;
  bytes = static_cast<uint16_t>(value);
  return true;
}

}  // namespace dvx
