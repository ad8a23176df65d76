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

#include "platform/text/dos_names.h"
#include "platform/text/errno_text.h"
#include "tools/dvxtool/cleanup.h"
#include "tools/dvxtool/commands.h"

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

 private:
  archive* a_;
  archive_entry* entry_;
};

}  // namespace

int RunConvert(const Options& options) {
  Json doc;
  doc["command"] = "convert";
  doc["output"] = options.output;
  auto usage = [&](const std::string& error) {
    Complain(error);
    doc["error"] = error;
    if (options.json) PrintJson(doc);
    return kExitUsage;
  };
  Writer writer;
  std::string format = ChooseFormat(options.output, writer.get());
  if (format.empty()) {
    return usage("cannot tell the format of " + options.output +
                 ": give a name ending in .tar, .tar.gz, .tar.xz, .zip or .7z");
  }
  doc["format"] = format;
  OpenedSet set;
  if (std::optional<int> rc = StartCommand("convert", options, set, doc)) return *rc;
  SetReader& reader = *set.reader;
  const std::vector<DirEntry>& dir = reader.Directory();
  Json files = Json::array();
  std::vector<std::string> names;
  uint64_t total = 0;
  bool refused = false;
  for (const DirEntry& e : dir) {
    names.push_back(NameOf(e));
    Json f;
    f["name"] = names.back();
    f["size"] = e.size;
    f["status"] = OutcomeName(FileOutcome::kUnread);
    if (!IsPlainDosName(e)) {
      f["status"] = OutcomeName(FileOutcome::kRefused);
      Complain(names.back() + ": not a plain DOS file name");
      refused = true;
    }
    files.push_back(f);
    total += e.size;
  }
  unsigned endVolume = 0;  // known once the walk has reached the end
  auto finish = [&](int code, const SetError& stop) {
    doc["volumes"] = VolumesJson(set, stop, endVolume);
    doc["files"] = files;
    doc["errors"] = stop ? Json::array({ErrorJson(stop, dir)}) : Json::array();
    doc["ok"] = code == kExitOk;
    if (options.json) PrintJson(doc);
    return code;
  };
  if (refused) {
    Complain("no archive written");
    return finish(kExitDamage, SetError());
  }

  // The temporary file sits next to OUT, so the rename stays in one file system.
  std::filesystem::path out(options.output);
  std::filesystem::path parent = out.parent_path().empty() ? "." : out.parent_path();
  static std::mt19937_64 random{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
  InstallCleanup();
  std::string temp;
  int fd = -1;
  int openError = 0;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, ".dvxtool-%016llx.tmp",
                  static_cast<unsigned long long>(random()));
    temp = (parent / name).string();
    SetPendingFile(AT_FDCWD, temp);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    openError = errno;
    if (fd < 0) ClearPendingFile();
    if (fd < 0 && openError != EEXIST) break;
  }
  if (fd < 0) {
    return usage("cannot write next to " + options.output + ": " + platform::ErrnoText(openError));
  }
  auto discard = [&]() {
    ::close(fd);
    ::unlink(temp.c_str());
    ClearPendingFile();
  };
  if (archive_write_open_fd(writer.get(), fd) != ARCHIVE_OK) {
    std::string error = writer.Error();
    discard();
    return usage("cannot write " + options.output + ": " + error);
  }

  Progress progress(ProgressWanted(options.quiet), total);
  SetBlock block;
  SetError stop;
  SetError damage;
  std::string writeError;
  SetReader::Step step = SetReader::Step::kBlock;
  while ((step = reader.Next(block, stop)) == SetReader::Step::kBlock) {
    if (block.error) {
      damage = block.error;
      break;
    }
    if (block.index == 0 && !writer.Header(names[block.file], dir[block.file])) {
      writeError = writer.Error();
      break;
    }
    if (!block.data.empty() &&
        archive_write_data(writer.get(), block.data.data(), block.data.size()) < 0) {
      writeError = writer.Error();
      break;
    }
    progress.Add(block.data.size());
    if (block.lastOfFile) files[block.file]["status"] = OutcomeName(FileOutcome::kConverted);
  }
  progress.Finish();
  if (step == SetReader::Step::kEnd) endVolume = reader.Position().volume;
  if (!damage && writeError.empty() && !stop && archive_write_close(writer.get()) != ARCHIVE_OK) {
    writeError = writer.Error();
  }
  if (!stop && damage) stop = damage;
  if (stop || !writeError.empty()) {
    discard();
    if (stop) {
      if (stop.file >= 0)
        files[static_cast<size_t>(stop.file)]["status"] = OutcomeName(FileOutcome::kDamaged);
      ReportStop(stop, dir);
    } else {
      Complain("cannot write " + options.output + ": " + writeError);
    }
    Complain("no archive written");
    return finish(kExitDamage, stop);
  }
  if (::close(fd) != 0 || ::rename(temp.c_str(), options.output.c_str()) != 0) {
    std::string error = platform::ErrnoText(errno);
    ::unlink(temp.c_str());
    ClearPendingFile();
    Complain("cannot write " + options.output + ": " + error);
    return finish(kExitDamage, stop);
  }
  ClearPendingFile();
  return finish(kExitOk, stop);
}

}  // namespace dvx::tool
