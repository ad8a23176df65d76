// Where dvxtool finds the volumes of a set: a folder, volume files given one
// by one, floppy or disk images (image_source.h), or a container (zip, tar,
// 7z, iso, ...) holding volumes or images. Each kind is one Source; the
// volumes of one set, gathered from every source given, are the
// VolumeProvider the set reader reads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/format/set_reader.h"
#include "archive/format/volume_name.h"
#include "platform/media/damage_map.h"

namespace dvx::tool {

// What a disk image a volume was found on records of its damage.
struct ImageFacts {
  std::string label;                // the image, as named in messages
  std::string mapfile;              // the ddrescue mapfile applied to it, "" for none
  uint64_t unreadableBytes = 0;     // of the whole image
  uint64_t suspectBytes = 0;        // of the whole image
  size_t lostDirectorySectors = 0;  // directory sectors passed over: entries there not seen
  uint32_t lostFatSectors = 0;      // FAT sectors no copy holds good: chains end there
};

// The bytes of one volume file, wherever they live.
class VolumeData {
 public:
  virtual ~VolumeData() = default;
  virtual uint64_t Size() const = 0;
  // Reads up to count bytes from offset; got is 0 at the end.
  virtual bool Read(uint64_t offset, uint8_t* buffer, size_t count, size_t& got,
                    std::string& error) = 0;
  // The bytes still to be copied into temporary space before the volume can
  // be read whole: those of a container member not copied yet, 0 for a
  // volume read in place.
  virtual uint64_t BytesToCopy() const { return 0; }
  // The volume belongs to the set being read: a container member is then
  // copied together with the other claimed members of its container, in one
  // pass, when the first of them is read past its first bytes.
  virtual void Claim() {}
  // Which bytes the medium could not read or read only with a data error, in
  // the volume's offsets: null when every byte Read gives was read soundly.
  // Read gives zeros for the unreadable ones.
  virtual const platform::DamageMap* Damage() { return nullptr; }
  // The disk image the volume is on, if it is on one.
  virtual std::optional<ImageFacts> OnImage() const { return std::nullopt; }
};

struct FoundVolume {
  std::string setName;  // upper case
  unsigned number = 0;  // 1 to 99
  std::string label;    // the path, or "container:member"
  std::shared_ptr<VolumeData> data;
  // Set in place of a volume (no number, no data): a disk on which none
  // was found while directory sectors could not be read, and that message.
  std::string hiddenBy;
};

class Source {
 public:
  virtual ~Source() = default;
  // Adds the volume files this source holds to `out`. Returns false with a
  // message when the source cannot be read at all.
  virtual bool Scan(std::vector<FoundVolume>& out, std::string& error) = 0;
};

class CopyBudget;

// The source an argument names: a directory is a folder (the volume files,
// disk images and archives in it); a file (or block device) holding a FAT
// file system is an image, of any kind platform::OpenDiskImage reads (raw,
// ImageDisk, TeleDisk), with the ddrescue mapfile `mapfile` names or, when it
// is empty, the one found beside a raw image (IMAGE.map, ...); else a file
// named like a volume (NAME.V01) is a volume file, and any other file is
// tried as a container, whose copies of members are kept within `budget`. A
// file named like a volume counts as an image only when it has a parameter
// block. An archival image that cannot be decoded, and a raw one with a
// mapfile that cannot be applied, are errors (at Scan) naming the file,
// unless the file reads as a container after all.
std::unique_ptr<Source> MakeSource(const std::string& argument, std::shared_ptr<CopyBudget> budget,
                                   const std::string& mapfile = "");

// --map IMAGE=MAPFILE, as given: the image and its mapfile. The "=" that
// splits them is the first whose left side names an existing file (so that
// either name may hold one). False with a message when none does.
bool ParseMapOption(const std::string& given, std::string& image, std::string& mapfile,
                    std::string& error);

// The volumes of one set.
class SetVolumes : public VolumeProvider {
 public:
  std::string setName;
  std::map<unsigned, FoundVolume> volumes;
  // Disks that held no volume that could be found, since directory sectors
  // could not be read (the messages), passed over when others held volumes.
  std::vector<std::string> hiddenBy;

  std::optional<uint64_t> VolumeSize(unsigned number) override;
  bool ReadVolume(unsigned number, uint64_t offset, uint8_t* buffer, size_t count, size_t& got,
                  std::string& error) override;
  std::string VolumeLabel(unsigned number) override;
  const platform::DamageMap* VolumeDamage(unsigned number) override;
};

// Whether the argument names sources that can be read (ExpandSources would
// take it, and each file or folder it names is readable).
bool NamesSource(const std::string& argument);

// The sources the arguments name, in order: an argument that names nothing
// but holds ":" is a list of sources ("disk1.img:disk2.img"). Returns false
// with a message when one cannot be found (for a DOS path such as "A:" or
// "C:\SETS\VX.V01", one that says what to give instead).
bool ExpandSources(const std::vector<std::string>& arguments, std::vector<std::string>& out,
                   std::string& error);

// Scans every source and keeps the volumes of one set: the one named by
// `wantedSet` (case-blind) or, when that is empty, the only set found. An
// argument that names nothing but holds ":" is a list of sources
// ("disk1.img:disk2.img"). A volume found twice with the same bytes is read
// from where it was found first. Volumes in containers are copied out only
// when read, and only those of the chosen set: volume 1's header and
// directory are read first and set how much they may take together
// (copy_budget.h). A disk whose directory damage hides any volume on it is
// passed over (said in `hiddenBy`) while other sources hold volumes. Returns
// false with a message when a source cannot be read
// or holds no volume, no set or several sets are found, one volume is found
// twice with different contents, or the set's volumes in containers hold
// more than its directory allows for. `maps` are --map options as given:
// each must name one of the sources, an image file.
bool CollectSet(const std::vector<std::string>& arguments, const std::string& wantedSet,
                SetVolumes& out, std::string& error, const std::vector<std::string>& maps = {});

}  // namespace dvx::tool
