#include "tools/pack_set.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "archive/format/lzw.h"
#include "archive/format/records.h"
#include "platform/text/ascii.h"
#include "platform/text/errno_text.h"
#include "tools/fat_image.h"

namespace dvx {
namespace {

struct InputFile {
  std::string path;
  DirEntry entry;
};

std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text);
  quoted.push_back('"');
  return quoted;
}

// The volumes of a set being written, in a private directory so that a
// failure leaves nothing behind and readers never see half a set. A record
// that would straddle two volumes ends the current volume early; data are
// cut wherever a volume is full. The next volume is opened only when a byte
// must go into it, so no empty volume is ever written.
class VolumeWriter {
 public:
  // `volumeBytes` is at least 1.
  VolumeWriter(std::string dir, std::string volumeBase, uint32_t volumeBytes)
      : dir_(std::move(dir)), volumeBase_(std::move(volumeBase)), limit_(volumeBytes) {}
  ~VolumeWriter() { Close(); }

  bool WriteRecord(const uint8_t* bytes, size_t n, std::string& error) {
    if (file_ != nullptr && used_ + n > limit_) {
      if (!Close(error)) return false;
    }
    if (!Open(error)) return false;
    return Write(bytes, n, error);
  }

  bool WriteData(const uint8_t* bytes, size_t n, std::string& error) {
    while (n > 0) {
      if (file_ != nullptr && used_ == limit_ && !Close(error)) return false;
      if (!Open(error)) return false;
      size_t room = limit_ - used_;
      size_t part = n < room ? n : room;
      if (!Write(bytes, part, error)) return false;
      bytes += part;
      n -= part;
    }
    return true;
  }

  bool Close(std::string& error) {
    if (file_ == nullptr) return true;
    int rc = std::fclose(file_);
    file_ = nullptr;
    if (rc != 0) {
      error = "cannot write " + names_.back() + ": " + platform::ErrnoText(errno);
      return false;
    }
    return true;
  }

  const std::vector<std::string>& Names() const { return names_; }

 private:
  void Close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
  }

  bool Open(std::string& error) {
    if (file_ != nullptr) return true;
    if (names_.size() == kMaxVolumes) {
      error = "the set needs more than 99 volumes of " + std::to_string(limit_) +
              " bytes; use a larger --volume-size";
      return false;
    }
    names_.push_back(VolumeFileName(volumeBase_, static_cast<unsigned>(names_.size() + 1)));
    file_ = std::fopen((dir_ + "/" + names_.back()).c_str(), "wb");
    if (file_ == nullptr) {
      error = "cannot write " + names_.back() + ": " + platform::ErrnoText(errno);
      return false;
    }
    used_ = 0;
    return true;
  }

  bool Write(const uint8_t* bytes, size_t n, std::string& error) {
    if (std::fwrite(bytes, 1, n, file_) != n) {
      error = "cannot write " + names_.back() + ": " + platform::ErrnoText(errno);
      return false;
    }
    used_ += n;
    return true;
  }

  std::string dir_;
  std::string volumeBase_;
  uint32_t limit_ = 1;
  std::FILE* file_ = nullptr;
  size_t used_ = 0;
  std::vector<std::string> names_;
};

bool Stopped(const PackOptions& options, std::string& error) {
  if (!options.stopRequested || !options.stopRequested()) return false;
  error = "interrupted";
  return true;
}

