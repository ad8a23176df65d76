#include "archive/format/records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace dvx {
namespace {

// One 5-byte file A.TXT holding "hello", stamped 13:13:42 on 4 July 1995, as
// one raw block: the smallest complete set.
const std::vector<uint8_t> kATxtVolume = {
    0x01, 0x00,                                                                    // FileCount
    0x05, 0x00, 0x00, 0x00,                                                        // TotalBytes
    0x20, 0x20, 0x20, 0x20, 0x20,                                                  // SetupOptions
    0x41, 0x2E, 0x54, 0x58, 0x54, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // A.TXT
    0xB5, 0x69,                                                                    // time
    0xE4, 0x1E,                                                                    // date
    0x05, 0x00, 0x00, 0x00,                                                        // size
    0x05, 0x00, 0x05, 0x00,                                                        // BlockRecord
    0x68, 0x65, 0x6C, 0x6C, 0x6F,                                                  // hello
};

TEST(ArchiveRecords, DecodesTheATxtVolume) {
  ASSERT_EQ(kATxtVolume.size(), 41u);
  const uint8_t* p = kATxtVolume.data();
  ArchiveHeader header = DecodeHeader(p);
  EXPECT_EQ(header.fileCount, 1);
  EXPECT_EQ(header.totalBytes, 5u);
  EXPECT_EQ(header.setupOptions, (std::array<uint8_t, 5>{0x20, 0x20, 0x20, 0x20, 0x20}));

  DirEntry entry = DecodeDirEntry(p + kHeaderBytes);
  EXPECT_EQ(entry.Name(), "A.TXT");
  EXPECT_EQ(entry.time, 0x69B5);
  EXPECT_EQ(entry.date, 0x1EE4);
  EXPECT_EQ(entry.size, 5u);

  BlockRecord record = DecodeBlockRecord(p + kHeaderBytes + kDirEntryBytes);
  EXPECT_EQ(record.unpackedLength, 5);
  EXPECT_EQ(record.storedLength, 5);
  EXPECT_TRUE(record.IsRaw());
  EXPECT_EQ(std::memcmp(p + 36, "hello", 5), 0);
}

TEST(ArchiveRecords, EncodesTheATxtVolumeByteForByte) {
  std::vector<uint8_t> volume(41, 0xAA);
  ArchiveHeader header;
  header.fileCount = 1;
  header.totalBytes = 5;
  header.setupOptions = {' ', ' ', ' ', ' ', ' '};
  EncodeHeader(header, volume.data());
  DirEntry entry;
  std::memcpy(entry.name, "A.TXT", 5);
  entry.time = 0x69B5;
  entry.date = 0x1EE4;
  entry.size = 5;
  EncodeDirEntry(entry, volume.data() + 11);
  EncodeBlockRecord(BlockRecord{5, 5}, volume.data() + 32);
  std::memcpy(volume.data() + 36, "hello", 5);
  EXPECT_EQ(volume, kATxtVolume);
}

TEST(ArchiveRecords, NumbersAreLittleEndianAndUseEveryByte) {
  uint8_t bytes[kDirEntryBytes];
  DirEntry entry;
  std::memcpy(entry.name, "ABCDEFGH.XYZ", 13);
  entry.time = 0xFEDC;
  entry.date = 0x1234;
  entry.size = 0xA1B2C3D4;
  EncodeDirEntry(entry, bytes);
  EXPECT_EQ(bytes[13], 0xDC);
  EXPECT_EQ(bytes[14], 0xFE);
  EXPECT_EQ(bytes[15], 0x34);
  EXPECT_EQ(bytes[16], 0x12);
  EXPECT_EQ(bytes[17], 0xD4);
  EXPECT_EQ(bytes[20], 0xA1);
  DirEntry back = DecodeDirEntry(bytes);
  EXPECT_EQ(back.Name(), "ABCDEFGH.XYZ");
  EXPECT_EQ(back.size, 0xA1B2C3D4u);

  uint8_t header[kHeaderBytes];
  EncodeHeader(ArchiveHeader{512, 0xFFFFFFFE, {1, 2, 3, 4, 5}}, header);
  ArchiveHeader h = DecodeHeader(header);
  EXPECT_EQ(h.fileCount, 512);
  EXPECT_EQ(h.totalBytes, 0xFFFFFFFEu);
  EXPECT_EQ(h.setupOptions, (std::array<uint8_t, 5>{1, 2, 3, 4, 5}));

  uint8_t record[kBlockRecordBytes];
  EncodeBlockRecord(BlockRecord{31744, 21504}, record);
  EXPECT_EQ(record[0], 0x00);
  EXPECT_EQ(record[1], 0x7C);
  EXPECT_EQ(record[2], 0x00);
  EXPECT_EQ(record[3], 0x54);
  BlockRecord r = DecodeBlockRecord(record);
  EXPECT_FALSE(r.IsRaw());
  EXPECT_EQ(r.unpackedLength, 31744);
  EXPECT_EQ(r.storedLength, 21504);
}

TEST(ArchiveRecords, NameStopsAtNulAndNeverRunsPastThirteenBytes) {
  uint8_t bytes[kDirEntryBytes] = {};
  std::memcpy(bytes, "AB\0JUNK", 7);
  EXPECT_EQ(DecodeDirEntry(bytes).Name(), "AB");
  std::memset(bytes, 'X', kNameBytes);  // no NUL at all
  EXPECT_EQ(DecodeDirEntry(bytes).Name(), std::string(13, 'X'));
}

TEST(ArchiveRecords, VolumeFileNameHasTwoDigits) {
  struct Case {
    const char* base;
    unsigned number;
    const char* expected;
  };
  const Case cases[] = {
      {"VX.V", 1, "VX.V01"},  {"VX.V", 9, "VX.V09"},         {"VX.V", 10, "VX.V10"},
      {"VX.V", 99, "VX.V99"}, {"BACKUP.V", 3, "BACKUP.V03"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VolumeFileName(c.base, c.number), c.expected) << c.base << " " << c.number;
  }
}

}  // namespace
}  // namespace dvx

namespace dvx {
namespace {

TEST(PlainDosName, OnlyNamesThatStayInTheirDirectory) {
  struct Case {
    std::string_view name;
    bool plain;
  };
  const Case cases[] = {
      {"A.TXT", true},      {"README", true},       {"ABCDEFGH.TXT", true},
      {"X1_$~!.A-B", true}, {"\x80\xE9.DAT", true},  // code page 437 letters
      {"", false},          {".", false},           {"..", false},
      {"..\\EVIL", false},  {"A/B", false},         {"C:EVIL", false},
      {"*.TXT", false},     {"A?.TXT", false},      {"A B", false},
      {"ABCDEFGHI", false}, {"A.TXTX", false},      {"A.B.C", false},
      {"X.", false},        {".TXT", false},        {std::string_view("A\0B", 3), false},
      {"A\x01", false},     {"A\x7F", false},       {"A|B", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlainDosName(c.name), c.plain) << c.name;

  DirEntry full;
  std::memcpy(full.name, "ABCDEFGHI.TXT", 13);  // all 13 bytes, no NUL
  EXPECT_FALSE(IsPlainDosName(full));
  DirEntry ok;
  std::memcpy(ok.name, "A.TXT\0junk", 10);  // bytes after the NUL are ignored
  EXPECT_TRUE(IsPlainDosName(ok));
}

}  // namespace
}  // namespace dvx
