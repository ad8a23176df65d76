#include "tests/platform/fat_image_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/text/little_endian.h"

namespace dvx::testing {

namespace {

std::string RawName(std::string_view name) {
  if (name.size() == 11 && name.find('.') == std::string_view::npos) return std::string(name);
  std::string raw(11, ' ');
  size_t dot = name.find('.');
  if (name == "." || name == "..") dot = std::string_view::npos;
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  std::copy_n(base.begin(), std::min<size_t>(base.size(), 8), raw.begin());
  std::copy_n(ext.begin(), std::min<size_t>(ext.size(), 3), raw.begin() + 8);
  return raw;
}

}  // namespace

const FloppyFormat& TestFormat(std::string_view name) {
  for (const FloppyFormat& f : kFloppyFormats)
    if (f.name == name) return f;
  throw std::runtime_error("no such format");
}

FatImageBuilder::FatImageBuilder(const FloppyFormat& format)
    : format_(format), bytes_(format.ImageBytes(), 0) {
  uint8_t* b = bytes_.data();
  b[0] = 0xEB;
  b[1] = 0x3C;
  b[2] = 0x90;
  std::memcpy(b + 3, "DVXTEST ", 8);
  platform::PutLe16(b + 11, format.bytesPerSector);
  b[13] = format.sectorsPerCluster;
  platform::PutLe16(b + 14, format.reservedSectors);
  b[16] = format.fatCount;
  platform::PutLe16(b + 17, format.rootEntries);
  platform::PutLe16(b + 19, format.totalSectors);
  b[21] = format.mediaByte;
  platform::PutLe16(b + 22, format.sectorsPerFat);
  platform::PutLe16(b + 24, format.sectorsPerTrack);
  platform::PutLe16(b + 26, format.heads);
  b[510] = 0x55;
  b[511] = 0xAA;
  SetFat(0, static_cast<uint16_t>(0xF00 | format.mediaByte));
  SetFat(1, 0xFFF);
}

size_t FatImageBuilder::ClusterOffset(uint16_t cluster) const {
  const size_t dataSector = format_.reservedSectors +
                            size_t{format_.fatCount} * format_.sectorsPerFat +
                            format_.RootSectors();
  return (dataSector + size_t{cluster - 2u} * format_.sectorsPerCluster) * format_.bytesPerSector;
}

void FatImageBuilder::SetFat(uint16_t cluster, uint16_t value) {
  for (uint32_t copy = 0; copy < format_.fatCount; ++copy) {
    uint8_t* fat =
        bytes_.data() +
        (format_.reservedSectors + size_t{copy} * format_.sectorsPerFat) * format_.bytesPerSector;
    uint8_t* p = fat + cluster + cluster / 2;
    if (cluster & 1) {
      p[0] = static_cast<uint8_t>((p[0] & 0x0F) | (value & 0x0F) << 4);
      p[1] = static_cast<uint8_t>(value >> 4);
    } else {
      p[0] = static_cast<uint8_t>(value);
      p[1] = static_cast<uint8_t>((p[1] & 0xF0) | ((value >> 8) & 0x0F));
    }
  }
}

uint16_t FatImageBuilder::GetFat(uint16_t cluster) const {
  const uint8_t* p =
      bytes_.data() + format_.reservedSectors * format_.bytesPerSector + cluster + cluster / 2;
  uint16_t pair = static_cast<uint16_t>(p[0] | p[1] << 8);
  return (cluster & 1) ? pair >> 4 : pair & 0xFFF;
}

size_t FatImageBuilder::AddEntry(uint16_t dirCluster, std::string_view name, uint8_t attribute,
                                 uint16_t firstCluster, uint32_t size, uint16_t time,
                                 uint16_t date) {
  size_t start, slots;
  if (dirCluster == 0) {
    start = (format_.reservedSectors + size_t{format_.fatCount} * format_.sectorsPerFat) *
            format_.bytesPerSector;
    slots = format_.rootEntries;
  } else {
    start = ClusterOffset(dirCluster);
    slots = ClusterBytes() / 32;
  }
  for (size_t slot = 0; slot < slots; ++slot) {
    uint8_t* e = bytes_.data() + start + slot * 32;
    if (e[0] != 0) continue;
    std::string raw = RawName(name);
    std::memcpy(e, raw.data(), 11);
    e[11] = attribute;
    platform::PutLe16(e + 22, time);
    platform::PutLe16(e + 24, date);
    platform::PutLe16(e + 26, firstCluster);
    platform::PutLe32(e + 28, size);
    return start + slot * 32;
  }
  throw std::runtime_error("directory full");
}

uint16_t FatImageBuilder::AllocateClusters(size_t count) {
  if (count == 0) return 0;
  uint16_t first = nextCluster_;
  for (size_t i = 0; i < count; ++i) {
    uint16_t c = static_cast<uint16_t>(first + i);
    SetFat(c, i + 1 == count ? 0xFFF : static_cast<uint16_t>(c + 1));
  }
  nextCluster_ = static_cast<uint16_t>(first + count);
  return first;
}

uint16_t FatImageBuilder::AddFile(uint16_t dirCluster, std::string_view name, std::string_view data,
                                  uint16_t time, uint16_t date) {
  uint16_t first = AllocateClusters((data.size() + ClusterBytes() - 1) / ClusterBytes());
  if (first != 0) std::memcpy(bytes_.data() + ClusterOffset(first), data.data(), data.size());
  AddEntry(dirCluster, name, 0x20, first, static_cast<uint32_t>(data.size()), time, date);
  return first;
}

uint16_t FatImageBuilder::AddDirectory(uint16_t parentCluster, std::string_view name) {
  uint16_t cluster = AllocateClusters(1);
  AddEntry(parentCluster, name, 0x10, cluster, 0);
  AddEntry(cluster, ".", 0x10, cluster, 0);
  AddEntry(cluster, "..", 0x10, parentCluster, 0);
  return cluster;
}

}  // namespace dvx::testing