// Checks the options and works out the bytes per volume.
bool CheckOptions(const PackOptions& options, uint32_t& volumeBytes, std::string& error) {
  const std::string& name = options.setName;
  if (!IsValidSetName(name)) {
    error = "invalid set name " + Quoted(name) + ": give 1 to 8 characters of a DOS file name";
    return false;
  }
  if (options.blockBytes < 1 || options.blockBytes > kMaxBlockBytes) {
    error = "invalid block size " + std::to_string(options.blockBytes) + ": give 1 to 31744";
    return false;
  }
  if (options.image) {
    const FloppyFormat& format = *options.image;
    uint32_t free = format.FreeBytes();
    volumeBytes = options.volumeBytes.value_or(free);
    if (volumeBytes == 0) volumeBytes = free;
    FatImageFile probe{VolumeFileName(name + ".V", 1), 0, 0, volumeBytes};
    if (!CheckFatImage(format, name, probe, error)) {
      if (volumeBytes > free) {
        error = "a volume of " + std::to_string(volumeBytes) + " bytes does not fit on a " +
                std::string(format.name) + " floppy image (" + std::to_string(free) +
                " bytes free)";
      }
      return false;
    }
  } else {
    volumeBytes = options.volumeBytes.value_or(kDefaultVolumeBytes);
    if (volumeBytes == 0) volumeBytes = kMaxVolumeBytes;
  }
  volumeBytes = std::min(volumeBytes, std::max<uint32_t>(options.volumeCapBytes, 1));
  return true;
}

// The DOS name of each file, in order; with dosNames a name that is no
// valid 8.3 name or is taken already is derived (the first file to hold a
// valid name keeps it). Empty strings and an error when a name is refused.
bool NameInputs(const std::vector<std::string>& files, bool dosNames,
                std::vector<std::string>& names, PackResult& notes, std::string& error) {
  std::map<std::string, std::string> owners;  // a valid name -> the first file holding it
  for (const std::string& path : files) {
    if (std::optional<std::string> name = DosNameOf(path)) owners.emplace(*name, path);
  }
  std::set<std::string> taken;
  for (const auto& [name, path] : owners) taken.insert(name);
  std::map<std::string, std::string> seen;
  for (const std::string& path : files) {
    std::optional<std::string> name = DosNameOf(path);
    bool keeps = name && seen.count(*name) == 0;
    if (!keeps && dosNames) {
      std::string derived = DeriveDosName(path, taken);
      if (derived.empty()) {
        error = "no free DOS name for " + Quoted(path);
        return false;
      }
      taken.insert(derived);
      notes.derivedNames.emplace_back(path, derived);
      name = derived;
    } else if (!name) {
      bool named = !path.empty() && path.back() != '/';
      error = "not a valid DOS 8.3 file name: " + Quoted(path) +
              (named ? " (--dos-names derives one)" : "");
      return false;
    } else if (!keeps) {
      error = "two files would have the same name " + *name + ": " + Quoted(seen[*name]) + " and " +
              Quoted(path) + " (--dos-names derives another)";
      return false;
    }
    seen.emplace(*name, path);
    names.push_back(*name);
  }
  return true;
}

bool DatedBefore1980(std::time_t when) {
  std::tm local{};
  return ::localtime_r(&when, &local) != nullptr && local.tm_year + 1900 < 1980;
}

// Names, sizes and stamps of the files, with every check that can be made
// before anything is written.
bool CollectInputs(const std::vector<std::string>& files, bool dosNames,
                   std::vector<InputFile>& inputs, uint32_t& totalBytes, PackResult& notes,
                   std::string& error) {
  if (files.empty()) {
    error = "no files given";
    return false;
  }
  if (files.size() > kMaxFiles) {
    error = "too many files: " + std::to_string(files.size()) + " (a set holds at most 512)";
    return false;
  }
  std::vector<std::string> names;
  if (!NameInputs(files, dosNames, names, notes, error)) return false;
  uint64_t total = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || ::access(path.c_str(), R_OK) != 0) {
      error = "cannot read " + Quoted(path) + ": " + platform::ErrnoText(errno);
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      error = "cannot read " + Quoted(path) + ": not a regular file";
      return false;
    }
    if (static_cast<uint64_t>(st.st_size) > UINT32_MAX) {
      error = Quoted(path) + " is too large: a set holds files of at most 4294967295 bytes";
      return false;
    }
    total += static_cast<uint64_t>(st.st_size);
    InputFile input{path, {}};
    std::memcpy(input.entry.name, names[i].data(), names[i].size());
    input.entry.size = static_cast<uint32_t>(st.st_size);
    DosStampOf(st.st_mtime, input.entry.date, input.entry.time);
    if (DatedBefore1980(st.st_mtime)) notes.datedBefore1980.push_back(path);
    inputs.push_back(input);
  }
  if (total > UINT32_MAX) {
    error = "the files hold more than 4294967295 bytes in all";
    return false;
  }
  totalBytes = static_cast<uint32_t>(total);
  return true;
}

