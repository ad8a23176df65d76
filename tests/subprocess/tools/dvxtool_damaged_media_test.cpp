// dvxtool reading a set from damaged disk images of every kind it reads: a
// raw image with a ddrescue mapfile beside it or given with --map, ImageDisk
// and TeleDisk images that record unreadable and suspect sectors, an image
// cut short, and an image inside a tar. `test` and `extract --salvage` put
// every damaged byte in "lost" or "suspect", as the rule says for raw and
// packed blocks, and the volumes report names the image and its damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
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
      {Kind::kRawMapBeside, true},  {Kind::kRawMapGiven, true},      {Kind::kImageDisk, true},
      {Kind::kTeleDisk, true},      {Kind::kImageDisk, false},       {Kind::kTeleDisk, false},
      {Kind::kRawMapBeside, false}, {Kind::kTeleDiskAdvanced, true},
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

// An imaged floppy is often kept in an archive together with its mapfile:
// the mapfile is found there under the names looked for beside an image
// file, before or after the image, in a subfolder too, and the image reads
// as it does with the mapfile beside it. A mapfile for another name is not
// used; a malformed one is an error naming both members.
TEST_F(DvxtoolDamagedMedia, AMapfileInsideAContainerGoesWithItsImage) {
  const WrittenImage image =
      WriteDamagedImage(set_, Kind::kRawMapBeside, SeededDamage(), dir / "imgs");
  const std::string raw = ReadFile(image.args[0]);
  const std::string map = ReadFile(image.args[0] + ".map");
  const ToolResult alone = RunTool({"test", "--json", image.args[0]}, dir);
  ASSERT_EQ(alone.exitCode, 1) << alone.err;
  struct Case {
    std::string container;
    std::vector<TarMember> members;
    std::string mapMember;  // "" when no mapfile goes with the image
  };
  const Case cases[] = {
      {"beside.tar", {Member("disk1.img", raw), Member("disk1.img.map", map)}, "disk1.img.map"},
      {"before.tar", {Member("disk1.map", map), Member("disk1.img", raw)}, "disk1.map"},
      {"nested.tar.gz",
       {Member("disks/disk1.img", raw), Member("disks/disk1.img.mapfile", map)},
       "disks/disk1.img.mapfile"},
      {"floppy.zip", {Member("disk1.img", raw), Member("disk1.map", map)}, "disk1.map"},
      {"other.tar", {Member("disk1.img", raw), Member("disk2.map", map)}, ""},
      {"elsewhere.tar", {Member("a/disk1.img", raw), Member("b/disk1.map", map)}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.container);
    const fs::path container = dir / c.container;
    WriteTar(container, c.members);
    const ToolResult r = RunTool({"test", "--json", "-q", container.string()}, dir);
    const Json doc = r.json();
    const Json volume = doc["volumes"][0];
    if (c.mapMember.empty()) {
      // Read without damage marks: the bytes ddrescue left unread are taken as they lie.
      EXPECT_EQ(volume["unreadable"], 0) << volume.dump();
      EXPECT_EQ(volume["image"]["mapfile"], Json()) << volume.dump();
      continue;
    }
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(doc["files"], alone.json()["files"]);
    EXPECT_EQ(volume["unreadable"], alone.json()["volumes"][0]["unreadable"]);
    EXPECT_EQ(volume["image"]["mapfile"], container.string() + ":" + c.mapMember);
  }

  WriteTar(dir / "bad.tar", {Member("disk1.img", raw), Member("disk1.map", "not a mapfile\n")});
  const ToolResult bad = RunTool({"list", (dir / "bad.tar").string()}, dir);
  EXPECT_EQ(bad.exitCode, 2);
  const std::string tar = (dir / "bad.tar").string();
  EXPECT_EQ(bad.err.rfind("dvxtool: " + tar + ":disk1.img (with the mapfile " + tar +
                              ":disk1.map): cannot read the image: mapfile line 1: ",
                          0),
            0u)
      << bad.err;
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

// Bytes read with a data error are no hole: --no-holes writes a file whose
// only fault they are, as read, and still calls it suspect (exit 1); a file
// with lost bytes is not written.
TEST_F(DvxtoolDamagedMedia, NoHolesWritesASuspectFileAndNoFileWithLostBytes) {
  const WrittenImage image = WriteDamagedImage(set_, Kind::kImageDisk, SeededDamage(), dir / "img");
  const ToolResult r = RunTool(
      {"extract", "--salvage", "--no-holes", "--json", "-q", "-C", "out", image.args[0]}, dir);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const Json doc = r.json();
  const Json files = doc["files"];
  ASSERT_EQ(files.size(), 3u) << r.out << r.err;
  struct Case {
    size_t file;
    const char* status;
    const char* outcome;
  };
  const Case cases[] = {
      {0, "damaged", "not-written"}, {1, "damaged", "not-written"}, {2, "suspect", "extracted"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(files[c.file].dump());
    EXPECT_EQ(files[c.file]["status"], c.status);
    EXPECT_EQ(files[c.file]["outcome"], c.outcome);
    EXPECT_EQ(files[c.file]["lost"].empty(), c.status == std::string("suspect"));
    EXPECT_EQ(fs::exists(dir / "out" / set_.files[c.file].name),
              c.outcome == std::string("extracted"));
  }
  EXPECT_EQ(files[2]["written"], set_.files[2].data.size());
  EXPECT_FALSE(files[2]["suspect"].empty());
  // Written as read: the image holds the suspect sectors' bytes unchanged.
  EXPECT_EQ(ReadFile(dir / "out" / "S.TXT"), set_.files[2].data);
  EXPECT_EQ(doc["ok"], false);
}

// Stopped by damage on an image, extract and convert say what the salvage
// would get back, counting the files read with a data error on their own,
// and offer the command that reads the images as they were read, --map
// included.
TEST_F(DvxtoolDamagedMedia, DamageSaysWhatTheSalvageWouldGetBack) {
  for (Kind kind : {Kind::kImageDisk, Kind::kRawMapGiven}) {
    SCOPED_TRACE(KindName(kind));
    const fs::path here = dir / (kind == Kind::kImageDisk ? "imd" : "raw");
    const WrittenImage image = WriteDamagedImage(set_, kind, SeededDamage(), here / "img");
    std::vector<std::string> test = {"test", "--json"};
    test.insert(test.end(), image.args.begin(), image.args.end());
    const ToolResult testRun = RunTool(test, here);
    const Json tested = testRun.json();
    size_t whole = 0, part = 0, suspect = 0;
    for (const Json& f : tested["files"]) {
      whole += f["status"] == "ok";
      part += f["status"] == "damaged" || f["status"] == "partial";
      suspect += f["status"] == "suspect";
    }
    EXPECT_EQ(suspect, kind == Kind::kImageDisk ? 1u : 0u);
    std::vector<std::string> said = {std::to_string(whole) + " of the 3 files " +
                                     (whole == 1 ? "comes" : "come") + " back whole"};
    if (part > 0) said.push_back(std::to_string(part) + " in part (zeros where bytes are lost)");
    if (suspect > 0) {
      said.push_back(std::to_string(suspect) + " with bytes read with a data error");
    }
    std::string saves = "with --salvage, " + said[0];
    for (size_t i = 1; i < said.size(); ++i) {
      saves += (i + 1 == said.size() ? " and " : ", ") + said[i];
    }
    std::string sources;
    for (const std::string& map : image.maps) sources += " --map " + map;
    for (const std::string& source : image.sources) sources += " " + source;

    std::vector<std::string> extract = {"extract", "-C", "out"};
    extract.insert(extract.end(), image.args.begin(), image.args.end());
    const ToolResult x = RunTool(extract, here);
    EXPECT_EQ(x.exitCode, 1) << x.err;
    const std::string command = "dvxtool extract --salvage -C out" + sources;
    EXPECT_NE(x.err.find("dvxtool: " + saves + ": " + command + "\n"), std::string::npos) << x.err;

    std::vector<std::string> convert = {"convert", "-o", "set.zip"};
    convert.insert(convert.end(), image.args.begin(), image.args.end());
    const ToolResult c = RunTool(convert, here);
    EXPECT_EQ(c.exitCode, 1) << c.err;
    EXPECT_NE(
        c.err.find("dvxtool: " + saves + ": dvxtool extract --salvage -C set" + sources + "\n"),
        std::string::npos)
        << c.err;

    // The command offered gets back what was said.
    std::vector<std::string> salvage = {"extract", "--salvage", "--json", "-q", "-C", "out"};
    salvage.insert(salvage.end(), image.args.begin(), image.args.end());
    const Json salvaged = RunTool(salvage, here).json();
    EXPECT_EQ(salvaged["files"].size(), tested["files"].size());
    for (size_t i = 0; i < salvaged["files"].size(); ++i) {
      EXPECT_EQ(salvaged["files"][i]["status"], tested["files"][i]["status"]);
    }
  }
}

// test gives each file and volume one status word, the same on standard
// output or error as in JSON, and counts them by that word: over one
// damaged disk, and over several disks with damage in a FAT copy, in a
// directory sector that lists no volume and in the stream, one disk left
// out (its volume missing).
TEST_F(DvxtoolDamagedMedia, TestSaysEachStatusInOneWordAsJsonDoes) {
  const ImageSet several = PackOntoImages(dir / "several",
                                          {{"L.TXT", Text(25000, 6), Utc(1996, 1, 2, 3, 4, 6)},
                                           {"R.BIN", Binary(30000, 7), Utc(1996, 1, 2, 3, 4, 8)},
                                           {"M.TXT", Text(9000, 8), Utc(1996, 1, 2, 3, 4, 10)}},
                                          4096, "160K", 20000);
  ASSERT_GE(several.volumes.size(), 3u);
  const uint64_t sector = several.format.bytesPerSector;
  const uint64_t fat2 = (several.format.reservedSectors + several.format.sectorsPerFat) * sector;
  const uint64_t lastRootSector =
      several.disks[0].volumeAt - sector;  // the root directory ends where the data begins
  const uint64_t inVolume1 = several.StreamAt(0) + 9000;
  const uint64_t inVolume3 = several.StreamAt(2) + 3000;
  WrittenImage severalImages =
      WriteDamagedImage(several, Kind::kTeleDiskAdvanced,
                        {{inVolume1, inVolume1 + 30, SectorState::Unreadable},
                         {inVolume3, inVolume3 + 40, SectorState::Suspect}},
                        dir / "several", false,
                        {{0, fat2 + 10, fat2 + 20, SectorState::Unreadable},
                         {2, lastRootSector, lastRootSector + sector, SectorState::Suspect}});
  severalImages.args.erase(severalImages.args.begin() + 1);  // volume 2 missing
  struct Case {
    const char* name;
    WrittenImage image;
  };
  const Case cases[] = {
      {"one disk", WriteDamagedImage(set_, Kind::kImageDisk, SeededDamage(), dir / "one")},
      {"several disks", severalImages},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"test"};
    args.insert(args.end(), c.image.args.begin(), c.image.args.end());
    const ToolResult text = RunTool(args, dir);
    args.push_back("--json");
    const ToolResult json = RunTool(args, dir);
    EXPECT_EQ(text.exitCode, 1) << text.err;
    EXPECT_EQ(json.exitCode, 1) << json.err;
    std::map<std::string, size_t> counts;
    const Json doc = json.json();
    for (const Json& f : doc["files"]) {
      const std::string status = f["status"];
      ++counts[status];
      const std::string line = f["name"].get<std::string>() + ": " + status;
      EXPECT_TRUE(text.out.find(line + "\n") != std::string::npos ||
                  text.out.find(line + ",") != std::string::npos)
          << line << "\n"
          << text.out;
    }
    std::string summary = "dvxtool: salvage: " + std::to_string(counts["ok"]) + " ok, " +
                          std::to_string(counts["damaged"]) + " damaged, " +
                          std::to_string(counts["partial"]) + " partial, " +
                          std::to_string(counts["lost"]) + " lost";
    if (counts["suspect"] > 0) summary += ", " + std::to_string(counts["suspect"]) + " suspect";
    EXPECT_NE(text.err.find(summary + "\n"), std::string::npos) << text.err;
    size_t absent = 0;
    for (const Json& v : doc["volumes"]) {
      const std::string status = v["status"];
      if (status == "present") continue;
      ++absent;
      const std::string line = "dvxtool: volume " + std::to_string(v["number"].get<unsigned>()) +
                               " (VX.V0" + std::to_string(v["number"].get<unsigned>()) +
                               "): " + status + "\n";
      EXPECT_NE(text.err.find(line), std::string::npos) << line << text.err;
    }
    EXPECT_EQ(absent, c.image.args.size() < c.image.sources.size() ? 1u : 0u) << doc.dump();
  }
}

// A disk whose directory sector listing its volume cannot be read holds no
// volume that can be found: it is said, naming the image and the cause, and
// the set is read without it (its volume missing); alone, it is an error.
TEST_F(DvxtoolDamagedMedia, ADiskWhoseDirectoryHidesItsVolumeIsPassedOverAndSaid) {
  const ImageSet several = PackOntoImages(
      dir / "several", {{"L.TXT", Text(25000, 6), Utc(1996, 1, 2, 3, 4, 6)}}, 4096, "160K", 3000);
  ASSERT_GE(several.volumes.size(), 3u);
  const uint64_t sector = several.format.bytesPerSector;
  const uint64_t entry = several.disks[1].entryAt / sector * sector;
  const WrittenImage image =
      WriteDamagedImage(several, Kind::kImageDisk, {}, dir / "imgs", false,
                        {{1, entry, entry + sector, SectorState::Unreadable}});
  const std::string said = "dvxtool: " + image.sources[1] +
                           ": no archive volumes found, and some directories could not be "
                           "read: a damaged sector of the root (entries 0 to 15)";
  std::vector<std::string> args = {"extract", "--salvage", "--json", "-q", "-C", "out"};
  args.insert(args.end(), image.args.begin(), image.args.end());
  const ToolResult r = RunTool(args, dir);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.err.rfind(said + "; the set is read without that disk\n", 0), 0u) << r.err;
  const Json doc = r.json();
  EXPECT_EQ(doc["disks_without_volumes"], Json::array({said.substr(9)}));
  EXPECT_EQ(doc["volumes"][1]["status"], "missing") << doc["volumes"].dump();
  EXPECT_EQ(doc["files"][0]["status"], "damaged") << doc["files"].dump();

  const ToolResult alone = RunTool({"test", image.sources[1]}, dir);
  EXPECT_EQ(alone.exitCode, 2);
  EXPECT_EQ(alone.err, said + "\n");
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
