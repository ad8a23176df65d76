#include "platform/dos_host/drives.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/text/dos_names.h"
#include "platform/dos_host/medium_drive.h"

namespace dvx::platform {
namespace {

constexpr int kDriveCount = 26;

// A host directory as a drive.
class DirectoryDrive final : public Drive {
 public:
  explicit DirectoryDrive(std::string directory) : directory_(std::move(directory)) {}
  const std::string& Directory() const override { return directory_; }
  HostFs& Files() override { return ActiveHostFs(); }

 private:
  std::string directory_;
};

std::array<std::unique_ptr<Drive>, kDriveCount + 1> drives;  // index 1 = A:

void Map(int drive, std::string directory) {
  if (directory.empty()) {
    drives[drive].reset();
  } else {
    drives[drive] = std::make_unique<DirectoryDrive>(std::move(directory));
  }
}

std::string WorkingDirectory() {
  std::string cwd;
  if (ActiveHostFs().RealPath(".", cwd) != 0) return ".";
  return cwd;
}

std::string HostDirFromSetting(std::string_view value) {
  std::string dir(value);
  if (dir == "~" || dir.rfind("~/", 0) == 0) {
    const char* home = std::getenv("HOME");
    if (home != nullptr) dir = std::string(home) + dir.substr(1);
  }
  if (!dir.empty() && dir[0] != '/') dir = WorkingDirectory() + "/" + dir;
  return dir;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The DOS path after its drive, split into names with "." dropped and ".."
// taken back (never above the root).
std::vector<std::string> NormalisedNames(std::string_view rest) {
  std::vector<std::string> names;
  size_t pos = 0;
  while (pos <= rest.size()) {
    size_t end = pos;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::string_view name = rest.substr(pos, end - pos);
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.emplace_back(name);
    }
    pos = end + 1;
  }
  return names;
}

// What a host path names, links followed; Missing when nothing.
HostKind KindOf(const std::string& path) {
  HostFs& fs = ActiveHostFs();
  std::string real;
  HostStat st;
  if (fs.RealPath(path, real) != 0 || fs.LinkStat(real, st) != 0) return HostKind::Missing;
  return st.kind;
}

// The media a drive setting names: the setting itself when it is a file or
// a device; else, when it holds ":", its ":"-separated parts (empty ones
// left out). None for a directory, or for a setting without ":" that names
// nothing yet (a directory drive whose medium is not mounted).
std::vector<std::string> MediaOfSetting(std::string_view value) {
  HostKind whole = KindOf(HostDirFromSetting(value));
  if (whole == HostKind::Directory) return {};
  if (whole != HostKind::Missing) return {HostDirFromSetting(value)};
  std::vector<std::string> media;
  if (value.find(':') == std::string_view::npos) return media;
  size_t pos = 0;
  while (pos <= value.size()) {
    size_t end = std::min(value.find(':', pos), value.size());
    if (end > pos) media.push_back(HostDirFromSetting(value.substr(pos, end - pos)));
    pos = end + 1;
  }
  return media;
}

}  // namespace

int Drive::SearchEntries(const std::string& /*directory*/, std::vector<DosDirEntry>& out) {
  out.clear();
  return -ENOSYS;
}

int Drive::DiskSpace(DosDriveSpace& out) {
  out = DosDriveSpace{};
  return -ENOSYS;
}

void InitDrivesFromEnvironment() {
  std::string name = "DVX_DRIVE_A";
  for (int d = 1; d <= kDriveCount; ++d) {
    name.back() = static_cast<char>('A' + d - 1);
    const char* value = std::getenv(name.c_str());
    if (value == nullptr || *value == '\0') {
      Map(d, "");
    } else if (std::vector<std::string> media = MediaOfSetting(value); !media.empty()) {
      MapDrive(static_cast<uint8_t>(d), MakeMediumDrive(media));
    } else {
      Map(d, HostDirFromSetting(value));
    }
  }
  if (drives[kDriveC] == nullptr) Map(kDriveC, WorkingDirectory());
}

void SetDriveForTests(char letter, std::string_view hostDirectory) {
  char upper = UpperAscii(letter);
  if (upper < 'A' || upper > 'Z') return;
  Map(upper - 'A' + 1, std::string(hostDirectory));
  ForgetKnownNamesForTests();
}

void UnmapAllDrivesForTests() {
  for (auto& drive : drives) drive.reset();
  ForgetKnownNamesForTests();
}

void MapDrive(uint8_t drive, std::unique_ptr<Drive> d) {
  if (drive >= 1 && drive <= kDriveCount) drives[drive] = std::move(d);
}

Drive* DriveOf(uint8_t drive) {
  return drive >= 1 && drive <= kDriveCount ? drives[drive].get() : nullptr;
}

HostFs& DriveFiles(uint8_t drive) {
  Drive* d = DriveOf(drive);
  return d != nullptr ? d->Files() : ActiveHostFs();
}

const std::string& DriveDirectory(uint8_t drive) {
  static const std::string none;
  Drive* d = DriveOf(drive);
  return d != nullptr ? d->Directory() : none;
}

uint8_t DriveOfDosPath(std::string_view dosPath) {
  if (dosPath.size() < 2 || dosPath[1] != ':') return kDriveC;
  char upper = UpperAscii(dosPath[0]);
  if (upper < 'A' || upper > 'Z') return 0;
  return static_cast<uint8_t>(upper - 'A' + 1);
}

bool InsideRoot(const std::string& root, const std::string& hostPath) {
  if (hostPath == root) return true;
  std::string prefix = root.back() == '/' ? root : root + "/";
  return hostPath.compare(0, prefix.size(), prefix) == 0;
}

namespace {
// The host directory of each drive resolved once; every request still checks
// that it is there, so a medium that goes away is noticed at once.
struct RootCache {
  HostFs* fs = nullptr;
  std::string dir;
  std::string root;
};
RootCache rootCache[27];

// DriveRoot, with the stat of the drive's directory.
DosFailure RootWithStat(uint8_t drive, std::string& root, HostStat& st) {
  const std::string& dir = DriveDirectory(drive);
  if (dir.empty()) return DosFailure{false, 0, kDosInvalidDrive};
  HostFs& fs = DriveFiles(drive);
  RootCache& cache = rootCache[drive];
  if (cache.fs != &fs || cache.dir != dir || cache.root.empty()) {
    std::string resolved;
    int rc = fs.RealPath(dir, resolved);
    if (rc != 0) return HostErrorAnswer(-rc, HostContext::DriveRoot);
    cache = RootCache{&fs, dir, resolved};
  }
  root = cache.root;
  int rc = fs.LinkStat(root, st);
  if (rc != 0 || st.kind != HostKind::Directory) cache.root.clear();
  if (rc != 0) return HostErrorAnswer(-rc, HostContext::DriveRoot);
  if (st.kind != HostKind::Directory) return HostErrorAnswer(ENOTDIR, HostContext::DriveRoot);
  return {};
}
}  // namespace

DosFailure DriveRoot(uint8_t drive, std::string& root) {
  HostStat st;
  return RootWithStat(drive, root, st);
}

std::string MatchHostName(const std::vector<std::string>& names, std::string_view dosName) {
  for (const auto& name : names) {
    if (name == dosName) return name;
  }
  std::string wanted = UpperAscii(dosName);
  std::string best;
  for (const auto& name : names) {
    if (UpperAscii(name) == wanted && (best.empty() || name < best)) best = name;
  }
  return best;
}

namespace {

std::string JoinHost(const std::string& dir, const std::string& name) {
  return dir + (dir.back() == '/' ? "" : "/") + name;
}

// Lists a directory on the way. The drive's own directory failing to list
// means the medium is not there; a directory below it, a path not found.
DosFailure ListStep(HostFs& fs, const std::string& dir, const std::string& root,
                    std::vector<std::string>& names) {
  int rc = fs.ListDirectory(dir, names);
  if (rc == 0) return {};
  return HostErrorAnswer(-rc, dir == root ? HostContext::DriveRoot : HostContext::Walk);
}

// The names of the host directories the run has listed, so that a DOS name
// that matches no host name exactly costs no listing when its directory is
// known: a restore of 512 files into one directory lists it once. The names
// of a directory are trusted only while the directory's version is the one
// they were taken at: an entry added, removed or renamed by anyone else, or
// another directory or medium mounted in its place, makes the next lookup
// list it again. Names the run creates are added with the version their
// creation left (NoteCreated). A file system that gives no version, and a
// directory of very many names, are listed at every lookup. A name that
// exists exactly as asked is always looked up afresh; what a version cannot
// show is a change made within the same tick of a coarse file-system clock
// as the run's last look (recent Linux file systems give a finer time to a
// change that follows a look).
struct KnownDirectory {
  HostFs* fs = nullptr;
  std::string path;
  HostVersion version;
  // Upper-cased name -> the host name a case-blind lookup designates: the
  // first in sorted order.
  std::unordered_map<std::string, std::string> names;
  uint64_t lastUse = 0;