bool WriteHeader(const std::vector<InputFile>& inputs, uint32_t totalBytes, VolumeWriter& out,
                 std::string& error) {
  std::vector<uint8_t> bytes(kHeaderBytes + kDirEntryBytes * inputs.size());
  ArchiveHeader header;
  header.fileCount = static_cast<uint16_t>(inputs.size());
  header.totalBytes = totalBytes;
  header.setupOptions = {' ', ' ', ' ', ' ', ' '};
  EncodeHeader(header, bytes.data());
  for (size_t i = 0; i < inputs.size(); ++i) {
    EncodeDirEntry(inputs[i].entry, bytes.data() + kHeaderBytes + kDirEntryBytes * i);
  }
  return out.WriteRecord(bytes.data(), bytes.size(), error);
}

bool WriteBlock(const uint8_t* data, uint16_t n, bool store, VolumeWriter& out,
                std::string& error) {
  BlockRecord record{n, n};
  const uint8_t* stored = data;
  if (!store && n > 0) {
    uint16_t packed = LzwPack(data, n);
    // Equal lengths would read as raw, so a packed form must be shorter.
    if (packed < n && packed <= kPackedAreaBytes) {
      record.storedLength = packed;
      stored = PackedArea();
    }
  }
  uint8_t recordBytes[kBlockRecordBytes];
  EncodeBlockRecord(record, recordBytes);
  return out.WriteRecord(recordBytes, sizeof recordBytes, error) &&
         out.WriteData(stored, record.storedLength, error);
}

bool WriteFile(const InputFile& input, const PackOptions& options, VolumeWriter& out,
               std::string& error) {
  if (Stopped(options, error)) return false;
  std::FILE* in = std::fopen(input.path.c_str(), "rb");
  if (in == nullptr) {
    error = "cannot read " + Quoted(input.path) + ": " + platform::ErrnoText(errno);
    return false;
  }
  std::vector<uint8_t> block(options.blockBytes);
  uint32_t left = input.entry.size;
  bool ok = true;
  do {
    uint16_t n = static_cast<uint16_t>(left < options.blockBytes ? left : options.blockBytes);
    if (std::fread(block.data(), 1, n, in) != n) {
      error = std::ferror(in)
                  ? "cannot read " + Quoted(input.path) + ": " + platform::ErrnoText(errno)
                  : Quoted(input.path) + " changed while it was being packed";
      ok = false;
      break;
    }
    ok = !Stopped(options, error) && WriteBlock(block.data(), n, options.store, out, error);
    left -= n;
  } while (ok && left > 0);
  if (ok && std::fgetc(in) != EOF) {
    error = Quoted(input.path) + " changed while it was being packed";
    ok = false;
  }
  std::fclose(in);
  return ok;
}

// The number (1 to 99) of a host file name as a member of set `setName`:
// SET.Vnn for volumes, SETnn.IMG for images, matched case-blind as DOS
// would see it. 0 for any other name.
unsigned MemberNumber(std::string_view hostName, const std::string& setName, bool image) {
  std::string upper = platform::UpperAscii(hostName);
  std::string_view rest = upper;
  if (rest.substr(0, setName.size()) != setName) return 0;
  rest.remove_prefix(setName.size());
  if (!image) {
    if (rest.substr(0, 2) != ".V") return 0;
    rest.remove_prefix(2);
  }
  if (rest.size() < 2 || rest[0] < '0' || rest[0] > '9' || rest[1] < '0' || rest[1] > '9') return 0;
  unsigned number = static_cast<unsigned>((rest[0] - '0') * 10 + (rest[1] - '0'));
  rest.remove_prefix(2);
  if (rest != (image ? ".IMG" : "")) return 0;
  return number;
}

