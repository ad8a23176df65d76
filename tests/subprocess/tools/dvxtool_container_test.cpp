// Containers from outside: dvxtool copies out of them only the volumes of the
// set it reads, after volume 1's header and directory say how much they may
// hold; no member larger than a volume is copied, hard links are read as the
// member they name, and no temporary file is left behind. The hostile
// containers claim gigabytes and take a few hundred bytes (sparse members),
// and the runs are held to a small file size, so that a copy that should not
// happen fails at once instead of filling the disk.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/dvxtool_container_writer.h"
#include "tests/fixtures/dvxtool_fixture.h"
#include "tests/fixtures/set_builder.h"
#include "tests/support/child_process.h"
#include "tests/support/content.h"
#include "tests/support/files.h"

namespace dvx::testing {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kGiB = uint64_t{1} << 30;
// No file dvxtool writes may grow past this: far less than any hostile
// member, far more than the sets' own volumes.
constexpr uint64_t kFileLimit = uint64_t{4} << 20;

// Two files in three volumes, each over 64 KiB, so that reading the set
// needs copies beyond the first bytes of volume 1.
const SetSpec kSet = {{{"A.TXT", Text(150000, 1)}, {"B.BIN", Binary(100000, 2)}}};

std::vector<std::string> Volumes(const SetSpec& spec, const std::vector<size_t>& cuts) {
  const std::string stream = BuildStream(spec);
  std::vector<std::string> volumes;
  size_t from = 0;
  for (size_t cut : cuts) {
    volumes.push_back(stream.substr(from, cut - from));
    from = cut;
  }
  volumes.push_back(stream.substr(from));
  return volumes;
}

std::vector<HostFile> Restored(const SetSpec& spec) {
  std::vector<HostFile> files;
  for (const FileSpec& f : spec.files)
    files.push_back({f.name, f.data, Utc(1995, 7, 4, 13, 13, 42)});
  return files;
}

class DvxtoolContainer : public DvxtoolTest {
 protected:
  void SetUp() override {
    DvxtoolTest::SetUp();
    fs::create_directories(tmp);
  }

  // Runs dvxtool in `dir` with its temporary files in `tmp` and no file
  // allowed past kFileLimit; afterwards `tmp` must be empty, whatever the
  // outcome.
  ToolResult Run(const std::vector<std::string>& args) {
    ChildLaunch child;
    child.binary = DVXTOOL_BINARY;
    child.args = args;
    child.env = ChildEnvironment();
    child.env.push_back("TMPDIR=" + tmp.string());
    child.cwd = dir;
    child.out = io / "out";
    child.err = io / "err";
    child.fileLimit = kFileLimit;
    ToolResult r;
    r.exitCode = RunChild(child);
    r.out = ReadFile(io / "out");
    r.err = ReadFile(io / "err");
    EXPECT_TRUE(fs::is_empty(tmp)) << "a temporary file was left behind";
    return r;
  }

