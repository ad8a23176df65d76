// Where things lie on a FAT12/FAT16 disk, for the reader (fat_boot.cpp,
// fat_volume.cpp) and dvxpack's image writer alike: the boot sector with its
// BIOS parameter block, the directory entry and its attribute bits. DOS's
// search attributes are the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dvx::platform {

constexpr size_t kBootSectorBytes = 512;

// Byte offsets in the boot sector. Numbers are stored least significant byte
// first; the width of each field is given in bits.
constexpr size_t kBootJump = 0;               // 3 bytes: a jump to the boot code
constexpr size_t kBootOemName = 3;            // 8 bytes
constexpr size_t kBpbBytesPerSector = 11;     // 16
constexpr size_t kBpbSectorsPerCluster = 13;  // 8
constexpr size_t kBpbReservedSectors = 14;    // 16
constexpr size_t kBpbFatCount = 16;           // 8
constexpr size_t kBpbRootEntries = 17;        // 16
constexpr size_t kBpbTotalSectors16 = 19;     // 16; 0: the 32-bit count holds the total
constexpr size_t kBpbMediaByte = 21;          // 8
constexpr size_t kBpbSectorsPerFat = 22;      // 16
constexpr size_t kBpbSectorsPerTrack = 24;    // 16
constexpr size_t kBpbHeads = 26;              // 16
constexpr size_t kBpbHiddenSectors = 28;      // 32
constexpr size_t kBpbTotalSectors32 = 32;     // 32
constexpr size_t kBootDriveNumber = 36;       // 8
constexpr size_t kBootExtendedSignature =
    38;                                     // 8: kExtendedBootSignature when the next three follow
constexpr size_t kBootSerial = 39;          // 32
constexpr size_t kBootLabel = 43;           // 11 bytes
constexpr size_t kBootFileSystemType = 54;  // 8 bytes, "FAT12   "
constexpr size_t kBootSignatureOffset = 510;  // 16: kBootSignature (an MBR carries it too)

constexpr uint8_t kExtendedBootSignature = 0x29;
constexpr uint16_t kBootSignature = 0xAA55;  // the bytes 55 AA

// The cluster counts that decide the FAT type, as DOS decides it.
constexpr uint32_t kMaxFat12Clusters = 4084;
constexpr uint32_t kMaxFat16Clusters = 65524;

// A directory entry: 32 bytes.
constexpr size_t kFatEntryBytes = 32;
constexpr size_t kFatEntryName = 0;  // 8 + 3 bytes, padded with blanks
constexpr size_t kFatEntryNameBytes = 11;
constexpr size_t kFatEntryAttribute = 11;     // 8
constexpr size_t kFatEntryTime = 22;          // 16, DOS packed
constexpr size_t kFatEntryDate = 24;          // 16, DOS packed
constexpr size_t kFatEntryFirstCluster = 26;  // 16
constexpr size_t kFatEntrySize = 28;          // 32

// The first byte of an entry's name: no entry was ever made from here on,
// the entry was deleted, or the name starts with E5 (which stands for
// "deleted" itself).
constexpr uint8_t kFatEntryUnused = 0x00;
constexpr uint8_t kFatEntryDeleted = 0xE5;
constexpr uint8_t kFatEntryNameE5 = 0x05;

// Attribute bits.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolumeLabel = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
// A piece of a long name: read-only, hidden, system and label all set (of the
// six bits above).
constexpr uint8_t kAttrLongName = 0x0F;
constexpr uint8_t kAttrAll = 0x3F;

}  // namespace dvx::platform
