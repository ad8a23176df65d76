// The TeleDisk reader: both forms, the three sector encodings, what each
// sector flag and each failed check makes of the bytes, the layout of
// sectors and tracks the image misses, and every malformed image as an
// error with its text and offset.
#include "platform/media/teledisk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/fixtures/lzhuf_encoder.h"
#include "tests/fixtures/teledisk_writer.h"
#include "tests/support/temp_dir.h"

namespace dvx::platform {
namespace {

using testing::TdEncoding;
using testing::TdImage;
using testing::TdSector;
using testing::TdTrack;
using testing::WriteTeleDisk;
using R = ByteRange;
constexpr SectorState kSuspect = SectorState::Suspect;
constexpr SectorState kUnreadable = SectorState::Unreadable;

std::vector<uint8_t> Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Bytes with runs in them, so that every encoding has work to do.
std::vector<uint8_t> Patterned(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  while (out.size() < n) {
    size_t run = 1 + rng() % 40;
    uint8_t a = static_cast<uint8_t>(rng());
    uint8_t b = rng() % 2 ? a : static_cast<uint8_t>(rng());
    for (size_t i = 0; i < run && out.size() < n; ++i) out.push_back(i % 2 ? b : a);
    if (rng() % 3 == 0) {
      std::vector<uint8_t> noise = Random(rng() % 30, static_cast<uint32_t>(rng()));
      out.insert(out.end(), noise.begin(), noise.end());
    }
  }
  out.resize(n);
  return out;
}

TdSector Sector128(uint8_t number, std::vector<uint8_t> data, uint8_t flags = 0) {
  TdSector sector;
  sector.number = number;
  sector.sizeCode = 0;
  sector.flags = flags;
  sector.data = std::move(data);
  return sector;
}

// One track (cylinder 0, head 0) of 128-byte sectors numbered 1 up, with
// the given contents; a one-sided image.
TdImage OneTrack(const std::vector<std::vector<uint8_t>>& contents) {
  TdImage image;
  image.sides = 1;
  TdTrack track;
  for (size_t i = 0; i < contents.size(); ++i) {
    track.sectors.push_back(Sector128(static_cast<uint8_t>(i + 1), contents[i]));
  }
  image.tracks.push_back(track);
  return image;
}

std::vector<uint8_t> Concat(const std::vector<std::vector<uint8_t>>& parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

bool Read(const std::vector<uint8_t>& file, DecodedImage& out) {
  ImageError error;
  bool ok = ReadTeleDisk(file, out, error);
  EXPECT_TRUE(ok) << error.message << " at " << error.offset;
  return ok;
}

TEST(TeleDiskCrc, MatchesTheChecksOfImagesMadeByLibdsk) {
  // Fields of images written by libdsk's dsktrans, with the checks it wrote.
  const std::vector<uint8_t> header1 = {'T', 'D', 0, 0xC6, 0x15, 0, 1, 0, 0, 1};
  const std::vector<uint8_t> header2 = {'T', 'D', 0, 0xC6, 0x15, 0, 3, 0x80, 0, 2};
  std::vector<uint8_t> comment = {0x0A, 0x00, 0x7E, 0x0B, 0x0D, 0x0F, 0x13, 0x10};
  const std::string hello = "Hello disk";
  comment.insert(comment.end(), hello.begin(), hello.end());
  EXPECT_EQ(TeleDiskCrc(header1), 0x69EE);
  EXPECT_EQ(TeleDiskCrc(header2), 0x0F56);
  EXPECT_EQ(TeleDiskCrc(comment), 0x18EB);
  EXPECT_EQ(TeleDiskCrc(std::vector<uint8_t>{9, 0, 0}) & 0xFF, 0x34);
  EXPECT_EQ(TeleDiskCrc(std::vector<uint8_t>{9, 0, 1}) & 0xFF, 0xA3);
  EXPECT_EQ(TeleDiskCrc(std::vector<uint8_t>(512, 0)), 0);
  // The check runs on: two parts give what the whole gives.
  EXPECT_EQ(TeleDiskCrc(std::span(comment).subspan(4), TeleDiskCrc(std::span(comment).first(4))),
            0x18EB);
}

TEST(TeleDisk, EachEncodingGivesTheSectorBack) {
  std::vector<uint8_t> counting(128);
  for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<uint8_t>(i * 7);
  auto repeat = [](std::vector<uint8_t> unit, size_t times) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
    return out;
  };
  struct Case {
    const char* what;
    TdEncoding encoding;
    std::vector<uint8_t> block;
    std::vector<uint8_t> sector;
  };
  const Case cases[] = {
      {"raw", TdEncoding::Raw, counting, counting},
      {"one repeated word", TdEncoding::Repeats, {64, 0, 0xE5, 0xF6}, repeat({0xE5, 0xF6}, 64)},
      {"two repeated words",
       TdEncoding::Repeats,
       {10, 0, 'A', 'B', 54, 0, 'C', 'D'},
       Concat({repeat({'A', 'B'}, 10), repeat({'C', 'D'}, 54)})},
      {"a word repeated zero times is nothing",
       TdEncoding::Repeats,
       {0, 0, 1, 2, 64, 0, 3, 4},
       repeat({3, 4}, 64)},
      {"literal then a repeated word",
       TdEncoding::Runs,
       {0, 4, 1, 2, 3, 4, 1, 62, 0xAA, 0xBB},
       Concat({{1, 2, 3, 4}, repeat({0xAA, 0xBB}, 62)})},
      {"a repeated 4-byte pattern",
       TdEncoding::Runs,
       {2, 32, 1, 2, 3, 4},
       repeat({1, 2, 3, 4}, 32)},
      {"a repeated 6-byte pattern, then a literal",
       TdEncoding::Runs,
       {3, 21, 9, 8, 7, 6, 5, 4, 0, 2, 0xFF, 0xFE},
       Concat({repeat({9, 8, 7, 6, 5, 4}, 21), {0xFF, 0xFE}})},
      {"empty entries are nothing",
       TdEncoding::Runs,
       {0, 0, 1, 0, 7, 7, 1, 64, 0x12, 0x34},
       repeat({0x12, 0x34}, 64)},
  };
  for (const Case& c : cases) {
    TdImage image = OneTrack({c.sector});
    image.tracks[0].sectors[0].encoding = c.encoding;
    image.tracks[0].sectors[0].block = c.block;
    DecodedImage out;
    ASSERT_TRUE(Read(WriteTeleDisk(image), out)) << c.what;
    EXPECT_EQ(out.bytes, c.sector) << c.what;
    EXPECT_TRUE(out.damage.Empty()) << c.what;
  }
}

// Sector 2 of three carries the flags.
TEST(TeleDisk, SectorFlagsDecideTheStateOfItsBytes) {
  struct Case {
    const char* what;
    uint8_t flags;
    SectorState state;
  };
  const Case cases[] = {
      {"no flags", 0x00, SectorState::Good},
      {"duplicate flag alone", 0x01, SectorState::Good},
      {"read with a data error", 0x02, kSuspect},
      {"deleted data", 0x04, SectorState::Good},
      {"skipped by DOS allocation", 0x10, kUnreadable},
      {"ID without data", 0x20, kUnreadable},
      {"data without ID (not laid out)", 0x40, kUnreadable},
      {"data error and deleted", 0x06, kSuspect},
  };
  const std::vector<uint8_t> a = Random(128, 1), b = Random(128, 2), c3 = Random(128, 3);
  for (const Case& c : cases) {
    TdImage image = OneTrack({a, b, c3});
    image.tracks[0].sectors[1].flags = c.flags;
    DecodedImage out;
    ASSERT_TRUE(Read(WriteTeleDisk(image), out)) << c.what;
    ASSERT_EQ(out.bytes.size(), 384u) << c.what;
    EXPECT_EQ(out.damage.Worst(0, 128), SectorState::Good) << c.what;
    EXPECT_EQ(out.damage.Worst(256, 384), SectorState::Good) << c.what;
    EXPECT_EQ(out.damage.Worst(128, 256), c.state) << c.what;
    if (c.state != SectorState::Good) {
      EXPECT_EQ(out.damage.Ranges(c.state, 0, 384), (std::vector<R>{{128, 256}})) << c.what;
    }
    std::vector<uint8_t> middle(out.bytes.begin() + 128, out.bytes.begin() + 256);
    EXPECT_EQ(middle, c.state == kUnreadable ? std::vector<uint8_t>(128, 0) : b) << c.what;
  }
}

// Sector 2 recorded twice: the better copy wins; good copies that differ
// are suspect.
TEST(TeleDisk, ASectorRecordedTwiceKeepsItsBestCopy) {
  struct Case {
    const char* what;
    uint8_t firstFlags;
    uint8_t secondFlags;
    bool sameBytes;
    SectorState state;
    bool second;  // the bytes are the second copy's
  };
  const Case cases[] = {
      {"two good copies that agree", 0x01, 0x01, true, SectorState::Good, false},
      {"two good copies that differ", 0x01, 0x01, false, kSuspect, false},
      {"a data error, then a good copy", 0x02, 0x00, false, SectorState::Good, true},
      {"a good copy, then a data error", 0x00, 0x02, false, SectorState::Good, false},
      {"no data, then a good copy", 0x20, 0x00, false, SectorState::Good, true},
      {"two data errors: the first", 0x02, 0x02, false, kSuspect, false},
  };
  const std::vector<uint8_t> first = Random(128, 4), second = Random(128, 5);
  for (const Case& c : cases) {
    TdImage image = OneTrack({Random(128, 6), first, Random(128, 7)});
    TdSector copy = Sector128(2, c.sameBytes ? first : second, c.secondFlags);
    image.tracks[0].sectors[1].flags = c.firstFlags;
    image.tracks[0].sectors.push_back(copy);
    DecodedImage out;
    ASSERT_TRUE(Read(WriteTeleDisk(image), out)) << c.what;
    EXPECT_EQ(out.damage.Worst(128, 256), c.state) << c.what;
    std::vector<uint8_t> middle(out.bytes.begin() + 128, out.bytes.begin() + 256);
    EXPECT_EQ(middle, c.second ? second : first) << c.what;
  }
}

// Two tracks of two sectors; the check named fails.
TEST(TeleDisk, FailedChecksMakeWhatTheyCoverSuspect) {
  struct Case {
    const char* what;
    std::function<void(TdImage&)> spoil;
    std::vector<R> suspect;
  };
  const Case cases[] = {
      {"all checks pass", [](TdImage&) {}, {}},
      {"a sector's data", [](TdImage& i) { i.tracks[1].sectors[0].crc = 0x5A; }, {{256, 384}}},
      {"a track header", [](TdImage& i) { i.tracks[1].crc = 0x5A; }, {{256, 512}}},
      {"the image header", [](TdImage& i) { i.headerCrc = 0x1234; }, {{0, 512}}},
      {"the comment", [](TdImage& i) { i.commentCrc = 0x1234; }, {{0, 512}}},
  };
  for (const Case& c : cases) {
    TdImage image = OneTrack({Random(128, 8), Random(128, 9)});
    image.comment = "a comment";
    TdTrack second = OneTrack({Random(128, 10), Random(128, 11)}).tracks[0];
    second.cylinder = 1;
    image.tracks.push_back(second);
    c.spoil(image);
    DecodedImage out;
    ASSERT_TRUE(Read(WriteTeleDisk(image), out)) << c.what;
    EXPECT_EQ(out.damage.Ranges(kSuspect, 0, 512), c.suspect) << c.what;
    EXPECT_EQ(out.damage.Bytes(kUnreadable), 0u) << c.what;
    std::vector<uint8_t> expected =
        Concat({image.tracks[0].sectors[0].data, image.tracks[0].sectors[1].data,
                second.sectors[0].data, second.sectors[1].data});
    EXPECT_EQ(out.bytes, expected) << c.what;
  }
}

TEST(TeleDisk, TheLayoutFollowsCylindersHeadsAndSectorNumbers) {
  auto track = [](uint8_t cylinder, uint8_t head, std::vector<uint8_t> numbers) {
    TdTrack t;
    t.cylinder = cylinder;
    t.head = head;
    for (uint8_t n : numbers) {
      TdSector s = Sector128(
          n, std::vector<uint8_t>(128, static_cast<uint8_t>(cylinder * 64 + (head & 1) * 32 + n)));
      s.cylinder = 99;  // the ID's cylinder: not where the sector goes
      t.sectors.push_back(s);
    }
    return t;
  };
  struct Case {
    const char* what;
    uint8_t sides;
    std::vector<TdTrack> tracks;
    uint16_t cylinders, heads, sectorsPerTrack;
    std::vector<R> unreadable;  // in sectors
  };
  const Case cases[] = {
      {"interleaved sectors go in numbered order", 1, {track(0, 0, {1, 4, 2, 5, 3})}, 1, 1, 5, {}},
      {"numbering from 0", 1, {track(0, 0, {2, 0, 1})}, 1, 1, 3, {}},
      {"a missing sector", 1, {track(0, 0, {1, 2, 4})}, 1, 1, 4, {{2, 3}}},
      {"a missing track", 2, {track(0, 0, {1, 2}), track(1, 1, {1, 2})}, 2, 2, 2, {{2, 6}}},
      {"a short track", 1, {track(0, 0, {1, 2, 3}), track(1, 0, {1})}, 2, 1, 3, {{4, 6}}},
      {"an empty track still counts", 1, {track(0, 0, {1}), track(2, 0, {})}, 3, 1, 1, {{1, 3}}},
      {"one side in the header, tracks on two",
       1,
       {track(0, 0, {1}), track(0, 1, {1})},
       1,
       2,
       1,
       {}},
      {"two sides in the header, tracks on one", 2, {track(0, 0, {1})}, 1, 2, 1, {{1, 2}}},
      {"the single-density bit is not a head",
       2,
       {track(0, 0x80, {1}), track(0, 0x81, {1})},
       1,
       2,
       1,
       {}},
  };
  for (const Case& c : cases) {
    TdImage image;
    image.sides = c.sides;
    image.tracks = c.tracks;
    DecodedImage out;
    ASSERT_TRUE(Read(WriteTeleDisk(image), out)) << c.what;
    EXPECT_EQ(out.cylinders, c.cylinders) << c.what;
    EXPECT_EQ(out.heads, c.heads) << c.what;
    EXPECT_EQ(out.sectorsPerTrack, c.sectorsPerTrack) << c.what;
    EXPECT_EQ(out.sectorBytes, 128) << c.what;
    ASSERT_EQ(out.bytes.size(), size_t{128} * c.cylinders * c.heads * c.sectorsPerTrack) << c.what;
    std::vector<R> unreadable;
    for (const R& r : c.unreadable) unreadable.push_back({r.begin * 128, r.end * 128});
    EXPECT_EQ(out.damage.Ranges(kUnreadable, 0, out.bytes.size()), unreadable) << c.what;
    EXPECT_EQ(out.damage.Bytes(kSuspect), 0u) << c.what;
    // Every sector is where its track and its number say.
    unsigned first = 255;
    for (const TdTrack& t : c.tracks) {
      for (const TdSector& s : t.sectors) first = std::min<unsigned>(first, s.number);
    }
    for (const TdTrack& t : c.tracks) {
      for (const TdSector& s : t.sectors) {
        size_t slot =
            (size_t{t.cylinder} * c.heads + (t.head & 1)) * c.sectorsPerTrack + s.number - first;
        EXPECT_EQ(out.bytes[slot * 128], s.data[0]) << c.what << " sector " << int(s.number);
      }
    }
  }
}

TEST(TeleDisk, SectorsOfAnotherSizeAreLeftOut) {
  TdImage image = OneTrack({Random(128, 12), Random(128, 13), Random(128, 14)});
  TdSector big;
  big.number = 4;
  big.sizeCode = 1;
  big.data = Random(256, 15);
  image.tracks[0].sectors.push_back(big);
  DecodedImage out;
  ASSERT_TRUE(Read(WriteTeleDisk(image), out));
  EXPECT_EQ(out.sectorBytes, 128);
  EXPECT_EQ(out.sectorsPerTrack, 3);
  EXPECT_TRUE(out.damage.Empty());
}

TEST(TeleDisk, TheCommentIsKeptLineByLine) {
  TdImage image = OneTrack({Random(128, 16)});
  image.comment = "Disk 1 of 3\nmade on a PC/AT";
  for (bool advanced : {false, true}) {
    image.advanced = advanced;
    DecodedImage out;
    ASSERT_TRUE(Read(WriteTeleDisk(image), out));
    EXPECT_EQ(out.comment, "Disk 1 of 3\nmade on a PC/AT");
    EXPECT_EQ(out.bytes, image.tracks[0].sectors[0].data);
  }
}

// A raw image of random geometry and contents, each track in a random
// encoding, in both forms: the reader gives it back, with no damage.
TEST(TeleDisk, RandomImagesComeBackWhole) {
  for (uint32_t seed = 100; seed < 116; ++seed) {
    std::mt19937 rng(seed);
    const unsigned cylinders = 1 + rng() % 8, heads = 1 + rng() % 2, sectors = 1 + rng() % 18;
    const uint8_t sizeCode = static_cast<uint8_t>(rng() % 4);
    const size_t bytes = size_t{cylinders} * heads * sectors * (128u << sizeCode);
    const std::vector<uint8_t> raw = Patterned(bytes, seed);
    TdImage image;
    image.advanced = rng() % 2;
    image.sides = static_cast<uint8_t>(heads);
    for (unsigned t = 0; t < cylinders * heads; ++t) {
      TdEncoding encoding = static_cast<TdEncoding>(rng() % 3);
      image.tracks.push_back(testing::Track(static_cast<uint8_t>(t / heads),
                                            static_cast<uint8_t>(t % heads), raw, t, sectors,
                                            sizeCode, encoding));
    }
    DecodedImage out;
    ASSERT_TRUE(Read(WriteTeleDisk(image), out)) << "seed " << seed;
    EXPECT_EQ(out.bytes, raw) << "seed " << seed;
    EXPECT_TRUE(out.damage.Empty()) << "seed " << seed;
    EXPECT_EQ(out.cylinders, cylinders) << "seed " << seed;
    EXPECT_EQ(out.heads, heads) << "seed " << seed;
    EXPECT_EQ(out.sectorsPerTrack, sectors) << "seed " << seed;
    EXPECT_EQ(out.sectorBytes, 128u << sizeCode) << "seed " << seed;
  }
}

// The image of OneTrack({128 bytes}): header 0-11, track header 12-15,
// sector header 16-21, data header 22-24, data 25-152, end marker 153.
constexpr uint64_t kTrackAt = 12, kSectorAt = 16, kDataAt = 22, kBlockAt = 25, kEndAt = 153;

TEST(TeleDisk, MalformedImagesAreErrorsWithTheirPlace) {
  const std::vector<uint8_t> data = Random(128, 17);
  auto normal = [&](std::function<void(TdImage&)> change) {
    TdImage image = OneTrack({data});
    change(image);
    return WriteTeleDisk(image);
  };
  auto block = [&](TdEncoding encoding, std::vector<uint8_t> bytes) {
    return normal([=](TdImage& i) {
      i.tracks[0].sectors[0].encoding = encoding;
      i.tracks[0].sectors[0].block = bytes;
    });
  };
  auto cut = [&](size_t size) {
    std::vector<uint8_t> file = normal([](TdImage&) {});
    file.resize(size);
    return file;
  };
  auto noSectors = [&](uint8_t flags) {
    return normal([=](TdImage& i) { i.tracks[0].sectors[0].flags = flags; });
  };
  auto commented = [&](size_t size) {
    std::vector<uint8_t> file = normal([](TdImage& i) { i.comment = "abc"; });
    file.resize(size);
    return file;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::string message;
    uint64_t offset;
  };
  const std::string noSignature = "not a TeleDisk image (no TD or td signature)";
  const std::string endsBefore = "sector data ends before the sector is full";
  const std::string runsPast = "sector data runs past the end of the sector";
  const std::string goesOn = "sector data goes on after the sector is full";
  const Case cases[] = {
      {"empty", {}, noSignature, 0},
      {"another signature", {'I', 'M', 'D', ' ', '1', '.', '1', '8'}, noSignature, 0},
      {"a short header", cut(11), "the image ends inside its header", 0},
      {"a later volume", normal([](TdImage& i) { i.sequence = 1; }),
       "the image is volume 2 of a multi-volume set; only whole images are read", 2},
      {"packed by TeleDisk 1.x", normal([](TdImage& i) { i.advanced = true, i.version = 0x15; }),
       "the image is packed the way of TeleDisk before 2.0, which is not read", 4},
      {"a short comment header", commented(kTrackAt + 9),
       "the image ends inside its comment header", kTrackAt},
      {"a short comment", commented(kTrackAt + 13), "the image ends inside its comment", kTrackAt},
      {"no end marker", cut(kEndAt), "the image ends without its end marker", kEndAt},
      {"a short track header", Concat({cut(kTrackAt), {1, 0}}),
       "the image ends inside a track header", kTrackAt},
      {"head 2", normal([](TdImage& i) { i.tracks[0].head = 2; }), "track head 2 is not 0 or 1",
       kTrackAt + 2},
      {"a short sector header", cut(kSectorAt + 5), "the image ends inside a sector header",
       kSectorAt},
      {"size code 7", normal([](TdImage& i) { i.tracks[0].sectors[0].sizeCode = 7; }),
       "sector size code 7 is not 0 to 6", kSectorAt + 3},
      {"a short data header", cut(kDataAt + 2), "the image ends inside a sector data header",
       kDataAt},
      {"a data block of length 0", Concat({cut(kDataAt), {0, 0, 0, 0xFF}}),
       "a sector data block has length 0", kDataAt},
      {"short data", cut(kEndAt - 1), "the image ends inside sector data", kDataAt},
      {"encoding 3", normal([](TdImage& i) { i.tracks[0].sectors[0].encodingByte = 3; }),
       "sector data encoding 3 is not 0, 1 or 2", kDataAt + 2},
      {"raw data of the wrong size", block(TdEncoding::Raw, std::vector<uint8_t>(100)),
       "raw sector data of 100 bytes for a sector of 128", kDataAt},
      {"repeats: too few", block(TdEncoding::Repeats, {10, 0, 1, 2}), endsBefore, kBlockAt + 4},
      {"repeats: a cut entry", block(TdEncoding::Repeats, {10, 0, 1, 2, 54, 0, 1}), endsBefore,
       kBlockAt + 4},
      {"repeats: too many", block(TdEncoding::Repeats, {10, 0, 1, 2, 55, 0, 1, 2}), runsPast,
       kBlockAt + 4},
      {"repeats: left over", block(TdEncoding::Repeats, {64, 0, 1, 2, 0, 0, 1, 2}), goesOn,
       kBlockAt + 4},
      {"runs: too few", block(TdEncoding::Runs, {1, 63, 1, 2}), endsBefore, kBlockAt + 4},
      {"runs: a cut literal", block(TdEncoding::Runs, {1, 63, 1, 2, 0, 2, 9}), endsBefore,
       kBlockAt + 4},
      {"runs: a cut pattern", block(TdEncoding::Runs, {1, 63, 1, 2, 2, 1, 9, 9, 9}), endsBefore,
       kBlockAt + 4},
      {"runs: a literal too long", block(TdEncoding::Runs, {1, 63, 1, 2, 0, 3, 9, 9, 9}), runsPast,
       kBlockAt + 4},
      {"runs: a pattern too long", block(TdEncoding::Runs, {1, 62, 1, 2, 2, 2, 9, 9, 9, 9}),
       runsPast, kBlockAt + 4},
      {"runs: left over", block(TdEncoding::Runs, {1, 64, 1, 2, 0, 0}), goesOn, kBlockAt + 4},
      {"no sector with data or ID", noSectors(0x40), "the image holds no sectors", kEndAt},
      {"a track of no sectors", normal([](TdImage& i) { i.tracks[0].sectors.clear(); }),
       "the image holds no sectors", kSectorAt},
  };
  for (const Case& c : cases) {
    DecodedImage out;
    out.bytes = {1, 2, 3};
    ImageError error;
    EXPECT_FALSE(ReadTeleDisk(c.file, out, error)) << c.what;
    EXPECT_EQ(error.message, c.message) << c.what;
    EXPECT_EQ(error.offset, c.offset) << c.what;
    EXPECT_TRUE(out.bytes.empty()) << c.what;
  }
}

TEST(TeleDisk, LimitsHoldAgainstHostileSizes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::string message;
    uint64_t offset;
  };
  auto noData = [](uint8_t cylinder, uint8_t head, uint8_t number) {
    TdTrack track{cylinder, head, {}, {}, {}};
    TdSector sector;
    sector.number = number;
    sector.sizeCode = 6;
    sector.flags = 0x20;
    track.sectors.push_back(sector);
    return track;
  };
  TdImage wide;
  wide.tracks = {noData(0, 0, 1), noData(255, 1, 255)};
  // 8192-byte sectors of a 4-byte entry each: the 8193rd passes 64 MiB. (A
  // track holds at most 254 sectors: a count of 255 ends the image.)
  TdImage heavy;
  for (uint8_t cylinder = 0; cylinder < 33; ++cylinder) {
    TdTrack track{cylinder, 0, {}, {}, {}};
    for (unsigned n = 1; n <= 254; ++n) {
      TdSector sector;
      sector.number = static_cast<uint8_t>(n);
      sector.sizeCode = 6;
      sector.encoding = TdEncoding::Repeats;
      sector.block = std::vector<uint8_t>{0x00, 0x10, 0xE5, 0xE5};
      track.sectors.push_back(sector);
    }
    heavy.tracks.push_back(track);
  }
  const uint64_t heavyAt = 12 + 32 * (4 + 254 * 13) + 4 + 64 * 13;
  // A literal, then copies of 60 bytes at distance 1 past the unpacking limit.
  TdImage packed = OneTrack({Random(128, 18)});
  packed.advanced = true;
  std::vector<uint8_t> bomb = WriteTeleDisk(packed);
  bomb.resize(12);
  {
    LzhufTree tree;
    testing::LzhufBitWriter bits;
    testing::LzhufPutSymbol(tree, bits, 0);
    for (size_t made = 1; made <= kMaxDecodedImageBytes * 9 / 8; made += lzhuf::kMaxCopy) {
      testing::LzhufPutSymbol(tree, bits, 256 + lzhuf::kMaxCopy - lzhuf::kMinCopy);
      bits.PutBits(0, 3 + lzhuf::kDistanceLowBits);
    }
    std::vector<uint8_t> stream = bits.Finish();
    bomb.insert(bomb.end(), stream.begin(), stream.end());
  }
  TdImage badHead = packed;
  badHead.tracks[0].head = 2;
  const Case cases[] = {
      {"a layout past 64 MiB", WriteTeleDisk(wide),
       "the image lays out to 1069547520 bytes, more than 67108864", 0},
      {"sectors past 64 MiB", WriteTeleDisk(heavy), "the sectors hold more than 67108864 bytes",
       heavyAt},
      {"a packed image past its limit", bomb, "the image unpacks to more than 75497472 bytes", 12},
      {"an error in a packed image is placed in its unpacked form", WriteTeleDisk(badHead),
       "track head 2 is not 0 or 1 (in the unpacked data)", 14},
  };
  for (const Case& c : cases) {
    DecodedImage out;
    ImageError error;
    EXPECT_FALSE(ReadTeleDisk(c.file, out, error)) << c.what;
    EXPECT_EQ(error.message, c.message) << c.what;
    EXPECT_EQ(error.offset, c.offset) << c.what;
  }
}

// libdsk's dsktrans, a TeleDisk writer and reader of its own: images it
// writes read back as the raw image they came from, and images we write (in
// both forms) it reads as the raw image they were made of.
class TeleDiskPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v dsktrans >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "dsktrans (libdsk-utils) is not installed";
    }
  }
  static bool Dsktrans(const std::string& arguments) {
    return std::system(("dsktrans " + arguments + " >/dev/null 2>&1").c_str()) == 0;
  }
  static void Save(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  static std::vector<uint8_t> Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  dvx::testing::TempDir dir_;
};

