// The names of the host directories the run has listed, so that a DOS name
// that matches no host name exactly costs no listing when its directory is
// known: a restore of 512 files into one directory lists it once. The names
// of a directory are trusted only while the directory's version is the one
// they were taken at: an entry added, removed or renamed by anyone else, or
// another directory or medium mounted in its place, makes the next lookup
// list it again. Names the run creates are added with the version their
// creation left (NoteCreated in drives.h). A file system that gives no
// version, and a directory of very many names, are listed at every lookup.
// A name that exists exactly as asked is always looked up afresh; what a
// version cannot show is a change made within the same tick of a coarse
// file-system clock as the run's last look (recent Linux file systems give a
// finer time to a change that follows a look).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos_host/host_fs.h"

namespace dvx::platform {

struct KnownDirectory {
  HostFs* fs = nullptr;
  std::string path;
  HostVersion version;
  // Upper-cased name -> the host name a case-blind lookup designates: the
  // first in sorted order.
  std::unordered_map<std::string, std::string> names;
  uint64_t lastUse = 0;

  void Add(const std::string& host);
  // The host name dosName designates case-blind, "" when none.
  std::string Find(std::string_view dosName) const;
};

// The known names of a directory, whatever their version, or nullptr.
KnownDirectory* FindKnownDirectory(HostFs& fs, const std::string& path);
// The names of dir known at its version, or nullptr.
const KnownDirectory* KnownDirectoryAt(HostFs& fs, const std::string& dir,
                                       const HostVersion& version);
// Keeps the names a listing of `path` at `version` gave (forgets the
// directory instead when the version is unknown or the names too many).
void RememberNames(HostFs& fs, const std::string& path, const HostVersion& version,
                   const std::vector<std::string>& names);
void ForgetKnownNames(HostFs& fs, const std::string& path);

}  // namespace dvx::platform
