// Shared fixture of the end-to-end tests: drive A: holds the set, drive C:
// is the working directory.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "tests/e2e/run_dvx.h"
#include "tests/e2e/set_builder.h"

namespace dvx::testing {

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(driveA());
    std::filesystem::create_directories(driveC());
  }

  std::filesystem::path driveA() const { return root_ / "a"; }
  std::filesystem::path driveC() const { return root_ / "c"; }

  RunResult Run(std::vector<std::string> args, std::string keys = "") {
    RunOptions o;
    o.args = std::move(args);
    o.keys = std::move(keys);
    o.env["DVX_DRIVE_A"] = driveA().string();
    o.cwd = driveC();
    RunResult r = RunDvx(o);
    for (auto& line : r.lines) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
    }
    return r;
  }

  static bool HasLine(const RunResult& r, const std::string& line) {
    return std::find(r.lines.begin(), r.lines.end(), line) != r.lines.end();
  }
  static size_t LineIndex(const RunResult& r, const std::string& line) {
    return static_cast<size_t>(std::find(r.lines.begin(), r.lines.end(), line) - r.lines.begin());
  }
  static std::string Tail(const RunResult& r, size_t n) {
    std::string s;
    for (size_t i = r.lines.size() > n ? r.lines.size() - n : 0; i < r.lines.size(); ++i) {
      s += r.lines[i] + "\n";
    }
    return s;
  }

  // The DOS stamp of a restored file, read back as local time (TZ=UTC).
  static std::pair<uint16_t, uint16_t> Stamp(const std::filesystem::path& p) {
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) return {0, 0};
    std::tm tm{};
    gmtime_r(&st.st_mtime, &tm);
    uint16_t time = static_cast<uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    uint16_t date =
        static_cast<uint16_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    return {time, date};
  }

  TempDir root_;
};

inline std::string Text(size_t n, unsigned seed = 1) {
  static const char* words[] = {"restore ", "the ",     "floppy ", "archive ", "volume ",
                                "block ",   "file\r\n", "date ",   "and ",     "time "};
  std::string s;
  unsigned x = seed;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    s += words[(x >> 16) % 10];
  }
  s.resize(n);
  return s;
}

inline std::string Binary(size_t n, unsigned seed = 7) {
  std::string s(n, '\0');
  unsigned x = seed;
  for (auto& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

}  // namespace dvx::testing
