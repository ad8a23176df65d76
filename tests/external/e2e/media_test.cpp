// The program end to end on floppy images: images made by mtools and by
// dvxpack, a list of images as the disks of drive A: changed at the prompts,
// an image as destination, and hostile images, each ending with its dialog
// or message.
#include <string>
#include <vector>

#include "tests/fixtures/e2e_fixture.h"
#include "tests/support/bytes.h"
#include "tests/support/shell.h"

namespace dvx::testing {
namespace {

const char* kWriteProtect = "Disk write protected, unprotect or swap disks. A)bort, R)etry?";
const char* kDiskFault = "Disk fault encountered. A)bort, R)etry?";
const char* kNotReady = "Drive not ready, insert disk and close door. A)bort, R)etry?";

class Media : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    std::filesystem::create_directories(staging());
  }

  static bool HaveMtools() { return HaveTool("mformat") && HaveTool("mcopy") && HaveTool("mmd"); }

  std::filesystem::path staging() const { return Dir() / "staging"; }
  std::filesystem::path Dir() const { return root_.path(); }
  std::filesystem::path Image(const std::string& name) const { return Dir() / name; }

  // A freshly formatted 1.44M image made by mformat, holding the staged
  // files in `dir` ("" for the root), copied in the order given.
  void MakeImage(const std::string& image, const std::vector<std::string>& files,
                 const std::string& dir = "") {
    const std::string img = ShellQuote(Image(image).string());
    ShellOutput out = RunShell("mformat -i " + img + " -f 1440 -C ::");
    ASSERT_EQ(out.exitCode, 0) << out.out;
    if (!dir.empty()) {
      out = RunShell("mmd -i " + img + " ::/" + dir);
      ASSERT_EQ(out.exitCode, 0) << out.out;
    }
    for (const std::string& f : files) {
      out = RunShell("mcopy -i " + img + " " + ShellQuote((staging() / f).string()) + " ::/" + dir);
      ASSERT_EQ(out.exitCode, 0) << out.out;
    }
  }

  RunResult RunOn(const std::string& driveA, std::vector<std::string> args, std::string keys,
                  const std::string& driveB = "") {
    RunOptions o;
    o.args = std::move(args);
    o.keys = std::move(keys);
    o.env["DVX_DRIVE_A"] = driveA;
    if (!driveB.empty()) o.env["DVX_DRIVE_B"] = driveB;
    o.cwd = driveC();
    RunResult r = RunDvx(o);
    for (auto& line : r.lines) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
    }
    return r;
  }

  std::string List(const std::vector<std::string>& images) const {
    std::string list;
    for (const std::string& i : images) list += (list.empty() ? "" : ":") + Image(i).string();
    return list;
  }

  void ExpectRestored(const SetSpec& set, const std::string& dir) {
    for (const auto& f : set.files) {
      auto path = driveC() / dir / f.name;
      EXPECT_EQ(ReadFile(path), f.data) << f.name;
      EXPECT_EQ(Stamp(path), std::make_pair(f.time, f.date)) << f.name;
    }
  }

  // Three files across three volumes VX.V01 .. VX.V03 in the staging folder.
  SetSpec ThreeVolumes() {
    SetSpec set;
    set.files = {{"README.TXT", Text(20000), 0x69B5, 0x1EE4, true},
                 {"DATA.BIN", Binary(30000), 0x0000, 0x2821, false},
                 {"LAST.TXT", "the end", 0x1234, 0x32CF, false}};
    std::string stream = BuildStream(set);
    WriteVolumes(staging(), stream, {stream.size() / 3, stream.size() * 2 / 3});
    return set;
  }
};

TEST_F(Media, AListOfImagesMadeByMtoolsRestoresByteForByte) {
  if (!HaveMtools()) GTEST_SKIP() << "mtools (mformat, mcopy, mmd) not installed";
  SetSpec set = ThreeVolumes();
  MakeImage("disk1.img", {"VX.V01"});
  MakeImage("disk2.img", {"VX.V02"});
  MakeImage("disk3.img", {"VX.V03"});

  RunResult r =
      RunOn(List({"disk1.img", "disk2.img", "disk3.img"}), {"A:", "C:\\OUT", "/M", "/S"}, "\n\n\n");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(HasLine(r, "Insert disk 2 or hit <esc> to quit.")) << r.out;
  EXPECT_TRUE(HasLine(r, "Insert disk 3 or hit <esc> to quit.")) << r.out;
  EXPECT_TRUE(HasLine(r, "Task completed.")) << r.out;
  ExpectRestored(set, "OUT");
}

