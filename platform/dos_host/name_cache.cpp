#include "platform/dos_host/name_cache.h"

#include <algorithm>

#include "platform/dos_host/drives.h"
#include "platform/text/ascii.h"

namespace dvx::platform {
namespace {

constexpr size_t kKnownDirectories = 8;
constexpr size_t kMaxKnownNames = 16384;  // keeps the names of 8 directories to a few MB

struct NameCache {
  std::vector<KnownDirectory> dirs;
  uint64_t clock = 0;
};
NameCache nameCache;

}  // namespace

void KnownDirectory::Add(const std::string& host) {
  auto [it, added] = names.try_emplace(UpperAscii(host), host);
  if (!added && host < it->second) it->second = host;
}

std::string KnownDirectory::Find(std::string_view dosName) const {
  auto it = names.find(UpperAscii(dosName));
  return it == names.end() ? std::string() : it->second;
}

KnownDirectory* FindKnownDirectory(HostFs& fs, const std::string& path) {
  for (KnownDirectory& d : nameCache.dirs) {
    if (d.fs == &fs && d.path == path) {
      d.lastUse = ++nameCache.clock;
      return &d;
    }
  }
  return nullptr;
}

const KnownDirectory* KnownDirectoryAt(HostFs& fs, const std::string& dir,
                                       const HostVersion& version) {
  const KnownDirectory* d = version.Known() ? FindKnownDirectory(fs, dir) : nullptr;
  return d != nullptr && d->version == version ? d : nullptr;
}

void ForgetKnownNames(HostFs& fs, const std::string& path) {
  std::erase_if(nameCache.dirs,
                [&](const KnownDirectory& d) { return d.fs == &fs && d.path == path; });
}

void RememberNames(HostFs& fs, const std::string& path, const HostVersion& version,
                   const std::vector<std::string>& names) {
  if (!version.Known() || names.size() > kMaxKnownNames) {
    ForgetKnownNames(fs, path);
    return;
  }
  KnownDirectory* d = FindKnownDirectory(fs, path);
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

void NoteCreated(const ResolvedPath& created) {
  HostFs& fs = DriveFiles(created.drive);
  KnownDirectory* known = FindKnownDirectory(fs, created.parent);
  if (known == nullptr) return;
  HostStat now;
  // Only a directory whose names were known just before the creation can
  // take the one new name; anything else is listed again when next needed.
  if (!(known->version == created.parentVersion) || fs.LinkStat(created.parent, now) != 0) {
    ForgetKnownNames(fs, created.parent);
    return;
  }
  known->Add(created.hostPath.substr(created.hostPath.rfind('/') + 1));
  known->version = now.version;
}

void ForgetKnownNamesForTests() {
  nameCache = {};
}

}  // namespace dvx::platform
