#include "tools/pack_set.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "archive/lzw.h"
#include "archive/records.h"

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

std::string ErrnoText() {
  return std::strerror(errno);
}

// The volumes of a set being written, in a private directory so that a
// failure leaves nothing behind and readers never see half a set. A record
// that would straddle two volumes ends the current volume early; data are
// cut wherever a volume is full. The next volume is opened only when a byte
// must go into it, so no empty volume is ever written.
class VolumeWriter {
 public:
  VolumeWriter(std::string dir, std::string volumeBase, uint32_t volumeBytes)
      : dir_(std::move(dir)), volumeBase_(std::move(volumeBase)), limit_(volumeBytes) {}
  ~VolumeWriter() { Close(); }

  bool WriteRecord(const uint8_t* bytes, size_t n, std::string& error) {
    if (limit_ != 0 && file_ != nullptr && used_ + n > limit_) {
      if (!Close(error)) return false;
    }
    if (!Open(error)) return false;
    return Write(bytes, n, error);
  }

  bool WriteData(const uint8_t* bytes, size_t n, std::string& error) {
    while (n > 0) {
      if (limit_ != 0 && file_ != nullptr && used_ == limit_ && !Close(error)) return false;
      if (!Open(error)) return false;
      size_t room = limit_ == 0 ? n : limit_ - used_;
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
      error = "cannot write " + names_.back() + ": " + ErrnoText();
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
      error = "cannot write " + names_.back() + ": " + ErrnoText();
      return false;
    }
    used_ = 0;
    return true;
  }

  bool Write(const uint8_t* bytes, size_t n, std::string& error) {
    if (std::fwrite(bytes, 1, n, file_) != n) {
      error = "cannot write " + names_.back() + ": " + ErrnoText();
      return false;
    }
    used_ += n;
    return true;
  }

  std::string dir_;
  std::string volumeBase_;
  uint32_t limit_ = 0;
  std::FILE* file_ = nullptr;
  size_t used_ = 0;
  std::vector<std::string> names_;
};

bool CheckOptions(const PackOptions& options, std::string& error) {
  const std::string& name = options.setName;
  if (name.empty() || name.size() > 8 || name.find('.') != std::string::npos ||
      !IsValidDosName(name)) {
    error = "invalid set name " + Quoted(name) + ": give 1 to 8 characters of a DOS file name";
    return false;
  }
  if (options.blockBytes < 1 || options.blockBytes > kMaxBlockBytes) {
    error = "invalid block size " + std::to_string(options.blockBytes) + ": give 1 to 31744";
    return false;
  }
  return true;
}