TEST_F(Media, OtherPromptsPutInTheNextDiskOfTheList) {
  if (!HaveMtools()) GTEST_SKIP() << "mtools (mformat, mcopy, mmd) not installed";
  SetSpec set = ThreeVolumes();
  MakeImage("disk1.img", {"VX.V01"});
  MakeImage("disk2.img", {"VX.V02"});
  MakeImage("disk3.img", {"VX.V03"});
  const std::string garbage(1474560, 'Z');
  WriteFile(Image("garbage.img"), garbage);

  // The list holds volume 2, garbage, volume 1, volume 3. "Cannot find" and
  // "Insert another disk" put in the next disk, after the last the first;
  // "Insert disk N" puts in disk N of the list.
  RunResult r = RunOn(List({"disk2.img", "garbage.img", "disk1.img", "disk3.img"}),
                      {"A:", "C:\\OUT", "/M", "/S"},
                      "\n\nAy\n"
                      "\nAy\n\n\n"
                      "\n\n");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::vector<std::string> prompts = {
      "Insert disk 1 or hit <esc> to quit.",                       // disk2.img
      "Cannot find A:\\VX.V01. Swap disks or hit <esc> to quit.",  // garbage.img
      kDiskFault,
      "Try with another disk? (y/n)",
      "Insert another disk into drive A:",    // disk1.img
      "Insert disk 2 or hit <esc> to quit.",  // garbage.img
      kDiskFault,
      "Insert another disk into drive A:",                         // disk1.img
      "Cannot find A:\\VX.V02. Swap disks or hit <esc> to quit.",  // disk3.img
      "Cannot find A:\\VX.V02. Swap disks or hit <esc> to quit.",  // disk2.img
      "Insert disk 3 or hit <esc> to quit.",                       // disk1.img
      "Cannot find A:\\VX.V03. Swap disks or hit <esc> to quit.",  // disk3.img
      "Task completed.",
  };
  size_t at = 0;
  for (const std::string& p : prompts) {
    size_t found =
        std::find(r.lines.begin() + static_cast<long>(at), r.lines.end(), p) - r.lines.begin();
    ASSERT_LT(found, r.lines.size()) << "missing, or out of order: " << p << "\n" << r.out;
    at = found + 1;
  }
  ExpectRestored(set, "OUT");
}

TEST_F(Media, ASetInADirectoryOfAnImageFoundByStarAndListed) {
  if (!HaveMtools()) GTEST_SKIP() << "mtools (mformat, mcopy, mmd) not installed";
  SetSpec first, second;
  first.files = {{"ZED.TXT", Text(3000), 0x69B5, 0x1EE4, true}};
  second.files = {{"ALPHA.TXT", "alpha", 0x0000, 0x2821, false}};
  WriteVolumes(staging(), BuildStream(first), {}, "ZZ");
  WriteVolumes(staging(), BuildStream(second), {}, "AA");
  // ZZ.V01 first on the disk: a search returns it before AA.V01.
  MakeImage("sets.img", {"ZZ.V01", "AA.V01"}, "SETS");

  RunResult r = RunOn(Image("sets.img").string(), {"A:\\SETS\\*", "/L", "/S"}, "\n");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(HasLine(r, "Reading from A:\\SETS\\ZZ.V01")) << r.out;
  EXPECT_TRUE(std::any_of(r.lines.begin(), r.lines.end(), [](const std::string& line) {
    return line.rfind("ZED.TXT ", 0) == 0 && line.find("13:13:42") != std::string::npos;
  })) << r.out;
  EXPECT_TRUE(HasLine(r, "Task completed.")) << r.out;

  r = RunOn(Image("sets.img").string(), {"A:\\SETS\\AA", "C:\\OUT", "/M", "/S"}, "\n");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  ExpectRestored(second, "OUT");
}

TEST_F(Media, ImagesWrittenByDvxpackRestore) {
  const std::string a = Binary(250000, 3), b = Text(200000, 5);
  WriteFile(staging() / "A.BIN", a);
  WriteFile(staging() / "B.TXT", b);
  const std::string out = (Dir() / "imgs").string();
  ASSERT_EQ(Pack({"--image", "--image-format", "360K", "--store", out,
                  (staging() / "A.BIN").string(), (staging() / "B.TXT").string()}),
            0);
  std::vector<std::string> images;
  for (int n = 1; std::filesystem::exists(Dir() / "imgs" / ("VX0" + std::to_string(n) + ".IMG"));
       ++n) {
    images.push_back("imgs/VX0" + std::to_string(n) + ".IMG");
  }
  ASSERT_GE(images.size(), 2u);
  RunResult r =
      RunOn(List(images), {"A:", "C:\\OUT", "/M", "/S"}, std::string(images.size(), '\n'));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadFile(driveC() / "OUT" / "A.BIN"), a);
  EXPECT_EQ(ReadFile(driveC() / "OUT" / "B.TXT"), b);
}

