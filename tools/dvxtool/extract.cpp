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
#include "tools/dvxtool/cleanup.h"
#include "tools/dvxtool/commands.h"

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
  if (*kept == FileOutcome::kSkipped) f.problems.push_back("exists; kept (see --overwrite)");
  return true;
}

// Writes what the salvage hands on: each selected file under a temporary
// name, at full length with zeros in its lost ranges (or, with --no-holes,
// only when whole), renamed into place once it is settled.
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
    const bool whole = result.status == SalvageStatus::kOk;
    if (!f.selected || f.outcome != FileOutcome::kUndecided) return;
    if (result.status == SalvageStatus::kLost || (options_.noHoles && !whole)) {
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

// extract --salvage, once the files are selected and the destination open.
int ExtractSalvaged(const Options& options, OpenedSet& set, const std::vector<std::string>& names,
                    std::vector<FileState>& files, int dirFd, uint64_t total, bool failed,
                    Json& doc) {
  const std::vector<DirEntry>& dir = set.reader->Directory();
  Progress progress(ProgressWanted(options.quiet), total);
  SalvageWriter writer(options, dir, names, files, dirFd, progress);
  SalvageReport report = Salvage(set.volumes, &writer);
  progress.Finish();
  ::close(dirFd);
  ReportSalvage(set, report);

  Json list = Json::array();
  for (size_t i = 0; i < dir.size(); ++i) {
    FileState& f = files[i];
    if (!f.selected) continue;
    const SalvagedFile& s = report.files[i];
    if (f.outcome == FileOutcome::kUndecided) f.outcome = FileOutcome::kNotWritten;
    if (s.status != SalvageStatus::kOk || f.outcome != FileOutcome::kExtracted) {
      failed = failed || f.outcome != FileOutcome::kUpToDate || s.status != SalvageStatus::kOk;
    }
    for (const std::string& p : f.problems) Complain(names[i] + ": " + p);
    Json j = SalvagedFileJson(report, i);
    j["written"] = writer.Written(i);
    j["outcome"] = OutcomeName(f.outcome);
    j["path"] = f.outcome == FileOutcome::kExtracted
                    ? Json((std::filesystem::path(options.directory) / names[i]).string())
                    : Json();
    list.push_back(j);
  }
  failed = failed || !report.faults.empty();
  doc["volumes"] = SalvageVolumesJson(set, report);
  doc["files"] = list;
  doc["errors"] = SalvageErrorsJson(report);
  doc["ok"] = !failed;
  if (options.json) PrintJson(doc);
  return failed ? kExitDamage : kExitOk;
}

// An option that does not go with the others given.
int Misuse(const std::string& message) {
  Complain(message);
  return kExitUsage;
}

}  // namespace

