// Where dvxtool finds the volumes of a set: a folder, volume files given one
// by one, floppy or disk images (image_source.h), or a container (zip, tar,
// 7z, iso, ...) holding volumes or images. Each kind is one Source; the
// volumes of one set, gathered from every source given, are the
// VolumeProvider the set reader reads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/format/set_reader.h"

namespace dvx::tool {

// The bytes of one volume file, wherever they live.
class VolumeData {
 public:
  virtual ~VolumeData() = default;
  virtual uint64_t Size() const = 0;
  // Reads up to count bytes from offset; got is 0 at the end.
  virtual bool Read(uint64_t offset, uint8_t* buffer, size_t count, size_t& got,
                    std::string& error) = 0;
};

struct FoundVolume {
  std::string setName;  // upper case
  unsigned number = 0;  // 1 to 99
  std::string label;    // the path, or "container:member"
  std::shared_ptr<VolumeData> data;
};

class Source {
 public:
  virtual ~Source() = default;
  // Adds the volume files this source holds to `out`. Returns false with a
  // message when the source cannot be read at all.
  virtual bool Scan(std::vector<FoundVolume>& out, std::string& error) = 0;
};

// The source an argument names: a directory is a folder; a file (or block
// device) holding a FAT file system is an image; else a file named like a
// volume (NAME.V01) is a volume file, and any other file is tried as a
// container. A file named like a volume counts as an image only when it has
// a parameter block.
std::unique_ptr<Source> MakeSource(const std::string& argument);

// NAME.Vnn, case-blind, NAME a DOS name of 1 to 8 characters and nn 01 to 99.
bool ParseVolumeName(std::string_view fileName, std::string& setName, unsigned& number);

// The volumes of one set.
class SetVolumes : public VolumeProvider {
 public:
  std::string setName;
  std::map<unsigned, FoundVolume> volumes;

  std::optional<uint64_t> VolumeSize(unsigned number) override;
  bool ReadVolume(unsigned number, uint64_t offset, uint8_t* buffer, size_t count, size_t& got,
                  std::string& error) override;
  std::string VolumeLabel(unsigned number) override;
};

// Scans every source and keeps the volumes of one set: the one named by
// `wantedSet` (case-blind) or, when that is empty, the only set found. An
// argument that names nothing but holds ":" is a list of sources
// ("disk1.img:disk2.img"). A volume found twice with the same bytes is read
// from where it was found first. Returns false with a message when a source
// cannot be read or holds no volume, no set or several sets are found, or
// one volume is found twice with different contents.
bool CollectSet(const std::vector<std::string>& arguments, const std::string& wantedSet,
                SetVolumes& out, std::string& error);

}  // namespace dvx::tool
