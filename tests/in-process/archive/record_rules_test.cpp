// The three readers of the format judged on one table of sets: dvx's restore
// run in this process, the set reader and salvage. Each row is a stream, the
// places where it is cut into volumes and the verdict; every reader must come
// to that verdict, at the same file. The rows hold every limit the restore
// enforces, just inside and just outside it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/format/lzw_codes.h"
#include "archive/format/records.h"
#include "archive/format/rules.h"
#include "archive/format/salvage.h"
#include "archive/format/set_reader.h"
#include "driver/run.h"
#include "platform/dos_host/host_fs.h"
#include "tests/fixtures/run_dvx.h"
#include "tests/fixtures/run_fixture.h"
#include "tests/fixtures/set_builder.h"

namespace dvx::testing {
namespace {

namespace fs = std::filesystem;

// How a reader ends on a set. kOther is anything no row expects.
enum class Outcome {
  kWhole,
  kHeaderCut,
  kBadFileCount,
  kBadRecord,
  kRecordCut,
  kCorruptBlock,
  kMissingVolume,
  kPastLastVolume,
  kOther,
};

const char* OutcomeName(Outcome outcome) {
  constexpr const char* kNames[] = {"whole",          "header-cut",       "bad-file-count",
                                    "bad-record",     "record-cut",       "corrupt-block",
                                    "missing-volume", "past-last-volume", "other"};
  return kNames[static_cast<size_t>(outcome)];
}

// One block as it is written: its record's unpacked length, its stored bytes,
// and the bytes it restores (for the blocks of whole rows).
struct Block {
  uint16_t unpacked = 0;
  std::string stored;
  std::string bytes;
};

Block Raw(const std::string& bytes) {
  return Block{static_cast<uint16_t>(bytes.size()), bytes, bytes};
}

// A record with whatever stored bytes: for rows that break a limit.
Block Record(uint16_t unpacked, const std::string& stored) {
  return Block{unpacked, stored, {}};
}

// A packed block written code by code; it restores `bytes`.
Block Codes(const std::vector<unsigned>& codes, const std::string& bytes) {
  std::string stored(lzw::PackedLength(static_cast<unsigned>(codes.size())), '\0');
  for (size_t i = 0; i < codes.size(); ++i) {
    char* pair = stored.data() + i / 2 * 3;
    if (i % 2 == 0) {
      pair[0] = static_cast<char>((codes[i] >> 8) << 4);
      pair[1] = static_cast<char>(codes[i] & 0xFF);
    } else {
      pair[0] = static_cast<char>(pair[0] | (codes[i] >> 8));
      pair[2] = static_cast<char>(codes[i] & 0xFF);
    }
  }
  return Block{static_cast<uint16_t>(bytes.size()), stored, bytes};
}

struct File {
  uint32_t size = 0;
  std::vector<Block> blocks;
};

// A file of exactly the bytes its blocks restore.
File Whole(std::vector<Block> blocks) {
  File file{0, std::move(blocks)};
  for (const Block& b : file.blocks) file.size += static_cast<uint32_t>(b.bytes.size());
  return file;
}

std::string Letters(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i * 7 % 26);
  return s;
}

std::string NameOf(size_t file) {
  return "F" + std::to_string(file) + ".DAT";
}

// A stream and how every reader must end on it. Built by chaining: Row(what,
// files), then where it is cut, then what is wrong with it.
struct Row {
  Row(const char* what, std::vector<File> files) : what(what), files(std::move(files)) {}
  // Volume ends, counted in bytes from the first block record (negative:
  // inside the header or the directory).
  Row&& Cut(std::vector<long> at) && {
    cuts = std::move(at);
    return std::move(*this);
  }
  Row&& Without(unsigned volume) && {
    missing = volume;
    return std::move(*this);
  }
  Row&& Trailer(std::string bytes) && {
    trailer = std::move(bytes);
    return std::move(*this);
  }
  Row&& Header(uint16_t fileCount) && {
    count = fileCount;
    return std::move(*this);
  }
  Row&& Ends(Outcome how, int atFile) && {
    outcome = how;
    file = atFile;
    return std::move(*this);
  }
  Row&& Refused(BlockVerdict verdict, int atFile) && {
    blockVerdict = verdict;
    return std::move(*this).Ends(Outcome::kBadRecord, atFile);
  }
  Row&& Refused(FileCountVerdict verdict) && {
    countVerdict = verdict;
    return std::move(*this).Ends(Outcome::kBadFileCount, -1);
  }

