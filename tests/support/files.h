// Host files of the tests: whole files read and written, stamps set, the
// names in a directory.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/bytes.h"

namespace dvx::testing {

// What cannot be read reads as empty.
std::string ReadFile(const std::filesystem::path& path);
Bytes ReadBytes(const std::filesystem::path& path);
// Replaces the file's contents.
void WriteFile(const std::filesystem::path& path, std::string_view data);
void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);

// The file's modification (and access) time.
void SetModified(const std::filesystem::path& path, std::time_t when);
// WriteFile, then SetModified.
void WriteStamped(const std::filesystem::path& path, std::string_view data, std::time_t when);

// The names in a directory, sorted.
std::vector<std::string> SortedNames(const std::filesystem::path& dir);

// Whether symbolic links can be made in dir: Windows makes them only with
// privileges (and mingw's std::filesystem not at all). Fixtures that need
// them skip where this is false.
bool SymlinksWork(const std::filesystem::path& dir);
inline constexpr const char* kNoSymlinks =
    "this host cannot make symbolic links without privileges";

// The host's words (strerror) for a path that goes through a file, and for
// creating a file where a directory is: Windows says the path is not found
// and the file exists.
#ifdef _WIN32
inline constexpr const char* kNotADirectoryText = "No such file or directory";
inline constexpr const char* kIsADirectoryText = "File exists";
#else
inline constexpr const char* kNotADirectoryText = "Not a directory";
inline constexpr const char* kIsADirectoryText = "Is a directory";
#endif

}  // namespace dvx::testing
