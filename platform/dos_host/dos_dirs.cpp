// Directories, drives and memory.
#include <algorithm>
#include <vector>

#include "platform/dos_host/dos_host_internal.h"
#include "platform/dos_host/drives.h"
#include "platform/text/dos_names.h"

namespace dvx::platform {
namespace {

constexpr uint16_t kBytesPerSector = 512;
constexpr uint16_t kSectorsPerCluster = 64;
constexpr uint64_t kClusterBytes = uint64_t{kBytesPerSector} * kSectorsPerCluster;
constexpr uint64_t kMaxClusters = 65535;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Splits "C:\DIR\*.V01" into the directory "C:\DIR" and the pattern "*.V01".
void SplitPattern(std::string_view path, std::string& directory, std::string& pattern) {
  size_t start = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  size_t cut = path.size();
  while (cut > start && !IsSeparator(path[cut - 1])) --cut;
  directory = std::string(path.substr(0, cut));
  pattern = std::string(path.substr(cut));
}

struct Candidate {
  std::string upper;
  std::string host;
};

// The DOS view of one host entry; false when the mask or the kind hides it.
bool Describe(const ResolvedPath& dir, const Candidate& c, uint8_t mask, DosDirEntry& out) {
  HostFs& fs = DriveFiles(dir.drive);
  std::string path = dir.hostPath + (dir.hostPath.back() == '/' ? "" : "/") + c.host;
  HostStat st;
  if (fs.LinkStat(path, st) != 0) return false;
  if (st.kind == HostKind::Symlink) {
    std::string target;
    if (fs.RealPath(path, target) != 0 || !InsideRoot(dir.root, target)) return false;
    if (fs.LinkStat(target, st) != 0) return false;
  }
  if (st.kind == HostKind::Directory) {
    if ((mask & kAttrDirectory) == 0) return false;
    out.attribute = kAttrDirectory;
    out.size = 0;
  } else if (st.kind == HostKind::File) {
    out.attribute = static_cast<uint8_t>(kAttrArchive | (st.readOnly ? kAttrReadOnly : 0));
    out.size = static_cast<uint32_t>(std::min<uint64_t>(st.sizeBytes, UINT32_MAX));
  } else {
    return false;
  }
  DosStamp stamp = DosStampFromHostTime(st.modified);
  out.time = stamp.time;
  out.date = stamp.date;
  out.name = c.upper;
  return true;
}

// A search on a DOS disk: the first entry in directory order that the
// pattern matches; hidden, system and directory entries only when the mask
// admits them.
DosFailure FindOnDisk(Drive& drive, const std::string& directory, const std::string& pattern,
                      uint8_t mask, DosDirEntry& out) {
  std::vector<DosDirEntry> entries;
  if (int rc = drive.SearchEntries(directory, entries); rc != 0) {
    return HostErrorAnswer(-rc, HostContext::Walk);
  }
  const std::string upperPattern = UpperAscii(pattern);
  const uint8_t needsMask = kAttrHidden | kAttrSystem | kAttrDirectory;
  for (auto& entry : entries) {
    if ((entry.attribute & needsMask & ~mask) != 0) continue;
    if (!Matches83Pattern(upperPattern, entry.name)) continue;
    out = std::move(entry);
    return {};
  }
  return DosFailure::Error(DosError::NoMoreFiles);
}

DosFailure FindAttempt(std::string_view path, uint8_t mask, DosDirEntry& out) {
  std::string directory, pattern;
  SplitPattern(path, directory, pattern);
  ResolvedPath dir;
  std::vector<std::string> names;  // a root's names: its resolution has just listed it
  if (DosFailure f = ResolveDosPath(directory, dir, &names); f.Failed()) return f;
  if (dir.blocked || dir.stat.kind != HostKind::Directory)
    return DosFailure::Error(DosError::PathNotFound);
  if (Drive* drive = DriveOf(dir.drive); drive != nullptr && drive->ReadsDosDisk()) {
    return FindOnDisk(*drive, dir.hostPath, pattern, mask, out);
  }
  if (!dir.isRoot) {
    if (int rc = DriveFiles(dir.drive).ListDirectory(dir.hostPath, names); rc != 0) {
      return HostErrorAnswer(-rc, HostContext::Listing);
    }
  }
  std::string upperPattern = UpperAscii(pattern);
  std::vector<Candidate> candidates;
  for (auto& name : names) {
    std::string upper = UpperAscii(name);
    if (IsValid83Name(upper) && Matches83Pattern(upperPattern, upper)) {
      candidates.push_back(Candidate{std::move(upper), std::move(name)});
    }
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.upper != b.upper ? a.upper < b.upper : a.host < b.host;
  });
  for (const auto& c : candidates) {
    if (Describe(dir, c, mask, out)) return {};
  }
  return DosFailure::Error(DosError::NoMoreFiles);
}

DosFailure MakeDirectoryAttempt(std::string_view path) {
  ResolvedPath r;
  if (DosFailure f = ResolveDosPath(path, r); f.Failed()) return f;
  if (r.isRoot || r.blocked) return DosFailure::Error(DosError::AccessDenied);
  if (r.stat.kind != HostKind::Missing) return DosFailure::Error(DosError::FileExists);
  if (!IsCreatableName(r.hostPath.substr(r.hostPath.rfind('/') + 1)))
    return DosFailure::Error(DosError::PathNotFound);
  int rc = DriveFiles(r.drive).MakeDirectory(r.hostPath);
  if (rc != 0) return HostErrorAnswer(-rc, HostContext::Write);
  NoteCreated(r);
  return {};
}

uint16_t Clusters(uint64_t bytes) {
  return static_cast<uint16_t>(std::min(bytes / kClusterBytes, kMaxClusters));
}

}  // namespace

