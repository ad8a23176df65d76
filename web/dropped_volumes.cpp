/*
 * Sorts dropped files into archive volumes, disk images and ddrescue mapfiles. FindVolumes first
 * pulls every mapfile into a map keyed by name. It then hands each other file to TakeFile, which
 * takes that file's own mapfile out of the map, tries the bytes as an image through OpenImageBytes
 * and ScanImage, and otherwise keeps a file named like a volume as a MemoryVolume. Each file gets
 * a DroppedNote, and each mapfile left over gets one as unmatched. SetVolumes and GatherSet then
 * present the volumes of one chosen set to the set reader, keyed by volume number.
 */
#include "web/dropped_volumes.h"

#include <algorithm>
#include <cstring>

#include "archive/format/records.h"
#include "platform/media/fat_volume.h"
#include "platform/media/image_file_source.h"
#include "platform/text/ascii.h"
#include "web/image_volumes.h"

namespace dvx::web {
namespace {

// A volume file's bytes, held in memory.
class MemoryVolume : public VolumeBytes {
 public:
  explicit MemoryVolume(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool Read(uint64_t offset, uint8_t* buffer, size_t count, size_t& got,
            std::string& /*error*/) override {
    // An offset at or past the end is not an error: it reads zero bytes, which callers take as the
    // end of the data.
    got = 0;
    if (offset >= bytes_.size()) return true;
    // Copies what is left, at most count: with 1000 bytes, offset 900 and count 512, got is 100.
    got = static_cast<size_t>(std::min<uint64_t>(count, bytes_.size() - offset));
    std::memcpy(buffer, bytes_.data() + offset, got);
    return true;
  }

 private:
  std::vector<uint8_t> bytes_;
};

std::string BaseName(const std::string& path) {
  // Both separators count, so "SUB\VX.V01" and "disk/VX.V01" both give "VX.V01".
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool LooksLikeMapfile(const std::string& name) {
  // Compared upper-cased, so "x.map" and "X.Map" both count.
  const std::string upper = platform::UpperAscii(name);
  return upper.ends_with(".MAP") || upper.ends_with(".MAPFILE");
}

// The mapfile dropped for the image `name`, taken from `mapfiles`; the names
// are looked for as beside an image on disk (MapfileCandidates).
std::optional<std::string> TakeMapfile(const std::string& name,
                                       std::map<std::string, std::string>& mapfiles,
                                       std::vector<DroppedNote>& notes) {
  for (const std::string& candidate : platform::MapfileCandidates(name)) {
    auto it = mapfiles.find(candidate);
    if (it == mapfiles.end()) continue;
    notes.push_back({candidate, DroppedKind::kMapfile, "the ddrescue mapfile of " + name});
    // The text is moved out and its entry erased, so one mapfile serves only one image and
    // whatever stays in the map afterwards matched no image.
    std::string text = std::move(it->second);
    mapfiles.erase(it);
    return text;
  }
  return std::nullopt;
}

// A volume that happens to be 160K to 360K long could pass for one of the
// earliest disks by its size and one byte: a file named like a volume is
// looked at as an image only when it starts with a parameter block.
bool HasParameterBlock(const std::vector<uint8_t>& bytes) {
  // A parameter block needs the whole first 512-byte sector, so a shorter file never has one.
  if (bytes.size() < 512) return false;
  platform::FatLayout layout;
  return platform::ParseParameterBlock(std::span(bytes).first(512), 0, bytes.size(), layout) ==
         platform::MediaStatus::Ok;
}

// A file that may be an image: found volumes go to `found`. A file named
// like a volume is a volume unless it holds a FAT file system with a
// parameter block (an image named VX.V01 by mistake).
void TakeFile(DroppedFile& file, std::map<std::string, std::string>& mapfiles,
              std::vector<FoundVolume>& found, std::vector<DroppedNote>& notes) {
  FoundVolume volume;
  const bool volumeName = ParseVolumeName(BaseName(file.name), volume.setName, volume.number);
  std::string error;
  std::optional<std::string> mapText = TakeMapfile(file.name, mapfiles, notes);
  std::unique_ptr<platform::MediaSource> media;
  // Stays kNoFileSystem when no image is tried, so a file that is never decoded is not reported as
  // a damaged image.
  ImageFailure failure = ImageFailure::kNoFileSystem;
  // The file is tried as an image when its name is not a volume name, when a mapfile was found for
  // it, or when it starts with a parameter block; a plain volume file skips decoding.
  if (!volumeName || mapText || HasParameterBlock(file.bytes)) {
    media = OpenImageBytes(file.bytes, mapText, failure, error);
  }
  if (media) {
    // before marks where this image's volumes begin in found, so count is only what this image
    // added: 2 gives "a disk image holding 2 volumes".
    const size_t before = found.size();
    if (!ScanImage(file.name, std::move(media), found, error)) {
      notes.push_back({file.name, DroppedKind::kDamagedImage, error});
      return;
    }
    const size_t count = found.size() - before;
    notes.push_back({file.name, DroppedKind::kImage,
                     count == 0 ? "a disk image without archive volumes"
                                : "a disk image holding " + std::to_string(count) +
                                      (count == 1 ? " volume" : " volumes")});
    return;
  }
  // Reached only when no media came out of the image attempt; a volume-named file then becomes the
  // volume itself, its bytes moved into memory.
  if (volumeName) {
    volume.label = BaseName(file.name);
    volume.data = std::make_shared<MemoryVolume>(std::move(file.bytes));
    notes.push_back({file.name, DroppedKind::kVolume,
                     "volume " + std::to_string(volume.number) + " of set " + volume.setName});
    found.push_back(std::move(volume));
    return;
  }
  // Only a decoding failure marks the file as a damaged image; bytes that decode but hold no FAT
  // file system are taken as not an image at all.
  const bool looksLikeImage = failure == ImageFailure::kUndecodable;
  notes.push_back({file.name, looksLikeImage ? DroppedKind::kDamagedImage : DroppedKind::kNotASet,
                   looksLikeImage ? "an image that cannot be read: " + error
                                  : "neither an archive volume nor a disk image"});
}

}  // namespace

const char* DroppedKindName(DroppedKind kind) {
  switch (kind) {
    case DroppedKind::kVolume:
      return "volume";
    case DroppedKind::kImage:
      return "image";
    case DroppedKind::kMapfile:
      return "mapfile";
    case DroppedKind::kDamagedImage:
      return "damaged-image";
    case DroppedKind::kNotASet:
      return "not-a-set";
  }
  // Fallback for a value outside the enumerators.
  return "not-a-set";
}

void FindVolumes(std::vector<DroppedFile> files, std::vector<FoundVolume>& found,
                 std::vector<DroppedNote>& notes) {
  // Mapfiles first, so that each image finds its own whatever the order.
  std::map<std::string, std::string> mapfiles;
  for (DroppedFile& file : files) {
    if (!LooksLikeMapfile(file.name)) continue;
    // The text is copied and the bytes cleared, so each mapfile's content is held only once; the
    // second loop skips mapfiles by the same name test.
    mapfiles[file.name] = std::string(file.bytes.begin(), file.bytes.end());
    file.bytes.clear();
  }
  for (DroppedFile& file : files) {
    if (!LooksLikeMapfile(file.name)) TakeFile(file, mapfiles, found, notes);
  }
  // Any mapfile still here matched none of the images' candidate names.
  for (const auto& [name, text] : mapfiles) {
    notes.push_back({name, DroppedKind::kNotASet, "a mapfile without its image"});
  }
}

std::optional<uint64_t> SetVolumes::VolumeSize(unsigned number) {
  auto it = volumes.find(number);
  if (it == volumes.end()) return std::nullopt;
  return it->second.data->Size();
}

bool SetVolumes::ReadVolume(unsigned number, uint64_t offset, uint8_t* buffer, size_t count,
                            size_t& got, std::string& error) {
  got = 0;
  auto it = volumes.find(number);
  if (it == volumes.end()) {
    error = "no such volume";
    return false;
  }
  return it->second.data->Read(offset, buffer, count, got, error);
}

std::string SetVolumes::VolumeLabel(unsigned number) {
  auto it = volumes.find(number);
  // A volume that is absent still gets a label built from the set name and number, so messages can
  // name it.
  return it == volumes.end() ? VolumeFileName(setName + ".V", number) : it->second.label;
}

const platform::DamageMap* SetVolumes::VolumeDamage(unsigned number) {
  auto it = volumes.find(number);
  return it == volumes.end() ? nullptr : it->second.data->Damage();
}

std::vector<std::string> SetNames(const std::vector<FoundVolume>& found) {
  std::vector<std::string> names;
  for (const FoundVolume& v : found) {
    // A linear search keeps first-seen order, and each set's name appears once however many
    // volumes it has.
    if (std::find(names.begin(), names.end(), v.setName) == names.end()) {
      names.push_back(v.setName);
    }
  }
  return names;
}

namespace {

bool SameBytes(VolumeBytes& a, VolumeBytes& b) {
  if (a.Size() != b.Size()) return false;
  // Compares in 64 KiB chunks through Read, so neither volume has to be loaded whole.
  std::vector<uint8_t> x(64 * 1024), y(64 * 1024);
  for (uint64_t at = 0; at < a.Size();) {
    size_t gotA = 0, gotB = 0;
    std::string error;
    if (!a.Read(at, x.data(), x.size(), gotA, error) ||
        !b.Read(at, y.data(), y.size(), gotB, error) || gotA != gotB) {
      return false;
    }
    // A zero-length read on both sides before Size is reached ends the comparison as equal.
    if (gotA == 0) return true;
    if (std::memcmp(x.data(), y.data(), gotA) != 0) return false;
    at += gotA;
  }
  return true;
}

}  // namespace

bool GatherSet(const std::vector<FoundVolume>& found, const std::string& name, SetVolumes& out,
               std::string& error) {
  out.setName = name;
  // out is cleared first so a second call does not mix two sets.
  out.volumes.clear();
  for (const FoundVolume& v : found) {
    if (v.setName != name) continue;
    auto [it, added] = out.volumes.emplace(v.number, v);
    // With equal bytes the duplicate is dropped and the first copy, which emplace leaves in place,
    // is kept; only differing bytes fail.
    if (!added && !SameBytes(*it->second.data, *v.data)) {
      error = "volume " + std::to_string(v.number) + " of set " + name +
              " was dropped twice with different contents: " + it->second.label + " and " + v.label;
      return false;
    }
  }
  return true;
}

}  // namespace dvx::web