  const char* what = "";
  std::vector<File> files;
  std::vector<long> cuts;
  unsigned missing = 0;           // a volume left out
  std::string trailer;            // bytes after the last block
  std::optional<uint16_t> count;  // the header's file count, when not the number of files
  Outcome outcome = Outcome::kWhole;
  int file = -1;  // the file of the fault, or -1
  BlockVerdict blockVerdict = BlockVerdict::kOk;
  FileCountVerdict countVerdict = FileCountVerdict::kOk;
};

size_t BlocksStart(const Row& row) {
  return kHeaderBytes + kDirEntryBytes * row.files.size();
}

std::string StreamOf(const Row& row) {
  std::string out(BlocksStart(row), '\0');
  auto* p = reinterpret_cast<uint8_t*>(out.data());
  ArchiveHeader header;
  header.fileCount = row.count.value_or(static_cast<uint16_t>(row.files.size()));
  for (const File& f : row.files) header.totalBytes += f.size;
  EncodeHeader(header, p);
  for (size_t i = 0; i < row.files.size(); ++i) {
    DirEntry e;
    std::memcpy(e.name, NameOf(i).data(), NameOf(i).size());
    e.size = row.files[i].size;
    EncodeDirEntry(e, p + kHeaderBytes + kDirEntryBytes * i);
  }
  for (const File& f : row.files) {
    for (const Block& b : f.blocks) {
      uint8_t record[kBlockRecordBytes];
      EncodeBlockRecord(BlockRecord{b.unpacked, static_cast<uint16_t>(b.stored.size())}, record);
      out.append(reinterpret_cast<const char*>(record), kBlockRecordBytes);
      out += b.stored;
    }
  }
  return out + row.trailer;
}

// The volumes of a row: the stream cut, the missing one left out.
std::vector<std::optional<std::string>> VolumesOf(const Row& row) {
  const std::string stream = StreamOf(row);
  std::vector<std::optional<std::string>> volumes;
  size_t from = 0;
  for (long cut : row.cuts) {
    const auto end = static_cast<size_t>(static_cast<long>(BlocksStart(row)) + cut);
    volumes.emplace_back(stream.substr(from, end - from));
    from = end;
  }
  volumes.emplace_back(stream.substr(from));
  if (row.missing != 0) volumes[row.missing - 1].reset();
  return volumes;
}

// What a reader made of a row: how it ended, at which file, in which words.
struct Judged {
  Outcome outcome = Outcome::kOther;
  int file = -1;
  std::string detail;
};

Outcome OutcomeOf(SetFault fault) {
  switch (fault) {
    case SetFault::kMissingVolume:
      return Outcome::kMissingVolume;
    case SetFault::kHeaderCut:
      return Outcome::kHeaderCut;
    case SetFault::kBadFileCount:
      return Outcome::kBadFileCount;
    case SetFault::kRecordCut:
      return Outcome::kRecordCut;
    case SetFault::kBadRecord:
    case SetFault::kOverrun:
      return Outcome::kBadRecord;
    case SetFault::kCorruptBlock:
      return Outcome::kCorruptBlock;
    case SetFault::kPastLastVolume:
      return Outcome::kPastLastVolume;
    default:
      return Outcome::kOther;
  }
}

Judged FromError(const SetError& error) {
  return Judged{OutcomeOf(error.fault), error.file, error.detail};
}

// Whole: every file as the row says, or else kOther naming the first that is not.
Judged WholeIf(const Row& row, const std::vector<std::string>& files) {
  for (size_t i = 0; i < row.files.size(); ++i) {
    std::string expected;
    for (const Block& b : row.files[i].blocks) expected += b.bytes;
    if (i >= files.size() || files[i] != expected) {
      return Judged{Outcome::kOther, static_cast<int>(i), NameOf(i) + " differs"};
    }
  }
  return Judged{Outcome::kWhole, -1, ""};
}

MemoryVolumes InMemory(const Row& row) {
  std::vector<std::optional<std::vector<uint8_t>>> memory;
  for (const std::optional<std::string>& v : VolumesOf(row)) {
    if (v) {
      memory.emplace_back(std::vector<uint8_t>(v->begin(), v->end()));
    } else {
      memory.emplace_back(std::nullopt);
    }
  }
  return MemoryVolumes(std::move(memory));
}

// The set reader: the first fault of the walk (a corrupt block included,
// where the restore stops), or the files it read.
Judged BySetReader(const Row& row) {
  MemoryVolumes volumes = InMemory(row);
  SetReader reader(volumes);
  if (SetError open = reader.Open()) return FromError(open);
  std::vector<std::string> files(reader.Directory().size());
  SetBlock block;
  SetError stop;
  SetReader::Step step;
  while ((step = reader.Next(block, stop)) == SetReader::Step::kBlock) {
    if (block.error) return FromError(block.error);
    files[block.file].append(block.data.begin(), block.data.end());
  }
  if (step == SetReader::Step::kError) return FromError(stop);
  return WholeIf(row, files);
}

class Gather : public SalvageSink {
 public:
  explicit Gather(size_t count) : files(count) {}
  void Data(size_t file, uint32_t offset, std::span<const uint8_t> bytes) override {
    if (files[file].size() < offset + bytes.size()) files[file].resize(offset + bytes.size());
    std::copy(bytes.begin(), bytes.end(), files[file].begin() + offset);
  }
  void Settled(size_t, const SalvagedFile&) override {}
  std::vector<std::string> files;
};

// Salvage: the first fault it found, or the files it restored.
Judged BySalvage(const Row& row) {
  MemoryVolumes volumes = InMemory(row);
  Gather sink(row.files.size());
  SalvageReport report = Salvage(volumes, &sink);
  if (report.openError) return FromError(report.openError);
  if (!report.faults.empty()) return FromError(report.faults.front());
  if (!report.AllOk()) return Judged{Outcome::kOther, -1, "a file is not ok without a fault"};
  return WholeIf(row, sink.files);
}

// The rows. Limits are met just inside and just outside; where no reader
// may tell which limit a record breaks, the set reader's words must name it.
std::vector<Row> Rows() {
  const std::string zeros14336(14336, '\0');
  const Block maxPacked{14336, std::string(kMaxPackedBytes, '\0'), zeros14336};
  std::vector<File> files512;
  for (size_t i = 0; i < kMaxFiles; ++i) files512.push_back(Whole({Raw(std::string(1, 'a'))}));
  std::vector<long> cuts99;
  for (long at = 5; cuts99.size() < 99; ++at) cuts99.push_back(at);

  using O = Outcome;
  using B = BlockVerdict;
  using C = FileCountVerdict;
  std::vector<Row> rows;
  // Unpacked length.
  rows.push_back(Row("raw block of 1 byte", {Whole({Raw("a")})}));
  rows.push_back(Row("raw block of 31744 bytes", {Whole({Raw(Letters(kMaxBlockBytes))})}));
  rows.push_back(Row("raw block of 31745 bytes", {File{31745, {Raw(Letters(31745))}}})
                     .Refused(B::kTooLong, 0));
  rows.push_back(
      Row("packed block unpacking to 31745 bytes", {File{31745, {Record(31745, Letters(100))}}})
          .Refused(B::kTooLong, 0));
  rows.push_back(Row("packed block unpacking to no bytes", {File{0, {Record(0, "xy")}}})
                     .Refused(B::kPackedEmpty, 0));
  // A raw record of no bytes: an empty file's one record, and anywhere in a
  // file that is not empty, where it adds nothing.
  rows.push_back(Row("empty file", {Whole({Raw("")}), Whole({Raw("abc")})}));
  rows.push_back(Row("raw records of no bytes inside a file",
                     {Whole({Raw(""), Raw("abc"), Raw(""), Raw(""), Raw("def")})}));
  rows.push_back(
      Row("raw record of no bytes opening a volume", {Whole({Raw("abc"), Raw(""), Raw("def")})})
          .Cut({7}));
  // Stored length.
  rows.push_back(
      Row("packed block of 0 stored bytes", {Whole({Raw("ab")}), File{1, {Record(1, "")}}})
          .Ends(O::kCorruptBlock, 1));
  rows.push_back(
      Row("packed block of 1 stored byte", {File{2, {Record(2, "A")}}}).Ends(O::kCorruptBlock, 0));
  rows.push_back(Row("packed block of 2 stored bytes, one code", {Whole({Codes({'A'}, "A")})}));
  rows.push_back(
      Row("packed block stored longer than it unpacks", {Whole({Codes({'A', 'B', 'C'}, "AB")})}));
  rows.push_back(Row("packed block whose first code is no plain byte",
                     {File{1, {Record(1, Codes({0x100}, "").stored)}}})
                     .Ends(O::kCorruptBlock, 0));
  rows.push_back(Row("packed block made by the packer",
                     {Whole({Block{700, PackBlock(Letters(700)), Letters(700)}})}));
  rows.push_back(Row("packed block of 21504 stored bytes", {Whole({maxPacked})}));
  rows.push_back(Row("packed block of 21505 stored bytes",
                     {File{14337, {Record(14337, std::string(21505, '\0'))}}})
                     .Refused(B::kPackedTooLong, 0));
  // What is left of the file.
  rows.push_back(Row("raw block past the end of its file", {File{10, {Raw(Letters(11))}}})
                     .Refused(B::kOverrun, 0));
  rows.push_back(Row("packed block past the end of its file", {File{1, {Codes({'A', 'B'}, "AB")}}})
                     .Refused(B::kOverrun, 0));
  rows.push_back(
      Row("empty file with a block of data", {Whole({Raw("abc")}), File{0, {Raw("abcde")}}})
          .Refused(B::kOverrun, 1));
  rows.push_back(Row("second block longer than what is left", {File{6, {Raw("abcd"), Raw("efg")}}})
                     .Refused(B::kOverrun, 0));
  // Volume ends.
  rows.push_back(Row("data split across volumes", {Whole({Raw(Letters(100))})}).Cut({10}));
  rows.push_back(Row("data over three volumes", {Whole({maxPacked})}).Cut({10, 20000}));
  rows.push_back(Row("record as a volume's last bytes", {Whole({Raw("ab"), Raw("cd")})}).Cut({10}));
  rows.push_back(Row("record cut across volumes", {Whole({Raw("ab")}), Whole({Raw("cd")})})
                     .Cut({8})
                     .Ends(O::kRecordCut, 1));
  rows.push_back(Row("data run on into a missing volume", {Whole({Raw(Letters(100))})})
                     .Cut({10})
                     .Without(2)
                     .Ends(O::kMissingVolume, 0));
  rows.push_back(Row("empty volume in the middle", {Whole({Raw(Letters(100))})})
                     .Cut({10, 10})
                     .Ends(O::kMissingVolume, 0));
  rows.push_back(Row("data run on past volume 99", {Whole({Raw(Letters(200))})})
                     .Cut(cuts99)
                     .Ends(O::kPastLastVolume, 0));
  rows.push_back(Row("bytes after the last block", {Whole({Raw("ab")})}).Trailer("trailing"));
  // The header.
  rows.push_back(Row("512 files", files512));
  rows.push_back(Row("file count 0", {Whole({Raw("ab")})}).Header(0).Refused(C::kNoFiles));
  rows.push_back(Row("file count 513", {Whole({Raw("ab")})}).Header(513).Refused(C::kTooMany));
  rows.push_back(Row("file count 0 in a volume 1 of 5 bytes", {Whole({Raw("ab")})})
                     .Header(0)
                     .Cut({-27})
                     .Refused(C::kNoFiles));
  rows.push_back(Row("volume 1 ends inside the header", {Whole({Raw("ab")})})
                     .Cut({-25})
                     .Ends(O::kHeaderCut, -1));
  rows.push_back(Row("volume 1 ends inside the directory", {Whole({Raw("ab")})})
                     .Cut({-10})
                     .Ends(O::kHeaderCut, -1));
  return rows;
}

class RecordRules : public RunInProcess {
 protected:
  // dvx restores the row from A: into C:\OUT, answering every disk prompt
  // with Enter and a missing volume with Escape.
  Judged ByDvx(const Row& row) {
    fs::remove_all(DriveA());
    fs::remove_all(DriveC() / "OUT");
    const std::vector<std::optional<std::string>> volumes = VolumesOf(row);
    fs::create_directories(DriveA());
    for (size_t i = 0; i < volumes.size(); ++i) {
      if (volumes[i])
        WriteFile(DriveA() / VolumeFileName("VX.V", static_cast<unsigned>(i + 1)), *volumes[i]);
    }
    OnWait() = [this] {
      bool missing = false;
      for (const std::string& line : BoxLines(ScreenNow())) {
        missing = missing || line.rfind("Cannot find ", 0) == 0;
      }
      Keys().TypeAhead({missing ? kEscKey : kEnterKey});
    };
    int code = -1;
    try {
      code = Run("A: C:\\OUT /M /B /S");
    } catch (const FaultRaised& fault) {
      // A fault ends the run past the fixture's reset.
      platform::SetHostFsForTests(nullptr);
      ResetProgramForTests();
      platform::SetHostFsForTests(&Fs());
      return Judged{fault.text == "Corrupt packed block" ? Outcome::kCorruptBlock : Outcome::kOther,
                    FileInHand(), fault.text};
    }
    OnWait() = nullptr;
    if (code == 0) {
      std::vector<std::string> files;
      for (size_t i = 0; i < row.files.size(); ++i)
        files.push_back(ReadHost(DriveC() / "OUT" / NameOf(i)));
      return WholeIf(row, files);
    }
    return FromScreen();
  }