  void Add(const std::string& host) {
    auto [it, added] = names.try_emplace(UpperAscii(host), host);
    if (!added && host < it->second) it->second = host;
  }
  std::string Find(std::string_view dosName) const {
    auto it = names.find(UpperAscii(dosName));
    return it == names.end() ? std::string() : it->second;
  }
};

constexpr size_t kKnownDirectories = 8;
constexpr size_t kMaxKnownNames = 16384;  // keeps the names of 8 directories to a few MB

struct NameCache {
  std::vector<KnownDirectory> dirs;
  uint64_t clock = 0;
};
NameCache nameCache;

KnownDirectory* FindKnown(HostFs& fs, const std::string& path) {
  for (KnownDirectory& d : nameCache.dirs) {
    if (d.fs == &fs && d.path == path) {
      d.lastUse = ++nameCache.clock;
      return &d;
    }
  }
  return nullptr;
}

void Forget(HostFs& fs, const std::string& path) {
  std::erase_if(nameCache.dirs,
                [&](const KnownDirectory& d) { return d.fs == &fs && d.path == path; });
}

void Remember(HostFs& fs, const std::string& path, const HostVersion& version,
              const std::vector<std::string>& names) {
  if (!version.Known() || names.size() > kMaxKnownNames) {
    Forget(fs, path);
    return;
  }
  KnownDirectory* d = FindKnown(fs, path);
  if (d == nullptr) {
    if (nameCache.dirs.size() >= kKnownDirectories) {
      auto oldest = std::min_element(
          nameCache.dirs.begin(), nameCache.dirs.end(),
          [](const KnownDirectory& a, const KnownDirectory& b) { return a.lastUse < b.lastUse; });
      nameCache.dirs.erase(oldest);
    }
    d = &nameCache.dirs.emplace_back();
    d->fs = &fs;
    d->path = path;
    d->lastUse = ++nameCache.clock;
  }
  d->version = version;
  d->names.clear();
  for (const std::string& name : names) d->Add(name);
}

// The names of dir known at its version, or nullptr.
const KnownDirectory* KnownAt(HostFs& fs, const std::string& dir, const HostVersion& version) {
  const KnownDirectory* d = version.Known() ? FindKnown(fs, dir) : nullptr;
  return d != nullptr && d->version == version ? d : nullptr;
}

// Lists dir and keeps its names; the case-blind match of dosName ("" when
// none) when dosName is not empty. `names`, when given, gets the listing.
DosFailure ListAndMatch(HostFs& fs, const std::string& root, const std::string& dir,
                        const HostVersion& version, std::string_view dosName, std::string& match,
                        std::vector<std::string>* names = nullptr) {
  std::vector<std::string> listing;
  if (DosFailure f = ListStep(fs, dir, root, listing); f.Failed()) {
    Forget(fs, dir);
    return f;
  }
  Remember(fs, dir, version, listing);
  match = dosName.empty() ? std::string() : MatchHostName(listing, dosName);
  if (names != nullptr) *names = std::move(listing);
  return {};
}

// The host name in dir that dosName designates when no name matches it
// exactly, and its stat; "" (stat Missing) when there is none. From the known
// names while dir's version holds; a known name that has gone (a change the
// version did not show) is looked up again in a new listing.
DosFailure MatchCaseBlind(HostFs& fs, const std::string& root, const std::string& dir,
                          const HostVersion& version, std::string_view dosName, bool fresh,
                          std::string& match, HostStat& st) {
  st = HostStat{};
  const KnownDirectory* known = fresh ? nullptr : KnownAt(fs, dir, version);
  if (known != nullptr) {
    match = known->Find(dosName);
    if (match.empty() || fs.LinkStat(JoinHost(dir, match), st) == 0) return {};
    st = HostStat{};
  }
  if (DosFailure f = ListAndMatch(fs, root, dir, version, dosName, match); f.Failed()) return f;
  if (match.empty()) return {};
  if (int rc = fs.LinkStat(JoinHost(dir, match), st); rc != 0) {
    st = HostStat{};
    return HostErrorAnswer(-rc, HostContext::Walk);
  }
  return {};
}

// Replaces a link by its target when the target lies inside the drive;
// false when it leaves the drive or leads nowhere.
bool FollowInside(HostFs& fs, const std::string& root, std::string& path, HostStat& st) {
  if (st.kind != HostKind::Symlink) return true;
  std::string target;
  if (fs.RealPath(path, target) != 0 || !InsideRoot(root, target) || fs.LinkStat(target, st) != 0) {
    return false;
  }
  path = target;
  return true;
}

}  // namespace

DosFailure ResolveDosPath(std::string_view dosPath, ResolvedPath& out,
                          std::vector<std::string>* rootNames) {
  out = ResolvedPath{};
  out.drive = DriveOfDosPath(dosPath);
  if (out.drive == 0) return DosFailure{false, 0, kDosInvalidDrive};
  HostStat rootStat;
  if (DosFailure f = RootWithStat(out.drive, out.root, rootStat); f.Failed()) return f;
  HostFs& fs = DriveFiles(out.drive);

  std::string_view rest = dosPath.size() >= 2 && dosPath[1] == ':' ? dosPath.substr(2) : dosPath;
  std::vector<std::string> names = NormalisedNames(rest);
  std::string unused;
  out.parent = out.hostPath = out.root;
  out.parentVersion = rootStat.version;
  out.stat = rootStat;
  out.isRoot = names.empty();
  // The drive's own directory must be readable (a medium that is there): a
  // request for the root itself lists it every time, any other once per
  // version of it.
  if (out.isRoot || KnownAt(fs, out.root, rootStat.version) == nullptr) {
    if (DosFailure f = ListAndMatch(fs, out.root, out.root, rootStat.version, {}, unused,
                                    out.isRoot ? rootNames : nullptr);
        f.Failed())
      return f;
  }
  if (out.isRoot) return {};

  for (size_t i = 0; i < names.size(); ++i) {
    bool last = i + 1 == names.size();
    out.parent = out.hostPath;
    out.parentVersion = out.stat.version;
    out.stat = HostStat{};
    // A name that exists exactly as written needs no listing.
    std::string exact = JoinHost(out.parent, names[i]);
    if (int rc = fs.LinkStat(exact, out.stat); rc == 0) {
      out.hostPath = exact;
    } else {
      // Unless the exact name is surely absent, the listing decides afresh.
      std::string match;
      if (DosFailure f = MatchCaseBlind(fs, out.root, out.parent, out.parentVersion, names[i],
                                        rc != -ENOENT, match, out.stat);
          f.Failed())
        return f;
      out.hostPath = JoinHost(out.parent, match.empty() ? names[i] : match);
      if (match.empty()) return last ? DosFailure{} : DosFailure{false, 0, kDosPathNotFound};
    }
    bool usable = FollowInside(fs, out.root, out.hostPath, out.stat);
    if (!last && (!usable || out.stat.kind != HostKind::Directory)) {
      return DosFailure{false, 0, kDosPathNotFound};
    }
    if (last && !usable) out.stat = HostStat{};
    out.blocked =
        !usable || (out.stat.kind != HostKind::File && out.stat.kind != HostKind::Directory &&
                    out.stat.kind != HostKind::Missing);
  }
  return {};
}

void NoteCreated(const ResolvedPath& created) {
  HostFs& fs = DriveFiles(created.drive);
  KnownDirectory* known = FindKnown(fs, created.parent);
  if (known == nullptr) return;
  HostStat now;
  // Only a directory whose names were known just before the creation can
  // take the one new name; anything else is listed again when next needed.
  if (!(known->version == created.parentVersion) || fs.LinkStat(created.parent, now) != 0) {
    Forget(fs, created.parent);
    return;
  }
  known->Add(created.hostPath.substr(created.hostPath.rfind('/') + 1));
  known->version = now.version;
}

void ForgetKnownNamesForTests() {
  nameCache = {};
}

}  // namespace dvx::platform
