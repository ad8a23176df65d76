#include "tests/support/files.h"

#include <sys/time.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace dvx::testing {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void SetModified(const std::filesystem::path& path, std::time_t when) {
  using Seconds = decltype(timeval::tv_sec);  // long, narrower than time_t on Windows
  struct timeval times[2] = {{static_cast<Seconds>(when), 0}, {static_cast<Seconds>(when), 0}};
  ::utimes(path.c_str(), times);
}

void WriteStamped(const std::filesystem::path& path, std::string_view data, std::time_t when) {
  WriteFile(path, data);
  SetModified(path, when);
}

std::vector<std::string> SortedNames(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool SymlinksWork(const std::filesystem::path& dir) {
  const std::filesystem::path probe = dir / "dvx-symlink-probe";
  std::error_code error;
  std::filesystem::create_symlink(dir, probe, error);
  if (error) {
    return false;
  }
  std::filesystem::remove(probe, error);
  return true;
}

}  // namespace dvx::testing
