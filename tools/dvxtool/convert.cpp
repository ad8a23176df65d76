// dvxtool convert: the files of a set, with their names and stamps, as a tar,
// zip or 7z archive written through libarchive. The archive is written under
// a temporary name next to OUT and renamed once complete; a set with any
// damage gives no archive at all.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <span>

#include "platform/text/dos_names.h"
#include "platform/text/errno_text.h"
#include "platform/text/printable.h"
#include "tools/dvxtool/cleanup.h"
#include "tools/dvxtool/commands.h"
#include "tools/dvxtool/output_guard.h"
#include "tools/dvxtool/salvage_outlook.h"

namespace dvx::tool {
namespace {

bool EndsWith(const std::string& text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return platform::UpperAscii(text.substr(text.size() - suffix.size())) ==
         platform::UpperAscii(suffix);
}

// The format OUT's name asks for, set on `a`; empty when there is none.
std::string ChooseFormat(const std::string& out, archive* a) {
  if (EndsWith(out, ".tar.gz") || EndsWith(out, ".tgz")) {
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
    return "tar.gz";
  }
  if (EndsWith(out, ".tar.xz") || EndsWith(out, ".txz")) {
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_xz(a);
    return "tar.xz";
  }
  if (EndsWith(out, ".tar")) {
    archive_write_set_format_pax_restricted(a);
    return "tar";
  }
  if (EndsWith(out, ".zip")) {
    archive_write_set_format_zip(a);
    return "zip";
  }
  if (EndsWith(out, ".7z")) {
    archive_write_set_format_7zip(a);
    return "7z";
  }
  return "";
}

class Writer {
 public:
  Writer() : a_(archive_write_new()), entry_(archive_entry_new()) {}
  ~Writer() {
    archive_entry_free(entry_);
    archive_write_free(a_);
  }
  archive* get() { return a_; }
  std::string Error() const {
    const char* e = archive_error_string(a_);
    return e != nullptr ? e : "unknown error";
  }
  bool Header(const std::string& name, const DirEntry& e) {
    archive_entry_clear(entry_);
    archive_entry_set_pathname(entry_, name.c_str());
    archive_entry_set_filetype(entry_, AE_IFREG);
    archive_entry_set_perm(entry_, 0644);
    archive_entry_set_size(entry_, e.size);
    time_t when = 0;
    if (platform::HostTimeFromDosStamp(e.time, e.date, when)) {
      archive_entry_set_mtime(entry_, when, 0);
    }
    return archive_write_header(a_, entry_) == ARCHIVE_OK;
  }
  bool Data(std::span<const uint8_t> bytes) {
    return bytes.empty() || archive_write_data(a_, bytes.data(), bytes.size()) >= 0;
  }

 private:
  archive* a_;
  archive_entry* entry_;
};

// The archive as it is written: a temporary file next to OUT, so that the
// rename that puts it in place stays in one file system.
class TempFile {
 public:
  ~TempFile() {
    if (fd_ >= 0) Discard();
  }

  // Returns false with the reason (an errno text) when no name could be made.
  bool Create(const std::string& out, std::string& error) {
    std::filesystem::path target(out);
    std::filesystem::path parent = target.parent_path().empty() ? "." : target.parent_path();
    static std::mt19937_64 random{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
    InstallCleanup();
    int openError = 0;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      char name[64];
      std::snprintf(name, sizeof name, ".dvxtool-%016llx.tmp",
                    static_cast<unsigned long long>(random()));
      path_ = (parent / name).string();
      SetPendingFile(AT_FDCWD, path_);
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      openError = errno;
      if (fd_ < 0) ClearPendingFile();
      if (fd_ < 0 && openError != EEXIST) break;
    }
    if (fd_ < 0) error = platform::ErrnoText(openError);
    return fd_ >= 0;
  }

  int Fd() const { return fd_; }

  void Discard() {
    ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
    ClearPendingFile();
  }

