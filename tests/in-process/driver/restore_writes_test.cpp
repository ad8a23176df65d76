// How a restore writes its files: the blocks of a file go out together in
// writes of whole pages, and what was restored is on the destination whenever
// the run waits for a disk or ends at a damaged block.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/format/records.h"
#include "tests/fixtures/run_fixture.h"
#include "tests/fixtures/set_builder.h"
#include "tests/support/bytes.h"
#include "tests/support/content.h"

namespace dvx::testing {
namespace {

constexpr long kPage = 4096;
const char* const kRun = "A: C:\\OUT /M /B /S";

FileSpec Packed(const char* name, std::string data) {
  FileSpec f{name, std::move(data)};
  f.packed = true;
  return f;
}

// Offset in the stream of the stored data of block `block` (0-based) of the
// set's blocks.
size_t BlockDataAt(const SetSpec& set, const std::string& stream, int block) {
  size_t at = DirectoryEnd(set);
  for (int i = 0; i < block; ++i) {
    at += kBlockRecordBytes + GetLe16(stream, at + 2);  // the stored length
  }
  return at + kBlockRecordBytes;
}

class RestoreWrites : public RunInProcess {
 protected:
  std::string Restored(const char* name) const { return ReadHost(DriveC() / "OUT" / name); }
  // The host writes, one list per output file (each file's first write is at
  // offset 0; the volumes are only read).
  std::vector<std::vector<WatchedFs::Written>> WritesPerFile() {
    std::vector<std::vector<WatchedFs::Written>> files;
    for (const auto& w : Fs().writes) {
      if (w.offset == 0) files.emplace_back();
      if (!files.empty()) files.back().push_back(w);
    }
    return files;
  }
};

TEST_F(RestoreWrites, BlocksGoOutInFewWritesOfWholePages) {
  const SetSpec set{{
      {"RAW.BIN", Binary(20 * kMaxBlockBytes + 1000)},
      Packed("TEXT.TXT", Text(9 * kMaxBlockBytes + 5)),
      {"EMPTY.DAT", ""},
  }};
  WriteVolumes(DriveA(), BuildStream(set), {});
  ASSERT_EQ(Run(kRun), 0);
  for (const FileSpec& f : set.files) EXPECT_EQ(Restored(f.name.c_str()), f.data) << f.name;

  auto files = WritesPerFile();
  ASSERT_EQ(files.size(), 2u);  // nothing is written for the empty file
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(set.files[i].name);
    const auto& writes = files[i];
    size_t blocks = (set.files[i].data.size() + kMaxBlockBytes - 1) / kMaxBlockBytes;
    EXPECT_LE(writes.size(), blocks / 4 + 1);
    for (size_t w = 0; w + 1 < writes.size(); ++w) {
      EXPECT_EQ(writes[w].offset % kPage, 0) << "write " << w;
      EXPECT_EQ(writes[w].count % kPage, 0u) << "write " << w;
    }
  }
}

// The blocks restored before a disk prompt are on the destination while the
// prompt waits (the user may end the run there), whether the volume ends
// between two blocks or inside one; the file goes on in whole pages after.
TEST_F(RestoreWrites, RestoredBlocksAreWrittenBeforeADiskPrompt) {
  struct Case {
    const char* what;
    size_t cutAfterBlock5;  // bytes of the stream after block 5 in volume 1
  };
  const Case cases[] = {{"between two blocks", 0},
                        {"inside block 6's data", kBlockRecordBytes + 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SetSpec set{{{"RAW.BIN", Binary(12 * kMaxBlockBytes)}}};
    const std::string stream = BuildStream(set);
    size_t cut = BlockDataAt(set, stream, 5) - kBlockRecordBytes + c.cutAfterBlock5;
    std::filesystem::remove_all(DriveA());
    std::filesystem::create_directory(DriveA());
    WriteVolumes(DriveA(), stream, {cut});
    Fs().writes.clear();
    std::vector<size_t> sizesAtWaits;
    OnWait() = [&] {
      std::error_code ec;
      sizesAtWaits.push_back(std::filesystem::file_size(DriveC() / "OUT" / "RAW.BIN", ec));
    };
    Keys().TypeLater("\r");
    ASSERT_EQ(Run(kRun), 0);
    OnWait() = nullptr;
    EXPECT_EQ(sizesAtWaits, std::vector<size_t>{5 * kMaxBlockBytes});
    EXPECT_EQ(Restored("RAW.BIN"), set.files[0].data);
    auto files = WritesPerFile();
    ASSERT_EQ(files.size(), 1u);
    // The write at the prompt ends where the blocks end; the ones after it
    // (but the last) end on a page again.
    for (size_t w = 1; w + 1 < files[0].size(); ++w) {
      EXPECT_EQ((files[0][w].offset + static_cast<long>(files[0][w].count)) % kPage, 0)
          << "write " << w;
    }
  }
}

// A packed block whose code stream is damaged ends the run through the fault
// report; the blocks before it are on the destination.
TEST_F(RestoreWrites, BlocksBeforeACorruptOneAreKept) {
  const std::string text = Text(3 * kMaxBlockBytes);
  const SetSpec set{{Packed("TEXT.TXT", text)}};
  std::string stream = BuildStream(set);
  // A generation must start with a plain byte: a first code of 0xF00 is damage.
  stream[BlockDataAt(set, stream, 2)] = static_cast<char>(0xF0);
  WriteVolumes(DriveA(), stream, {});
  try {
    Run(kRun);
    ADD_FAILURE() << "the run went on";
  } catch (const FaultRaised& fault) {
    EXPECT_EQ(fault.text, "Corrupt packed block");
  }
  EXPECT_EQ(Restored("TEXT.TXT"), text.substr(0, 2 * kMaxBlockBytes));
}

}  // namespace
}  // namespace dvx::testing