  // The end of a run that was aborted, from its messages.
  Judged FromScreen() const {
    const std::vector<std::vector<std::string>> boxes = BoxesSeen();
    for (size_t wait = 0; wait < boxes.size(); ++wait) {
      for (const std::string& line : boxes[wait]) {
        if (line.rfind("Cannot find ", 0) != 0) continue;
        return Judged{Outcome::kMissingVolume, FileInHand(), line};
      }
    }
    // The last rows as one text, a row of 80 characters run on into the next.
    std::string text;
    for (const std::string& line : LastLines(4)) {
      text += line;
      if (line.size() < platform::kScreenColumns) text += "\n";
    }
    auto has = [&](const char* words) { return text.find(words) != std::string::npos; };
    Outcome outcome = Outcome::kOther;
    if (has("Integrity error. Cannot recover block: ")) {
      outcome = Outcome::kBadRecord;
    } else if (has("Cannot recover block record: ")) {
      outcome = Outcome::kRecordCut;
    } else if (has("Integrity error. The set runs on past ")) {
      outcome = Outcome::kPastLastVolume;
    } else if (has("File read error: ") && has("Corrupted file. Cannot recover")) {
      outcome = Outcome::kHeaderCut;
    } else if (has("Corrupted file. Cannot recover number of files value.")) {
      outcome = Outcome::kBadFileCount;
    }
    return Judged{outcome, FileInHand(), text};
  }

