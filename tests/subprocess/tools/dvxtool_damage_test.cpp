// dvxtool on damaged sets: `test` finds every corrupt packed block and every
// broken record of a mutated set and says what a salvage would restore,
// extract writes only whole files, and convert writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/format/records.h"
#include "archive/format/set_reader.h"
#include "tests/fixtures/dvxtool_fixture.h"
#include "tests/fixtures/e2e_fixture.h"

namespace dvx::testing {
namespace {

namespace fs = std::filesystem;

using Volumes = std::vector<std::string>;  // volume contents, 0-based

struct Block {
  size_t file;
  uint32_t index;
  unsigned volume;  // 1-based
  uint64_t offset;
  BlockRecord record;
};

class DvxtoolDamage : public DvxtoolTest {
 protected:
  void SetUp() override {
    DvxtoolTest::SetUp();
    files_ = DamageTestFiles();
    for (const std::string& path : MakeSet(dir, files_, 15000)) {
      clean_.push_back(ReadFile(path));
    }
    std::vector<std::optional<std::vector<uint8_t>>> memory;
    for (const std::string& v : clean_)
      memory.emplace_back(std::vector<uint8_t>(v.begin(), v.end()));
    MemoryVolumes volumes(memory);
    SetReader reader(volumes);
    ASSERT_FALSE(reader.Open());
    SetBlock b;
    SetError e;
    while (reader.Next(b, e, false) == SetReader::Step::kBlock) {
      blocks_.push_back({b.file, b.index, b.at.volume, b.at.offset, b.record});
    }
    ASSERT_FALSE(e) << e.Message();
  }

  const Block& Find(size_t file, uint32_t index) const {
    for (const Block& b : blocks_) {
      if (b.file == file && b.index == index) return b;
    }
    throw std::runtime_error("no such block");
  }

  // Writes the volumes (a missing one is skipped) into a fresh folder.
  fs::path Write(const Volumes& volumes, const std::vector<bool>& present = {}) {
    fs::path folder = dir / ("mutated" + std::to_string(++written_));
    fs::create_directories(folder);
    for (size_t i = 0; i < volumes.size(); ++i) {
      if (!present.empty() && !present[i]) continue;
      WriteFile(folder / VolumeFileName("VX.V", static_cast<unsigned>(i + 1)), volumes[i]);
    }
    return folder;
  }

