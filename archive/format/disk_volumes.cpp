/*
 * Finds the volume files on a FAT disk with a breadth-first directory walk, then reads them back
 * through their cluster chains. ScanDiskVolumes takes directories from a queue and charges each
 * one's clusters against a budget equal to the disk's cluster count. It marks directory start
 * clusters so that none is queued twice. Each file whose name parses as a volume goes to
 * VolumeChains, which shares chains already walked and drops repeats. DiskVolumeReader reads a
 * volume up to its sound bytes, and Damage reads the whole file once to fill its damage map.
 */
#include "archive/format/disk_volumes.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <span>
#include <tuple>

#include "archive/format/volume_name.h"

namespace dvx {
namespace {

using platform::FatDirectory;
using platform::FatDirEntry;
using platform::FatFile;
using platform::FatVolume;
using platform::MediaStatus;

// The most entries examined in one directory: DOS numbers a directory's
// entries in 16 bits, so no directory it wrote holds more.
constexpr uint32_t kMaxDirectoryEntries = 65536;

// The volume files' chains. A chain is walked once, to its end, and every
// entry that starts on it shares its cluster list. The lists together may
// hold no more clusters than the disk has (chains of sound files never
// share a cluster); an entry whose chain would pass that is not opened.
class VolumeChains {
 public:
  // The budget is shared by every chain this object walks; it only shrinks.
  explicit VolumeChains(uint64_t clusterBudget) : budget_(clusterBudget) {}

  enum class Found { New, Again, OverBudget };

  Found Open(FatVolume& fat, const FatDirEntry& entry, const DiskVolumeFile& v, FatFile& out,
             MediaStatus& status) {
    status = MediaStatus::Ok;
    // The key is first cluster, set name, number and size; a repeat returns Again before any chain
    // lookup, so copies listed many times cost nothing.
    if (!seen_.insert({entry.firstCluster, v.setName, v.number, entry.size}).second) {
      return Found::Again;
    }
    auto it = chains_.find(entry.firstCluster);
    // An entry that starts on a chain already walked reuses that cluster list, cut to its own
    // size, and costs no budget.
    if (it != chains_.end()) {
      out = fat.SameChain(it->second, entry.size);
      return Found::New;
    }
    FatFile walked;
    status = fat.OpenFile(entry, walked, platform::ChainWalk::Whole);
    // A failed walk still returns New; the caller goes by `status` and ends the scan.
    if (status != MediaStatus::Ok) return Found::New;
    // For example, with 100 clusters left, a 120-cluster chain is refused and the budget stays at
    // 100 for later entries.
    if (walked.ClusterCount() > budget_) return Found::OverBudget;
    budget_ -= walked.ClusterCount();
    out = walked;
    chains_.emplace(entry.firstCluster, std::move(walked));
    return Found::New;
  }