TEST_F(TeleDiskPeer, ImagesLibdskWritesReadBackWhole) {
  struct Case {
    const char* format;
    uint16_t cylinders, heads, sectors;
  };
  const Case cases[] = {
      {"ibm360", 40, 2, 9}, {"ibm720", 80, 2, 9}, {"ibm1440", 80, 2, 18}, {"pcw180", 40, 1, 9}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> raw = Patterned(size_t{512} * c.cylinders * c.heads * c.sectors, 19);
    Save(dir_ / "in.img", raw);
    ASSERT_TRUE(Dsktrans(std::string("-itype raw -otype tele -format ") + c.format +
                         " -comment 'made by dsktrans' " + dir_ / "in.img " + dir_ / "out.td0"))
        << c.format;
    DecodedImage out;
    ASSERT_TRUE(Read(Load(dir_ / "out.td0"), out)) << c.format;
    EXPECT_EQ(out.bytes, raw) << c.format;
    EXPECT_TRUE(out.damage.Empty()) << c.format;
    EXPECT_EQ(out.cylinders, c.cylinders) << c.format;
    EXPECT_EQ(out.heads, c.heads) << c.format;
    EXPECT_EQ(out.sectorsPerTrack, c.sectors) << c.format;
    EXPECT_EQ(out.sectorBytes, 512) << c.format;
    EXPECT_EQ(out.comment, "made by dsktrans") << c.format;
  }
}

