// DOS paths resolved below their drive's directory, component by component,
// matched case-blind, never leaving the drive.
#include <cerrno>
#include <vector>

#include "platform/dos_host/drives.h"
#include "platform/dos_host/name_cache.h"
#include "platform/text/ascii.h"
#include "platform/text/dos_names.h"

namespace dvx::platform {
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
  if (dir.empty()) return DosFailure::Error(DosError::InvalidDrive);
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

std::string JoinHost(const std::string& dir, std::string_view name) {
  return dir + (dir.back() == '/' ? "" : "/") + std::string(name);
}

// Lists a directory on the way. The drive's own directory failing to list
// means the medium is not there; a directory below it, a path not found.
DosFailure ListStep(HostFs& fs, const std::string& dir, const std::string& root,
                    std::vector<std::string>& names) {
  int rc = fs.ListDirectory(dir, names);
  if (rc == 0) return {};
  return HostErrorAnswer(-rc, dir == root ? HostContext::DriveRoot : HostContext::Walk);
}

// Lists dir and keeps its names; the case-blind match of dosName ("" when
// none) when dosName is not empty. `names`, when given, gets the listing.
DosFailure ListAndMatch(HostFs& fs, const std::string& root, const std::string& dir,
                        const HostVersion& version, std::string_view dosName, std::string& match,
                        std::vector<std::string>* names = nullptr) {
  std::vector<std::string> listing;
  if (DosFailure f = ListStep(fs, dir, root, listing); f.Failed()) {
    ForgetKnownNames(fs, dir);
    return f;
  }
  RememberNames(fs, dir, version, listing);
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
  const KnownDirectory* known = fresh ? nullptr : KnownDirectoryAt(fs, dir, version);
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

DosFailure ResolveDosPath(std::string_view dosPath, ResolvedPath& out,
                          std::vector<std::string>* rootNames) {
  out = ResolvedPath{};
  out.drive = DriveOfDosPath(dosPath);
  if (out.drive == 0) return DosFailure::Error(DosError::InvalidDrive);
  HostStat rootStat;
  if (DosFailure f = RootWithStat(out.drive, out.root, rootStat); f.Failed()) return f;
  HostFs& fs = DriveFiles(out.drive);

  std::string_view rest = dosPath.size() >= 2 && dosPath[1] == ':' ? dosPath.substr(2) : dosPath;
  std::vector<std::string_view> names = DosPathNames(rest);
  std::string unused;
  out.parent = out.hostPath = out.root;
  out.parentVersion = rootStat.version;
  out.stat = rootStat;
  out.isRoot = names.empty();
  // The drive's own directory must be readable (a medium that is there): a
  // request for the root itself lists it every time, any other once per
  // version of it.
  if (out.isRoot || KnownDirectoryAt(fs, out.root, rootStat.version) == nullptr) {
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
      if (match.empty()) return last ? DosFailure{} : DosFailure::Error(DosError::PathNotFound);
    }
    bool usable = FollowInside(fs, out.root, out.hostPath, out.stat);
    if (!last && (!usable || out.stat.kind != HostKind::Directory)) {
      return DosFailure::Error(DosError::PathNotFound);
    }
    if (last && !usable) out.stat = HostStat{};
    out.blocked =
        !usable || (out.stat.kind != HostKind::File && out.stat.kind != HostKind::Directory &&
                    out.stat.kind != HostKind::Missing);
  }
  return {};
}

}  // namespace dvx::platform