int RunExtract(const Options& options) {
  if (options.toStdout && options.json) return Misuse("--stdout and --json cannot go together");
  if (options.toStdout && options.salvage) {
    return Misuse("--stdout and --salvage cannot go together");
  }
  if (options.noHoles && !options.salvage) return Misuse("--no-holes needs --salvage");
  Json doc;
  OpenedSet set;
  if (std::optional<int> rc = StartCommand("extract", options, set, doc)) return *rc;
  SetReader& reader = *set.reader;
  const std::vector<DirEntry>& dir = reader.Directory();
  std::vector<FileState> files(dir.size());
  std::vector<std::string> names(dir.size());
  bool failed = false;
  uint64_t total = 0;
  size_t selectedCount = 0;
  for (size_t i = 0; i < dir.size(); ++i) {
    names[i] = NameOf(dir[i]);
    files[i].selected = Selected(names[i], options.patterns);
    if (!files[i].selected) continue;
    ++selectedCount;
    total += dir[i].size;
    if (!options.toStdout && !IsPlainDosName(dir[i])) {
      files[i].outcome = FileOutcome::kRefused;
      files[i].problems.push_back("not a plain DOS file name; not written");
    }
  }
  Json unmatched = Json::array();
  for (const std::string& p : options.patterns) {
    bool any = false;
    for (size_t i = 0; i < dir.size() && !any; ++i) any = Selected(names[i], {p});
    if (!any) {
      unmatched.push_back(p);
      Complain("no file matches " + p);
      failed = true;
    }
  }
  if (options.toStdout && selectedCount != 1) {
    Complain("--stdout writes exactly one file, and " + std::to_string(selectedCount) +
             (selectedCount == 1 ? " matches" : " match"));
    return kExitUsage;
  }

  int dirFd = -1;
  if (!options.toStdout) {
    std::error_code ec;
    std::filesystem::create_directories(options.directory, ec);
    dirFd = ::open(options.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
      std::string error =
          "cannot use the destination " + options.directory + ": " + platform::ErrnoText(errno);
      Complain(error);
      doc["error"] = error;
      if (options.json) PrintJson(doc);
      return kExitUsage;
    }
    InstallCleanup();
  }
  if (options.salvage) {
    doc["unmatched_patterns"] = unmatched;
    return ExtractSalvaged(options, set, names, files, dirFd, total, failed, doc);
  }

  Progress progress(ProgressWanted(options.quiet), total);
  Output out(dirFd);
  SetBlock block;
  SetError stop;
  for (;;) {
    size_t next = reader.CurrentFile();
    bool wanted =
        next < dir.size() && files[next].selected && files[next].outcome == FileOutcome::kUndecided;
    uint8_t* room = wanted && !options.toStdout ? out.BlockRoom() : nullptr;
    if (reader.Next(block, stop, wanted, room) != SetReader::Step::kBlock) break;
    FileState& f = files[block.file];
    if (!wanted) continue;
    const std::string& name = names[block.file];
    std::string error;
    if (!options.toStdout && block.index == 0) {
      if (Kept(f, dirFd, name, dir[block.file], options.overwrite)) continue;
      if (!out.Begin(error)) {
        f.outcome = FileOutcome::kFailed;
        f.problems.push_back(error);
        continue;
      }
    }
    if (block.error) {
      f.outcome = FileOutcome::kDamaged;
      f.problems.push_back(Describe(block.error, dir));
      f.errors.push_back(ErrorJson(block.error, dir));
      out.Abandon();
      continue;
    }
    if (options.toStdout) {
      int e = 0;
      if (!WriteAll(STDOUT_FILENO, block.data.data(), block.data.size(), e)) {
        f.outcome = FileOutcome::kFailed;
        f.problems.push_back("cannot write to standard output: " + platform::ErrnoText(e));
        continue;
      }
    } else if (!out.Write(block.data, error)) {
      f.outcome = FileOutcome::kFailed;
      f.problems.push_back(error);
      out.Abandon();
      continue;
    }
    progress.Add(block.data.size());
    if (block.lastOfFile) {
      if (!options.toStdout && !out.Finish(dir[block.file], name, error)) {
        f.outcome = FileOutcome::kFailed;
        f.problems.push_back(error);
        out.Abandon();
        continue;
      }
      f.outcome = FileOutcome::kExtracted;
    }
  }
  out.Abandon();
  progress.Finish();
  if (stop && stop.file >= 0) {
    FileState& f = files[static_cast<size_t>(stop.file)];
    if (f.selected &&
        (f.outcome == FileOutcome::kUndecided || f.outcome == FileOutcome::kExtracted)) {
      f.outcome = FileOutcome::kDamaged;
      f.problems.push_back(Describe(stop, dir));
      f.errors.push_back(ErrorJson(stop, dir));
    }
  }
  if (stop) ReportStop(stop, dir);

  Json list = Json::array();
  for (size_t i = 0; i < dir.size(); ++i) {
    FileState& f = files[i];
    if (!f.selected) continue;
    if (f.outcome == FileOutcome::kUndecided) f.outcome = FileOutcome::kUnread;
    if (f.outcome != FileOutcome::kExtracted && f.outcome != FileOutcome::kUpToDate) failed = true;
    for (const std::string& p : f.problems) Complain(names[i] + ": " + p);
    Json j;
    j["name"] = names[i];
    j["size"] = dir[i].size;
    j["status"] = OutcomeName(f.outcome);
    j["path"] = f.outcome == FileOutcome::kExtracted && !options.toStdout
                    ? Json((std::filesystem::path(options.directory) / names[i]).string())
                    : Json();
    j["errors"] = f.errors;
    list.push_back(j);
  }
  if (dirFd >= 0) ::close(dirFd);
  failed = failed || stop;
  doc["volumes"] = VolumesJson(set, stop, stop ? 0 : reader.Position().volume);
  doc["files"] = list;
  doc["unmatched_patterns"] = unmatched;
  doc["errors"] = stop ? Json::array({ErrorJson(stop, dir)}) : Json::array();
  doc["ok"] = !failed;
  if (options.json) PrintJson(doc);
  return failed ? kExitDamage : kExitOk;
}

}  // namespace dvx::tool
