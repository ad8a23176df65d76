// The ImageDisk reader: images built here record by record (every sector
// data record type, the numbering map, the optional maps, missing sectors and
// tracks, duplicates), malformed images with their exact errors, and the
// images libdsk's dsktrans writes from a raw disk.
#include "platform/media/imagedisk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace dvx::platform {
namespace {

using R = ByteRange;
constexpr SectorState G = SectorState::Good;
constexpr SectorState S = SectorState::Suspect;
constexpr SectorState U = SectorState::Unreadable;

// --- A small ImageDisk writer -------------------------------------------------

struct Sec {
  uint8_t number = 1;
  uint8_t type = 1;  // 0 to 8; the even ones (2 to 8) store `fill`
  uint8_t fill = 0;
};

struct Trk {
  uint8_t cylinder = 0;
  uint8_t head = 0;
  std::vector<Sec> sectors;
  uint8_t sizeCode = 2;
  uint8_t mode = 5;
  std::vector<uint8_t> cylinderMap;  // written, and flagged, when not empty
  std::vector<uint8_t> headMap;
};

Trk T(uint8_t cylinder, uint8_t head, std::vector<Sec> sectors, uint8_t sizeCode = 2) {
  Trk t;
  t.cylinder = cylinder;
  t.head = head;
  t.sectors = std::move(sectors);
  t.sizeCode = sizeCode;
  return t;
}

const std::string kHeaderLine = "IMD 1.18: 13/12/2026 12:00:00\r\n";

// The bytes of a stored (not compressed) sector in these tests: different
// for every sector of the disk.
std::vector<uint8_t> Pattern(unsigned cylinder, unsigned head, unsigned number, size_t bytes) {
  std::vector<uint8_t> v(bytes);
  for (size_t i = 0; i < bytes; ++i) {
    v[i] = static_cast<uint8_t>(cylinder * 31 + head * 17 + number * 7 + i + (i >> 8));
  }
  return v;
}

void AppendTrack(std::vector<uint8_t>& f, const Trk& t) {
  uint8_t head = t.head;
  if (!t.cylinderMap.empty()) head |= 0x80;
  if (!t.headMap.empty()) head |= 0x40;
  f.insert(f.end(), {t.mode, t.cylinder, head, static_cast<uint8_t>(t.sectors.size()), t.sizeCode});
  for (const Sec& s : t.sectors) f.push_back(s.number);
  f.insert(f.end(), t.cylinderMap.begin(), t.cylinderMap.end());
  f.insert(f.end(), t.headMap.begin(), t.headMap.end());
  for (const Sec& s : t.sectors) {
    f.push_back(s.type);
    if (s.type == 0) continue;
    if (s.type % 2 == 0) {
      f.push_back(s.fill);
    } else {
      std::vector<uint8_t> data = Pattern(t.cylinder, t.head, s.number, size_t{128} << t.sizeCode);
      f.insert(f.end(), data.begin(), data.end());
    }
  }
}

std::vector<uint8_t> Header(const std::string& comment = "") {
  std::string text = kHeaderLine + comment + "\x1a";
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> Imd(const std::vector<Trk>& tracks, const std::string& comment = "") {
  std::vector<uint8_t> f = Header(comment);
  for (const Trk& t : tracks) AppendTrack(f, t);
  return f;
}

// Sectors 1..count, all stored normally, in numbered order.
std::vector<Sec> Normal(unsigned count) {
  std::vector<Sec> v;
  for (unsigned n = 1; n <= count; ++n) v.push_back({static_cast<uint8_t>(n), 1, 0});
  return v;
}

DecodedImage Read(const std::vector<uint8_t>& file) {
  DecodedImage image;
  ImageError error;
  EXPECT_TRUE(ReadImageDisk(file, image, error)) << error.message << " at " << error.offset;
  return image;
}

// The bytes of sector `number` (from 1) of a track in the decoded image.
std::vector<uint8_t> SectorOf(const DecodedImage& image, unsigned c, unsigned h, unsigned number) {
  const size_t at =
      ((c * image.heads + h) * image.sectorsPerTrack + number - 1) * image.sectorBytes;
  return std::vector<uint8_t>(image.bytes.begin() + at,
                              image.bytes.begin() + at + image.sectorBytes);
}

R SectorRange(const DecodedImage& image, unsigned c, unsigned h, unsigned first, unsigned count) {
  const uint64_t at =
      ((c * image.heads + h) * image.sectorsPerTrack + first - 1) * image.sectorBytes;
  return R{at, at + uint64_t{count} * image.sectorBytes};
}

// --- Records and layout ---------------------------------------------------------

TEST(ImageDisk, EachSectorRecordTypeGivesItsBytesAndState) {
  struct Case {
    uint8_t type;
    SectorState state;
    bool fill;  // the sector is the fill byte repeated; else the stored pattern
  };
  const Case cases[] = {
      {0, U, false},  // no data: zeros
      {1, G, false},  // normal
      {2, G, true},   // compressed
      {3, G, false},  // deleted data
      {4, G, true},   // deleted data, compressed
      {5, S, false},  // data error
      {6, S, true},   // data error, compressed
      {7, S, false},  // deleted data with a data error
      {8, S, true},   // the same, compressed
  };
  Trk track;
  for (const Case& c : cases) {
    track.sectors.push_back(
        {static_cast<uint8_t>(c.type + 1), c.type, static_cast<uint8_t>(0xE0 + c.type)});
  }
  const DecodedImage image = Read(Imd({track}));
  ASSERT_EQ(image.bytes.size(), 9u * 512);
  for (const Case& c : cases) {
    const unsigned number = c.type + 1u;
    std::vector<uint8_t> expected =
        c.fill ? std::vector<uint8_t>(512, 0xE0 + c.type) : Pattern(0, 0, number, 512);
    if (c.state == U) expected.assign(512, 0);
    EXPECT_EQ(SectorOf(image, 0, 0, number), expected) << "type " << int{c.type};
    const R r = SectorRange(image, 0, 0, number, 1);
    EXPECT_EQ(image.damage.Worst(r.begin, r.end), c.state) << "type " << int{c.type};
  }
  EXPECT_EQ(image.damage.Bytes(U), 512u);
  EXPECT_EQ(image.damage.Bytes(S), 4u * 512);
}

TEST(ImageDisk, SectorsAreLaidOutInNumberedOrderWhateverTheTrackOrder) {
  std::vector<Trk> tracks;
  const uint8_t order[] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
  // Tracks come head by head here, and cylinder 1 before cylinder 0.
  for (uint8_t h : {0, 1}) {
    for (uint8_t c : {1, 0}) {
      Trk t = T(c, h, {});
      for (uint8_t n : order) t.sectors.push_back({n, 1, 0});
      tracks.push_back(t);
    }
  }
  const DecodedImage image = Read(Imd(tracks, "A test disk\r\nline two\r\n"));
  EXPECT_EQ(image.comment, "A test disk\r\nline two\r\n");
  EXPECT_EQ(image.cylinders, 2);
  EXPECT_EQ(image.heads, 2);
  EXPECT_EQ(image.sectorsPerTrack, 9);
  EXPECT_EQ(image.sectorBytes, 512);
  std::vector<uint8_t> raw;
  for (unsigned c = 0; c < 2; ++c) {
    for (unsigned h = 0; h < 2; ++h) {
      for (unsigned n = 1; n <= 9; ++n) {
        std::vector<uint8_t> s = Pattern(c, h, n, 512);
        raw.insert(raw.end(), s.begin(), s.end());
      }
    }
  }
  EXPECT_EQ(image.bytes, raw);
  EXPECT_TRUE(image.damage.Empty());
}

TEST(ImageDisk, MissingSectorsAndTracksAreUnreadable) {
  Trk withoutFive = T(0, 1, Normal(9));
  withoutFive.sectors.erase(withoutFive.sectors.begin() + 4);
  Trk unformatted = T(2, 0, {});  // a track without sectors still counts
  const DecodedImage image =
      Read(Imd({T(0, 0, Normal(9)), withoutFive, T(1, 1, Normal(9)), unformatted}));
  EXPECT_EQ(image.cylinders, 3);
  EXPECT_EQ(image.heads, 2);
  const std::vector<R> expected = {
      SectorRange(image, 0, 1, 5, 1),   // the missing sector
      SectorRange(image, 1, 0, 1, 9),   // the missing track
      SectorRange(image, 2, 0, 1, 18),  // the empty track and the missing one after it
  };
  EXPECT_EQ(image.damage.Ranges(U, 0, image.bytes.size()), expected);
  EXPECT_EQ(SectorOf(image, 0, 1, 5), std::vector<uint8_t>(512, 0));
  EXPECT_EQ(SectorOf(image, 0, 1, 6), Pattern(0, 1, 6, 512));
  EXPECT_EQ(SectorOf(image, 1, 1, 9), Pattern(1, 1, 9, 512));
}

TEST(ImageDisk, SectorNumbersSpanTheWholeDisk) {
  // The first track lost sector 1 and the last sector exists only on the
  // second track: both still line up with the rest.
  std::vector<Sec> twoToEight = Normal(8);
  twoToEight.erase(twoToEight.begin());
  const DecodedImage image = Read(Imd({T(0, 0, twoToEight), T(0, 1, Normal(9))}));
  EXPECT_EQ(image.sectorsPerTrack, 9);
  EXPECT_EQ(image.damage.Ranges(U, 0, image.bytes.size()),
            (std::vector<R>{SectorRange(image, 0, 0, 1, 1), SectorRange(image, 0, 0, 9, 1)}));
  EXPECT_EQ(SectorOf(image, 0, 0, 2), Pattern(0, 0, 2, 512));

  // Sectors numbered from 0 start the track at 0.
  Trk fromZero = T(0, 0, {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}}, 1);
  const DecodedImage zero = Read(Imd({fromZero}));
  EXPECT_EQ(zero.sectorsPerTrack, 3);
  EXPECT_EQ(std::vector<uint8_t>(zero.bytes.begin(), zero.bytes.begin() + 256),
            Pattern(0, 0, 0, 256));
}

TEST(ImageDisk, CylinderAndHeadMapsAreSkippedAndTheTrackPlacesItsSectors) {
  // The address marks say cylinder 7 head 1; the sectors were found on
  // cylinder 1 head 0 and go there.
  Trk both = T(1, 0, Normal(3));
  both.cylinderMap = {7, 7, 7};
  both.headMap = {1, 1, 1};
  Trk cylinderOnly = T(0, 0, Normal(3));
  cylinderOnly.cylinderMap = {9, 9, 9};
  Trk headOnly = T(0, 1, Normal(3));
  headOnly.headMap = {0, 0, 0};
  const DecodedImage image = Read(Imd({cylinderOnly, headOnly, both}));
  EXPECT_EQ(image.cylinders, 2);
  EXPECT_EQ(image.heads, 2);
  for (unsigned n = 1; n <= 3; ++n) {
    EXPECT_EQ(SectorOf(image, 1, 0, n), Pattern(1, 0, n, 512)) << n;
    EXPECT_EQ(SectorOf(image, 0, 0, n), Pattern(0, 0, n, 512)) << n;
    EXPECT_EQ(SectorOf(image, 0, 1, n), Pattern(0, 1, n, 512)) << n;
  }
  EXPECT_EQ(image.damage.Ranges(U, 0, image.bytes.size()),
            (std::vector<R>{SectorRange(image, 1, 1, 1, 3)}));
}

TEST(ImageDisk, ADuplicateSectorKeepsTheFirstCopyUnlessALaterOneIsGood) {
  struct Case {
    uint8_t first;
    uint8_t second;
    SectorState state;
    uint8_t bytes;  // the fill byte kept (0xA0 first, 0xB0 second; 0 none)
  };
  const Case cases[] = {
      {6, 2, G, 0xB0},  // data error, then good: the good copy
      {2, 2, G, 0xA0},  // two good copies: the first
      {2, 6, G, 0xA0},  // good, then data error: the good one stays
      {6, 6, S, 0xA0},  // two with errors: the first
      {0, 6, S, 0xB0},  // no data, then read with an error: the bytes read
      {6, 0, S, 0xA0}, {0, 0, U, 0x00},
  };
  for (const Case& c : cases) {
    Trk t = T(0, 0, {{1, 2, 0x11}, {2, c.first, 0xA0}, {3, 2, 0x33}, {2, c.second, 0xB0}});
    const DecodedImage image = Read(Imd({t}));
    const std::string what = std::to_string(c.first) + " then " + std::to_string(c.second);
    ASSERT_EQ(image.sectorsPerTrack, 3) << what;
    EXPECT_EQ(SectorOf(image, 0, 0, 2), std::vector<uint8_t>(512, c.bytes)) << what;
    EXPECT_EQ(image.damage.Worst(512, 1024), c.state) << what;
    EXPECT_EQ(image.damage.Worst(0, 512), G) << what;
    EXPECT_EQ(image.damage.Worst(1024, 1536), G) << what;
  }
}

TEST(ImageDisk, TheLargestGeometryIsAcceptedAndOneMoreSectorIsNot) {
  // 256 cylinders, 2 heads, 16 sectors of 8192 bytes: exactly the limit.
  Trk last = T(255, 1, {{1, 0, 0}, {16, 0, 0}}, 6);
  const DecodedImage image = Read(Imd({last}));
  EXPECT_EQ(image.bytes.size(), kMaxDecodedImageBytes);
  EXPECT_EQ(image.damage.Bytes(U), kMaxDecodedImageBytes);

  last.sectors[1].number = 17;
  DecodedImage out;
  ImageError error;
  EXPECT_FALSE(ReadImageDisk(Imd({last}), out, error));
  EXPECT_EQ(error.message,
            "cylinder 255 head 1 makes the image larger than 64 MiB (256 cylinders, 2 heads, 17 "
            "sectors of 8192 bytes)");
  EXPECT_EQ(error.offset, Header().size());

  // A track without sectors adds no sectors but may add a head: the limit
  // holds after it too.
  Trk oneHead = T(255, 0, {{1, 0, 0}, {16, 0, 0}}, 6);
  Trk emptyOnHeadOne = T(0, 1, {}, 6);
  ASSERT_EQ(Read(Imd({oneHead})).bytes.size(), kMaxDecodedImageBytes / 2);
  oneHead.sectors[1].number = 17;
  EXPECT_FALSE(ReadImageDisk(Imd({oneHead, emptyOnHeadOne}), out, error));
  EXPECT_EQ(error.message,
            "cylinder 0 head 1 makes the image larger than 64 MiB (256 cylinders, 2 heads, 17 "
            "sectors of 8192 bytes)");
  EXPECT_EQ(error.offset, Imd({oneHead}).size());
}

// --- Malformed images -----------------------------------------------------------

TEST(ImageDisk, MalformedImagesNameTheFaultAndWhere) {
  const size_t h = Header().size();
  auto with = [](std::vector<uint8_t> f, std::initializer_list<uint8_t> more) {
    f.insert(f.end(), more);
    return f;
  };
  auto cut = [](std::vector<uint8_t> f, size_t drop) {
    f.resize(f.size() - drop);
    return f;
  };
  const std::vector<uint8_t> good = Imd({T(0, 0, Normal(2))});
  const size_t firstRecord = h + 5 + 2;
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::string message;
    uint64_t offset;
  };
  const Case cases[] = {
      {"empty file", {}, "not an ImageDisk image (it does not start with \"IMD \")", 0},
      {"other signature",
       {'I', 'M', 'G', ' ', 0x1A},
       "not an ImageDisk image (it does not start with \"IMD \")",
       0},
      {"no comment end", cut(Header(), 1), "the comment has no end (no 0x1A byte)", h - 1},
      {"no sectors at all", Header(), "the image holds no sectors", h},
      {"only an empty track", with(Header(), {5, 0, 0, 0, 2}), "the image holds no sectors", h + 5},
      {"cut track header", with(Header(), {5, 0, 0, 9}), "the file ends inside a track header", h},
      {"bad mode", with(Header(), {6, 0, 0, 0, 2}), "bad track mode 6 (0 to 5)", h},
      {"bad head", with(Header(), {5, 0, 0x02, 0, 2}),
       "bad head byte 0x02 (head 0 or 1, map flags 0x80 and 0x40)", h + 2},
      {"bad head bits with flags", with(Header(), {5, 0, 0xC4, 0, 2}),
       "bad head byte 0xC4 (head 0 or 1, map flags 0x80 and 0x40)", h + 2},
      {"bad size code", with(Header(), {5, 0, 0, 0, 7}), "bad sector size code 7 (0 to 6)", h + 4},
      {"cut numbering map", with(Header(), {5, 3, 1, 9, 2, 1, 2, 3, 4}),
       "the file ends inside the sector maps of cylinder 3 head 1", h + 5},
      {"cut head map", with(Header(), {5, 0, 0xC0, 2, 2, 1, 2, 0, 0, 0}),
       "the file ends inside the sector maps of cylinder 0 head 0", h + 5},
      {"no data record", cut(good, 513), "the file ends before a sector data record",
       firstRecord + 513},
      {"bad record type", with(Header(), {5, 0, 0, 1, 2, 1, 9}), "bad sector data record type 0x09",
       h + 6},
      {"cut normal record", cut(good, 1), "the file ends inside a sector data record",
       firstRecord + 513},
      {"cut compressed record", with(Header(), {5, 0, 0, 1, 2, 1, 2}),
       "the file ends inside a sector data record", h + 6},
      {"mixed sector sizes", Imd({T(0, 0, Normal(2)), T(1, 0, Normal(2), 1)}),
       "cylinder 1 head 0 has sectors of 256 bytes, the tracks before it of 512", good.size()},
  };
  for (const Case& c : cases) {
    DecodedImage out;
    ImageError error;
    EXPECT_FALSE(ReadImageDisk(c.file, out, error)) << c.what;
    EXPECT_EQ(error.message, c.message) << c.what;
    EXPECT_EQ(error.offset, c.offset) << c.what;
  }
}