 private:
  uint64_t budget_ = 0;
  std::map<uint16_t, FatFile> chains_;
  std::set<std::tuple<uint16_t, std::string, unsigned, uint32_t>> seen_;
};

struct Pending {
  FatDirEntry entry;
  std::string prefix;  // "" or "DIR/SUB/"
  int depth = 0;
};

}  // namespace

MediaStatus ScanDiskVolumes(VolumeDisk& disk, DiskVolumeScan& scan) {
  FatVolume& fat = disk.Fat();
  FatDirEntry root;
  MediaStatus status = fat.Lookup("", root);
  if (status != MediaStatus::Ok) return status;
  scan.rootFound = true;
  std::deque<Pending> pending{{root, "", 0}};
  // Indexed by cluster number; first data clusters start at 2, hence the two extra slots. Start
  // clusters outside this range are queued unmarked, and depth and budget still bound them.
  std::vector<bool> walked(size_t{fat.Layout().clusterCount} + 2, false);
  uint64_t directoryBudget = fat.Layout().clusterCount;
  VolumeChains chains(fat.Layout().clusterCount);
  while (!pending.empty()) {
    const Pending here = std::move(pending.front());
    pending.pop_front();
    FatDirectory dir;
    status = fat.OpenDirectory(here.entry, dir);
    // Treating an oversized directory as unreadable sends it down the same path: at the root the
    // scan fails, elsewhere the directory is passed over.
    if (status == MediaStatus::Ok && dir.clusters.size() > directoryBudget) {
      status = MediaStatus::UnknownMedia;
    }
    if (status != MediaStatus::Ok) {
      if (here.entry.isRoot) return status;
      scan.passedOver.push_back(here.prefix);
      continue;
    }
    // Only directories that were opened and fit the budget are charged.
    directoryBudget -= dir.clusters.size();
    if (dir.slots > kMaxDirectoryEntries) {
      dir.slots = kMaxDirectoryEntries;
      scan.passedOver.push_back(here.prefix);
    }
    FatDirEntry entry;
    uint32_t slot = 0;
    while ((status = fat.NextEntry(dir, slot, entry)) == MediaStatus::Ok) {
      if (entry.IsDirectory()) {
        const uint16_t first = entry.firstCluster;
        if (here.depth + 1 > FatVolume::kMaxWalkDepth) continue;
        if (first >= 2 && first < walked.size()) {
          if (walked[first]) continue;
          walked[first] = true;
        }
        pending.push_back({entry, here.prefix + entry.name + "/", here.depth + 1});
        continue;
      }
      DiskVolumeFile v;
      if (!ParseVolumeName(entry.name, v.setName, v.number)) continue;
      MediaStatus opened = MediaStatus::Ok;
      const VolumeChains::Found found = chains.Open(fat, entry, v, v.file, opened);
      if (opened != MediaStatus::Ok) {
        scan.failedEntry = here.prefix + entry.name;
        scan.entryStatus = opened;
        // The scan still reports Ok: the failure is told through failedEntry and entryStatus, and
        // the rest of the walk is abandoned.
        return MediaStatus::Ok;
      }
      if (found == VolumeChains::Found::Again) continue;
      if (found == VolumeChains::Found::OverBudget) {
        scan.passedOver.push_back(here.prefix);
        continue;
      }
      v.directory = here.prefix;
      v.name = entry.name;
      scan.volumes.push_back(std::move(v));
    }
    // Any status other than NoMoreFiles means the directory was not read to its end.
    if (status != MediaStatus::NoMoreFiles) scan.passedOver.push_back(here.prefix);
  }
  return MediaStatus::Ok;
}

MediaStatus DiskVolumeReader::Read(uint64_t offset, uint8_t* buffer, size_t count, size_t& got,
                                   uint64_t& failedAt) {
  got = 0;
  // Reads stop at soundBytes, where a broken chain ends, so bytes past it read as end of file.
  if (offset >= file_.soundBytes) return MediaStatus::Ok;
  count = static_cast<size_t>(std::min<uint64_t>(count, file_.soundBytes - offset));
  platform::DamageMap ignored;
  while (got < count) {
    const auto at = static_cast<uint32_t>(offset + got);
    size_t done = 0;
    const std::span<uint8_t> out(buffer + got, count - got);
    const MediaStatus status = disk_->Damage() != nullptr
                                   ? disk_->Fat().ReadFileWithDamage(file_, at, out, done, ignored)
                                   : disk_->Fat().ReadFile(file_, at, out, done);
    if (status != MediaStatus::Ok) {
      failedAt = at;
      return status;
    }
    // A read that makes no progress ends the loop with a short `got` rather than spinning.
    if (done == 0) break;
    got += done;
  }
  return MediaStatus::Ok;
}

const platform::DamageMap* DiskVolumeReader::Damage() {
  if (disk_->Damage() == nullptr) return nullptr;
  // The flag is set before reading, so a pass that stops early is not retried and keeps the damage
  // gathered so far.
  if (!damageKnown_) {
    damageKnown_ = true;
    std::vector<uint8_t> piece(kPieceBytes);
    for (uint32_t at = 0; at < file_.soundBytes;) {
      size_t done = 0;
      const size_t want = std::min<size_t>(piece.size(), file_.soundBytes - at);
      if (disk_->Fat().ReadFileWithDamage(file_, at, std::span(piece.data(), want), done,
                                          damage_) != MediaStatus::Ok ||
          done == 0) {
        break;  // Read says why when the set reader comes here
      }
      at += static_cast<uint32_t>(done);
    }
  }
  return &damage_;
}

}  // namespace dvx