  // The file dvx was restoring when it stopped: the last one it created, or -1.
  int FileInHand() const {
    int file = -1;
    while (fs::exists(DriveC() / "OUT" / NameOf(static_cast<size_t>(file + 1)))) ++file;
    return file;
  }
};

// Every row, through every reader: the same outcome at the same file, and
// where the set reader (and salvage through it) names a verdict, the words
// of that verdict.
TEST_F(RecordRules, TheThreeReadersAgreeOnEveryRow) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.what);
    const Judged judged[] = {ByDvx(row), BySetReader(row), BySalvage(row)};
    const char* const readers[] = {"dvx", "set reader", "salvage"};
    for (size_t r = 0; r < 3; ++r) {
      SCOPED_TRACE(readers[r]);
      EXPECT_STREQ(OutcomeName(judged[r].outcome), OutcomeName(row.outcome)) << judged[r].detail;
      EXPECT_EQ(judged[r].file, row.file) << judged[r].detail;
      if (r == 0) continue;
      if (row.outcome == Outcome::kBadRecord) {
        EXPECT_NE(judged[r].detail.find(VerdictText(row.blockVerdict)), std::string::npos)
            << judged[r].detail;
      }
      if (row.outcome == Outcome::kBadFileCount) {
        EXPECT_NE(judged[r].detail.find(VerdictText(row.countVerdict)), std::string::npos)
            << judged[r].detail;
      }
    }
  }
}

