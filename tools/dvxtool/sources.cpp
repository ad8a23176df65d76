#include "tools/dvxtool/sources.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "archive/format/records.h"
#include "platform/media/media_source.h"
#include "platform/text/ascii.h"
#include "platform/text/errno_text.h"
#include "tools/dvxtool/image_source.h"

namespace dvx::tool {
namespace {

constexpr char kNeitherText[] = "not a set volume, disk image or archive";

// The most a container member may hold to be copied out: a volume is at most
// 4 GiB, and so is a FAT16 file system; a disk image may hold a little more
// before its partition.
constexpr uint64_t kMaxImageBytes = uint64_t{8} << 30;

// `what`, followed by libarchive's reason for the last failure on `a` if it gives one.
std::string WithArchiveReason(archive* a, const std::string& what) {
  const char* why = archive_error_string(a);
  return why != nullptr ? what + ": " + why : what;
}

// A host file read with pread; closed when the last user goes.
class FdVolume : public VolumeData {
 public:
  FdVolume(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~FdVolume() override { ::close(fd_); }
  uint64_t Size() const override { return size_; }
  bool Read(uint64_t offset, uint8_t* buffer, size_t count, size_t& got,
            std::string& error) override {
    got = 0;
    if (offset >= size_) return true;
    count = static_cast<size_t>(std::min<uint64_t>(count, size_ - offset));
    for (;;) {
      ssize_t n = ::pread(fd_, buffer, count, static_cast<off_t>(offset));
      if (n >= 0) {
        got = static_cast<size_t>(n);
        return true;
      }
      if (errno != EINTR) {
        error = platform::ErrnoText(errno);
        return false;
      }
    }
  }

 private:
  int fd_;
  uint64_t size_;
};

// Opens a host file as a volume. A name that is a link is followed: the user
// named the file.
std::shared_ptr<VolumeData> OpenHostVolume(const std::string& path, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + platform::ErrnoText(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + " is not a regular file";
    ::close(fd);
    return nullptr;
  }
  return std::make_shared<FdVolume>(fd, static_cast<uint64_t>(st.st_size));
}

class FolderSource : public Source {
 public:
  explicit FolderSource(std::string path) : path_(std::move(path)) {}
  bool Scan(std::vector<FoundVolume>& out, std::string& error) override {
    DIR* dir = ::opendir(path_.c_str());
    if (dir == nullptr) {
      error = "cannot read the folder " + path_ + ": " + platform::ErrnoText(errno);
      return false;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      FoundVolume v;
      if (!ParseVolumeName(name, v.setName, v.number)) continue;
      v.label = (std::filesystem::path(path_) / name).string();
      struct stat st {};
      if (::stat(v.label.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      v.data = OpenHostVolume(v.label, error);
      if (!v.data) return false;
      out.push_back(std::move(v));
    }
    return true;
  }

 private:
  std::string path_;
};

class VolumeFileSource : public Source {
 public:
  VolumeFileSource(std::string path, std::string setName, unsigned number)
      : path_(std::move(path)), setName_(std::move(setName)), number_(number) {}
  bool Scan(std::vector<FoundVolume>& out, std::string& error) override {
    FoundVolume v{setName_, number_, path_, OpenHostVolume(path_, error)};
    if (!v.data) return false;
    out.push_back(std::move(v));
    return true;
  }

 private:
  std::string path_;
  std::string setName_;
  unsigned number_;
};

// A container read with libarchive. Containers are read front to back only,
// so each volume member is copied once into an unnamed temporary file, which
// is then read like any volume file and vanishes with the process. A member
// that may be a disk image by its first sectors is copied the same way
// (bounded by kMaxImageBytes) and searched like any image.
class ContainerSource : public Source {
 public:
  explicit ContainerSource(std::string path) : path_(std::move(path)) {}
  bool Scan(std::vector<FoundVolume>& out, std::string& error) override {
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = "cannot open " + path_ + ": " + platform::ErrnoText(errno);
      return false;
    }
    ::close(fd);
    archive* a = archive_read_new();
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    bool ok = ScanOpen(a, out, error);
    archive_read_free(a);
    return ok;
  }

 private:
  bool ScanOpen(archive* a, std::vector<FoundVolume>& out, std::string& error) {
    auto failed = [&](const std::string& what) {
      error = WithArchiveReason(a, path_ + ": " + what);
      return false;
    };
    if (archive_read_open_filename(a, path_.c_str(), 64 * 1024) != ARCHIVE_OK) {
      error = path_ + ": " + kNeitherText;
      return false;
    }
    for (;;) {
      archive_entry* entry = nullptr;
      int rc = archive_read_next_header(a, &entry);
      if (rc == ARCHIVE_EOF) return true;
      if (rc == ARCHIVE_FATAL) return failed("cannot read the archive");
      if (rc == ARCHIVE_RETRY) continue;
      const char* name = archive_entry_pathname(entry);
      if (name == nullptr || archive_entry_filetype(entry) != AE_IFREG) continue;
      std::string member = name;
      std::string base = member.substr(member.find_last_of('/') + 1);
      FoundVolume v;
      v.label = path_ + ":" + member;
      bool namedVolume = ParseVolumeName(base, v.setName, v.number);
      std::vector<uint8_t> head;
      if (!namedVolume) {
        // Only a member that starts like a disk image is worth a copy.
        if (!ReadHead(a, head, v.label, error)) return false;
        if (!MayBeDiskImage(head)) continue;
      }
      std::shared_ptr<VolumeData> data = CopyMember(a, head, v.label, error);
      if (!data) return false;
      std::unique_ptr<platform::MediaSource> media = MediaOverData(data);
      if (IsDiskImage(*media, namedVolume)) {
        if (!MakeImageSource(v.label, std::move(media))->Scan(out, error)) return false;
      } else if (namedVolume) {
        v.data = std::move(data);
        out.push_back(std::move(v));
      }
    }
  }

  // The first bytes of the member, enough to tell an image (fewer only when
  // the member is shorter).
  bool ReadHead(archive* a, std::vector<uint8_t>& head, const std::string& label,
                std::string& error) {
    constexpr size_t kHeadBytes = 1024;
    head.resize(kHeadBytes);
    size_t have = 0;
    while (have < kHeadBytes) {
      la_ssize_t n = archive_read_data(a, head.data() + have, kHeadBytes - have);
      if (n == 0) break;
      if (n < 0) {
        error = WithArchiveReason(a, "cannot read " + label);
        return false;
      }
      have += static_cast<size_t>(n);
    }
    head.resize(have);
    return true;
  }

  // Copies `head` and then the rest of the member into an unnamed temporary
  // file.
  std::shared_ptr<VolumeData> CopyMember(archive* a, const std::vector<uint8_t>& head,
                                         const std::string& label, std::string& error) {
    std::string pattern = (std::filesystem::temp_directory_path() / "dvxtool-XXXXXX").string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
      error = "cannot make a temporary file: " + platform::ErrnoText(errno);
      return nullptr;
    }
    ::unlink(pattern.c_str());
    auto volume = std::make_shared<FdVolume>(fd, 0);
    auto write = [&](const char* bytes, size_t count) {
      size_t done = 0;
      while (done < count) {
        ssize_t w = ::write(fd, bytes + done, count - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
          error = "cannot write a temporary copy of " + label + ": " + platform::ErrnoText(errno);
          return false;
        }
        done += static_cast<size_t>(w);
      }
      return true;
    };
    if (!write(reinterpret_cast<const char*>(head.data()), head.size())) return nullptr;
    uint64_t size = head.size();
    std::vector<char> buffer(64 * 1024);
    for (;;) {
      la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
      if (n == 0) break;
      if (n < 0) {
        error = WithArchiveReason(a, "cannot read " + label);
        return nullptr;
      }
      size += static_cast<uint64_t>(n);
      if (size > kMaxImageBytes) {
        error = label + ": too large to be a volume or a disk image (over " +
                std::to_string(kMaxImageBytes >> 30) + " GiB)";
        return nullptr;
      }
      if (!write(buffer.data(), static_cast<size_t>(n))) return nullptr;
    }
    // Hand the descriptor to a volume that knows its size.
    int keep = ::dup(fd);
    if (keep < 0) {
      error = "cannot keep a temporary copy of " + label + ": " + platform::ErrnoText(errno);
      return nullptr;
    }
    return std::make_shared<FdVolume>(keep, size);
  }

