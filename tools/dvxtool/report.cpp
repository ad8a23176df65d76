#include "tools/dvxtool/report.h"

#include <fnmatch.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <iterator>

#include "platform/text/cp437.h"
#include "platform/text/dos_names.h"

namespace dvx::tool {

namespace {

struct OutcomeText {
  FileOutcome outcome = FileOutcome::kUndecided;
  const char* name = "";
};

constexpr OutcomeText kOutcomeNames[] = {
    {FileOutcome::kUndecided, "undecided"}, {FileOutcome::kExtracted, "extracted"},
    {FileOutcome::kConverted, "converted"}, {FileOutcome::kUpToDate, "up-to-date"},
    {FileOutcome::kSkipped, "skipped"},     {FileOutcome::kNotWritten, "not-written"},
    {FileOutcome::kRefused, "refused"},     {FileOutcome::kDamaged, "damaged"},
    {FileOutcome::kFailed, "failed"},       {FileOutcome::kUnread, "unread"},
};

constexpr bool InEnumOrder() {
  for (size_t i = 0; i < std::size(kOutcomeNames); ++i) {
    if (static_cast<size_t>(kOutcomeNames[i].outcome) != i) return false;
  }
  return true;
}
static_assert(InEnumOrder() &&
                  std::size(kOutcomeNames) == static_cast<size_t>(FileOutcome::kUnread) + 1,
              "one name for every outcome, in the enum's order");

}  // namespace

const char* OutcomeName(FileOutcome outcome) {
  return kOutcomeNames[static_cast<size_t>(outcome)].name;
}

std::string NameOf(const DirEntry& entry) {
  return platform::Cp437TextToUtf8(entry.Name());
}

std::optional<std::string> IsoStamp(uint16_t time, uint16_t date) {
  return platform::IsoDosStamp(time, date);
}

std::string Describe(const SetError& error, const std::vector<DirEntry>& directory) {
  std::string text;
  if (error.file >= 0 && static_cast<size_t>(error.file) < directory.size()) {
    text = NameOf(directory[static_cast<size_t>(error.file)]);
    if (error.block >= 0) text += ", block " + std::to_string(error.block);
    text += ": ";
  }
  return text + error.Message();
}

std::string DescribeInFile(const SetError& error) {
  return (error.block >= 0 ? "block " + std::to_string(error.block) + ": " : "") + error.Message();
}

std::string Grouped(uint64_t count) {
  std::string digits = std::to_string(count);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string Files(uint64_t count) {
  return std::to_string(count) + (count == 1 ? " file" : " files");
}

std::string ShellWord(const std::string& word) {
  constexpr std::string_view kPlain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-+=.,/:@%";
  if (!word.empty() && word.find_first_not_of(kPlain) == std::string::npos) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

Json ErrorJson(const SetError& error, const std::vector<DirEntry>& directory) {
  Json j;
  j["fault"] = FaultName(error.fault);
  j["message"] = error.detail;
  j["volume"] = error.volume == 0 ? Json() : Json(error.volume);
  j["offset"] = error.volume == 0 ? Json() : Json(error.offset);
  bool hasFile = error.file >= 0 && static_cast<size_t>(error.file) < directory.size();
  j["file"] = hasFile ? Json(NameOf(directory[static_cast<size_t>(error.file)])) : Json();
  j["block"] = hasFile && error.block >= 0 ? Json(error.block) : Json();
  return j;
}

bool Selected(const std::string& name, const std::vector<std::string>& patterns) {
  if (patterns.empty()) return true;
  std::string upper = platform::UpperAscii(name);
  for (const std::string& p : patterns) {
    if (::fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
    std::string dosPattern = platform::UpperAscii(p);
    if (dosPattern.find_first_of("[]") == std::string::npos &&
        platform::Matches83Pattern(dosPattern, upper)) {
      return true;
    }
  }
  return false;
}

bool ProgressWanted(bool quiet) {
  return !quiet && ::isatty(STDERR_FILENO) == 1;
}

Progress::Progress(bool enabled, uint64_t totalBytes)
    : enabled_(enabled),
      total_(totalBytes),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

void Progress::Add(uint64_t bytes) {
  done_ += bytes;
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  Draw();
}

void Progress::Draw() {
  double seconds = std::chrono::duration<double>(last_ - start_).count();
  double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0;
  char left[32] = "--:--";
  if (rate > 0 && total_ >= done_) {
    auto s = static_cast<unsigned long>(static_cast<double>(total_ - done_) / rate);
    std::snprintf(left, sizeof left, "%lu:%02lu", s / 60, s % 60);
  }
  std::fprintf(stderr, "\r%.1f of %.1f MB, %.1f MB/s, %s left\x1b[K", done_ / 1e6, total_ / 1e6,
               rate / 1e6, left);
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::Finish() {
  if (!enabled_ || !drawn_) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace dvx::tool