  std::vector<HostFile> files_;
  Volumes clean_;
  std::vector<Block> blocks_;
  int written_ = 0;
};

void SetRecord(Volumes& v, const Block& b, uint16_t unpacked, uint16_t stored) {
  uint8_t bytes[kBlockRecordBytes];
  EncodeBlockRecord(BlockRecord{unpacked, stored}, bytes);
  v[b.volume - 1].replace(b.offset, kBlockRecordBytes, reinterpret_cast<char*>(bytes), 4);
}

// The first code of a packed block made a dictionary code: a corrupt stream.
void CorruptCode(Volumes& v, const Block& b) {
  ASSERT_FALSE(b.record.IsRaw());
  size_t at = b.offset + kBlockRecordBytes;
  unsigned volume = b.volume;
  if (at >= v[volume - 1].size()) {  // the data begin in the next volume
    at -= v[volume - 1].size();
    ++volume;
  }
  v[volume - 1][at] = static_cast<char>(v[volume - 1][at] | 0xF0);
}

struct Found {
  std::string fault;
  std::string file;  // empty: none
  int block;         // -1: none
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& f) {
  return out << f.fault << " " << f.file << " " << f.block;
}

// Every fault the report names, per file and for the set, in order.
std::vector<Found> Faults(const Json& doc) {
  std::vector<Found> found;
  auto add = [&](const Json& e) {
    Found f{e["fault"], e["file"].is_null() ? "" : e["file"].get<std::string>(),
            e["block"].is_null() ? -1 : e["block"].get<int>()};
    if (std::find(found.begin(), found.end(), f) == found.end()) found.push_back(f);
  };
  if (doc.contains("files")) {
    for (const Json& f : doc["files"]) {
      for (const Json& e : f["errors"]) add(e);
    }
  }
  for (const Json& e : doc["errors"]) add(e);
  return found;
}

TEST_F(DvxtoolDamage, TestFindsEveryCorruptBlockAndBrokenRecord) {
  ASSERT_GE(clean_.size(), 3u);
  ASSERT_EQ(Find(0, 0).record.IsRaw(), false);
  struct Mutation {
    const char* what;
    std::function<void(Volumes&, std::vector<bool>&)> apply;
    std::vector<Found> faults;
    std::vector<std::string> statuses;  // T1, T2, B, E; empty: no file list
  };
  const std::vector<Mutation> mutations = {
      {"one corrupt packed block",
       [&](Volumes& v, auto&) { CorruptCode(v, Find(0, 1)); },
       {{"corrupt-block", "T1.TXT", 1}},
       {"damaged", "ok", "ok", "ok"}},
      {"corrupt packed blocks in two files",
       [&](Volumes& v, auto&) {
         CorruptCode(v, Find(0, 0));
         CorruptCode(v, Find(0, 2));
         CorruptCode(v, Find(1, 1));
       },
       {{"corrupt-block", "T1.TXT", 0},
        {"corrupt-block", "T1.TXT", 2},
        {"corrupt-block", "T2.TXT", 1}},
       {"damaged", "partial", "ok", "ok"}},
      {"unpacked length above 31744",
       [&](Volumes& v, auto&) { SetRecord(v, Find(1, 0), 31745, Find(1, 0).record.storedLength); },
       {{"bad-record", "T2.TXT", 0}},
       {"ok", "ok", "ok", "ok"}},  // the block found again between the records around it
      {"packed length above 21504",
       [&](Volumes& v, auto&) { SetRecord(v, Find(0, 1), 31744, 21505); },
       {{"bad-record", "T1.TXT", 1}},
       {"ok", "ok", "ok", "ok"}},
      {"block runs past its file",
       [&](Volumes& v, auto&) {
         const Block& last = Find(0, 2);
         SetRecord(v, last, static_cast<uint16_t>(last.record.unpackedLength + 1),
                   last.record.storedLength);
       },
       {{"overrun", "T1.TXT", 2}},
       {"ok", "ok", "ok", "ok"}},
      {"empty file with data",
       [&](Volumes& v, auto&) { SetRecord(v, Find(3, 0), 5, 5); },
       {{"overrun", "E.DAT", 0}},
       {"ok", "ok", "ok", "ok"}},  // an empty file is whole whatever its record says
      // A raw block of no bytes is accepted anywhere, as dvx does: the
      // block's data are then read as the next record.
      {"empty block in a file",
       [&](Volumes& v, auto&) { SetRecord(v, Find(2, 0), 0, 0); },
       {{"bad-record", "B.BIN", 1}},
       {"ok", "ok", "lost", "ok"}},
      {"volume ends inside a record",
       [&](Volumes& v, auto&) {
         const Block& b = Find(1, 0);
         v[b.volume - 1].resize(b.offset + 2);
       },
       {{"record-cut", "T2.TXT", 0}},
       {"ok", "lost", "lost", "ok"}},
      {"volume 2 deleted",
       [&](Volumes&, std::vector<bool>& present) { present[1] = false; },
       {},  // checked below: where volume 2 is needed depends on the packing
       {}},
      {"file count 0",
       [&](Volumes& v, auto&) { v[0][0] = v[0][1] = 0; },
       {{"bad-file-count", "", -1}},
       {}},
      {"volume 1 ends inside the directory",
       [&](Volumes& v, auto&) { v[0].resize(40); },
       {{"header-cut", "", -1}},
       {}},
  };
  for (const Mutation& m : mutations) {
    SCOPED_TRACE(m.what);
    Volumes volumes = clean_;
    std::vector<bool> present(volumes.size(), true);
    m.apply(volumes, present);
    fs::path folder = Write(volumes, present);
    ToolResult r = RunTool({"test", "--json", folder.string()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    Json doc = r.json();
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    EXPECT_FALSE(doc["ok"].get<bool>());
    std::vector<Found> found = Faults(doc);
    if (std::string(m.what) == "volume 2 deleted") {
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found[0].fault, "missing-volume");
      EXPECT_EQ(doc["errors"][0]["volume"], 2);
      EXPECT_EQ(doc["volumes"][1]["status"], "missing");
      continue;
    }
    EXPECT_EQ(found, m.faults);
    if (!m.statuses.empty()) {
      ASSERT_EQ(doc["files"].size(), 4u);
      for (size_t i = 0; i < 4; ++i) EXPECT_EQ(doc["files"][i]["status"], m.statuses[i]) << i;
    }
  }
}

TEST_F(DvxtoolDamage, TestSaysWhereInWords) {
  Volumes volumes = clean_;
  const Block& b = Find(1, 1);
  CorruptCode(volumes, b);
  ToolResult r = RunTool({"test", Write(volumes).string()});
  EXPECT_EQ(r.exitCode, 1);
  std::string line = "\n  block 1: packed block (unpacked " +
                     std::to_string(b.record.unpackedLength) + ", stored " +
                     std::to_string(b.record.storedLength) + ") is corrupt (volume " +
                     std::to_string(b.volume) + ", byte " + std::to_string(b.offset) + ")\n";
  EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
  EXPECT_NE(
      r.out.find("\nT2.TXT: partial, only the first " +
                 std::to_string(Find(1, 0).record.unpackedLength) + " of 40000 bytes\n  block 1:"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("The set is damaged.\n"), std::string::npos);
  // Each file's status is said once, on standard output; standard error
  // holds the summary alone.
  EXPECT_EQ(r.err.find("T2.TXT"), std::string::npos) << r.err;
}

// Extract writes every whole file and never a damaged one under its name;
// convert of a damaged set leaves no archive.
TEST_F(DvxtoolDamage, ExtractAndConvertWriteOnlyWholeFiles) {
  Volumes volumes = clean_;
  CorruptCode(volumes, Find(1, 1));
  fs::path folder = Write(volumes);
  ToolResult r = RunTool({"extract", "--json", "-C", (dir / "out").string(), folder.string()});
  EXPECT_EQ(r.exitCode, 1);
  Json doc = r.json();
  EXPECT_EQ(doc["files"][1]["status"], "damaged");
  ExpectRestored(dir / "out", {files_[0], files_[2], files_[3]});
  EXPECT_NE(r.err.find("T2.TXT: block 1: packed block"), std::string::npos) << r.err;

  ToolResult c = RunTool({"convert", folder.string(), "-o", (dir / "x.zip").string()});
  EXPECT_EQ(c.exitCode, 1);
  EXPECT_NE(c.err.find("no archive written"), std::string::npos) << c.err;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename();
    EXPECT_TRUE(name != "x.zip" && name.rfind(".dvxtool-", 0) != 0) << name;
  }

  // A volume missing in the middle: the files before it are written.
  std::vector<bool> present(clean_.size(), true);
  present.back() = false;
  ToolResult m = RunTool(
      {"extract", "--json", "-C", (dir / "out2").string(), Write(clean_, present).string()});
  EXPECT_EQ(m.exitCode, 1);
  Json md = m.json();
  EXPECT_EQ(md["errors"][0]["fault"], "missing-volume");
  EXPECT_EQ(md["files"][0]["status"], "extracted");
  EXPECT_EQ(md["files"][3]["status"], "unread");
}

}  // namespace
}  // namespace dvx::testing
