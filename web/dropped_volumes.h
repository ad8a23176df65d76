// The volumes of archive sets among the files dropped on the page: volume
// files (NAME.V01 ...) in any order, FAT floppy or disk images of any kind
// the media layer reads (raw, ImageDisk, TeleDisk), a raw image with its
// ddrescue mapfile dropped beside it (IMAGE.map, IMAGE.img.map, ...). Every
// byte comes from memory; nothing here knows of the browser.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/format/set_reader.h"
#include "archive/format/volume_name.h"
#include "platform/media/damage_map.h"

namespace dvx::web {

// A file as dropped: its name (a zip member's path, as given) and bytes.
struct DroppedFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// The bytes of one volume, wherever they lie.
class VolumeBytes {
 public:
  virtual ~VolumeBytes() = default;
  virtual uint64_t Size() const = 0;
  // Up to `count` bytes from `offset`; `got` is 0 at the end.
  virtual bool Read(uint64_t offset, uint8_t* buffer, size_t count, size_t& got,
                    std::string& error) = 0;
  // The damage the medium recorded, in the volume's offsets; null when none.
  virtual const platform::DamageMap* Damage() { return nullptr; }
};

struct FoundVolume {
  std::string setName;  // upper case
  unsigned number = 0;  // 1 to 99
  std::string label;    // "VX.V01", or "disk1.img:SUB/VX.V01"
  std::shared_ptr<VolumeBytes> data;
};

// What was made of one dropped file, for the page to show.
enum class DroppedKind { kVolume, kImage, kMapfile, kDamagedImage, kNotASet };
struct DroppedNote {
  std::string name;
  DroppedKind kind = DroppedKind::kNotASet;
  std::string text;  // why it is not read, or what was found in it
};

// "volume", "image", "mapfile", "damaged-image", "not-a-set"
const char* DroppedKindName(DroppedKind kind);

// Finds every volume in `files` (taken over: the volumes keep their bytes)
// and says what each file was taken for.
void FindVolumes(std::vector<DroppedFile> files, std::vector<FoundVolume>& found,
                 std::vector<DroppedNote>& notes);

// The volumes of one set, as the set reader reads them.
class SetVolumes : public VolumeProvider {
 public:
  std::string setName;
  std::map<unsigned, FoundVolume> volumes;

  std::optional<uint64_t> VolumeSize(unsigned number) override;
  bool ReadVolume(unsigned number, uint64_t offset, uint8_t* buffer, size_t count, size_t& got,
                  std::string& error) override;
  std::string VolumeLabel(unsigned number) override;
  const platform::DamageMap* VolumeDamage(unsigned number) override;
};

// The sets among `found`, by name, in order.
std::vector<std::string> SetNames(const std::vector<FoundVolume>& found);

// Gathers the volumes of set `name` into `out`. A volume dropped twice with
// the same bytes is read from where it was found first; false with a
// message when the two differ.
bool GatherSet(const std::vector<FoundVolume>& found, const std::string& name, SetVolumes& out,
               std::string& error);

}  // namespace dvx::web
