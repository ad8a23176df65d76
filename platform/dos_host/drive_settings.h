// What differs between hosts in the drive settings: how a setting is read,
// what makes a host path absolute, where "~" is, what separates the media of
// a list, and which letters a host maps of its own.
#pragma once

#include <string>
#include <string_view>

namespace dvx::platform {

// The DVX_DRIVE_x setting for a letter ('A' to 'Z') as a host path, "" when
// there is none.
std::string DriveSetting(char letter);

// The setting a letter without one gets: on POSIX, "." for C: (the working
// directory) and nothing else; on Windows the machine's own drives, a floppy
// drive as its device.
std::string DefaultDriveSetting(char letter);

bool IsAbsoluteHostPath(std::string_view path);

// The user's home directory, "" when unknown.
std::string HomeDirectory();

// Between the media of a list in one setting: ':' on POSIX, ';' on Windows
// (where ':' follows every drive letter).
extern const char kMediaListSeparator;

}  // namespace dvx::platform