uint16_t DosFindFirst(std::string_view pattern, uint8_t attributeMask, DosDirEntry& out) {
  out = DosDirEntry{};
  return WithCriticalErrors([&] { return FindAttempt(pattern, attributeMask, out); });
}

uint16_t DosMakeDirectory(std::string_view path) {
  return WithCriticalErrors([&] { return MakeDirectoryAttempt(path); });
}

uint8_t DosCurrentDrive() {
  return kDriveC;
}

uint16_t DosCurrentDirectory(uint8_t drive, std::string& out) {
  out = "\\";
  if (drive == 0) drive = kDriveC;
  return DriveDirectory(drive).empty() ? DosCode(DosError::InvalidDrive) : DosCode(DosError::Ok);
}

DosDriveSpace DosGetDriveSpace(uint8_t drive) {
  if (drive == 0) drive = kDriveC;
  DosDriveSpace out;
  if (DriveDirectory(drive).empty()) {
    out.sectorsPerCluster = 65535;
    return out;
  }
  HostSpace space;
  DosDriveSpace disk;
  Drive* onDisk = DriveOf(drive)->ReadsDosDisk() ? DriveOf(drive) : nullptr;
  // The drive's root is read first, so that a missing or unreadable medium
  // raises "drive not ready" here, as DOS reading the disk would.
  const std::string rootPath = std::string(1, static_cast<char>('A' + drive - 1)) + ":";
  uint16_t code = WithCriticalErrors([&] {
    ResolvedPath root;
    if (DosFailure f = ResolveDosPath(rootPath, root); f.Failed()) return f;
    int rc = onDisk != nullptr ? onDisk->DiskSpace(disk)
                               : DriveFiles(root.drive).Space(root.hostPath, space);
    return rc == 0 ? DosFailure{} : HostErrorAnswer(-rc, HostContext::DriveRoot);
  });
  if (code == DosCode(DosError::FailedByHandler)) {
    out.sectorsPerCluster = 255;
  } else if (code == DosCode(DosError::Ok) && onDisk != nullptr) {
    out = disk;  // as on the disk
  } else if (code == DosCode(DosError::Ok)) {
    out.sectorsPerCluster = kSectorsPerCluster;
    out.bytesPerSector = kBytesPerSector;
    out.freeClusters = Clusters(space.freeBytes);
    out.totalClusters = Clusters(space.totalBytes);
  }
  // An ignored critical error leaves all zeros: no space known.
  return out;
}

void DosDiskPromptAnswered(uint8_t drive, uint16_t diskNumber) {
  if (drive == 0) drive = kDriveC;
  if (Drive* d = DriveOf(drive)) d->DiskPromptAnswered(diskNumber);
}

uint32_t DosLargestFreeBlock() {
  int64_t free = int64_t{kConventionalBytes} - kResidentBytes - dosHost.HeldBytes - 16;
  return free > 0 ? static_cast<uint32_t>(free) : 0;
}

void NoteHeldMemory(int64_t deltaBytes) {
  dosHost.HeldBytes += deltaBytes;
}

void ResetDosHostForTests() {
  CloseAllHandlesForTests();
  dosHost = {};
}

}  // namespace dvx::platform