// Names, sizes and stamps of the files, with every check that can be made
// before anything is written.
bool CollectInputs(const std::vector<std::string>& files, std::vector<InputFile>& inputs,
                   uint32_t& totalBytes, std::string& error) {
  if (files.empty()) {
    error = "no files given";
    return false;
  }
  if (files.size() > kMaxFiles) {
    error = "too many files: " + std::to_string(files.size()) + " (a set holds at most 512)";
    return false;
  }
  std::map<std::string, std::string> seen;
  uint64_t total = 0;
  for (const std::string& path : files) {
    std::optional<std::string> name = DosNameOf(path);
    if (!name) {
      error = "not a valid DOS 8.3 file name: " + Quoted(path);
      return false;
    }
    auto [it, fresh] = seen.emplace(*name, path);
    if (!fresh) {
      error = "two files would have the same name " + *name + ": " + Quoted(it->second) + " and " +
              Quoted(path);
      return false;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || ::access(path.c_str(), R_OK) != 0) {
      error = "cannot read " + Quoted(path) + ": " + ErrnoText();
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
    std::memcpy(input.entry.name, name->data(), name->size());
    input.entry.size = static_cast<uint32_t>(st.st_size);
    DosStampOf(st.st_mtime, input.entry.date, input.entry.time);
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
  std::FILE* in = std::fopen(input.path.c_str(), "rb");
  if (in == nullptr) {
    error = "cannot read " + Quoted(input.path) + ": " + ErrnoText();
    return false;
  }
  std::vector<uint8_t> block(options.blockBytes);
  uint32_t left = input.entry.size;
  bool ok = true;
  do {
    uint16_t n = static_cast<uint16_t>(left < options.blockBytes ? left : options.blockBytes);
    if (std::fread(block.data(), 1, n, in) != n) {
      error = std::ferror(in) ? "cannot read " + Quoted(input.path) + ": " + ErrnoText()
                              : Quoted(input.path) + " changed while it was being packed";
      ok = false;
      break;
    }
    ok = WriteBlock(block.data(), n, options.store, out, error);
    left -= n;
  } while (ok && left > 0);
  if (ok && std::fgetc(in) != EOF) {
    error = Quoted(input.path) + " changed while it was being packed";
    ok = false;
  }
  std::fclose(in);
  return ok;
}

void RemoveVolumes(const std::string& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names) ::unlink((dir + "/" + name).c_str());
}

// Moves the finished volumes from the private directory into the output
// directory. Returns false (having removed whatever was moved) on failure.
bool MoveVolumes(const std::string& from, const std::string& to,
                 const std::vector<std::string>& names, std::string& error) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (std::rename((from + "/" + names[i]).c_str(), (to + "/" + names[i]).c_str()) != 0) {
      error = "cannot write " + Quoted(to + "/" + names[i]) + ": " + ErrnoText();
      RemoveVolumes(to, std::vector<std::string>(names.begin(), names.begin() + i));
      return false;
    }
  }
  return true;
}

bool WriteSet(const PackOptions& options, const std::vector<InputFile>& inputs, uint32_t totalBytes,
              const std::string& workDir, std::vector<std::string>& names, std::string& error) {
  VolumeWriter out(workDir, options.setName + ".V", options.volumeBytes);
  bool ok = WriteHeader(inputs, totalBytes, out, error);
  for (size_t i = 0; ok && i < inputs.size(); ++i) ok = WriteFile(inputs[i], options, out, error);
  ok = ok && out.Close(error);
  names = out.Names();
  return ok;
}

}  // namespace

bool PackSet(const PackOptions& given, const std::vector<std::string>& files, std::string& error,
             PackResult* result) {
  PackOptions options = given;
  for (char& c : options.setName) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  std::vector<InputFile> inputs;
  uint32_t totalBytes = 0;
  if (!CheckOptions(options, error) || !CollectInputs(files, inputs, totalBytes, error))
    return false;
  size_t directoryBytes = kHeaderBytes + kDirEntryBytes * inputs.size();
  if (options.volumeBytes != 0 && directoryBytes > options.volumeBytes) {
    error = "the directory of " + std::to_string(inputs.size()) +
            (inputs.size() == 1 ? " file (" : " files (") + std::to_string(directoryBytes) +
            " bytes) does not fit in a volume of " + std::to_string(options.volumeBytes) + " bytes";
    return false;
  }

  std::string outDir = options.outDir.empty() ? "." : options.outDir;
  bool madeOutDir = ::mkdir(outDir.c_str(), 0777) == 0;
  std::string workDir = outDir + "/.dvxpack-XXXXXX";
  if (::mkdtemp(workDir.data()) == nullptr) {
    error = "cannot write to " + Quoted(outDir) + ": " + ErrnoText();
    if (madeOutDir) ::rmdir(outDir.c_str());
    return false;
  }
  std::vector<std::string> names;
  bool ok = WriteSet(options, inputs, totalBytes, workDir, names, error) &&
            MoveVolumes(workDir, outDir, names, error);
  RemoveVolumes(workDir, names);
  ::rmdir(workDir.c_str());
  if (!ok) {
    if (madeOutDir) ::rmdir(outDir.c_str());
    return false;
  }
  if (result != nullptr) {
    result->volumePaths.clear();
    for (const std::string& name : names) result->volumePaths.push_back(outDir + "/" + name);
    result->totalBytes = totalBytes;
  }
  return true;
}

}  // namespace dvx
