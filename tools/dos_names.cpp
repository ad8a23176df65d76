// Host-side helpers of the packer: DOS names, DOS stamps, option values.
#include <cstring>

#include "archive/records.h"
#include "tools/pack_set.h"

namespace dvx {
namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

// Bytes above 127 are refused as well: a host name in UTF-8 would arrive on
// the DOS machine as other characters.
bool IsValidDosName(std::string_view name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return IsPlainDosName(name);
}

std::optional<std::string> DosNameOf(std::string_view hostPath) {
  size_t slash = hostPath.rfind('/');
  std::string_view base = slash == std::string_view::npos ? hostPath : hostPath.substr(slash + 1);
  if (!IsValidDosName(base)) return std::nullopt;
  return Upper(base);
}

void DosStampOf(std::time_t when, uint16_t& date, uint16_t& time) {
  std::tm local{};
  bool known = localtime_r(&when, &local) != nullptr;
  int year = known ? local.tm_year + 1900 : (when < 0 ? 0 : 9999);
  if (year < 1980) {
    date = (1 << 5) | 1;
    time = 0;
  } else if (year > 2107) {
    date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
  } else {
    date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
    time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (seconds / 2));
  }
}

bool ParseVolumeSize(std::string_view text, uint32_t& bytes) {
  struct Floppy {
    const char* name;
    uint32_t bytes;
  };
  static constexpr Floppy kFloppies[] = {
      {"160K", 163840}, {"180K", 184320},  {"320K", 327680},   {"360K", 368640},
      {"720K", 737280}, {"1.2M", 1228800}, {"1.44M", 1474560}, {"2.88M", 2949120},
  };
  std::string upper = Upper(text);
  for (const Floppy& f : kFloppies) {
    if (upper == f.name) {
      bytes = f.bytes;
      return true;
    }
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
  if (value < 1 || value > 31744) return false;
  bytes = static_cast<uint16_t>(value);
  return true;
}

}  // namespace dvx
