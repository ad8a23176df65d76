// Helpers of the dvxtool tests: runs the real binary with standard output and
// standard error apart, makes sets with the packer in-process, and compares
// restored files with their originals.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/run_dvx.h"
#include "tests/temp_dir.h"

namespace dvx::testing {

using Json = nlohmann::ordered_json;

struct ToolResult {
  int exitCode = -1;  // 128 + n when ended by signal n
  std::string out;
  std::string err;
  Json json() const;  // standard output as JSON (null when it is none)
};

// Runs dvxtool with TZ=UTC in `cwd` (a fresh directory when empty).
ToolResult RunTool(const std::vector<std::string>& args, const std::filesystem::path& cwd = {});

// Runs dvxtool in `cwd` with no file allowed to grow past `bytes`: a write
// beyond that fails with EFBIG, as on a full disk.
ToolResult RunToolWithFileLimit(const std::vector<std::string>& args,
                                const std::filesystem::path& cwd, uint64_t bytes);

// Starts dvxtool without waiting; `watch` is called every millisecond with
// the child's pid until it returns false or the child ends.
ToolResult RunToolWatched(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                          const std::function<bool(pid_t)>& watch);

// A source file for the packer, written with a DOS-exact stamp (even seconds).
struct HostFile {
  std::string name;
  std::string data;
  std::time_t modified = 0;
};

// The local (UTC) time of a date, for stamps.
std::time_t Utc(int year, int month, int day, int hour, int minute, int second);

// Four files for the damage tests: two texts that span several blocks, a
// binary file and an empty one, each with its own stamp.
std::vector<HostFile> DamageTestFiles();

// Writes the files into dir/in and packs them into dir/set with PackSet.
// Returns the volume paths.
std::vector<std::string> MakeSet(const std::filesystem::path& dir,
                                 const std::vector<HostFile>& files, uint32_t volumeBytes,
                                 bool store = false, const std::string& setName = "VX");

// Every file of `files` in `dir`, byte for byte and with its stamp; and no
// other entry in dir.
void ExpectRestored(const std::filesystem::path& dir, const std::vector<HostFile>& files);

// A fixture with a fresh directory and TZ=UTC for this process too.
class DvxtoolTest : public ::testing::Test {
 protected:
  void SetUp() override;
  TempDir tempDir_;
  const std::filesystem::path dir{tempDir_.path()};
};

// Checks `doc` against `shape`: an object shape lists every key that must be
// there with the shape of its value; an array shape holds the shape of every
// element; "string", "number", "boolean" are types and a "?" after one
// allows null too.
void ExpectShape(const Json& doc, const Json& shape, const std::string& where = "$");

}  // namespace dvx::testing