TEST_F(Media, AnImageAsDestinationIsAWriteProtectedDisk) {
  if (!HaveMtools()) GTEST_SKIP() << "mtools (mformat, mcopy, mmd) not installed";
  SetSpec set;
  set.files = {{"A.TXT", "hello"}};
  WriteVolumes(staging(), BuildStream(set), {});
  MakeImage("set.img", {"VX.V01"});
  MakeImage("dest.img", {});
  const std::string before = ReadFile(Image("dest.img"));
  for (const char* dest : {"B:\\OUT", "B:\\"}) {
    RunResult r =
        RunOn(Image("set.img").string(), {"A:", dest, "/M", "/S"}, "A", Image("dest.img"));
    EXPECT_TRUE(HasLine(r, kWriteProtect)) << dest << "\n" << r.out;
    EXPECT_TRUE(HasLine(r, "Vexilrestore aborted.")) << dest << "\n" << r.out;
    EXPECT_EQ(r.exitCode, 23) << dest;  // ended from inside the dialog
  }
  EXPECT_EQ(ReadFile(Image("dest.img")), before);
}

// Hostile images: each ends with its dialog and ending, never a crash or a
// hang.
TEST_F(Media, HostileImagesEndCleanly) {
  if (!HaveMtools()) GTEST_SKIP() << "mtools (mformat, mcopy, mmd) not installed";
  SetSpec set;
  set.files = {{"DATA.BIN", Binary(60000), 0, 0x2821, false}};
  WriteVolumes(staging(), BuildStream(set), {});
  MakeImage("good.img", {"VX.V01"});
  const std::string good = ReadFile(Image("good.img"));
  auto withFat = [&good](uint16_t cluster, uint16_t value) {
    std::string b = good;
    for (size_t base : {size_t{512}, size_t{512 + 9 * 512}}) {  // both FATs
      SetFat12(reinterpret_cast<uint8_t*>(b.data()) + base, cluster, value);
    }
    return b;
  };
  struct Case {
    const char* what;
    std::string image;  // "" for none at all
    std::string keys;
    std::vector<std::string> lines;  // in this order
    int exitCode;
  };
  const std::vector<std::string> inaccessible = {kDiskFault, "This target disk is inaccessible.",
                                                 "Try with another disk? (y/n)",
                                                 "Vexilrestore aborted."};
  const Case cases[] = {
      {"no FAT disk", std::string(1474560, 'Z'), "\nAn", inaccessible, 1},
      // an image cut short is read up to the cut, as a disk whose sectors
      // past it are bad: a cut after the volume leaves it whole, a cut
      // inside it is the data error of a bad sector
      {"cut after the volume", good.substr(0, 700000), "\n", {"Task completed."}, 0},
      {"cut inside the volume",
       good.substr(0, 40000),
       "\nA",
       {kDiskFault, "Integrity error. Cannot recover block: DATA.BIN in A:\\VX.V01",
        "Vexilrestore aborted."},
       1},
      {"empty", "", "\nAn", inaccessible, 1},
      {"boot sector says 0 sectors per cluster",
       [&] {
         std::string b = good;
         b[13] = 0;
         return b;
       }(),
       "\nAn", inaccessible, 1},
      {"missing image", "-", "\nA", {kNotReady, "Vexilrestore aborted.", "Dos Re-entered"}, 23},
      // the volume's chain breaks in its 20th cluster: the sound part is
      // read, then the data error; A makes it the failed read of a block
      {"broken chain",
       withFat(21, 0),
       "\nA",
       {kDiskFault, "Integrity error. Cannot recover block: DATA.BIN in A:\\VX.V01",
        "Vexilrestore aborted."},
       1},
      {"chain loops",
       withFat(30, 2),
       "\nA",
       {kDiskFault, "Integrity error. Cannot recover block: DATA.BIN in A:\\VX.V01",
        "Vexilrestore aborted."},
       1},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(Image("hostile.img"));
    if (c.image != "-") WriteFile(Image("hostile.img"), c.image);
    RunResult r = RunOn(Image("hostile.img").string(), {"A:", "C:\\OUT", "/M", "/S"}, c.keys);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.out;
    size_t at = 0;
    for (const std::string& line : c.lines) {
      size_t found =
          std::find(r.lines.begin() + static_cast<long>(at), r.lines.end(), line) - r.lines.begin();
      ASSERT_LT(found, r.lines.size()) << c.what << ": missing " << line << "\n" << r.out;
      at = found + 1;
    }
  }
}

}  // namespace
}  // namespace dvx::testing
