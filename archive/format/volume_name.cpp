/*
 * Splits a volume file name such as DATA.v07 into the upper-cased set name DATA and volume number
 * 7, and rejects any other form.
 */
#include "archive/format/volume_name.h"

#include "archive/format/records.h"
#include "platform/text/ascii.h"

namespace dvx {

bool ParseVolumeName(std::string_view fileName, std::string& setName, unsigned& number) {
  const size_t dot = fileName.find('.');
  // find gives the first dot, so exactly three characters must follow it: for DATA.V07 the dot is
  // at 4 and the size is 8.
  if (dot == std::string_view::npos || fileName.size() != dot + 4) return false;
  if (!IsPlainDosName(fileName)) return false;
  const std::string_view ext = fileName.substr(dot + 1);
  if ((ext[0] != 'V' && ext[0] != 'v') || ext[1] < '0' || ext[1] > '9' || ext[2] < '0' ||
      ext[2] > '9') {
    return false;
  }
  number = static_cast<unsigned>((ext[1] - '0') * 10 + (ext[2] - '0'));
  if (number < 1 || number > kMaxVolumes) return false;
  setName = platform::UpperAscii(fileName.substr(0, dot));
  return true;
}

}  // namespace dvx
