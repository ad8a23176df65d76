#include "platform/dos_host/medium_drive.h"

#include <span>

#include "platform/media/fat_volume.h"
#include "platform/media/image_file_source.h"
#include "platform/text/dos_names.h"
#include "platform/text/errno_codes.h"

namespace dvx::platform {

int ErrnoOfMediaStatus(MediaStatus status) {
  switch (status) {
    case MediaStatus::Ok:
      return 0;
    case MediaStatus::NotReady:
      return ENOMEDIUM;
    case MediaStatus::DataError:
      return EIO;
    case MediaStatus::UnknownMedia:
      return EMEDIUMTYPE;
    case MediaStatus::Changed:
      return EBADF;
    case MediaStatus::FileNotFound:
    case MediaStatus::NoMoreFiles:
      return ENOENT;
    case MediaStatus::PathNotFound:
      return ENOTDIR;
    case MediaStatus::AccessDenied:
      return EISDIR;
  }
  return EIO;
}

namespace {

int Failed(MediaStatus status) {
  return -ErrnoOfMediaStatus(status);
}

// A name stored on the disk that a DOS program can see and name: 8.3, and
// nothing (a separator, a control character, a wildcard) that would change
// what a path means.
bool Visible(const std::string& stored) {
  return IsValid83Name(UpperAscii(stored));
}

}  // namespace

// The file calls of a medium drive: paths are the drive's own ("/",
// "/SUB/FILE.TXT"), descriptors index its open files. Nothing is ever
// written.
class MediumFiles final : public HostFs {
 public:
  explicit MediumFiles(std::vector<std::unique_ptr<MediaSource>> media) : media_(std::move(media)) {
    // A drive without media holds an empty disk: unknown media.
    if (media_.empty()) media_.push_back(std::make_unique<MemoryMediaSource>());
    for (auto& source : media_) volumes_.push_back(std::make_unique<FatVolume>(*source));
  }

  FatVolume& Volume() { return *volumes_[current_]; }
  size_t Current() const { return current_; }
  size_t Count() const { return media_.size(); }

  void Change(uint16_t diskNumber) {
    for (auto& volume : volumes_) volume->Forget();
    const size_t count = media_.size();
    if (count < 2) return;
    if (diskNumber == 0) {
      current_ = (current_ + 1) % count;
    } else if (diskNumber <= count) {
      current_ = diskNumber - 1u;
    }
  }

  int Open(const std::string& path, HostOpenMode mode) override {
    if (mode != HostOpenMode::ReadOnly) return -EROFS;
    FatFile file;
    MediaStatus status = Volume().OpenFile(path, file);
    if (status != MediaStatus::Ok) return Failed(status);
    for (size_t fd = 0; fd < open_.size(); ++fd) {
      if (!open_[fd].used) {
        open_[fd] = OpenSlot{true, current_, std::move(file), 0};
        return static_cast<int>(fd);
      }
    }
    open_.push_back(OpenSlot{true, current_, std::move(file), 0});
    return static_cast<int>(open_.size() - 1);
  }

  long Read(int fd, void* buffer, size_t count) override {
    OpenSlot* slot = Slot(fd);
    // A file of a disk that has been taken out is no longer there.
    if (slot == nullptr || slot->medium != current_) return -EBADF;
    size_t done = 0;
    MediaStatus status = Volume().ReadFile(
        slot->file, slot->position, std::span<uint8_t>(static_cast<uint8_t*>(buffer), count), done);
    if (status != MediaStatus::Ok) return Failed(status);
    slot->position += static_cast<uint32_t>(done);
    return static_cast<long>(done);
  }

  long Write(int fd, const void*, size_t) override {
    return Slot(fd) == nullptr ? -EBADF : -EACCES;
  }

  int Close(int fd) override {
    OpenSlot* slot = Slot(fd);
    if (slot == nullptr) return -EBADF;
    *slot = OpenSlot{};
    return 0;
  }

  int MakeDirectory(const std::string&) override { return -EROFS; }

  int LinkStat(const std::string& path, HostStat& out) override {
    out = HostStat{};
    FatDirEntry entry;
    MediaStatus status = Volume().Lookup(path, entry);
    if (status != MediaStatus::Ok) return Failed(status);
    out.kind = entry.IsDirectory() ? HostKind::Directory : HostKind::File;
    out.sizeBytes = entry.size;
    out.readOnly = (entry.attribute & kAttrReadOnly) != 0;
    time_t when = 0;
    if (HostTimeFromDosStamp(entry.time, entry.date, when)) out.modified = when;
    return 0;
  }