std::string ImageFileName(const std::string& setName, unsigned number) {
  std::string name = setName;
  name.push_back(static_cast<char>('0' + number / 10));
  name.push_back(static_cast<char>('0' + number % 10));
  return name + ".IMG";
}

// Puts each finished volume onto its own floppy image, in the same private
// directory, stamped as the volume file is.
bool MakeImages(const PackOptions& options, const std::string& workDir,
                std::vector<std::string>& names, std::string& error) {
  std::vector<std::string> images;
  for (size_t i = 0; i < names.size(); ++i) {
    if (Stopped(options, error)) return false;
    std::string volumePath = workDir + "/" + names[i];
    struct stat st {};
    if (::stat(volumePath.c_str(), &st) != 0) {
      error = "cannot read " + names[i] + ": " + platform::ErrnoText(errno);
      return false;
    }
    FatImageFile file{names[i], 0, 0, static_cast<uint32_t>(st.st_size),
                      static_cast<uint8_t>(i + 1)};
    DosStampOf(st.st_mtime, file.date, file.time);
    images.push_back(ImageFileName(options.setName, static_cast<unsigned>(i + 1)));
    if (!WriteFatImage(workDir + "/" + images.back(), *options.image, options.setName, file,
                       volumePath, error)) {
      return false;
    }
    ::unlink(volumePath.c_str());
  }
  names = images;
  return true;
}

bool MoveFile(const std::string& from, const std::string& to, std::string& error) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  error = "cannot write " + Quoted(to) + ": " + platform::ErrnoText(errno);
  return false;
}

// Replaces the set in `outDir` with the finished files `names` of `workDir`.
// The earlier set's files (any number, any case) are set aside in the
// private directory first, so that a failure can put them back; once the
// new files are all in place they are deleted. `removed` gets those beyond
// the new last volume. Should a failure leave earlier files that cannot be
// put back, `keepWorkDir` is set and the error says where they are.
bool CommitSet(const PackOptions& options, const std::string& workDir, const std::string& outDir,
               const std::vector<std::string>& names, std::vector<std::string>& removed,
               bool& keepWorkDir, std::string& error) {
  bool image = options.image.has_value();
  std::vector<std::pair<unsigned, std::string>> earlier;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(outDir, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    unsigned number = MemberNumber(name, options.setName, image);
    std::error_code typeError;  // a dangling link is no directory, and no reason to stop
    if (number != 0 && !it->is_directory(typeError)) earlier.emplace_back(number, name);
  }
  if (ec) {
    error = "cannot read " + Quoted(outDir) + ": " + ec.message();
    return false;
  }
  std::sort(earlier.begin(), earlier.end());
  std::string aside = workDir + "/earlier";
  if (!earlier.empty() && ::mkdir(aside.c_str(), 0700) != 0) {
    error = "cannot write to " + Quoted(outDir) + ": " + platform::ErrnoText(errno);
    return false;
  }
  size_t setAside = 0;
  size_t movedIn = 0;
  bool ok = true;
  for (; ok && setAside < earlier.size(); ++setAside) {
    const std::string& name = earlier[setAside].second;
    ok = MoveFile(outDir + "/" + name, aside + "/" + name, error);
    if (!ok) break;
  }
  for (; ok && movedIn < names.size(); ++movedIn) {
    ok = MoveFile(workDir + "/" + names[movedIn], outDir + "/" + names[movedIn], error);
    if (!ok) break;
  }
  if (!ok) {
    // Undo as far as the file system lets us: the new files out, the old in.
    std::string ignored;
    for (size_t i = 0; i < movedIn; ++i) {
      MoveFile(outDir + "/" + names[i], workDir + "/" + names[i], ignored);
    }
    for (size_t i = 0; i < setAside; ++i) {
      const std::string& name = earlier[i].second;
      if (!MoveFile(aside + "/" + name, outDir + "/" + name, ignored)) keepWorkDir = true;
    }
    if (keepWorkDir) error += "; the earlier set is kept in " + Quoted(aside);
    return false;
  }
  for (const auto& [number, name] : earlier) {
    ::unlink((aside + "/" + name).c_str());
    if (number > names.size()) removed.push_back(name);
  }
  return true;
}

