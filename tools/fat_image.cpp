#include "tools/fat_image.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive/format/records.h"
#include "platform/media/fat_layout.h"
#include "platform/text/ascii.h"
#include "platform/text/errno_text.h"
#include "platform/text/little_endian.h"

namespace dvx {

using namespace platform;  // the FAT layout and the byte and text helpers

namespace {

constexpr uint16_t kEndOfChain = 0xFFF;

// What the disk does when a PC tries to start from it: print a line, wait
// for a key, and ask the BIOS to try the next boot device (int 19h). Loaded
// at 0000:7C00; the code begins at offset 3Eh, right after the parameter block.
constexpr uint16_t kBootCodeOffset = 0x3E;
constexpr uint8_t kBootCode[] = {
    0xFA,              // cli
    0x31, 0xC0,        // xor ax,ax
    0x8E, 0xD0,        // mov ss,ax
    0xBC, 0x00, 0x7C,  // mov sp,7C00h
    0xFB,              // sti
    0x8E, 0xD8,        // mov ds,ax
    0xBE, 0x61, 0x7C,  // mov si,7C61h (the message)
    0xFC,              // cld
    0xAC,              // next: lodsb
    0x08, 0xC0,        // or al,al
    0x74, 0x09,        // jz done
    0xB4, 0x0E,        // mov ah,0Eh (teletype output)
    0xBB, 0x07, 0x00,  // mov bx,7
    0xCD, 0x10,        // int 10h
    0xEB, 0xF2,        // jmp next
    0x31, 0xC0,        // done: xor ax,ax
    0xCD, 0x16,        // int 16h (wait for a key)
    0xCD, 0x19,        // int 19h (boot from the next device)
};
constexpr char kBootMessage[] =
    "\r\nThis disk holds an archive volume and cannot start the computer.\r\n"
    "Remove it and press any key.\r\n";
static_assert(kBootCodeOffset + sizeof kBootCode == 0x61, "the message address is 7C61h");
static_assert(0x61 + sizeof kBootMessage <= 510, "the boot code fits the boot sector");

// A FAT12 entry: 12 bits, two entries in three bytes.
void PutFat12(uint8_t* fat, uint32_t cluster, uint16_t value) {
  uint8_t* at = fat + cluster * 3 / 2;
  if (cluster % 2 == 0) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>((at[1] & 0xF0) | (value >> 8 & 0x0F));
  } else {
    at[0] = static_cast<uint8_t>((at[0] & 0x0F) | (value << 4 & 0xF0));
    at[1] = static_cast<uint8_t>(value >> 4);
  }
}

// An 11-byte directory name: "VX.V01" as "VX      V01", a label padded.
void PutName(uint8_t* at, std::string_view name, bool isLabel) {
  std::memset(at, ' ', kFatEntryNameBytes);
  size_t dot = isLabel ? std::string_view::npos : name.find('.');
  std::string_view base = name.substr(0, dot);
  std::memcpy(at, base.data(), base.size());
  if (dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot + 1);
    std::memcpy(at + 8, ext.data(), ext.size());
  }
}

bool IsLabelChar(char c) {
  if (c <= ' ' || c >= 0x7F || IsLowerAscii(c)) return false;
  return std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

uint32_t ClusterCount(const FloppyFormat& format) {
  if (format.sectorsPerCluster == 0) return 0;
  uint64_t meta = uint64_t{format.reservedSectors} +
                  uint64_t{format.fatCount} * format.sectorsPerFat + format.RootSectors();
  if (meta >= format.totalSectors) return 0;
  return format.ClusterCount();
}

}  // namespace

uint32_t FatDataOffset(const FloppyFormat& format) {
  return (format.reservedSectors + uint32_t{format.fatCount} * format.sectorsPerFat +
          format.RootSectors()) *
         format.bytesPerSector;
}

bool CheckFatImage(const FloppyFormat& format, std::string_view label, const FatImageFile& file,
                   std::string& error) {
  uint32_t clusters = ClusterCount(format);
  uint64_t fatEntries = uint64_t{format.sectorsPerFat} * format.bytesPerSector * 2 / 3;
  if (format.bytesPerSector != 512 || format.reservedSectors < 1 || format.fatCount < 1 ||
      format.rootEntries < 2 || clusters < 1 || clusters > kMaxFat12Clusters ||
      fatEntries < clusters + 2) {
    error = "the " + std::string(format.name) + " format cannot hold a FAT12 file system";
    return false;
  }
  if (label.empty() || label.size() > 11) {
    error = "invalid volume label \"" + std::string(label) + "\": give 1 to 11 characters";
    return false;
  }
  for (char c : label) {
    if (!IsLabelChar(c)) {
      error = "invalid volume label \"" + std::string(label) + "\": use upper case DOS characters";
      return false;
    }
  }
  bool upper = true;
  for (char c : file.name) upper = upper && !IsLowerAscii(c);
  if (!upper || !IsPlainDosName(file.name)) {
    error = "invalid file name \"" + file.name + "\" for a floppy image";
    return false;
  }
  if (file.sizeBytes > format.FreeBytes()) {
    error = file.name + " (" + std::to_string(file.sizeBytes) + " bytes) does not fit on a " +
            std::string(format.name) + " floppy (" + std::to_string(format.FreeBytes()) +
            " bytes free)";
    return false;
  }
  return true;
}

