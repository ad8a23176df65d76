// dvxtool extract: every selected file written into the destination under a
// temporary name and renamed into place once whole and stamped.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>

#include "platform/text/dos_names.h"
#include "platform/text/errno_text.h"
#include "platform/text/printable.h"
#include "tools/dvxtool/cleanup.h"
#include "tools/dvxtool/commands.h"
#include "tools/dvxtool/salvage_outlook.h"

namespace dvx::tool {
namespace {

bool WriteAll(int fd, const uint8_t* bytes, size_t n, int& error) {
  while (n > 0) {
    ssize_t w = ::write(fd, bytes, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    bytes += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

struct FileState {
  bool selected = false;
  FileOutcome outcome = FileOutcome::kUndecided;
  std::vector<Json> errors;
  std::vector<std::string> problems;  // for standard error
  std::vector<SetError> faults;       // found in its blocks; said with the file's name
};

// The file being written: a temporary name in the destination directory.
// Blocks are gathered and written in large writes; a write error is reported
// by the call that flushes (a Write that fills the buffer, WriteAt, Extend or
// Finish), always for the file in hand.
class Output {
 public:
  explicit Output(int dirFd) : dirFd_(dirFd), buffer_(new uint8_t[kBufferBytes]) {}
  ~Output() { Abandon(); }

  bool Begin(std::string& error) {
    held_ = 0;
    end_ = 0;
    static std::mt19937_64 random{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
    int openError = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
      char name[64];
      std::snprintf(name, sizeof name, ".dvxtool-%016llx.tmp",
                    static_cast<unsigned long long>(random()));
      temp_ = name;
      SetPendingFile(dirFd_, temp_);
      fd_ = ::openat(dirFd_, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      openError = errno;
      if (fd_ >= 0) return true;
      ClearPendingFile();
      if (openError != EEXIST) break;
    }
    error = "cannot create a file in the destination: " + platform::ErrnoText(openError);
    temp_.clear();
    return false;
  }

  // Where the next block may be unpacked: at the end of the gathered bytes,
  // with room for a whole block. Write takes bytes that lie there as they are.
  uint8_t* BlockRoom() { return buffer_.get() + held_; }

  bool Write(std::span<const uint8_t> data, std::string& error) {
    if (data.data() == BlockRoom() && held_ + data.size() <= kBufferBytes) {
      held_ += data.size();
      end_ += data.size();
      // Keep room for the next block.
      return kBufferBytes - held_ >= kMaxBlockBytes || Flush(error);
    }
    if (held_ + data.size() > kBufferBytes && !Flush(error)) return false;
    if (data.size() >= kBufferBytes) {
      int e = 0;
      if (WriteAll(fd_, data.data(), data.size(), e)) {
        end_ += data.size();
        return true;
      }
      error = "cannot write: " + platform::ErrnoText(e);
      return false;
    }
    std::memcpy(buffer_.get() + held_, data.data(), data.size());
    held_ += data.size();
    end_ += data.size();
    return kBufferBytes - held_ >= kMaxBlockBytes || Flush(error);
  }

  // Writes at `offset`; what lies before it and was not written reads as zeros.
  bool WriteAt(uint64_t offset, std::span<const uint8_t> data, std::string& error) {
    if (offset != end_) {
      if (!Flush(error)) return false;
      if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        error = "cannot write: " + platform::ErrnoText(errno);
        return false;
      }
      end_ = offset;
    }
    return Write(data, error);
  }

  // Makes the file `size` bytes long, zeros where nothing was written.
  bool Extend(uint64_t size, std::string& error) {
    if (!Flush(error)) return false;
    if (::ftruncate(fd_, static_cast<off_t>(size)) == 0) return true;
    error = "cannot write: " + platform::ErrnoText(errno);
    return false;
  }

  // Stamps, closes and renames the file into place.
  bool Finish(const DirEntry& entry, const std::string& name, std::string& error) {
    if (!Flush(error)) return false;
    time_t when = 0;
    if (platform::HostTimeFromDosStamp(entry.time, entry.date, when)) {
      struct timespec times[2] = {{when, 0}, {when, 0}};
      ::futimens(fd_, times);
    }
    int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) {
      error = "cannot write: " + platform::ErrnoText(errno);
      return false;
    }
    if (::renameat(dirFd_, temp_.c_str(), dirFd_, name.c_str()) != 0) {
      error = "cannot put the file in place: " + platform::ErrnoText(errno);
      return false;
    }
    temp_.clear();
    ClearPendingFile();
    return true;
  }

  // Removes what has been written so far.
  void Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    held_ = 0;
    end_ = 0;
    if (!temp_.empty()) ::unlinkat(dirFd_, temp_.c_str(), 0);
    temp_.clear();
    ClearPendingFile();
  }

  bool Open() const { return fd_ >= 0; }

 private:
  static constexpr size_t kBufferBytes = 512 * 1024;

  bool Flush(std::string& error) {
    if (held_ == 0) return true;
    int e = 0;
    const bool ok = WriteAll(fd_, buffer_.get(), held_, e);
    held_ = 0;
    if (!ok) error = "cannot write: " + platform::ErrnoText(e);
    return ok;
  }

  int dirFd_;
  int fd_ = -1;
  std::string temp_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t held_ = 0;   // bytes in buffer_, not yet written
  uint64_t end_ = 0;  // where the next byte goes in the file
};

constexpr char kKeptNote[] = "exists; kept (see --overwrite)";

// Decides whether an existing entry of that name is replaced. Returns the
// outcome that keeps it (skipped, up to date), or nothing.
std::optional<FileOutcome> KeepExisting(int dirFd, const std::string& name, const DirEntry& entry,
                                        Overwrite policy) {
  struct stat st {};
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (policy == Overwrite::kAlways) return std::nullopt;
  if (policy == Overwrite::kNever) return FileOutcome::kSkipped;
  time_t archived = 0;
  if (!platform::HostTimeFromDosStamp(entry.time, entry.date, archived)) {
    return FileOutcome::kSkipped;
  }
  if (st.st_mtime < archived) return std::nullopt;
  return FileOutcome::kUpToDate;
}

// Whether the file already there keeps its place; if so, `f` says so.
bool Kept(FileState& f, int dirFd, const std::string& name, const DirEntry& entry,
          Overwrite policy) {
  std::optional<FileOutcome> kept = KeepExisting(dirFd, name, entry, policy);
  if (!kept) return false;
  f.outcome = *kept;
  if (*kept == FileOutcome::kSkipped) f.problems.push_back(kKeptNote);
  return true;
}

// Writes what the salvage hands on: each selected file under a temporary
// name, at full length with zeros in its lost ranges (or, with --no-holes,
// only when none is lost), renamed into place once it is settled.
class SalvageWriter : public SalvageSink {
 public:
  SalvageWriter(const Options& options, const std::vector<DirEntry>& dir,
                const std::vector<std::string>& names, std::vector<FileState>& files, int dirFd,
                Progress& progress)
      : options_(options),
        dir_(dir),
        names_(names),
        files_(files),
        written_(dir.size(), 0),
        out_(dirFd),
        dirFd_(dirFd),
        progress_(progress) {}

  void Data(size_t file, uint32_t offset, std::span<const uint8_t> bytes) override {
    progress_.Add(bytes.size());
    if (!Open(file)) return;
    std::string error;
    if (!out_.WriteAt(offset, bytes, error)) Fail(file, error);
  }

  void Settled(size_t file, const SalvagedFile& result) override {
    FileState& f = files_[file];
    // Bytes read with a data error are bytes, not a hole: --no-holes writes
    // such a file, which is still reported as suspect, never as ok.
    const bool noHoles =
        result.status == SalvageStatus::kOk || result.status == SalvageStatus::kSuspect;
    if (!f.selected || f.outcome != FileOutcome::kUndecided) return;
    if (result.status == SalvageStatus::kLost || (options_.noHoles && !noHoles)) {
      out_.Abandon();
      f.outcome = FileOutcome::kNotWritten;
      return;
    }
    if (!Open(file)) return;  // an empty file, or one whose blocks all held no data
    std::string error;
    if (!out_.Extend(dir_[file].size, error) || !out_.Finish(dir_[file], names_[file], error)) {
      Fail(file, error);
      return;
    }
    f.outcome = FileOutcome::kExtracted;
    written_[file] = dir_[file].size;
  }

  uint32_t Written(size_t file) const { return written_[file]; }

 private:
  // The file being written is `file`'s: begun here if it is not yet.
  bool Open(size_t file) {
    FileState& f = files_[file];
    if (!f.selected || f.outcome != FileOutcome::kUndecided) return false;
    if (open_ == file && out_.Open()) return true;
    out_.Abandon();
    if (Kept(f, dirFd_, names_[file], dir_[file], options_.overwrite)) return false;
    std::string error;
    if (!out_.Begin(error)) {
      Fail(file, error);
      return false;
    }
    open_ = file;
    return true;
  }

  void Fail(size_t file, const std::string& error) {
    files_[file].outcome = FileOutcome::kFailed;
    files_[file].problems.push_back(error);
    out_.Abandon();
  }

  const Options& options_;
  const std::vector<DirEntry>& dir_;
  const std::vector<std::string>& names_;
  std::vector<FileState>& files_;
  std::vector<uint32_t> written_;
  Output out_;
  int dirFd_;
  size_t open_ = SIZE_MAX;
  Progress& progress_;
};

// What an extract carries from step to step.
struct Extraction {
  explicit Extraction(const Options& given) : options(given) {}
  const Options& options;
  Json doc;
  OpenedSet set;
  std::vector<FileState> files;    // every file's
  std::vector<std::string> names;  // every file's, as written on the host
  uint64_t total = 0;              // bytes of the selected files
  size_t selectedCount = 0;
  Json unmatched = Json::array();  // the patterns no file matches
  SalvageOutlook outlook;          // looked at once damage stopped a file
  bool failed = false;
  int dirFd = -1;  // the destination; none with --stdout

  const std::vector<DirEntry>& Directory() const { return set.reader->Directory(); }
};

// An option that does not go with the others given.
int Misuse(const std::string& message) {
  Complain(message);
  return kExitUsage;
}

// Why the extract options given do not go together; empty when they do.
std::string Misfit(const Options& options) {
  if (options.toStdout && options.json) return "--stdout and --json cannot go together";
  if (options.toStdout && options.salvage) return "--stdout and --salvage cannot go together";
  if (options.noHoles && !options.salvage) return "--no-holes needs --salvage";
  return "";
}

// Names every file and selects those the patterns match; refuses a selected
// name that is no plain DOS name unless it goes to standard output.
void SelectFiles(Extraction& x) {
  const std::vector<DirEntry>& dir = x.Directory();
  x.files.resize(dir.size());
  x.names.resize(dir.size());
  for (size_t i = 0; i < dir.size(); ++i) {
    FileState& f = x.files[i];
    x.names[i] = NameOf(dir[i]);
    f.selected = Selected(x.names[i], x.options.patterns);
    if (!f.selected) continue;
    ++x.selectedCount;
    x.total += dir[i].size;
    if (!x.options.toStdout && !IsPlainDosName(dir[i])) {
      f.outcome = FileOutcome::kRefused;
      f.problems.push_back("not a plain DOS file name; not written");
    }
  }
}

// A pattern that matches no file is said, and fails the extract.
void CheckPatterns(Extraction& x) {
  for (const std::string& p : x.options.patterns) {
    bool any = false;
    for (size_t i = 0; i < x.names.size() && !any; ++i) any = Selected(x.names[i], {p});
    if (!any) {
      x.unmatched.push_back(p);
      Complain("no file matches " + p);
      x.failed = true;
    }
  }
}

// Makes the destination if need be and opens it. False when it cannot be
// used, said (and the document printed with --json).
bool OpenDestination(Extraction& x) {
  std::error_code ec;
  std::filesystem::create_directories(x.options.directory, ec);
  x.dirFd = ::open(x.options.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (x.dirFd < 0) {
    std::string error =
        "cannot use the destination " + x.options.directory + ": " + platform::ErrnoText(errno);
    Complain(error);
    x.doc["error"] = error;
    if (x.options.json) PrintJson(x.doc);
    return false;
  }
  InstallCleanup();
  return true;
}

// Whether the closing lines are printed: not with --json, --stdout or --quiet.
bool Summarised(const Options& options) {
  return !options.json && !options.toStdout && !options.quiet;
}

// Says on standard error what kept file `i` from being written, a line each;
// when --verbose lists the files, a kept file is said there instead.
void SayProblems(Extraction& x, size_t i) {
  const FileState& f = x.files[i];
  for (const std::string& p : f.problems) {
    if (x.options.verbose && Summarised(x.options) && p == kKeptNote) continue;
    Complain(x.names[i] + ": " + p);
  }
  for (const SetError& e : f.faults) {
    Complain(x.names[i] + ": " + FaultInFile(e, x.outlook.volumes, x.set.volumes));
  }
}

// The closing lines on standard output: with --verbose every selected file
// and what became of it; then what was written, where, and what was kept.
void Summarise(const Extraction& x) {
  if (!Summarised(x.options)) return;
  size_t written = 0, kept = 0, upToDate = 0, other = 0;
  uint64_t bytes = 0;
  for (size_t i = 0; i < x.files.size(); ++i) {
    const FileState& f = x.files[i];
    if (!f.selected) continue;
    if (x.options.verbose) {
      std::printf("%-11s %s%s\n", OutcomeName(f.outcome),
                  platform::PrintableText(x.names[i]).c_str(),
                  f.outcome == FileOutcome::kSkipped ? " (exists; see --overwrite)" : "");
    }
    switch (f.outcome) {
      case FileOutcome::kExtracted:
        ++written;
        bytes += x.Directory()[i].size;
        break;
      case FileOutcome::kSkipped:
        ++kept;
        break;
      case FileOutcome::kUpToDate:
        ++upToDate;
        break;
      default:
        ++other;
    }
  }
  std::string line = "Extracted " + Files(written) + ", " + Grouped(bytes) + " bytes, into " +
                     platform::PrintableText(x.options.directory);
  if (kept > 0) {
    line += "; kept " + Files(kept) + " already there (--overwrite=never; --overwrite=always or " +
            "older replaces them)";
  }
  if (upToDate > 0) {
    line += "; kept " + Files(upToDate) + " as new as the archived ones (--overwrite=older)";
  }
  if (other > 0) line += "; " + Files(other) + " not written";
  std::printf("%s.\n", line.c_str());
  std::fflush(stdout);
}

// extract --salvage, once the files are selected and the destination open.
int ExtractSalvaged(Extraction& x) {
  const std::vector<DirEntry>& dir = x.Directory();
  Progress progress(ProgressWanted(x.options.quiet), x.total);
  SalvageWriter writer(x.options, dir, x.names, x.files, x.dirFd, progress);
  SalvageReport report = Salvage(x.set.volumes, &writer);
  progress.Finish();
  ::close(x.dirFd);
  std::vector<bool> selected;
  for (const FileState& f : x.files) selected.push_back(f.selected);
  ReportSalvage(x.set, report, selected);

  Json list = Json::array();
  for (size_t i = 0; i < dir.size(); ++i) {
    FileState& f = x.files[i];
    if (!f.selected) continue;
    const SalvagedFile& s = report.files[i];
    if (f.outcome == FileOutcome::kUndecided) f.outcome = FileOutcome::kNotWritten;
    if (s.status != SalvageStatus::kOk || f.outcome != FileOutcome::kExtracted) {
      x.failed = x.failed || f.outcome != FileOutcome::kUpToDate || s.status != SalvageStatus::kOk;
    }
    SayProblems(x, i);
    Json j = SalvagedFileJson(report, i);
    j["written"] = writer.Written(i);
    j["outcome"] = OutcomeName(f.outcome);
    j["path"] = f.outcome == FileOutcome::kExtracted
                    ? Json((std::filesystem::path(x.options.directory) / x.names[i]).string())
                    : Json();
    list.push_back(j);
  }
  x.failed = x.failed || !report.faults.empty();
  x.doc["volumes"] = SalvageVolumesJson(x.set, report);
  if (!report.moved.empty()) x.doc["moved"] = MovedVolumesJson(x.set, report);
  x.doc["files"] = list;
  x.doc["errors"] = SalvageErrorsJson(report);
  x.doc["ok"] = !x.failed;
  if (x.options.json) PrintJson(x.doc);
  Summarise(x);
  return x.failed ? kExitDamage : kExitOk;
}

// The file could not be written, for this reason.
void Failed(FileState& f, const std::string& problem) {
  f.outcome = FileOutcome::kFailed;
  f.problems.push_back(problem);
}

// Writes one block of a wanted file, beginning the file at its first block.
// Returns false when the file ends here: kept as it is there, damaged, or
// not writable.
bool PutBlock(Extraction& x, Output& out, const SetBlock& block) {
  FileState& f = x.files[block.file];
  const std::vector<DirEntry>& dir = x.Directory();
  std::string error;
  if (!x.options.toStdout && block.index == 0) {
    if (Kept(f, x.dirFd, x.names[block.file], dir[block.file], x.options.overwrite)) return false;
    if (!out.Begin(error)) {
      Failed(f, error);
      return false;
    }
  }
  if (block.error) {
    f.outcome = FileOutcome::kDamaged;
    f.faults.push_back(block.error);
    f.errors.push_back(ErrorJson(block.error, dir));
    out.Abandon();
    return false;
  }
  if (x.options.toStdout) {
    int e = 0;
    if (WriteAll(STDOUT_FILENO, block.data.data(), block.data.size(), e)) return true;
    Failed(f, "cannot write to standard output: " + platform::ErrnoText(e));
    return false;
  }
  if (out.Write(block.data, error)) return true;
  Failed(f, error);
  out.Abandon();
  return false;
}

// The file's last block is written: stamped and put in place.
void FinishFile(Extraction& x, Output& out, const SetBlock& block) {
  FileState& f = x.files[block.file];
  std::string error;
  if (!x.options.toStdout && !out.Finish(x.Directory()[block.file], x.names[block.file], error)) {
    Failed(f, error);
    out.Abandon();
    return;
  }
  f.outcome = FileOutcome::kExtracted;
}

// Walks the set, writing the selected files still to be decided. Returns
// why the walk stopped (no error when it reached the end).
SetError ExtractBlocks(Extraction& x) {
  SetReader& reader = *x.set.reader;
  Progress progress(ProgressWanted(x.options.quiet), x.total);
  Output out(x.dirFd);
  SetBlock block;
  SetError stop;
  for (;;) {
    size_t next = reader.CurrentFile();
    bool wanted = next < x.files.size() && x.files[next].selected &&
                  x.files[next].outcome == FileOutcome::kUndecided;
    uint8_t* room = wanted && !x.options.toStdout ? out.BlockRoom() : nullptr;
    if (reader.Next(block, stop, wanted, room) != SetReader::Step::kBlock) break;
    if (!wanted || !PutBlock(x, out, block)) continue;
    progress.Add(block.data.size());
    if (block.lastOfFile) FinishFile(x, out, block);
  }
  out.Abandon();
  progress.Finish();
  return stop;
}

// The file the walk stopped in is damaged, written or not. Returns whether
// the stop is said with that file (a missing volume is said on its own line,
// with every file it holds).
bool MarkStopped(Extraction& x, const SetError& stop) {
  if (!stop || stop.file < 0) return false;
  FileState& f = x.files[static_cast<size_t>(stop.file)];
  if (!f.selected) return false;
  if (f.outcome == FileOutcome::kUndecided || f.outcome == FileOutcome::kExtracted) {
    f.outcome = FileOutcome::kDamaged;
  }
  if (f.outcome != FileOutcome::kDamaged) return false;
  f.errors.push_back(ErrorJson(stop, x.Directory()));
  if (stop.fault == SetFault::kMissingVolume) return false;
  f.faults.push_back(stop);
  return true;
}

// Some selected file could not be written because of damage.
bool AnyDamage(const Extraction& x, const SetError& stop) {
  if (stop) return true;
  for (const FileState& f : x.files) {
    if (f.selected && f.outcome == FileOutcome::kDamaged) return true;
  }
  return false;
}

// What a salvage would save of the selected files, looked at once damage
// kept some from being written.
void LookAtSalvage(Extraction& x) {
  std::vector<bool> selected, keptOut;
  for (const FileState& f : x.files) {
    selected.push_back(f.selected);
    keptOut.push_back(f.selected &&
                      (f.outcome == FileOutcome::kDamaged || f.outcome == FileOutcome::kUndecided));
  }
  x.outlook = LookAhead(x.set.volumes, selected, keptOut,
                        SalvageCommandLine(x.options, x.options.directory));
}

// The "files" array: every selected file with its outcome; says the
// problems of each on standard error.
Json ExtractedFilesJson(Extraction& x) {
  const std::vector<DirEntry>& dir = x.Directory();
  Json list = Json::array();
  for (size_t i = 0; i < dir.size(); ++i) {
    FileState& f = x.files[i];
    if (!f.selected) continue;
    if (f.outcome == FileOutcome::kUndecided) f.outcome = FileOutcome::kUnread;
    if (f.outcome != FileOutcome::kExtracted && f.outcome != FileOutcome::kUpToDate) {
      x.failed = true;
    }
    SayProblems(x, i);
    Json j;
    j["name"] = x.names[i];
    j["size"] = dir[i].size;
    j["status"] = OutcomeName(f.outcome);
    j["path"] = f.outcome == FileOutcome::kExtracted && !x.options.toStdout
                    ? Json((std::filesystem::path(x.options.directory) / x.names[i]).string())
                    : Json();
    j["errors"] = f.errors;
    list.push_back(j);
  }
  return list;
}

// Fills in the document (printed with --json) and returns the exit code.
int FinishExtract(Extraction& x, const SetError& stop) {
  Json list = ExtractedFilesJson(x);
  if (x.dirFd >= 0) ::close(x.dirFd);
  x.failed = x.failed || stop;
  SetReader& reader = *x.set.reader;
  x.doc["volumes"] = VolumesJson(x.set, stop, stop ? 0 : reader.Position().volume);
  x.doc["files"] = list;
  x.doc["unmatched_patterns"] = x.unmatched;
  x.doc["errors"] = stop ? Json::array({ErrorJson(stop, x.Directory())}) : Json::array();
  if (x.outlook.looked) x.doc["salvage"] = OutlookJson(x.outlook);
  x.doc["ok"] = !x.failed;
  if (x.options.json) PrintJson(x.doc);
  if (std::string line = OutlookLine(x.outlook); !line.empty()) Complain(line);
  Summarise(x);
  return x.failed ? kExitDamage : kExitOk;
}

}  // namespace

int RunExtract(const Options& options) {
  if (std::string misfit = Misfit(options); !misfit.empty()) return Misuse(misfit);
  Extraction x(options);
  if (std::optional<int> rc = StartCommand("extract", options, x.set, x.doc)) return *rc;
  SelectFiles(x);
  CheckPatterns(x);
  if (options.toStdout && x.selectedCount != 1) {
    return Misuse("--stdout writes exactly one file, and " + std::to_string(x.selectedCount) +
                  (x.selectedCount == 1 ? " matches" : " match"));
  }
  if (!options.toStdout && !OpenDestination(x)) return kExitUsage;
  if (options.salvage) {
    x.doc["unmatched_patterns"] = x.unmatched;
    return ExtractSalvaged(x);
  }
  const SetError stop = ExtractBlocks(x);
  const bool saidWithFile = MarkStopped(x, stop);
  if (AnyDamage(x, stop)) LookAtSalvage(x);
  if (stop && !saidWithFile) ReportStop(stop, x.Directory(), x.outlook.volumes, &x.set.volumes);
  return FinishExtract(x, stop);
}

}  // namespace dvx::tool
