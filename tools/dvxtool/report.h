// What dvxtool shows: names as UTF-8, DOS stamps as ISO 8601, faults as
// text and JSON, name patterns, and the progress line on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/format/set_reader.h"

namespace dvx::tool {

using Json = nlohmann::ordered_json;

// What became of one selected file in extract and convert. Its name is the
// file's "status" (in a salvage, its "outcome") in text and JSON.
enum class FileOutcome {
  kUndecided,  // not known yet; always decided before it is shown
  kExtracted,
  kConverted,
  kUpToDate,    // kept: the file there is as new as the archived one
  kSkipped,     // kept: an existing file is never replaced
  kNotWritten,  // a salvage could not save it (or, with --no-holes, bytes are lost)
  kRefused,     // not a plain DOS name
  kDamaged,
  kFailed,  // could not be written
  kUnread,  // the walk through the set stopped before it
};

// "extracted", "converted", "up-to-date", "skipped", "not-written",
// "refused", "damaged", "failed", "unread" ("undecided" never reaches the output).
const char* OutcomeName(FileOutcome outcome);

// The entry's name (code page 437) as UTF-8: how it is shown, matched and
// written on the host.
std::string NameOf(const DirEntry& entry);

// "1995-07-04T13:13:42", or nothing for a stamp that names no real time.
std::optional<std::string> IsoStamp(uint16_t time, uint16_t date);

// One line about a fault: "A.TXT, block 3: ... (volume 2, byte 1234)".
std::string Describe(const SetError& error, const std::vector<DirEntry>& directory);
Json ErrorJson(const SetError& error, const std::vector<DirEntry>& directory);
// The same line without the file's name, for a line that begins with it:
// "block 3: ... (volume 2, byte 1234)".
std::string DescribeInFile(const SetError& error);

// "1,234,567": a count as a reader takes it in at a glance.
std::string Grouped(uint64_t count);

// "1 file", "14 files".
std::string Files(uint64_t count);

// An argument as a POSIX shell reads it back: quoted only when it must be.
std::string ShellWord(const std::string& word);

// True when the name matches one of the patterns (every name when there are
// none): a shell wildcard (*, ?, [...]) or a DOS one (*.* takes a name with
// no extension too), both case-blind.
bool Selected(const std::string& name, const std::vector<std::string>& patterns);

// "bytes done of total, MB/s, time left" on standard error, redrawn at most
// ten times a second; does nothing unless enabled.
class Progress {
 public:
  Progress(bool enabled, uint64_t totalBytes);
  ~Progress() { Finish(); }
  void Add(uint64_t bytes);
  void Finish();

 private:
  void Draw();
  bool enabled_ = false;
  bool drawn_ = false;
  uint64_t total_ = 0;
  uint64_t done_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

// Progress is shown when standard error is a terminal and --quiet is not given.
bool ProgressWanted(bool quiet);

}  // namespace dvx::tool
