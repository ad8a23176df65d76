// dvxtool reading a set from damaged disk images of every kind it reads: a
// raw image with a ddrescue mapfile beside it or given with --map, ImageDisk
// and TeleDisk images that record unreadable and suspect sectors, an image
// cut short, and an image inside a tar. `test` and `extract --salvage` put
// every damaged byte in "lost" or "suspect", as the rule says for raw and
// packed blocks, and the volumes report names the image and its damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/damaged_image.h"
#include "tests/fixtures/dvxtool_container_writer.h"
#include "tests/fixtures/dvxtool_fixture.h"
#include "tests/support/content.h"
#include "tests/support/files.h"

namespace dvx::testing {
namespace {

namespace fs = std::filesystem;
using platform::SectorState;
using Kind = DamagedImageKind;

std::vector<ByteRange> RangesOf(const Json& list) {
  std::vector<ByteRange> out;
  for (const Json& r : list) out.push_back({r[0].get<uint64_t>(), r[1].get<uint64_t>()});
  return out;
}

std::vector<ByteRange> Joined(std::vector<ByteRange> a, const std::vector<ByteRange>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

uint64_t BytesOf(const std::vector<StreamDamage>& damage, SectorState state) {
  uint64_t n = 0;
  for (const StreamDamage& d : damage) n += d.state == state ? d.end - d.begin : 0;
  return n;
}

class DvxtoolDamagedMedia : public DvxtoolTest {
 protected:
  void SetUp() override {
    DvxtoolTest::SetUp();
    // Blocks of 4096: the texts pack, the binary file is stored raw.
    set_ = PackOntoImage(dir / "pack",
                         {{"T.TXT", Text(30000, 3), Utc(1996, 2, 29, 12, 0, 0)},
                          {"B.BIN", Binary(20000, 4), Utc(1997, 3, 1, 8, 30, 10)},
                          {"S.TXT", Text(12000, 5), Utc(1998, 4, 2, 9, 15, 20)}},
                         4096);
  }

  const PlacedBlock& Block(size_t file, size_t nth) const {
    for (const PlacedBlock& b : set_.blocks) {
      if (b.file == file && nth-- == 0) return b;
    }
    throw std::runtime_error("no such block");
  }

  // Damage in a raw block, in a packed block, in a block record, and a
  // suspect stretch in a packed block (kept by the kinds that record it).
  std::vector<StreamDamage> SeededDamage() const {
    const PlacedBlock& raw = Block(1, 2);
    const PlacedBlock& packed = Block(0, 3);
    const PlacedBlock& record = Block(0, 5);
    const PlacedBlock& suspect = Block(2, 1);
    EXPECT_TRUE(raw.record.IsRaw());
    EXPECT_FALSE(packed.record.IsRaw());
    EXPECT_FALSE(suspect.record.IsRaw());
    return {{raw.DataAt() + 1500, raw.DataAt() + 1600, SectorState::Unreadable},
            {packed.DataAt() + 900, packed.DataAt() + 950, SectorState::Unreadable},
            {record.streamAt + 1, record.streamAt + 2, SectorState::Unreadable},
            {suspect.DataAt() + 700, suspect.DataAt() + 720, SectorState::Suspect}};
  }

  // Checks one command's "files" against the originals and the rule; the
  // bytes are those extract wrote into `out` (none for test).
  void CheckFiles(const Json& doc, const std::vector<StreamDamage>& onVolume, const fs::path& out) {
    const ExpectedLoss expected =
        ExpectLoss(set_.volumes, set_.blocks, set_.files.size(), onVolume);
    std::vector<bool> resynced(set_.files.size(), false);
    for (size_t b : expected.recordUnreadable) resynced[set_.blocks[b].file] = true;
    ASSERT_EQ(doc["files"].size(), set_.files.size()) << doc.dump();
    for (size_t i = 0; i < set_.files.size(); ++i) {
      const Json& f = doc["files"][i];
      SCOPED_TRACE(f.dump());
      SalvagedBytes got{f["status"], RangesOf(f["lost"]), RangesOf(f["suspect"]), {}};
      if (!out.empty() && f["outcome"] == "extracted") {
        got.data = ReadFile(out / set_.files[i].name);
      } else if (!out.empty()) {
        EXPECT_EQ(f["status"], "lost");
        got.data.assign(set_.files[i].data.size(), '\0');
      } else {
        // test writes nothing: the ranges alone are checked.
        got.data = set_.files[i].data;
        for (const ByteRange& r : got.lost) {
          std::fill(got.data.begin() + static_cast<long>(r.begin),
                    got.data.begin() + static_cast<long>(r.end), '\0');
        }
      }
      EXPECT_EQ(Untruthful(set_.files[i].data, got, Joined(expected.lost[i], expected.suspect[i])),
                "");
      if (!resynced[i]) {
        EXPECT_EQ(got.lost, expected.lost[i]);
        EXPECT_EQ(got.suspect, expected.suspect[i]);
      }
      const bool damaged = !expected.lost[i].empty() || !expected.suspect[i].empty();
      if (damaged || resynced[i]) {
        EXPECT_NE(got.status, "ok");
      }
      if (!got.suspect.empty() && got.lost.empty()) {
        EXPECT_EQ(got.status, "suspect");
      }
    }
  }

  void CheckVolume(const Json& doc, const std::vector<StreamDamage>& onVolume,
                   const std::string& image, const Json& mapfile) {
    ASSERT_EQ(doc["volumes"].size(), 1u) << doc.dump();
    const Json& v = doc["volumes"][0];
    EXPECT_EQ(v["unreadable"], BytesOf(onVolume, SectorState::Unreadable)) << v.dump();
    EXPECT_EQ(v["suspect"], BytesOf(onVolume, SectorState::Suspect)) << v.dump();
    EXPECT_EQ(v["image"]["path"], image) << v.dump();
    EXPECT_EQ(v["image"]["mapfile"], mapfile) << v.dump();
    EXPECT_GE(v["image"]["unreadable"], v["unreadable"]) << v.dump();
    EXPECT_GE(v["image"]["suspect"], v["suspect"]) << v.dump();
  }

  ImageSet set_;
};

TEST_F(DvxtoolDamagedMedia, EveryImageKindAccountsForEveryDamagedByte) {
  struct Case {
    Kind kind;
    bool damaged;
  };
  const Case cases[] = {
      {Kind::kRawMapBeside, true},  {Kind::kRawMapGiven, true}, {Kind::kImageDisk, true},
      {Kind::kTeleDisk, true},      {Kind::kImageDisk, false},  {Kind::kTeleDisk, false},
      {Kind::kRawMapBeside, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(KindName(c.kind)) + (c.damaged ? ", damaged" : ", sound"));
    const fs::path here = dir / ("case" + std::to_string(n++));
    const std::vector<StreamDamage> damage =
        c.damaged ? SeededDamage() : std::vector<StreamDamage>{};
    const WrittenImage image = WriteDamagedImage(set_, c.kind, damage, here / "img");
    Json mapfile;
    if (c.kind == Kind::kRawMapBeside) mapfile = image.args[0] + ".map";
    if (c.kind == Kind::kRawMapGiven) mapfile = (here / "img" / "rescue.log").string();

    std::vector<std::string> test = {"test", "--json", "-q"};
    test.insert(test.end(), image.args.begin(), image.args.end());
    const ToolResult tested = RunTool(test, here);
    EXPECT_EQ(tested.exitCode, c.damaged ? 1 : 0) << tested.err;
    CheckFiles(tested.json(), image.onVolume, {});
    CheckVolume(tested.json(), image.onVolume, image.args[0], mapfile);

    std::vector<std::string> extract = {"extract", "--salvage", "--json", "-q", "-C", "out"};
    extract.insert(extract.end(), image.args.begin(), image.args.end());
    fs::create_directories(here / "out");
    const ToolResult extracted = RunTool(extract, here);
    EXPECT_EQ(extracted.exitCode, c.damaged ? 1 : 0) << extracted.err;
    CheckFiles(extracted.json(), image.onVolume, here / "out");
    CheckVolume(extracted.json(), image.onVolume, image.args[0], mapfile);
    if (!c.damaged) ExpectRestored(here / "out", set_.files);
  }
}

TEST_F(DvxtoolDamagedMedia, AnImageCutShortLosesEverythingFromTheCut) {
  const PlacedBlock& cutIn = Block(1, 1);
  const uint64_t cut = cutIn.DataAt() + 1000;
  const WrittenImage image =
      WriteDamagedImage(set_, Kind::kCut, {{cut, cut + 1, SectorState::Unreadable}}, dir / "img");
  const ToolResult r =
      RunTool({"extract", "--salvage", "--json", "-q", "-C", "out", image.args[0]}, dir);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  CheckFiles(r.json(), image.onVolume, dir / "out");
  EXPECT_EQ(r.json()["volumes"][0]["unreadable"], set_.volumes[0].size() - cut);
  // T.TXT lies wholly before the cut; S.TXT wholly after it.
  EXPECT_EQ(r.json()["files"][0]["status"], "ok");
  EXPECT_EQ(ReadFile(dir / "out" / "T.TXT"), set_.files[0].data);
  EXPECT_EQ(r.json()["files"][1]["lost"][0][0], cutIn.fileOffset + 1000);
}

TEST_F(DvxtoolDamagedMedia, AnImageInsideATarIsReadWithItsDamage) {
  const WrittenImage image = WriteDamagedImage(set_, Kind::kImageDisk, SeededDamage(), dir / "img");
  WriteTar(dir / "disks.tar", {Member("disk.imd", ReadFile(image.args[0]))});
  const ToolResult r = RunTool({"test", "--json", "-q", (dir / "disks.tar").string()}, dir);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  CheckFiles(r.json(), image.onVolume, {});
  CheckVolume(r.json(), image.onVolume, (dir / "disks.tar").string() + ":disk.imd", Json());
}

// A folder of imaged floppies holds their mapfiles beside them: the folder
// reads each image with its mapfile, as the image named alone is read, and
// a mapfile is not taken for an image of its own.
TEST_F(DvxtoolDamagedMedia, AFolderReadsEachImageWithTheMapfileBesideIt) {
  const WrittenImage image =
      WriteDamagedImage(set_, Kind::kRawMapBeside, SeededDamage(), dir / "imgs");
  const ToolResult alone = RunTool({"test", "--json", image.args[0]}, dir);
  const ToolResult folder = RunTool({"test", "--json", (dir / "imgs").string()}, dir);
  EXPECT_EQ(alone.exitCode, 1);
  EXPECT_EQ(folder.exitCode, 1) << folder.err;
  EXPECT_EQ(folder.json()["files"], alone.json()["files"]);
}

TEST_F(DvxtoolDamagedMedia, TheTextReportNamesTheImageAndTheSuspectFile) {
  const WrittenImage image = WriteDamagedImage(set_, Kind::kImageDisk, SeededDamage(), dir / "img");
  const ToolResult r = RunTool({"test", image.args[0]}, dir);
  EXPECT_EQ(r.exitCode, 1);
  const std::string volume =
      image.args[0] + ": " + std::to_string(BytesOf(image.onVolume, SectorState::Unreadable)) +
      " unreadable and " + std::to_string(BytesOf(image.onVolume, SectorState::Suspect)) +
      " suspect bytes on the image; of the set's volumes VX.V01: ";
  EXPECT_NE(r.err.find("dvxtool: " + volume), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("S.TXT: suspect, read with a data error: ["), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  block 1: packed block (unpacked 4096, stored "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("B.BIN: damaged, 512 of 20000 bytes lost: ["), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("dvxtool: salvage: 0 ok, 2 damaged, 0 partial, 0 lost, 1 suspect\n"),
            std::string::npos)
      << r.err;
}

TEST_F(DvxtoolDamagedMedia, ImagesAndMapfilesThatCannotBeReadAreClearErrors) {
  const WrittenImage imd = WriteDamagedImage(set_, Kind::kImageDisk, {}, dir / "imd");
  std::string cut = ReadFile(imd.args[0]);
  WriteFile(dir / "broken.imd", cut.substr(0, cut.size() / 2));
  const WrittenImage raw = WriteDamagedImage(set_, Kind::kRawMapGiven, {}, dir / "raw");
  WriteFile(dir / "bad.log", "# Mapfile\n0x0 + 1\n0x0 0x10 Q\n");
  WriteFile(dir / "raw" / "disk.img.map", "not a mapfile\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string image = raw.args[0];
  const Case cases[] = {
      {{(dir / "broken.imd").string()},
       "dvxtool: " + (dir / "broken.imd").string() + ": cannot read the image: "},
      {{image, "--map", image + "=" + (dir / "bad.log").string()},
       "dvxtool: " + image + " (with the mapfile " + (dir / "bad.log").string() +
           "): cannot read the image: mapfile line 3: "},
      {{image}, "dvxtool: " + image + ": cannot read the image: mapfile line 1: "},
      {{image, "--map", (dir / "bad.log").string() + "=" + image},
       "dvxtool: --map " + (dir / "bad.log").string() + "=" + image + ": " +
           (dir / "bad.log").string() + " is not one of the sources given"},
      {{image, "--map", "nothing"}, "dvxtool: --map nothing: give IMAGE=MAPFILE"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolResult r = RunTool(args, dir);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
  }
}

}  // namespace
}  // namespace dvx::testing