  int FileStat(int fd, HostStat& out) override {
    out = HostStat{};
    OpenSlot* slot = Slot(fd);
    if (slot == nullptr) return -EBADF;
    out.kind = HostKind::File;
    out.sizeBytes = slot->file.sizeBytes;
    out.readOnly = true;
    return 0;
  }

  int ListDirectory(const std::string& path, std::vector<std::string>& names) override {
    names.clear();
    return EachVisibleEntry(path, [&](const FatDirEntry& entry) { names.push_back(entry.name); });
  }

  int RealPath(const std::string& path, std::string& out) override {
    out = path;  // a FAT disk has no links
    return 0;
  }

  int Space(const std::string&, HostSpace& out) override {
    out = HostSpace{};
    FatSpace space;
    MediaStatus status = Volume().Space(space);
    if (status != MediaStatus::Ok) return Failed(status);
    const uint64_t clusterBytes = uint64_t{space.sectorsPerCluster} * space.bytesPerSector;
    out.freeBytes = clusterBytes * space.freeClusters;
    out.totalBytes = clusterBytes * space.totalClusters;
    return 0;
  }

  int SetModified(int, time_t) override { return -EROFS; }

  // The entries of a directory for a search, in directory order.
  int Entries(const std::string& path, std::vector<DosDirEntry>& out) {
    out.clear();
    return EachVisibleEntry(path, [&](const FatDirEntry& entry) {
      DosDirEntry found;
      found.attribute = entry.attribute;
      found.time = entry.time;
      found.date = entry.date;
      found.size = entry.size;
      found.name = UpperAscii(entry.name);
      out.push_back(std::move(found));
    });
  }

 private:
  // Calls take(entry) for every visible entry of a directory, in directory
  // order; 0 or -errno.
  template <typename Take>
  int EachVisibleEntry(const std::string& path, Take take) {
    FatDirectory dir;
    MediaStatus status = Volume().OpenDirectory(path, dir);
    FatDirEntry entry;
    uint32_t slot = 0;
    while (status == MediaStatus::Ok &&
           (status = Volume().NextEntry(dir, slot, entry)) == MediaStatus::Ok) {
      if (Visible(entry.name)) take(entry);
    }
    return status == MediaStatus::NoMoreFiles ? 0 : Failed(status);
  }

  struct OpenSlot {
    bool used = false;
    size_t medium = 0;
    FatFile file;
    uint32_t position = 0;
  };

  OpenSlot* Slot(int fd) {
    if (fd < 0 || static_cast<size_t>(fd) >= open_.size() || !open_[fd].used) return nullptr;
    return &open_[fd];
  }

  std::vector<std::unique_ptr<MediaSource>> media_;
  std::vector<std::unique_ptr<FatVolume>> volumes_;
  size_t current_ = 0;
  std::vector<OpenSlot> open_;
};

MediumDrive::MediumDrive(std::vector<std::unique_ptr<MediaSource>> media)
    : files_(std::make_unique<MediumFiles>(std::move(media))) {}

MediumDrive::~MediumDrive() = default;

const std::string& MediumDrive::Directory() const {
  static const std::string root = "/";
  return root;
}

HostFs& MediumDrive::Files() {
  return *files_;
}

int MediumDrive::SearchEntries(const std::string& directory, std::vector<DosDirEntry>& out) {
  return files_->Entries(directory, out);
}

int MediumDrive::DiskSpace(DosDriveSpace& out) {
  out = DosDriveSpace{};
  FatSpace space;
  MediaStatus status = files_->Volume().Space(space);
  if (status != MediaStatus::Ok) return Failed(status);
  out.sectorsPerCluster = space.sectorsPerCluster;
  out.freeClusters = space.freeClusters;
  out.bytesPerSector = space.bytesPerSector;
  out.totalClusters = space.totalClusters;
  return 0;
}

void MediumDrive::DiskPromptAnswered(uint16_t diskNumber) {
  files_->Change(diskNumber);
}

size_t MediumDrive::CurrentMedium() const {
  return files_->Current();
}

size_t MediumDrive::MediumCount() const {
  return files_->Count();
}

std::unique_ptr<Drive> MakeMediumDrive(const std::vector<std::string>& paths) {
  std::vector<std::unique_ptr<MediaSource>> media;
  for (const std::string& path : paths) media.push_back(std::make_unique<ImageFileSource>(path));
  return std::make_unique<MediumDrive>(std::move(media));
}

}  // namespace dvx::platform
