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

}  // namespace dvx::testing