// The verdicts' names are distinct, and the words of the limits name them.
TEST(RecordRuleWords, NameEveryVerdictAndLimit) {
  const BlockVerdict blocks[] = {BlockVerdict::kOk, BlockVerdict::kTooLong,
                                 BlockVerdict::kPackedTooLong, BlockVerdict::kPackedEmpty,
                                 BlockVerdict::kOverrun};
  std::vector<std::string> names;
  for (BlockVerdict v : blocks) names.push_back(VerdictName(v));
  for (FileCountVerdict v : {FileCountVerdict::kNoFiles, FileCountVerdict::kTooMany}) {
    names.push_back(VerdictName(v));
  }
  for (size_t i = 0; i < names.size(); ++i) {
    for (size_t j = i + 1; j < names.size(); ++j) {
      EXPECT_NE(names[i], names[j]);
    }
  }
  EXPECT_EQ(std::string(VerdictName(BlockVerdict::kPackedTooLong)), "packed-too-long");
  EXPECT_EQ(std::string(VerdictText(BlockVerdict::kTooLong)), "unpacks to more than 31744 bytes");
  EXPECT_EQ(std::string(VerdictText(BlockVerdict::kPackedTooLong)),
            "is packed in more than 21504 bytes");
  EXPECT_EQ(std::string(VerdictText(FileCountVerdict::kTooMany)), "is above 512");
}