  const fs::path tmp = dir / "tmp";
  TempDir io;
  const std::vector<std::string> volumes = Volumes(kSet, {90000, 180000});
};

// The container that filled TMPDIR with 10 GB: three members of 3 GiB of
// zeros named like volumes. Volume 1 is judged by its first bytes, nothing
// is copied, and the answer is the one its header gives.
TEST_F(DvxtoolContainer, ZerosThatClaimGigabytesAreJudgedWithoutACopy) {
  for (const char* name : {"zeros.tar", "zeros.tar.gz"}) {
    SCOPED_TRACE(name);
    const fs::path tar = dir / name;
    WriteTar(tar, {Member("VX.V01", std::string(512, '\0'), 3 * kGiB),
                   Member("VX.V02", std::string(512, '\0'), 3 * kGiB),
                   Member("VX.V03", std::string(512, '\0'), 3 * kGiB)});
    ToolResult r = Run({"list", tar.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "dvxtool: cannot read the directory: file count 0 is below 1 (volume 1, byte 0)\n");
    Json doc = Run({"list", "--json", tar.string()}).json();
    ASSERT_EQ(doc["volumes"].size(), 3u);
    EXPECT_EQ(doc["volumes"][2]["size"], 3 * kGiB);
    EXPECT_EQ(doc["volumes"][2]["status"], "present");
  }
}

// No member larger than the largest volume or FAT disk is copied, whatever
// its name; one byte less is judged by what the set may hold.
TEST_F(DvxtoolContainer, AMemberLargerThanAVolumeIsRefused) {
  std::string bootSector(512, '\0');
  bootSector[510] = '\x55';
  bootSector[511] = '\xAA';
  struct Case {
    const char* what;
    TarMember member;
    std::string message;
  };
  const Case cases[] = {
      {"a volume of 5 GiB", Member("VX.V02", std::string(512, '\0'), 5 * kGiB),
       "t.tar:VX.V02 is larger than a volume or a FAT12/FAT16 disk can be (4294967295 bytes); it "
       "is not copied"},
      {"a volume of 4 GiB", Member("VX.V02", std::string(512, '\0'), 4 * kGiB),
       "t.tar:VX.V02 is larger than a volume or a FAT12/FAT16 disk can be (4294967295 bytes); it "
       "is not copied"},
      {"a disk image of 5 GiB", Member("disks/big.img", bootSector, 5 * kGiB),
       "t.tar:disks/big.img is larger than a volume or a FAT12/FAT16 disk can be (4294967295 "
       "bytes); it is not copied"},
      {"a volume of 4 GiB less a byte", Member("VX.V02", std::string(512, '\0'), 4 * kGiB - 1),
       "set VX: its volumes in archives hold " +
           std::to_string(volumes[0].size() + 4 * kGiB - 1 + volumes[2].size()) +
           " bytes, more than the 1329879 bytes of temporary space its directory allows for; "
           "nothing is copied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteTar(dir / "t.tar", {Member("VX.V01", volumes[0]), c.member, Member("VX.V03", volumes[2])});
    ToolResult r = Run({"list", "t.tar"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "dvxtool: " + c.message + "\n");
  }
}

// Volume 1 is read first wherever it lies in the container, and its
// directory bounds the copies: 250,000 bytes of files may take the header,
// the directory, the files, an eighth more and 1 MiB (1,329,879 bytes).
TEST_F(DvxtoolContainer, TheSetsVolumesMayHoldNoMoreThanItsDirectorySays) {
  const std::string padded = volumes[1] + std::string(512, '\0');
  WriteTar(dir / "t.tar.gz", {Member("VX.V03", volumes[2]), Member("VX.V02", padded, 2 * kGiB),
                              Member("VX.V01", volumes[0])});
  ToolResult r = Run({"list", "t.tar.gz"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "dvxtool: set VX: its volumes in archives hold " +
                       std::to_string(volumes[0].size() + 2 * kGiB + volumes[2].size()) +
                       " bytes, more than the 1329879 bytes of temporary space its directory "
                       "allows for; nothing is copied\n");

  // The same set, whole, in the same order is read back byte for byte.
  WriteTar(dir / "t.tar.gz", {Member("VX.V03", volumes[2]), Member("VX.V02", volumes[1]),
                              Member("VX.V01", volumes[0])});
  r = Run({"extract", "-C", "out", "t.tar.gz"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ExpectRestored(dir / "out", Restored(kSet));
}

// A container with two sets: only the chosen one is ever copied, so a
// hostile neighbour costs nothing.
TEST_F(DvxtoolContainer, OnlyTheChosenSetIsCopied) {
  const std::string zeros(512, '\0');
  WriteTar(dir / "two.tar",
           {Member("junk/BIG.V01", zeros, 3 * kGiB), Member("VX.V01", volumes[0]),
            Member("junk/BIG.V02", zeros, 3 * kGiB), Member("VX.V02", volumes[1]),
            Member("VX.V03", volumes[2]), Member("junk/BIG.V03", zeros, 3 * kGiB)});
  ToolResult r = Run({"extract", "--set", "vx", "-C", "out", "two.tar"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ExpectRestored(dir / "out", Restored(kSet));
  r = Run({"test", "--quiet", "--set", "VX", "two.tar"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = Run({"list", "--set", "BIG", "two.tar"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "dvxtool: cannot read the directory: file count 0 is below 1 (volume 1, byte 0)\n");
}

// A hard link in a tar holds no data of its own: the volume is read from the
// member it names, however that is spelt and through a chain of links.
TEST_F(DvxtoolContainer, HardLinksAreReadAsTheMemberTheyName) {
  struct Case {
    const char* what;
    std::vector<TarMember> members;
  };
  const Case cases[] = {
      {"volume 1 links to a member of another name",
       {Member("data.bin", volumes[0]), Member("VX.V02", volumes[1]), Member("VX.V03", volumes[2]),
        HardLink("VX.V01", "data.bin")}},
      {"the link spells the name with ./",
       {Member("./keep/first", volumes[0]), HardLink("VX.V01", "keep/first"),
        Member("VX.V02", volumes[1]), Member("VX.V03", volumes[2])}},
      {"a link to a link",
       {Member("a", volumes[0]), HardLink("b", "a"), HardLink("VX.V01", "b"),
        Member("VX.V02", volumes[1]), Member("x/VX.V03", volumes[2]),
        HardLink("VX.V03", "x/VX.V03")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"l.tar", "l.tar.gz"}) {
      SCOPED_TRACE(name);
      WriteTar(dir / name, c.members);
      fs::remove_all(dir / "out");
      ToolResult r = Run({"extract", "-C", "out", name});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      ExpectRestored(dir / "out", Restored(kSet));
    }
  }
  // A link to nothing in the container is no volume.
  WriteTar(dir / "l.tar", {HardLink("VX.V01", "gone"), Member("VX.V02", volumes[1])});
  ToolResult r = Run({"list", "l.tar"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("volume 1 (VX.V01) is missing"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace dvx::testing