  // Closes the file and renames it to `out`; removes it when that fails.
  bool Keep(const std::string& out, std::string& error) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 || ::rename(path_.c_str(), out.c_str()) != 0) {
      error = platform::ErrnoText(errno);
      ::unlink(path_.c_str());
      ClearPendingFile();
      return false;
    }
    ClearPendingFile();
    return true;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// What a convert carries from step to step.
struct Conversion {
  explicit Conversion(const Options& given) : options(given) {}
  const Options& options;
  Json doc;
  OpenedSet set;
  std::vector<std::string> names;     // every file's, as written into the archive
  std::vector<FileOutcome> outcomes;  // every file's
  uint64_t total = 0;                 // bytes of all the files
  unsigned endVolume = 0;             // known once the walk has reached the end
};

// A bad command line or an output that cannot be written: exit 2.
int Usage(Conversion& c, const std::string& error) {
  Complain(error);
  c.doc["error"] = error;
  if (c.options.json) PrintJson(c.doc);
  return kExitUsage;
}

// Names every file. Returns false when a name is not a plain DOS name: the
// archive is then refused, said for each such file.
bool NameFiles(Conversion& c) {
  bool refused = false;
  for (const DirEntry& e : c.set.reader->Directory()) {
    c.names.push_back(NameOf(e));
    c.outcomes.push_back(FileOutcome::kUnread);
    c.total += e.size;
    if (!IsPlainDosName(e)) {
      c.outcomes.back() = FileOutcome::kRefused;
      Complain(c.names.back() + ": not a plain DOS file name");
      refused = true;
    }
  }
  return !refused;
}

// Fills in the document (printed with --json) and returns `code`.
int Finish(Conversion& c, int code, const SetError& stop) {
  const std::vector<DirEntry>& dir = c.set.reader->Directory();
  Json files = Json::array();
  for (size_t i = 0; i < dir.size(); ++i) {
    Json f;
    f["name"] = c.names[i];
    f["size"] = dir[i].size;
    f["status"] = OutcomeName(c.outcomes[i]);
    files.push_back(f);
  }
  c.doc["volumes"] = VolumesJson(c.set, stop, c.endVolume);
  c.doc["files"] = files;
  c.doc["errors"] = stop ? Json::array({ErrorJson(stop, dir)}) : Json::array();
  c.doc["ok"] = code == kExitOk;
  if (c.options.json) PrintJson(c.doc);
  return code;
}

// How the copy of the blocks into the archive ended.
struct Copied {
  SetError stop;           // the walk through the set stopped
  SetError damage;         // a block of a file is damaged
  std::string writeError;  // libarchive's reason
};

// Copies every file, block by block, into the archive, up to the first fault.
Copied CopyBlocks(Conversion& c, Writer& writer) {
  SetReader& reader = *c.set.reader;
  const std::vector<DirEntry>& dir = reader.Directory();
  Progress progress(ProgressWanted(c.options.quiet), c.total);
  Copied copied;
  SetBlock block;
  SetReader::Step step = SetReader::Step::kBlock;
  while ((step = reader.Next(block, copied.stop)) == SetReader::Step::kBlock) {
    if (block.error) {
      copied.damage = block.error;
      break;
    }
    if ((block.index == 0 && !writer.Header(c.names[block.file], dir[block.file])) ||
        !writer.Data(block.data)) {
      copied.writeError = writer.Error();
      break;
    }
    progress.Add(block.data.size());
    if (block.lastOfFile) c.outcomes[block.file] = FileOutcome::kConverted;
  }
  progress.Finish();
  if (step == SetReader::Step::kEnd) c.endVolume = reader.Position().volume;
  return copied;
}

// The folder a salvage of a convert's set is offered into: the output's
// name without its archive suffix, beside it.
std::string SalvageFolder(const std::string& output) {
  std::string folder = output;
  for (const char* suffix : {".tar.gz", ".tar.xz", ".tgz", ".txz", ".tar", ".zip", ".7z"}) {
    if (EndsWith(folder, suffix)) {
      folder.resize(folder.size() - std::string_view(suffix).size());
      break;
    }
  }
  return folder.empty() || folder == output ? "salvaged" : folder;
}

// Says why the walk stopped: with the file's name when it stopped in one,
// and what a salvage (extract --salvage) would save of the files.
void ReportDamage(Conversion& c, const SetError& stop) {
  const std::vector<DirEntry>& dir = c.set.reader->Directory();
  std::vector<bool> keptOut(dir.size(), false);
  if (stop.file >= 0) {
    for (size_t i = static_cast<size_t>(stop.file); i < dir.size(); ++i) keptOut[i] = true;
  }
  SalvageOutlook outlook = LookAhead(
      c.set.volumes, {}, keptOut, SalvageCommandLine(c.options, SalvageFolder(c.options.output)));
  if (stop.file >= 0 && stop.fault != SetFault::kMissingVolume) {
    Complain(c.names[static_cast<size_t>(stop.file)] + ": " +
             FaultInFile(stop, outlook.volumes, c.set.volumes));
  } else {
    ReportStop(stop, dir, outlook.volumes, &c.set.volumes);
  }
  Complain("no archive written");
  if (std::string line = OutlookLine(outlook); !line.empty()) Complain(line);
  if (outlook.looked) c.doc["salvage"] = OutlookJson(outlook);
}

// Ends a convert that found damage or could not write: no archive.
int NoArchive(Conversion& c, const SetError& stop, const std::string& writeError) {
  if (stop) {
    if (stop.file >= 0) c.outcomes[static_cast<size_t>(stop.file)] = FileOutcome::kDamaged;
    ReportDamage(c, stop);
  } else {
    Complain("cannot write " + c.options.output + ": " + writeError);
    Complain("no archive written");
  }
  return Finish(c, kExitDamage, stop);
}

// The closing lines on standard output: with --verbose every file put in
// the archive, then the archive written.
void Summarise(const Conversion& c) {
  if (c.options.json || c.options.quiet) return;
  if (c.options.verbose) {
    for (const std::string& name : c.names) {
      std::printf("converted %s\n", platform::PrintableText(name).c_str());
    }
  }
  std::printf("Wrote %s: %s, %s bytes.\n", platform::PrintableText(c.options.output).c_str(),
              Files(c.names.size()).c_str(), Grouped(c.total).c_str());
  std::fflush(stdout);
}

// Writes the archive into `temp` and puts it in place when every file is in it.
int WriteArchive(Conversion& c, Writer& writer, TempFile& temp) {
  Copied copied = CopyBlocks(c, writer);
  if (!copied.damage && copied.writeError.empty() && !copied.stop &&
      archive_write_close(writer.get()) != ARCHIVE_OK) {
    copied.writeError = writer.Error();
  }
  const SetError stop = copied.stop ? copied.stop : copied.damage;
  if (stop || !copied.writeError.empty()) {
    temp.Discard();
    return NoArchive(c, stop, copied.writeError);
  }
  std::string error;
  if (!temp.Keep(c.options.output, error)) {
    Complain("cannot write " + c.options.output + ": " + error);
    return Finish(c, kExitDamage, stop);
  }
  Summarise(c);
  return Finish(c, kExitOk, stop);
}

}  // namespace

int RunConvert(const Options& options) {
  Conversion c(options);
  c.doc["command"] = "convert";
  c.doc["output"] = options.output;
  Writer writer;
  std::string format = ChooseFormat(options.output, writer.get());
  if (format.empty()) {
    return Usage(c, "cannot tell the format of " + options.output +
                        ": give a name ending in .tar, .tar.gz, .tar.xz, .zip or .7z");
  }
  c.doc["format"] = format;
  std::vector<std::string> sources;
  std::string notFound;  // said when the set is collected, as by every command
  if (ExpandSources(options.sources, sources, notFound)) {
    std::string clash = OutputClash(options.output, sources);
    if (!clash.empty()) return Usage(c, clash);
  }
  std::error_code ec;
  if (options.overwrite != Overwrite::kAlways &&
      std::filesystem::exists(std::filesystem::symlink_status(options.output, ec))) {
    // As extract does: what is there (a link too, even one to nothing) is
    // kept unless --overwrite says otherwise.
    const std::string kept = options.output + " exists; kept (--overwrite=always replaces it)";
    Complain(kept);
    c.doc["error"] = kept;
    if (options.json) PrintJson(c.doc);
    return kExitDamage;
  }
  if (std::optional<int> rc = StartCommand("convert", options, c.set, c.doc)) return *rc;
  if (!NameFiles(c)) {
    Complain("no archive written");
    return Finish(c, kExitDamage, SetError());
  }
  TempFile temp;
  std::string error;
  if (!temp.Create(options.output, error)) {
    return Usage(c, "cannot write next to " + options.output + ": " + error);
  }
  if (archive_write_open_fd(writer.get(), temp.Fd()) != ARCHIVE_OK) {
    error = writer.Error();
    temp.Discard();
    return Usage(c, "cannot write " + options.output + ": " + error);
  }
  return WriteArchive(c, writer, temp);
}

}  // namespace dvx::tool
