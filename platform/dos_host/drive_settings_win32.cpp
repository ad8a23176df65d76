// Drive settings on Windows: read as UTF-16 and kept as code page 437 like
// every host path; letters without a setting are the machine's own drives,
// a floppy drive (A: or B:, removable) read as a device through the media
// layer.
#include <windows.h>

#include <cstdlib>

#include "platform/dos_host/drive_settings.h"
#include "platform/text/cp437.h"

namespace dvx::platform {
namespace {

std::string Variable(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  std::string out;
  if (value == nullptr || !Utf16ToCp437(reinterpret_cast<const char16_t*>(value), out)) return "";
  return out;
}

}  // namespace

const char kMediaListSeparator = ';';

std::string DriveSetting(char letter) {
  wchar_t name[] = L"DVX_DRIVE_?";
  name[10] = static_cast<wchar_t>(letter);
  return Variable(name);
}

std::string DefaultDriveSetting(char letter) {
  if ((GetLogicalDrives() & (1u << (letter - 'A'))) == 0) return "";
  wchar_t root[] = L"?:\\";
  root[0] = static_cast<wchar_t>(letter);
  if ((letter == 'A' || letter == 'B') && GetDriveTypeW(root) == DRIVE_REMOVABLE) {
    return std::string("\\\\.\\") + letter + ":";
  }
  return std::string(1, letter) + ":/";
}

bool IsAbsoluteHostPath(std::string_view path) {
  auto separator = [](char c) { return c == '/' || c == '\\'; };
  if (path.size() >= 3 && path[1] == ':' && separator(path[2])) return true;
  return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

std::string HomeDirectory() {
  return Variable(L"USERPROFILE");
}

}  // namespace dvx::platform
