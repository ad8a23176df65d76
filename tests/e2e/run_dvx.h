// Runs the real dvx binary with keys on standard input and the plain
// transcript on standard output.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/temp_dir.h"

namespace dvx::testing {

struct RunResult {
  int exitCode = -1;
  std::string out;                         // the transcript
  std::vector<std::string> lines;          // the transcript split into lines
  std::vector<std::pair<int, int>> tones;  // (Hz, ms) from the sound trace
};

struct RunOptions {
  std::vector<std::string> args;
  std::string keys;                        // standard input
  std::map<std::string, std::string> env;  // DVX_DRIVE_A and the like
  std::filesystem::path cwd;               // drive C: (empty: a fresh directory)
  bool outputClosed = false;               // standard output a pipe nobody reads
};

RunResult RunProgram(const std::string& binary, const RunOptions& options);
inline RunResult RunDvx(const RunOptions& options) {
  return RunProgram(DVX_BINARY, options);
}

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& data);

// Runs dvxpack; returns its exit code.
int Pack(const std::vector<std::string>& args);

}  // namespace dvx::testing