// The rule is salvage's search constraint too: a packed record too short to
// hold a code keeps the limits, so the search takes the stream up at the
// block before it and loses only that block's range and the broken one's.
TEST(RecordRulesSalvage, SearchTakesUpTheStreamBeforeAPackedBlockTooShortForACode) {
  std::vector<Block> blocks;
  for (int i = 0; i < 8; ++i) blocks.push_back(Raw(Letters(100)));
  blocks[3] = Record(100, "");
  File file{800, blocks};
  Row row("", {file});
  std::string stream = StreamOf(row);
  // Block 1's record breaks the limits.
  const size_t block1 = BlocksStart(row) + kBlockRecordBytes + 100;
  std::memset(stream.data() + block1, 0xFF, kBlockRecordBytes);
  MemoryVolumes volumes({std::vector<uint8_t>(stream.begin(), stream.end())});
  SalvageReport report = Salvage(volumes, nullptr);
  ASSERT_FALSE(report.openError);
  ASSERT_EQ(report.files.size(), 1u);
  EXPECT_EQ(report.files[0].status, SalvageStatus::kDamaged);
  // Block 1's bytes lie exactly between the records around it: found again.
  EXPECT_EQ(report.files[0].lost, (std::vector<ByteRange>{{300, 400}}));
  ASSERT_EQ(report.faults.size(), 2u);
  EXPECT_EQ(report.faults[0].fault, SetFault::kBadRecord);
  EXPECT_EQ(report.faults[1].fault, SetFault::kCorruptBlock);
}

}  // namespace
}  // namespace dvx::testing
