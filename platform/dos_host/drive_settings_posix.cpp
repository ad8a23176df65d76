#include <cstdlib>

#include "platform/dos_host/drive_settings.h"

namespace dvx::platform {

const char kMediaListSeparator = ':';

std::string DriveSetting(char letter) {
  std::string name = "DVX_DRIVE_";
  name.push_back(letter);
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? value : "";
}

std::string DefaultDriveSetting(char letter) {
  return letter == 'C' ? "." : "";
}

bool IsAbsoluteHostPath(std::string_view path) {
  return !path.empty() && path[0] == '/';
}

std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "";
}

}  // namespace dvx::platform