bool WriteSet(const PackOptions& options, uint32_t volumeBytes,
              const std::vector<InputFile>& inputs, uint32_t totalBytes, const std::string& workDir,
              std::vector<std::string>& names, std::string& error) {
  VolumeWriter out(workDir, options.setName + ".V", volumeBytes);
  bool ok = WriteHeader(inputs, totalBytes, out, error);
  for (size_t i = 0; ok && i < inputs.size(); ++i) ok = WriteFile(inputs[i], options, out, error);
  ok = ok && out.Close(error);
  names = out.Names();
  ok = ok && !Stopped(options, error);
  if (ok && options.image) ok = MakeImages(options, workDir, names, error);
  return ok && !Stopped(options, error);
}

}  // namespace

bool PackSet(const PackOptions& given, const std::vector<std::string>& files, std::string& error,
             PackResult* result) {
  PackOptions options = given;
  options.setName = platform::UpperAscii(options.setName);
  std::vector<InputFile> inputs;
  uint32_t totalBytes = 0;
  uint32_t volumeBytes = 0;
  PackResult notes;
  if (!CheckOptions(options, volumeBytes, error) ||
      !CollectInputs(files, options.dosNames, inputs, totalBytes, notes, error)) {
    return false;
  }
  size_t directoryBytes = kHeaderBytes + kDirEntryBytes * inputs.size();
  if (directoryBytes > volumeBytes) {
    error = "the directory of " + std::to_string(inputs.size()) +
            (inputs.size() == 1 ? " file (" : " files (") + std::to_string(directoryBytes) +
            " bytes) does not fit in a volume of " + std::to_string(volumeBytes) + " bytes";
    return false;
  }

  std::string outDir = options.outDir.empty() ? "." : options.outDir;
  while (outDir.size() > 1 && outDir.back() == '/') outDir.pop_back();
  bool madeOutDir = ::mkdir(outDir.c_str(), 0777) == 0;
  std::string workDir = outDir + "/.dvxpack-XXXXXX";
  if (::mkdtemp(workDir.data()) == nullptr) {
    error = "cannot write to " + Quoted(outDir) + ": " + platform::ErrnoText(errno);
    if (madeOutDir) ::rmdir(outDir.c_str());
    return false;
  }
  std::vector<std::string> names;
  std::vector<std::string> removed;
  bool keepWorkDir = false;
  bool ok = WriteSet(options, volumeBytes, inputs, totalBytes, workDir, names, error) &&
            CommitSet(options, workDir, outDir, names, removed, keepWorkDir, error);
  // The private directory is ours alone: whatever is left in it goes, unless
  // it holds an earlier set that could not be put back.
  std::error_code ec;
  if (!keepWorkDir) std::filesystem::remove_all(workDir, ec);
  if (!ok) {
    if (madeOutDir) ::rmdir(outDir.c_str());
    return false;
  }
  if (result != nullptr) {
    result->volumePaths.clear();
    for (const std::string& name : names) result->volumePaths.push_back(outDir + "/" + name);
    result->totalBytes = totalBytes;
    result->removedNames = removed;
    result->derivedNames = notes.derivedNames;
    result->datedBefore1980 = notes.datedBefore1980;
  }
  return true;
}

}  // namespace dvx
