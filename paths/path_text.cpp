#include "paths/path_text.h"

#include "console/text.h"
#include "dos/dos.h"

namespace dvx {
namespace {

constexpr size_t kDriveCapacity = 2;
constexpr size_t kDirectoryCapacity = 65;
constexpr size_t kNameCapacity = 8;
constexpr size_t kExtensionCapacity = 4;

std::string CurrentDriveText() {
  return std::string(1, static_cast<char>(CurrentDrive() + 64)) + ":";
}

// The current directory of the current drive with a final "\".
std::string CurrentDirectoryText() {
  std::string dir = CurrentDriveText() + GetDir(0);
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  return dir;
}

// The normal form cut at a capacity; "room" for the final and the inserted
// backslash is room within that capacity.
std::string NormalForm(std::string_view path, bool finalBackslash, size_t capacity) {
  std::string result(UpToNul(path));
  if (result.empty()) {
    result = CurrentDriveText() + GetDir(0);
  } else if (result[0] == '\\') {
    result = CurrentDriveText() + result;
  } else if (result.size() < 2 || result[1] != ':') {
    // Relative to the current directory of the current drive.
    result = CurrentDirectoryText() + result;
  }
  result = Cut(UpperAscii(result), capacity);
  if (finalBackslash && (result.empty() || result.back() != '\\') && result.size() < capacity) {
    result += '\\';
  }
  if (result.size() >= 2 && (result.size() == 2 || result[2] != '\\') && result.size() < capacity) {
    result.insert(2, 1, '\\');
  }
  return result;
}

}  // namespace

PathParts SplitPath(std::string_view original) {
  PathParts parts;
  const std::string path = UpperAscii(UpToNul(original));
  if (path.empty()) return parts;  // no split defined: every part stays empty
  const size_t length = path.size();
  const bool hasDrive = length >= 2 && path[1] == ':';
  size_t i = length - 1;
  while (i > 0 && path[i] != '\\') --i;
  const bool hasDirectory = path[i] == '\\';

  if (hasDrive) parts.drive = path.substr(0, 2);
  size_t nameStart;
  if (hasDirectory) {
    size_t dirStart = hasDrive ? 2 : 0;
    if (i + 1 > dirStart) parts.directory = path.substr(dirStart, i + 1 - dirStart);
    nameStart = i + 1;
  } else {
    nameStart = hasDrive ? 2 : 0;
  }
  // The extension starts at the first dot of the last component: a dot in a
  // directory name (\SETS.OLD\BACKUP.V07) does not make the rest the name.
  const size_t dot = path.find('.', nameStart);
  if (dot != std::string::npos) {
    parts.name = path.substr(nameStart, dot - nameStart);
    parts.extension = path.substr(dot);
  } else if (nameStart < length) {
    parts.name = path.substr(nameStart);
  }
  parts.drive = Cut(parts.drive, kDriveCapacity);
  parts.directory = Cut(parts.directory, kDirectoryCapacity);
  parts.name = Cut(parts.name, kNameCapacity);
  parts.extension = Cut(parts.extension, kExtensionCapacity);
  return parts;
}

void NormalizePath(std::string& path, bool finalBackslash) {
  path = NormalForm(path, finalBackslash, kPathCapacity);
}

bool NormalFormFits(std::string_view path) {
  return NormalForm(path, true, std::string::npos).size() <= kPathCapacity;
}

}  // namespace dvx