// libdsk takes a repeated-word block of one entry only (as it writes them):
// such blocks are kept for sectors of one word.
TEST_F(TeleDiskPeer, LibdskReadsTheImagesWeWrite) {
  std::vector<uint8_t> raw = Patterned(size_t{512} * 80 * 2 * 9, 20);
  for (size_t sector = 0; sector < raw.size() / 512; sector += 4) {
    for (size_t i = 0; i < 512; ++i)
      raw[sector * 512 + i] = static_cast<uint8_t>(i % 2 ? sector : 0xE5);
  }
  for (bool advanced : {false, true}) {
    TdImage image;
    image.advanced = advanced;
    image.comment = "written by the tests";
    for (unsigned t = 0; t < 160; ++t) {
      image.tracks.push_back(testing::Track(
          static_cast<uint8_t>(t / 2), static_cast<uint8_t>(t % 2), raw, t, 9, 2, TdEncoding::Raw));
      for (unsigned s = 0; s < 9; ++s) {
        unsigned index = t * 9 + s;
        image.tracks.back().sectors[s].encoding = index % 4 == 0 ? TdEncoding::Repeats
                                                  : index % 2    ? TdEncoding::Runs
                                                                 : TdEncoding::Raw;
      }
    }
    Save(dir_ / "in.td0", WriteTeleDisk(image));
    std::remove((dir_ / "out.img").c_str());
    ASSERT_TRUE(
        Dsktrans("-itype tele -otype raw -format ibm720 " + dir_ / "in.td0 " + dir_ / "out.img"))
        << (advanced ? "advanced" : "normal");
    EXPECT_EQ(Load(dir_ / "out.img"), raw) << (advanced ? "advanced" : "normal");
  }
}

}  // namespace
}  // namespace dvx::platform
