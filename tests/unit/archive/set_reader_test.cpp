// The set reader in-process: sets cut into volumes wherever the format
// allows, and every fault it must report as a value with its place.
#include "archive/format/set_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/fixtures/e2e_fixture.h"
#include "tests/fixtures/set_builder.h"

namespace dvx::testing {
namespace {

using Volume = std::optional<std::vector<uint8_t>>;

std::vector<Volume> Cut(const std::string& stream, const std::vector<size_t>& cuts) {
  std::vector<Volume> volumes;
  size_t from = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(stream.size());
  for (size_t end : ends) {
    volumes.emplace_back(std::vector<uint8_t>(stream.begin() + static_cast<long>(from),
                                              stream.begin() + static_cast<long>(end)));
    from = end;
  }
  return volumes;
}

struct Walk {
  SetError open;
  std::vector<std::string> files;  // decoded contents, by directory index
  std::vector<SetError> corrupt;   // corrupt blocks met on the way
  std::vector<SetBlock> blocks;    // every block (data not kept)
  SetError stop;
  bool ended = false;
};

Walk ReadAll(VolumeProvider& volumes) {
  Walk w;
  SetReader reader(volumes);
  w.open = reader.Open();
  if (w.open) return w;
  w.files.resize(reader.Directory().size());
  SetBlock block;
  for (;;) {
    SetReader::Step step = reader.Next(block, w.stop);
    if (step == SetReader::Step::kEnd) w.ended = true;
    if (step != SetReader::Step::kBlock) break;
    w.files[block.file].append(block.data.begin(), block.data.end());
    if (block.error) w.corrupt.push_back(block.error);
    block.data = {};
    w.blocks.push_back(block);
  }
  return w;
}

SetSpec ThreeFiles() {
  SetSpec set;
  set.files = {{"A.TXT", Text(70000, 1), 0x69B5, 0x1EE4, true},
               {"EMPTY.DAT", "", 0x0000, 0x0021, false},
               {"B.BIN", Binary(40000, 2), 0x1234, 0x2345, false, 10000}};
  return set;
}

// Every cut the format allows gives back the same files: the directory
// ending a volume, a record as a volume's last bytes, data split anywhere
// and spanning three volumes.
TEST(SetReader, ReadsEveryValidCut) {
  SetSpec set = ThreeFiles();
  std::string stream = BuildStream(set);
  size_t dirEnd = DirectoryEnd(set);
  struct Case {
    const char* what;
    std::vector<size_t> cuts;
  };
  const Case cases[] = {
      {"one volume", {}},
      {"directory ends volume 1", {dirEnd}},
      {"record is the last 4 bytes", {dirEnd + 4}},
      {"data split after 1 byte", {dirEnd + 5}},
      {"data over three volumes", {dirEnd + 100, dirEnd + 200}},
      {"many small volumes", {dirEnd + 10, dirEnd + 2000, dirEnd + 4000, stream.size() - 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryVolumes volumes(Cut(stream, c.cuts));
    Walk w = ReadAll(volumes);
    ASSERT_FALSE(w.open) << w.open.Message();
    EXPECT_FALSE(w.stop) << w.stop.Message();
    EXPECT_TRUE(w.ended);
    ASSERT_EQ(w.files.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(w.files[i] == set.files[i].data) << i;
    EXPECT_TRUE(w.corrupt.empty());
  }
}

TEST(SetReader, GivesTheHeaderDirectoryAndBlockPlaces) {
  SetSpec set = ThreeFiles();
  std::string stream = BuildStream(set);
  size_t dirEnd = DirectoryEnd(set);
  MemoryVolumes volumes(Cut(stream, {dirEnd}));
  SetReader reader(volumes);
  ASSERT_FALSE(reader.Open());
  EXPECT_EQ(reader.Header().fileCount, 3);
  EXPECT_EQ(reader.Header().totalBytes, 110000u);
  ASSERT_EQ(reader.Directory().size(), 3u);
  EXPECT_EQ(reader.Directory()[1].Name(), "EMPTY.DAT");
  EXPECT_EQ(reader.Directory()[2].time, 0x1234);
  Walk w = ReadAll(volumes);
  // A.TXT in 3 blocks, the empty file in one, B.BIN in 4.
  ASSERT_EQ(w.blocks.size(), 8u);
  EXPECT_EQ(w.blocks[0].at.volume, 2u);
  EXPECT_EQ(w.blocks[0].at.offset, 0u);
  EXPECT_EQ(w.blocks[1].index, 1u);
  EXPECT_EQ(w.blocks[1].fileOffset, 31744u);
  EXPECT_TRUE(w.blocks[2].lastOfFile);
  EXPECT_EQ(w.blocks[3].file, 1u);
  EXPECT_EQ(w.blocks[3].record.storedLength, 0);
  EXPECT_TRUE(w.blocks[3].lastOfFile);
  EXPECT_EQ(w.blocks[7].fileOffset, 30000u);
}

// Faults of the header and directory come back from Open.
TEST(SetReader, ReportsABrokenHeader) {
  SetSpec set = ThreeFiles();
  std::string stream = BuildStream(set);
  std::string zeroCount = stream;
  zeroCount[0] = zeroCount[1] = 0;
  std::string count513 = stream;
  count513[0] = 0x01;
  count513[1] = 0x02;
  struct Case {
    const char* what;
    std::vector<Volume> volumes;
    SetFault fault;
    const char* detail;
  };
  std::vector<Case> cases = {
      {"no volume 1",
       {std::nullopt, Cut(stream, {})[0]},
       SetFault::kMissingVolume,
       "volume 1 (volume 1) is missing"},
      {"empty volume 1",
       {std::vector<uint8_t>()},
       SetFault::kMissingVolume,
       "volume 1 (volume 1) is empty"},
      {"file count 0", Cut(zeroCount, {}), SetFault::kBadFileCount, "file count 0 is below 1"},
      {"file count 513", Cut(count513, {}), SetFault::kBadFileCount, "file count 513 is above 512"},
      // The count is judged even where the rest of the header is not there.
      {"file count 513 in a volume 1 of 2 bytes", Cut(count513.substr(0, 2), {}),
       SetFault::kBadFileCount, "file count 513 is above 512"},
      {"volume 1 of 1 byte", Cut(stream.substr(0, 1), {}), SetFault::kHeaderCut,
       "volume 1 ends inside the header"},
      {"volume 1 ends in the header", Cut(stream.substr(0, 7), {}), SetFault::kHeaderCut,
       "volume 1 ends inside the header"},
      {"volume 1 ends in the directory", Cut(stream, {40}), SetFault::kHeaderCut,
       "volume 1 ends inside the directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryVolumes volumes(c.volumes);
    SetReader reader(volumes);
    SetError e = reader.Open();
    EXPECT_EQ(e.fault, c.fault) << e.Message();
    EXPECT_EQ(e.detail, c.detail);
    EXPECT_EQ(e.volume, 1u);
    EXPECT_TRUE(reader.Directory().empty());
    SetBlock block;
    SetError stop;
    EXPECT_EQ(reader.Next(block, stop), SetReader::Step::kError);
  }
}

// A record that breaks a limit stops the walk there, with the file, block,
// volume and offset of the record.
TEST(SetReader, StopsAtABrokenRecordAndSaysWhere) {
  struct Case {
    const char* what;
    uint32_t size;
    uint16_t unpacked;
    std::string stored;
    SetFault fault;
    const char* detail;
  };
  const Case cases[] = {
      {"raw block above 31744", 40000, 31745, std::string(31745, 'x'), SetFault::kBadRecord,
       "block record (unpacked 31745, stored 31745) unpacks to more than 31744 bytes"},
      {"packed block above 21504", 30000, 30000, std::string(21505, 'x'), SetFault::kBadRecord,
       "block record (unpacked 30000, stored 21505) is packed in more than 21504 bytes"},
      {"packed block of 0 bytes", 0, 0, "xy", SetFault::kBadRecord,
       "block record (unpacked 0, stored 2) is packed but unpacks to no bytes"},
      {"block past the file's size", 10, 11, std::string(11, 'x'), SetFault::kOverrun,
       "block record (unpacked 11, stored 11) runs past the end of its file (10 of its 10 bytes "
       "left)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string stream = OneBlockStream(c.size, c.unpacked, c.stored);
    MemoryVolumes volumes(Cut(stream, {}));
    Walk w = ReadAll(volumes);
    ASSERT_FALSE(w.open);
    EXPECT_EQ(w.stop.fault, c.fault) << w.stop.Message();
    EXPECT_EQ(w.stop.detail, c.detail);
    EXPECT_EQ(w.stop.volume, 1u);
    EXPECT_EQ(w.stop.offset, kHeaderBytes + kDirEntryBytes);
    EXPECT_EQ(w.stop.file, 0);
    EXPECT_EQ(w.stop.block, 0);
    EXPECT_TRUE(w.blocks.empty());
  }
}

// The volume ends inside a record; the stream runs into a missing volume or
// past volume 99; the provider fails a read.
TEST(SetReader, StopsWhereTheStreamCannotGoOn) {
  SetSpec set = ThreeFiles();
  std::string stream = BuildStream(set);
  size_t dirEnd = DirectoryEnd(set);
  {
    SCOPED_TRACE("record split 2 + 2");
    MemoryVolumes volumes(Cut(stream, {dirEnd + 2}));
    Walk w = ReadAll(volumes);
    EXPECT_EQ(w.stop.fault, SetFault::kRecordCut);
    EXPECT_EQ(w.stop.volume, 1u);
    EXPECT_EQ(w.stop.offset, dirEnd);
  }
  {
    SCOPED_TRACE("volume 2 missing in the middle of A.TXT");
    std::vector<Volume> cut = Cut(stream, {dirEnd + 100, dirEnd + 200});
    cut[1].reset();
    MemoryVolumes volumes(cut);
    Walk w = ReadAll(volumes);
    EXPECT_EQ(w.stop.fault, SetFault::kMissingVolume);
    EXPECT_EQ(w.stop.volume, 2u);
    EXPECT_EQ(w.stop.file, 0);
    EXPECT_EQ(w.stop.block, 0);
    EXPECT_NE(w.stop.Message().find("volume 2 (volume 2) is missing"), std::string::npos)
        << w.stop.Message();
  }
  {
    SCOPED_TRACE("past volume 99");
    SetSpec one;
    one.files = {{"A.TXT", std::string(200, 'a')}};
    std::string s = BuildStream(one);
    std::vector<size_t> cuts;
    for (size_t at = DirectoryEnd(one) + 4; cuts.size() < 99; ++at) cuts.push_back(at);
    MemoryVolumes volumes(Cut(s, cuts));
    Walk w = ReadAll(volumes);
    EXPECT_EQ(w.stop.fault, SetFault::kPastLastVolume);
  }
  {
    SCOPED_TRACE("a read fails");
    class Failing : public MemoryVolumes {
     public:
      using MemoryVolumes::MemoryVolumes;
      bool ReadVolume(unsigned number, uint64_t offset, uint8_t* buffer, size_t count, size_t& got,
                      std::string& error) override {
        if (number == 2) {
          error = "bad sector";
          return false;
        }
        return MemoryVolumes::ReadVolume(number, offset, buffer, count, got, error);
      }
    };
    Failing volumes(Cut(stream, {dirEnd + 100}));
    Walk w = ReadAll(volumes);
    EXPECT_EQ(w.stop.fault, SetFault::kReadFailed);
    EXPECT_EQ(w.stop.volume, 2u);
    EXPECT_NE(w.stop.detail.find("bad sector"), std::string::npos);
  }
}

// A corrupt code stream is reported with its place, and the walk goes on
// to the next block and file.
TEST(SetReader, ReportsACorruptPackedBlockAndGoesOn) {
  SetSpec set = ThreeFiles();
  std::string stream = BuildStream(set);
  size_t dirEnd = DirectoryEnd(set);
  // The first code of A.TXT's second block is made a dictionary code.
  MemoryVolumes clean(Cut(stream, {}));
  Walk before = ReadAll(clean);
  size_t second = before.blocks[1].at.offset;
  ASSERT_NE(before.blocks[1].record.storedLength, before.blocks[1].record.unpackedLength);
  stream[second + 4] = static_cast<char>(stream[second + 4] | 0xF0);
  MemoryVolumes volumes(Cut(stream, {dirEnd + 7}));
  Walk w = ReadAll(volumes);
  EXPECT_FALSE(w.stop);
  EXPECT_TRUE(w.ended);
  ASSERT_EQ(w.corrupt.size(), 1u);
  EXPECT_EQ(w.corrupt[0].fault, SetFault::kCorruptBlock);
  EXPECT_EQ(w.corrupt[0].file, 0);
  EXPECT_EQ(w.corrupt[0].block, 1);
  EXPECT_EQ(w.corrupt[0].volume, 2u);
  EXPECT_EQ(w.corrupt[0].offset, second - (dirEnd + 7));
  EXPECT_TRUE(w.files[2] == set.files[2].data);
}

// After a stop the walk can be started again from a known place, as a
// salvage pass will.
TEST(SetReader, RestartsFromAGivenPlace) {
  SetSpec set = ThreeFiles();
  std::string stream = BuildStream(set);
  size_t dirEnd = DirectoryEnd(set);
  MemoryVolumes clean(Cut(stream, {}));
  Walk all = ReadAll(clean);
  const SetBlock& emptyFile = all.blocks[3];
  std::vector<Volume> cut = Cut(stream, {dirEnd + 100, emptyFile.at.offset});
  cut[1].reset();
  MemoryVolumes volumes(cut);
  SetReader reader(volumes);
  ASSERT_FALSE(reader.Open());
  SetBlock block;
  SetError stop;
  EXPECT_EQ(reader.Next(block, stop), SetReader::Step::kError);
  EXPECT_EQ(stop.fault, SetFault::kMissingVolume);
  EXPECT_EQ(reader.Next(block, stop), SetReader::Step::kError);
  reader.Restart(StreamPosition{3, 0}, 1, 0, 0);
  std::string b;
  while (reader.Next(block, stop) == SetReader::Step::kBlock) {
    if (block.file == 2) b.append(block.data.begin(), block.data.end());
  }
  EXPECT_FALSE(stop) << stop.Message();
  EXPECT_TRUE(b == set.files[2].data);
}

}  // namespace
}  // namespace dvx::testing
