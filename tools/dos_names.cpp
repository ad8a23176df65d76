// Host-side helpers of the packer: DOS names, DOS stamps, option values.
#include "platform/text/dos_names.h"

#include <cstring>

#include "archive/format/records.h"
#include "platform/media/floppy_formats.h"
#include "platform/text/ascii.h"
#include "tools/pack_set.h"

namespace dvx {

// Bytes above 127 are refused as well: a host name in UTF-8 would arrive on
// the DOS machine as other characters.
bool IsValidDosName(std::string_view name) {
  return platform::IsDosName(name, platform::kPackableName);
}

std::optional<std::string> DosNameOf(std::string_view hostPath) {
  size_t slash = hostPath.rfind('/');
  std::string_view base = slash == std::string_view::npos ? hostPath : hostPath.substr(slash + 1);
  if (!IsValidDosName(base)) return std::nullopt;
  return platform::UpperAscii(base);
}

void DosStampOf(std::time_t when, uint16_t& date, uint16_t& time) {
  platform::DosStamp stamp = platform::DosStampFromHostTime(when);
  date = stamp.date;
  time = stamp.time;
}

bool ParseVolumeSize(std::string_view text, uint32_t& bytes) {
  if (std::optional<FloppyFormat> floppy = FloppyFormatNamed(text)) {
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
