// The block index behind dvxtool mount: reads at any offset give the file's
// bytes and decode only the blocks they touch, the cache stays at its
// bound, and a damaged block fails only the reads that touch it.
#include "tools/dvxtool/mount_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/format/records.h"
#include "archive/format/set_reader.h"
#include "tests/fixtures/set_builder.h"
#include "tests/support/content.h"
#include "tests/support/seed.h"

namespace dvx::tool {
namespace {

using testing::FileSpec;
using testing::SetSpec;

std::vector<uint8_t> Bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

// The stream cut into volumes at `cuts`, in memory.
MemoryVolumes Volumes(const std::string& stream, std::vector<size_t> cuts = {}) {
  std::vector<std::optional<std::vector<uint8_t>>> volumes;
  size_t from = 0;
  cuts.push_back(stream.size());
  for (size_t cut : cuts) {
    volumes.push_back(Bytes(stream.substr(from, cut - from)));
    from = cut;
  }
  return MemoryVolumes(std::move(volumes));
}

std::string ReadRange(IndexedFiles& files, size_t file, uint64_t offset, size_t n,
                      ReadStatus& status) {
  std::string out(n, '\0');
  status = files.Read(file, offset, {reinterpret_cast<uint8_t*>(out.data()), n});
  return out;
}

// A set of two files of many blocks, packed and raw, over three volumes.
SetSpec TwoFiles() {
  SetSpec spec;
  spec.files.push_back({"A.TXT", testing::Text(200000, 3), 0x69B5, 0x1EE4, true, 10000});
  spec.files.push_back({"B.BIN", testing::Binary(150000, 4), 0x69B5, 0x1EE4, false, 7000});
  return spec;
}

TEST(MountIndex, ReadsAtAnyOffsetGiveTheFilesBytes) {
  const SetSpec spec = TwoFiles();
  const std::string stream = testing::BuildStream(spec);
  MemoryVolumes volumes = Volumes(stream, {stream.size() / 3, stream.size() * 2 / 3});
  SetReader reader(volumes);
  ASSERT_FALSE(reader.Open());
  IndexedFiles files(reader);
  ASSERT_FALSE(files.Build());

  const testing::TestSeed seed;
  std::mt19937 random(seed.value());
  for (int i = 0; i < 500; ++i) {
    const size_t file = random() % 2;
    const std::string& data = spec.files[file].data;
    const uint64_t offset = random() % data.size();
    const size_t n = std::min<size_t>(random() % 40000 + 1, data.size() - offset);
    ReadStatus status = ReadStatus::kDamaged;
    ASSERT_EQ(ReadRange(files, file, offset, n, status), data.substr(offset, n))
        << "file " << file << " at " << offset << ", " << n << " bytes";
    ASSERT_EQ(status, ReadStatus::kOk);
  }
}

TEST(MountIndex, AReadDecodesOnlyTheBlocksItTouchesAndTheCacheKeepsItsBound) {
  const SetSpec spec = TwoFiles();  // A.TXT: 20 blocks of 10,000 bytes
  MemoryVolumes volumes = Volumes(testing::BuildStream(spec));
  SetReader reader(volumes);
  ASSERT_FALSE(reader.Open());
  IndexedFiles files(reader);
  ASSERT_FALSE(files.Build());
  ReadStatus status = ReadStatus::kDamaged;
  const std::string& a = spec.files[0].data;

  EXPECT_EQ(ReadRange(files, 0, a.size() - 4, 4, status), a.substr(a.size() - 4));
  EXPECT_EQ(files.DecodedBlocks(), 1u);
  EXPECT_EQ(ReadRange(files, 0, a.size() - 2, 2, status), a.substr(a.size() - 2));
  EXPECT_EQ(files.DecodedBlocks(), 1u) << "a cached block is decoded again";
  EXPECT_EQ(ReadRange(files, 0, 9998, 4, status), a.substr(9998, 4));
  EXPECT_EQ(files.DecodedBlocks(), 3u) << "a read across two blocks decodes those two";

  // Every block once, then the first again: the cache holds only the last
  // kCachedBlocks, so it is decoded anew.
  EXPECT_EQ(ReadRange(files, 0, 0, a.size(), status), a);
  const uint64_t whole = files.DecodedBlocks();
  EXPECT_EQ(whole, 3u + 20u - 3u + 1u);  // blocks 0 and 1 were cached, 19 too
  EXPECT_EQ(ReadRange(files, 0, 0, 1, status), a.substr(0, 1));
  EXPECT_EQ(files.DecodedBlocks(), whole + 1);
  static_assert(IndexedFiles::kCachedBlocks < 20);
}

// A packed block whose codes are corrupt fails the reads that touch it, and
// only those.
TEST(MountIndex, ACorruptBlockFailsOnlyTheReadsThatTouchIt) {
  SetSpec spec;
  spec.files.push_back({"A.TXT", testing::Text(30000, 5), 0x69B5, 0x1EE4, true, 10000});
  std::string stream = testing::BuildStream(spec);
  // The second block's stored bytes, all ones: no code stream decodes so.
  const size_t first = testing::DirectoryEnd(spec);
  const BlockRecord one = DecodeBlockRecord(reinterpret_cast<const uint8_t*>(&stream[first]));
  const size_t second = first + kBlockRecordBytes + one.storedLength;
  const BlockRecord two = DecodeBlockRecord(reinterpret_cast<const uint8_t*>(&stream[second]));
  ASSERT_FALSE(two.IsRaw());
  std::memset(&stream[second + kBlockRecordBytes], 0xFF, two.storedLength);

  MemoryVolumes volumes = Volumes(stream);
  SetReader reader(volumes);
  ASSERT_FALSE(reader.Open());
  IndexedFiles files(reader);
  ASSERT_FALSE(files.Build()) << "the index walk decodes nothing";
  const std::string& a = spec.files[0].data;
  struct Case {
    uint64_t offset;
    size_t n;
    ReadStatus status;
  };
  const Case cases[] = {
      {0, 10000, ReadStatus::kOk},      {9990, 20, ReadStatus::kDamaged},
      {15000, 5, ReadStatus::kDamaged}, {20000, 10000, ReadStatus::kOk},
      {0, 30000, ReadStatus::kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    ReadStatus status = ReadStatus::kOk;
    const std::string got = ReadRange(files, 0, c.offset, c.n, status);
    EXPECT_EQ(status, c.status);
    if (c.status == ReadStatus::kOk) {
      EXPECT_EQ(got, a.substr(c.offset, c.n));
    }
  }
}

// A stream cut short: the walk says where it stopped.
TEST(MountIndex, AStreamCutShortIsSaidByTheWalk) {
  SetSpec spec;
  spec.files.push_back({"A.TXT", testing::Text(30000, 5), 0x69B5, 0x1EE4, false, 10000});
  const std::string stream = testing::BuildStream(spec);
  MemoryVolumes volumes = Volumes(stream.substr(0, stream.size() - 5000));
  SetReader reader(volumes);
  ASSERT_FALSE(reader.Open());
  IndexedFiles files(reader);
  const SetError stop = files.Build();
  EXPECT_TRUE(stop);
  EXPECT_EQ(stop.file, 0);
}

// One volume holding one file of 4 GiB - 1 in raw blocks of the largest
// size, made up as it is read: bytes that never exist in memory whole. Block
// k holds a pattern of kMaxBlockBytes bytes turned by k, so that each block's
// bytes are its own and a volume read is a few copies.
class HugeVolume : public VolumeProvider {
 public:
  static constexpr uint32_t kSize = 0xFFFFFFFFu;
  static constexpr uint64_t kBlocks = (uint64_t{kSize} + kMaxBlockBytes - 1) / kMaxBlockBytes;
  static constexpr uint64_t kRecord = kBlockRecordBytes + kMaxBlockBytes;

  HugeVolume() {
    SetSpec spec;
    spec.files.push_back({"HUGE.BIN", "", 0x69B5, 0x1EE4, false, kMaxBlockBytes});
    spec.totalBytes = kSize;
    head_ = testing::BuildStream(spec);
    head_.resize(testing::DirectoryEnd(spec));
    // The directory's entry ends with the file's size: make it kSize.
    for (size_t i = 0; i < 4; ++i) {
      head_[head_.size() - 4 + i] = static_cast<char>(kSize >> (8 * i));
    }
    const std::string pattern = testing::Binary(kMaxBlockBytes, 9);
    twice_ = pattern + pattern;
  }
  // The byte at `fileOffset` of the file.
  uint8_t ByteAt(uint64_t fileOffset) const {
    const uint64_t block = fileOffset / kMaxBlockBytes;
    return static_cast<uint8_t>(twice_[block % kMaxBlockBytes + fileOffset % kMaxBlockBytes]);
  }

  std::optional<uint64_t> VolumeSize(unsigned number) override {
    if (number != 1) return std::nullopt;
    return head_.size() + kBlocks * kBlockRecordBytes + kSize;
  }
  bool ReadVolume(unsigned, uint64_t offset, uint8_t* buffer, size_t count, size_t& got,
                  std::string&) override {
    const uint64_t end = *VolumeSize(1);
    got = static_cast<size_t>(std::min<uint64_t>(count, offset >= end ? 0 : end - offset));
    for (size_t done = 0; done < got;) done += Fill(offset + done, buffer + done, got - done);
    return true;
  }
  std::string VolumeLabel(unsigned) override { return "HUGE.V01"; }

 private:
  // Fills up to `n` bytes of the volume from `offset`; returns how many.
  size_t Fill(uint64_t offset, uint8_t* out, size_t n) const {
    if (offset < head_.size()) {
      n = std::min<size_t>(n, head_.size() - offset);
      std::memcpy(out, head_.data() + offset, n);
      return n;
    }
    const uint64_t p = offset - head_.size();
    const uint64_t block = p / kRecord, within = p % kRecord;
    if (within < kBlockRecordBytes) {
      const uint64_t left = kSize - block * kMaxBlockBytes;
      const auto length = static_cast<uint16_t>(std::min<uint64_t>(left, kMaxBlockBytes));
      uint8_t record[kBlockRecordBytes];
      EncodeBlockRecord({length, length}, record);
      out[0] = record[within];
      return 1;
    }
    const uint64_t w = within - kBlockRecordBytes;
    n = static_cast<size_t>(std::min<uint64_t>(n, kMaxBlockBytes - w));
    std::memcpy(out, twice_.data() + block % kMaxBlockBytes + w, n);
    return n;
  }

  std::string head_;
  std::string twice_;  // the pattern, twice over
};

TEST(MountIndex, FourBytesAtTheEndOfA4GiBFileDecodeOnlyTheLastBlock) {
  HugeVolume volume;
  SetReader reader(volume);
  ASSERT_FALSE(reader.Open());
  ASSERT_EQ(reader.Directory().at(0).size, HugeVolume::kSize);
  IndexedFiles files(reader);
  ASSERT_FALSE(files.Build());
  ReadStatus status = ReadStatus::kDamaged;
  const std::string got = ReadRange(files, 0, HugeVolume::kSize - 4, 4, status);
  ASSERT_EQ(status, ReadStatus::kOk);
  for (uint64_t i = 0; i < 4; ++i) {
    EXPECT_EQ(static_cast<uint8_t>(got[i]), volume.ByteAt(HugeVolume::kSize - 4 + i));
  }
  EXPECT_EQ(files.DecodedBlocks(), 1u);
}

}  // namespace
}  // namespace dvx::tool