  std::string path_;
};

}  // namespace

bool ParseVolumeName(std::string_view fileName, std::string& setName, unsigned& number) {
  size_t dot = fileName.find('.');
  if (dot == std::string_view::npos || fileName.size() != dot + 4) return false;
  if (!IsPlainDosName(fileName)) return false;
  std::string_view ext = fileName.substr(dot + 1);
  if ((ext[0] != 'V' && ext[0] != 'v') || ext[1] < '0' || ext[1] > '9' || ext[2] < '0' ||
      ext[2] > '9') {
    return false;
  }
  number = static_cast<unsigned>((ext[1] - '0') * 10 + (ext[2] - '0'));
  if (number < 1 || number > kMaxVolumes) return false;
  setName = platform::UpperAscii(fileName.substr(0, dot));
  return true;
}

std::unique_ptr<Source> MakeSource(const std::string& argument) {
  std::error_code ec;
  if (std::filesystem::is_directory(argument, ec)) return std::make_unique<FolderSource>(argument);
  std::string setName;
  unsigned number = 0;
  std::string base = std::filesystem::path(argument).filename().string();
  bool namedVolume = ParseVolumeName(base, setName, number);
  // What a file is, its content decides: a FAT disk (an image file or a
  // block device), else a volume by its name, else a container.
  auto media = std::make_unique<platform::FileMediaSource>(argument);
  if (IsDiskImage(*media, namedVolume)) return MakeImageSource(argument, std::move(media));
  media.reset();
  if (namedVolume) return std::make_unique<VolumeFileSource>(argument, setName, number);
  return std::make_unique<ContainerSource>(argument);
}

std::optional<uint64_t> SetVolumes::VolumeSize(unsigned number) {
  auto it = volumes.find(number);
  if (it == volumes.end()) return std::nullopt;
  return it->second.data->Size();
}

bool SetVolumes::ReadVolume(unsigned number, uint64_t offset, uint8_t* buffer, size_t count,
                            size_t& got, std::string& error) {
  auto it = volumes.find(number);
  if (it == volumes.end()) {
    got = 0;
    error = "no such volume";
    return false;
  }
  return it->second.data->Read(offset, buffer, count, got, error);
}

std::string SetVolumes::VolumeLabel(unsigned number) {
  auto it = volumes.find(number);
  if (it != volumes.end()) return it->second.label;
  return VolumeFileName(setName + ".V", number);
}

namespace {

// The sources an argument names: itself when it exists; else, when it holds
// ":", its ":"-separated parts (empty ones left out), each of which must
// exist.
bool ExpandSource(const std::string& argument, std::vector<std::string>& out, std::string& error) {
  std::error_code ec;
  if (std::filesystem::exists(argument, ec) || argument.find(':') == std::string::npos) {
    if (!std::filesystem::exists(argument, ec)) {
      error = "cannot find " + argument;
      return false;
    }
    out.push_back(argument);
    return true;
  }
  const size_t before = out.size();
  size_t pos = 0;
  while (pos <= argument.size()) {
    size_t end = std::min(argument.find(':', pos), argument.size());
    std::string part = argument.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;
    if (!std::filesystem::exists(part, ec)) {
      error = "cannot find " + part + " (in the list " + argument + ")";
      return false;
    }
    out.push_back(part);
  }
  if (out.size() == before) {
    error = "cannot find " + argument;
    return false;
  }
  return true;
}

// Whether two copies of a volume hold the same bytes, compared a piece at a
// time. False with a message when one cannot be read.
bool SameBytes(VolumeData& a, VolumeData& b, bool& same, std::string& error) {
  same = a.Size() == b.Size();
  constexpr size_t kPiece = 64 * 1024;
  std::vector<uint8_t> left(kPiece), right(kPiece);
  for (uint64_t at = 0; same && at < a.Size();) {
    size_t gotLeft = 0, gotRight = 0;
    if (!a.Read(at, left.data(), kPiece, gotLeft, error) ||
        !b.Read(at, right.data(), kPiece, gotRight, error)) {
      return false;
    }
    if (gotLeft == 0 || gotLeft != gotRight ||
        !std::equal(left.begin(), left.begin() + static_cast<long>(gotLeft), right.begin())) {
      same = false;
    }
    at += gotLeft;
  }
  return true;
}

}  // namespace

bool CollectSet(const std::vector<std::string>& arguments, const std::string& wantedSet,
                SetVolumes& out, std::string& error) {
  std::vector<std::string> sources;
  for (const std::string& argument : arguments) {
    if (!ExpandSource(argument, sources, error)) return false;
  }
  std::vector<FoundVolume> found;
  for (const std::string& source : sources) {
    size_t before = found.size();
    if (!MakeSource(source)->Scan(found, error)) return false;
    if (found.size() == before) {
      error = "no archive volumes (NAME.V01, NAME.V02, ...) in " + source;
      return false;
    }
  }
  std::map<std::string, std::set<unsigned>> sets;
  for (const FoundVolume& v : found) sets[v.setName].insert(v.number);
  std::string wanted = platform::UpperAscii(wantedSet);
  auto describe = [&]() {
    std::string list;
    for (const auto& [name, numbers] : sets) {
      list += (list.empty() ? "" : ", ") + name + " (" + std::to_string(numbers.size()) +
              (numbers.size() == 1 ? " volume)" : " volumes)");
    }
    return list;
  };
  if (wanted.empty()) {
    if (sets.size() > 1) {
      error = "several sets found: " + describe() + "; pick one with --set NAME";
      return false;
    }
    wanted = sets.begin()->first;
  } else if (sets.count(wanted) == 0) {
    error = "no set " + wanted + " found; found: " + describe();
    return false;
  }
  out.setName = wanted;
  out.volumes.clear();
  for (FoundVolume& v : found) {
    if (v.setName != wanted) continue;
    auto [it, added] = out.volumes.emplace(v.number, v);
    if (added) continue;
    // The same volume twice (a set folder and a backup copy of a disk, say)
    // is harmless when both copies agree: the first one found is read.
    const std::string twice = "volume " + std::to_string(v.number) + " of set " + wanted +
                              " found twice: " + it->second.label + " and " + v.label;
    bool same = false;
    std::string why;
    if (!SameBytes(*it->second.data, *v.data, same, why)) {
      error = twice + " (cannot compare them: " + why + ")";
      return false;
    }
    if (!same) {
      error = twice + ", with different contents";
      return false;
    }
  }
  return true;
}

}  // namespace dvx::tool