TEST(ImageDisk, EveryCutOfAGoodImageFailsCleanly) {
  Trk track = T(0, 0, {{1, 1, 0}, {2, 2, 7}, {3, 0, 0}}, 0);
  track.cylinderMap = {0, 0, 0};
  track.headMap = {0, 0, 0};
  const std::vector<uint8_t> file = Imd({track});
  for (size_t size = 0; size < file.size(); ++size) {
    const std::vector<uint8_t> part(file.begin(), file.begin() + size);
    DecodedImage out;
    ImageError error;
    const bool ok = ReadImageDisk(part, out, error);
    // A cut right after the header line's end leaves a valid image of no
    // tracks, which still holds no sectors.
    EXPECT_FALSE(ok) << size;
    EXPECT_FALSE(error.message.empty()) << size;
    EXPECT_LE(error.offset, size) << size;
  }
}

// --- The peer tool --------------------------------------------------------------

int RunQuietly(const std::string& command) {
  return std::system(("(" + command + ") >/dev/null 2>&1").c_str());
}

// libdsk's dsktrans turns a raw image into an ImageDisk one (storing
// constant sectors compressed); the reader gives the raw bytes back.
TEST(ImageDisk, ReadsTheImagesDsktransWrites) {
  if (RunQuietly("command -v dsktrans") != 0)
    GTEST_SKIP() << "dsktrans (libdsk-utils) is not installed";
  struct Case {
    const char* format;
    uint16_t cylinders;
    uint16_t sectors;
  };
  const Case cases[] = {{"ibm360", 40, 9}, {"pcw1440", 80, 18}};
  for (const Case& c : cases) {
    testing::TempDir dir;
    std::vector<uint8_t> raw(size_t{c.cylinders} * 2 * c.sectors * 512);
    for (size_t i = 0; i < raw.size(); ++i) {
      const size_t sector = i / 512;
      // Every seventh sector is one byte repeated: dsktrans stores it compressed.
      raw[i] = static_cast<uint8_t>(sector % 7 == 0 ? sector : (i * 13 + sector) ^ (i >> 9));
    }
    std::ofstream(dir / "disk.img", std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    ASSERT_EQ(RunQuietly("dsktrans -itype raw -otype imd -format " + std::string(c.format) + " " +
                         (dir / "disk.img") + " " + (dir / "disk.imd")),
              0)
        << c.format;
    std::ifstream in(dir / "disk.imd", std::ios::binary);
    const std::vector<uint8_t> imd((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    ASSERT_LT(imd.size(), raw.size()) << c.format << ": no sector was compressed";
    const DecodedImage image = Read(imd);
    EXPECT_EQ(image.cylinders, c.cylinders) << c.format;
    EXPECT_EQ(image.heads, 2) << c.format;
    EXPECT_EQ(image.sectorsPerTrack, c.sectors) << c.format;
    EXPECT_EQ(image.sectorBytes, 512) << c.format;
    EXPECT_TRUE(image.bytes == raw) << c.format;
    EXPECT_TRUE(image.damage.Empty()) << c.format;
  }
}

}  // namespace
}  // namespace dvx::platform