std::vector<uint8_t> FatImageHead(const FloppyFormat& format, std::string_view label,
                                  const FatImageFile& file, uint32_t serial) {
  std::vector<uint8_t> head(FatDataOffset(format), 0);
  uint8_t* boot = head.data();
  boot[kBootJump] = 0xEB;  // jmp short 3Eh; nop
  boot[kBootJump + 1] = kBootCodeOffset - 2;
  boot[kBootJump + 2] = 0x90;
  std::memcpy(boot + kBootOemName, "DVXPACK ", 8);
  PutLe16(boot + kBpbBytesPerSector, format.bytesPerSector);
  boot[kBpbSectorsPerCluster] = format.sectorsPerCluster;
  PutLe16(boot + kBpbReservedSectors, format.reservedSectors);
  boot[kBpbFatCount] = format.fatCount;
  PutLe16(boot + kBpbRootEntries, format.rootEntries);
  PutLe16(boot + kBpbTotalSectors16, format.totalSectors);
  boot[kBpbMediaByte] = format.mediaByte;
  PutLe16(boot + kBpbSectorsPerFat, format.sectorsPerFat);
  PutLe16(boot + kBpbSectorsPerTrack, format.sectorsPerTrack);
  PutLe16(boot + kBpbHeads, format.heads);
  PutLe32(boot + kBpbHiddenSectors, 0);
  PutLe32(boot + kBpbTotalSectors32, 0);  // the 16-bit count holds the total
  boot[kBootDriveNumber] = 0x00;          // the first floppy
  boot[kBootExtendedSignature] = kExtendedBootSignature;
  PutLe32(boot + kBootSerial, serial);
  PutName(boot + kBootLabel, label, true);
  std::memcpy(boot + kBootFileSystemType, "FAT12   ", 8);
  std::memcpy(boot + kBootCodeOffset, kBootCode, sizeof kBootCode);
  std::memcpy(boot + kBootCodeOffset + sizeof kBootCode, kBootMessage, sizeof kBootMessage);
  PutLe16(boot + kBootSignatureOffset, kBootSignature);

  uint32_t fatBytes = uint32_t{format.sectorsPerFat} * format.bytesPerSector;
  uint8_t* fat = head.data() + uint32_t{format.reservedSectors} * format.bytesPerSector;
  PutFat12(fat, 0, static_cast<uint16_t>(0xF00 | format.mediaByte));
  PutFat12(fat, 1, kEndOfChain);
  uint32_t clusterBytes = format.ClusterBytes();
  uint32_t fileClusters = (file.sizeBytes + clusterBytes - 1) / clusterBytes;
  for (uint32_t i = 0; i < fileClusters; ++i) {
    PutFat12(fat, 2 + i, static_cast<uint16_t>(i + 1 == fileClusters ? kEndOfChain : 3 + i));
  }
  for (uint32_t copy = 1; copy < format.fatCount; ++copy) {
    std::memcpy(fat + copy * fatBytes, fat, fatBytes);
  }

  uint8_t* root = fat + format.fatCount * fatBytes;
  PutName(root + kFatEntryName, label, true);
  root[kFatEntryAttribute] = kAttrVolumeLabel;
  PutLe16(root + kFatEntryTime, file.time);
  PutLe16(root + kFatEntryDate, file.date);
  uint8_t* entry = root + kFatEntryBytes;
  PutName(entry + kFatEntryName, file.name, false);
  entry[kFatEntryAttribute] = kAttrArchive;
  PutLe16(entry + kFatEntryTime, file.time);
  PutLe16(entry + kFatEntryDate, file.date);
  PutLe16(entry + kFatEntryFirstCluster, fileClusters == 0 ? 0 : 2);
  PutLe32(entry + kFatEntrySize, file.sizeBytes);
  return head;
}

bool WriteFatImage(const std::string& imagePath, const FloppyFormat& format, std::string_view label,
                   const FatImageFile& file, const std::string& dataPath, std::string& error) {
  if (!CheckFatImage(format, label, file, error)) return false;
  uint32_t stamp = (uint32_t{file.date} << 16 | file.time) ^ 0x5A5A0000u;
  uint32_t serial = (stamp & 0xFFFFFF00u) | file.volumeNumber;
  std::vector<uint8_t> buffer = FatImageHead(format, label, file, serial);
  std::FILE* in = std::fopen(dataPath.c_str(), "rb");
  if (in == nullptr) {
    error = "cannot read " + dataPath + ": " + ErrnoText(errno);
    return false;
  }
  std::FILE* out = std::fopen(imagePath.c_str(), "wb");
  if (out == nullptr) {
    error = "cannot write " + imagePath + ": " + ErrnoText(errno);
    std::fclose(in);
    return false;
  }
  // The head, the file and the zeros after it, one buffer-full at a time.
  bool ok = std::fwrite(buffer.data(), 1, buffer.size(), out) == buffer.size();
  uint32_t left = file.sizeBytes;
  uint32_t zeros = format.ImageBytes() - FatDataOffset(format) - file.sizeBytes;
  buffer.assign(65536, 0);
  while (ok && left > 0) {
    size_t n = left < buffer.size() ? left : buffer.size();
    if (std::fread(buffer.data(), 1, n, in) != n) {
      error = "cannot read " + dataPath + ": " +
              (std::ferror(in) ? ErrnoText(errno) : "shorter than expected");
      std::fclose(in);
      std::fclose(out);
      return false;
    }
    ok = std::fwrite(buffer.data(), 1, n, out) == n;
    left -= static_cast<uint32_t>(n);
  }
  std::fclose(in);
  std::fill(buffer.begin(), buffer.end(), 0);
  while (ok && zeros > 0) {
    size_t n = zeros < buffer.size() ? zeros : buffer.size();
    ok = std::fwrite(buffer.data(), 1, n, out) == n;
    zeros -= static_cast<uint32_t>(n);
  }
  if (std::fclose(out) != 0) ok = false;
  if (!ok) error = "cannot write " + imagePath + ": " + ErrnoText(errno);
  return ok;
}

}  // namespace dvx
