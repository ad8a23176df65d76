// dvxtool as a new user meets it: what test claims, file names after the
// sources, a folder of floppy images, what a salvage would save, one word
// and one line per problem, the closing summary, convert's existing output,
// DOS paths, and the help.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/dvxtool_container_writer.h"
#include "tests/fixtures/dvxtool_fixture.h"
#include "tests/fixtures/fat_image_builder.h"
#include "tests/support/files.h"

namespace dvx::testing {
namespace {

namespace fs = std::filesystem;

class DvxtoolFirstHour : public DvxtoolTest {
 protected:
  // The damage test files packed into dir/set, 15000 bytes a volume.
  std::vector<std::string> MakeVolumes() { return MakeSet(dir, files_, 15000); }

  // A copy of dir/set without volume `missing` (0: none), with volume `cut`
  // (0: none) cut `by` bytes short.
  fs::path Damaged(const std::string& name, unsigned missing, unsigned cut = 0, size_t by = 0) {
    const fs::path folder = dir / name;
    fs::create_directories(folder);
    for (const auto& e : fs::directory_iterator(dir / "set")) {
      const std::string file = e.path().filename().string();
      const unsigned number = static_cast<unsigned>(std::stoi(file.substr(file.size() - 2)));
      if (number == missing) continue;
      std::string bytes = ReadFile(e.path());
      if (number == cut) bytes.resize(bytes.size() - by);
      WriteFile(folder / file, bytes);
    }
    return folder;
  }

  std::vector<HostFile> files_ = DamageTestFiles();  // 140,000 bytes in all
};

// Every line of `text` that holds `word`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& word) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(word) != std::string::npos) found.push_back(line);
  }
  return found;
}

// The format has no checksum: bytes changed in a block stored unpacked pass
// every check, so test says what it checked and how many bytes nothing can
// check, never that the files are sound.
TEST_F(DvxtoolFirstHour, TestSaysWhatItCheckedAndWhatItCannot) {
  const std::vector<std::string> volumes = MakeSet(dir, files_, 0, /*store=*/true);
  std::string bytes = ReadFile(volumes[0]);
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
  WriteFile(volumes[0], bytes);

  ToolResult r = RunTool({"test", (dir / "set").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "T1.TXT: ok\nT2.TXT: ok\nB.BIN: ok\nE.DAT: ok\n"
            "4 files checked: every packed block decoded to its length, every length fits the "
            "directory.\n"
            "140,000 bytes are stored unpacked and cannot be checked (the format has no "
            "checksum).\n");
  EXPECT_EQ(r.out.find("sound"), std::string::npos);

  Json doc = RunTool({"test", "--json", (dir / "set").string()}).json();
  EXPECT_EQ(doc["checked"]["unchecked_bytes"], 140000) << doc.dump();
  EXPECT_EQ(doc["checked"]["every_block_reached"], true);

  // Packed text leaves nothing unchecked, and says no such line.
  const fs::path other = dir / "packed";
  MakeSet(other, {files_[0], files_[1]}, 0);
  ToolResult packed = RunTool({"test", "-q", (other / "set").string()});
  EXPECT_EQ(packed.exitCode, 0);
  EXPECT_EQ(packed.out, "");
  EXPECT_EQ(
      RunTool({"test", "--json", (other / "set").string()}).json()["checked"]["unchecked_bytes"],
      0);
}

// File names after the sources are taken as patterns once a source before
// them can be read; "--" still forces it; a name that cannot be told from
// a missing source gets a message that says where names go.
TEST_F(DvxtoolFirstHour, FileNamesAfterTheSources) {
  MakeVolumes();
  const std::string set = (dir / "set").string();
  struct Case {
    std::vector<std::string> args;  // after "extract -C OUT"
    std::vector<std::string> written;
    int exitCode;
    std::string err;
  };
  const std::string dashNote =
      "; to extract files by name, put file names after --: dvxtool extract SOURCE... -- "
      "NAME...\n";
  const Case cases[] = {
      {{set, "T2.TXT"}, {"T2.TXT"}, 0, ""},
      {{set, "t2.txt", "*.BIN", "-q"}, {"B.BIN", "T2.TXT"}, 0, ""},
      {{set, "--", "E.DAT"}, {"E.DAT"}, 0, ""},
      {{set, "NONE.TXT"}, {}, 1, "dvxtool: no file matches NONE.TXT\n"},
      {{"T2.TXT", set}, {}, 2, "dvxtool: cannot find T2.TXT" + dashNote},
      {{(dir / "gone").string(), "T2.TXT"},
       {},
       2,
       "dvxtool: cannot find " + (dir / "gone").string() + dashNote},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const fs::path out = dir / ("out" + std::to_string(++n));
    std::vector<std::string> args = {"extract", "-q", "-C", out.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.err, c.err);
    std::vector<std::string> written;
    if (fs::exists(out)) {
      for (const auto& e : fs::directory_iterator(out)) written.push_back(e.path().filename());
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, c.written);
  }
}

// A folder of imaged floppies, one volume on each, is a source as a folder
// of volume files is; so is a folder mixing images, volume files and an
// archive, beside files that are none of them.
TEST_F(DvxtoolFirstHour, AFolderOfDiskImagesIsASource) {
  const std::vector<std::string> volumes = MakeVolumes();
  ASSERT_GE(volumes.size(), 3u);
  const fs::path images = dir / "imgs";
  const fs::path mixed = dir / "mixed";
  fs::create_directories(images);
  fs::create_directories(mixed);
  std::vector<TarMember> members;
  for (size_t i = 0; i < volumes.size(); ++i) {
    FatImageBuilder disk(TestFormat("1.44M"));
    disk.AddFile(0, fs::path(volumes[i]).filename().string(), ReadFile(volumes[i]));
    const std::string image(disk.Bytes().begin(), disk.Bytes().end());
    const std::string name = "DISK" + std::to_string(i + 1) + ".IMG";
    WriteFile(images / name, image);
    if (i == 0) WriteFile(mixed / name, image);
    if (i == 1) WriteFile(mixed / fs::path(volumes[i]).filename(), ReadFile(volumes[i]));
    if (i >= 2) members.push_back(Member(fs::path(volumes[i]).filename(), ReadFile(volumes[i])));
  }
  WriteTar(mixed / "rest.tar", members);
  WriteFile(images / "NOTES.TXT", "labels of the disks");
  WriteFile(mixed / "NOTES.TXT", "labels of the disks");

  for (const fs::path& folder : {images, mixed}) {
    SCOPED_TRACE(folder.filename().string());
    ToolResult list = RunTool({"list", folder.string()});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.err, "");
    const fs::path out = dir / ("out-" + folder.filename().string());
    ToolResult r = RunTool({"extract", "-q", "-C", out.string(), folder.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ExpectRestored(out, files_);
  }

  const fs::path empty = dir / "empty";
  fs::create_directories(empty);
  WriteFile(empty / "NOTES.TXT", "no volume here");
  ToolResult none = RunTool({"list", empty.string()});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_EQ(none.err, "dvxtool: no archive volumes in " + empty.string() +
                          ": looked for volume files (NAME.V01, NAME.V02, ...), floppy and disk "
                          "images, and archives (zip, tar, tar.gz, 7z, iso, ...) in it\n");
}

// Damage without --salvage: extract and convert say what a salvage would
// save of the files they could not write, and the command that does it.
TEST_F(DvxtoolFirstHour, DamageSaysWhatTheSalvageWouldSave) {
  const std::vector<std::string> volumes = MakeVolumes();
  ASSERT_GE(volumes.size(), 3u);
  const fs::path folder = Damaged("holed", 2);
  Json test = RunTool({"test", "--json", folder.string()}).json();
  size_t whole = 0, part = 0;
  for (const Json& f : test["files"]) {
    whole += f["status"] == "ok";
    part += f["status"] == "damaged" || f["status"] == "partial";
  }
  ASSERT_GT(whole, 0u) << test.dump();
  std::string saves = "with --salvage, " + std::to_string(whole) + " of the 4 files " +
                      (whole == 1 ? "comes" : "come") + " back whole";
  if (part > 0) {
    saves += " and " + std::to_string(part) + " in part (zeros where bytes are lost)";
  }

  const fs::path out = dir / "out";
  ToolResult x = RunTool({"extract", "-C", out.string(), folder.string()});
  EXPECT_EQ(x.exitCode, 1);
  const std::string command =
      "dvxtool extract --salvage -C " + out.string() + " " + folder.string();
  EXPECT_NE(x.err.find("dvxtool: " + saves + ": " + command + "\n"), std::string::npos) << x.err;
  Json doc = RunTool({"extract", "--json", "-C", out.string(), folder.string()}).json();
  EXPECT_EQ(doc["salvage"]["whole"], whole) << doc.dump();
  EXPECT_EQ(doc["salvage"]["command"], command);

  // The command given does what was said.
  ToolResult salvaged =
      RunTool({"extract", "--salvage", "-q", "-C", out.string(), folder.string()});
  EXPECT_EQ(salvaged.exitCode, 1);
  EXPECT_NE(salvaged.err.find("salvage: " + std::to_string(whole) + " ok"), std::string::npos)
      << salvaged.err;

  const std::string zip = (dir / "x.zip").string();
  ToolResult c = RunTool({"convert", folder.string(), "-o", zip});
  EXPECT_EQ(c.exitCode, 1);
  EXPECT_NE(c.err.find("dvxtool: no archive written\ndvxtool: " + saves +
                       ": dvxtool extract --salvage -C " + (dir / "x").string() + " " +
                       folder.string() + "\n"),
            std::string::npos)
      << c.err;
  EXPECT_FALSE(fs::exists(zip));
}

// One word for a file's state everywhere, each problem once, no name twice
// on a line, a cut volume called short, and the salvage's count of the
// selected files only.
TEST_F(DvxtoolFirstHour, OneWordAndOneLinePerProblem) {
  const std::vector<std::string> volumes = MakeVolumes();
  ASSERT_GE(volumes.size(), 3u);
  const fs::path folder = Damaged("cut", 0, 2, 200);
  const std::vector<std::string> names = {"T1.TXT", "T2.TXT", "B.BIN", "E.DAT"};

  ToolResult x = RunTool({"extract", "-q", "-C", (dir / "out").string(), folder.string()});
  EXPECT_EQ(x.exitCode, 1);
  // Cut short, the stream runs on into the next volume and past the last
  // one: called short, neither corrupt nor missing.
  EXPECT_NE(x.err.find(") is short"), std::string::npos) << x.err;
  EXPECT_EQ(x.err.find("corrupt"), std::string::npos) << x.err;
  EXPECT_EQ(x.err.find("missing"), std::string::npos) << x.err;
  for (const std::string& name : names) {
    EXPECT_TRUE(LinesWith(x.err, name + ": " + name).empty()) << x.err;
  }

  ToolResult list = RunTool({"list", folder.string()});
  EXPECT_EQ(list.exitCode, 1);
  EXPECT_NE(list.err.find(") is short"), std::string::npos) << list.err;
  EXPECT_EQ(list.err.find("corrupt"), std::string::npos) << list.err;

  // test: each file's state on standard output, once; standard error holds
  // the volumes and the count alone.
  ToolResult t = RunTool({"test", folder.string()});
  EXPECT_EQ(t.exitCode, 1);
  Json doc = RunTool({"test", "--json", folder.string()}).json();
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const std::string status = doc["files"][i]["status"];
    const std::vector<std::string> lines = LinesWith(t.out, names[i] + ": ");
    ASSERT_EQ(lines.size(), 1u) << t.out;
    EXPECT_EQ(lines[0].rfind(names[i] + ": " + status, 0), 0u) << lines[0];
    EXPECT_TRUE(LinesWith(t.err, names[i]).empty()) << t.err;
  }
  EXPECT_NE(t.err.find("): short\n"), std::string::npos) << t.err;

  // --salvage of one file counts that file alone.
  ToolResult s = RunTool(
      {"extract", "--salvage", "-q", "-C", (dir / "one").string(), folder.string(), "--", "E.DAT"});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      s.err, m, std::regex("salvage: (\\d+) ok, (\\d+) damaged, (\\d+) partial, (\\d+) lost")))
      << s.err;
  EXPECT_EQ(std::stoi(m[1]) + std::stoi(m[2]) + std::stoi(m[3]) + std::stoi(m[4]), 1) << s.err;
}

// extract and convert close with a summary line; -v lists every file and
// what became of it.
TEST_F(DvxtoolFirstHour, ExtractAndConvertSayWhatTheyDid) {
  MakeVolumes();
  const std::string set = (dir / "set").string();
  const std::string out = (dir / "out").string();
  ToolResult first = RunTool({"extract", "-C", out, set});
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, "Extracted 4 files, 140,000 bytes, into " + out + ".\n");

  const std::string kept =
      "; kept 4 files already there (--overwrite=never; --overwrite=always or older replaces "
      "them).\n";
  ToolResult again = RunTool({"extract", "-C", out, set});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.out, "Extracted 0 files, 0 bytes, into " + out + kept);
  EXPECT_EQ(again.err,
            "dvxtool: T1.TXT: exists; kept (see --overwrite)\n"
            "dvxtool: T2.TXT: exists; kept (see --overwrite)\n"
            "dvxtool: B.BIN: exists; kept (see --overwrite)\n"
            "dvxtool: E.DAT: exists; kept (see --overwrite)\n");
  ToolResult listed = RunTool({"extract", "-v", "-C", out, set});
  EXPECT_EQ(listed.out,
            "skipped     T1.TXT (exists; see --overwrite)\n"
            "skipped     T2.TXT (exists; see --overwrite)\n"
            "skipped     B.BIN (exists; see --overwrite)\n"
            "skipped     E.DAT (exists; see --overwrite)\n"
            "Extracted 0 files, 0 bytes, into " +
                out + kept);
  EXPECT_EQ(listed.err, "") << "each file said once";
  EXPECT_EQ(RunTool({"extract", "-v", "-q", "-C", out, set}).err, again.err)
      << "no list with --quiet: the kept files are said on standard error";
  ToolResult replaced = RunTool({"extract", "-v", "--overwrite=always", "-C", out, set, "T2.TXT"});
  EXPECT_EQ(replaced.out,
            "extracted   T2.TXT\nExtracted 1 file, 40,000 bytes, into " + out + ".\n");
  EXPECT_EQ(RunTool({"extract", "-q", "--overwrite=always", "-C", out, set}).out, "");

  const std::string zip = (dir / "x.zip").string();
  ToolResult c = RunTool({"convert", "-v", set, "-o", zip});
  EXPECT_EQ(c.exitCode, 0) << c.err;
  EXPECT_EQ(c.out,
            "converted T1.TXT\nconverted T2.TXT\nconverted B.BIN\nconverted E.DAT\n"
            "Wrote " +
                zip + ": 4 files, 140,000 bytes.\n");
}

// convert keeps an existing output unless --overwrite=always.
TEST_F(DvxtoolFirstHour, ConvertKeepsAnExistingOutput) {
  MakeVolumes();
  const std::string set = (dir / "set").string();
  const std::string zip = (dir / "x.zip").string();
  WriteFile(zip, "an older archive");
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--overwrite=never"}}) {
    std::vector<std::string> args = {"convert", set, "-o", zip};
    args.insert(args.end(), extra.begin(), extra.end());
    ToolResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "dvxtool: " + zip + " exists; kept (--overwrite=always replaces it)\n");
    EXPECT_EQ(ReadFile(zip), "an older archive");
  }
  const fs::path link = dir / "link.zip";
  fs::create_symlink(dir / "nowhere.zip", link);
  EXPECT_EQ(RunTool({"convert", set, "-o", link.string()}).exitCode, 1) << "a link to nothing";
  EXPECT_FALSE(fs::exists(dir / "nowhere.zip"));
  Json doc = RunTool({"convert", "--json", set, "-o", zip}).json();
  EXPECT_EQ(doc["error"], zip + " exists; kept (--overwrite=always replaces it)");
  ToolResult r = RunTool({"convert", "-q", "--overwrite=always", set, "-o", zip});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(zip).substr(0, 2), "PK");
  EXPECT_EQ(RunTool({"convert", "--overwrite=older", set, "-o", zip}).exitCode, 2);
}

// A DOS path or drive names nothing here: the message says what to give.
TEST_F(DvxtoolFirstHour, DosPathsSayWhatToGiveInstead) {
  struct Case {
    std::string argument;
    std::string err;
  };
  const Case cases[] = {
      {"A:",
       "A: is a DOS drive; give what it reads here: the disk image, the block device (such as "
       "/dev/fd0) or the folder that holds the set"},
      {"b:",
       "b: is a DOS drive; give what it reads here: the disk image, the block device (such as "
       "/dev/fd0) or the folder that holds the set"},
      {"C:\\",
       "C:\\ is a DOS drive; give what it reads here: the disk image, the block device (such as "
       "/dev/fd0) or the folder that holds the set"},
      {"C:\\SETS\\VX.V01",
       "C:\\SETS\\VX.V01 is a DOS path; give the path of that file or folder here, with / "
       "between names (SETS/VX.V01 below where the disk of drive C: is copied or mounted)"},
      {"A:VX.V01",
       "A:VX.V01 is a DOS path; give the path of that file or folder here, with / between "
       "names (VX.V01 below where the disk of drive A: is copied or mounted)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    ToolResult r = RunTool({"list", c.argument}, dir);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "dvxtool: " + c.err + "\n");
  }
  // A list of files that looks like one is read as a list.
  MakeVolumes();
  fs::copy(dir / "set", dir / "a");
  ToolResult list = RunTool({"list", "a:set"}, dir);
  EXPECT_EQ(list.exitCode, 0) << "a and set hold the same volumes: read once";
  EXPECT_EQ(list.err.find("DOS"), std::string::npos) << list.err;
}

// Help fits the terminal, ends with examples, and "help COMMAND" says what
// "COMMAND --help" says.
TEST_F(DvxtoolFirstHour, HelpFitsAndShowsExamples) {
  for (size_t width : {size_t{80}, size_t{60}}) {
    SCOPED_TRACE(width);
    auto run = [&](const std::vector<std::string>& args) {
      if (width == 80) return RunTool(args);  // no terminal, no COLUMNS: 80
      return RunToolWithEnvironment(args, {"COLUMNS=" + std::to_string(width)});
    };
    for (const char* command : {"list", "test", "extract", "convert", "help"}) {
      SCOPED_TRACE(command);
      ToolResult help = run({"help", command});
      EXPECT_EQ(help.exitCode, 0);
      EXPECT_EQ(help.out, run({command, "--help"}).out);
      EXPECT_NE(help.out.find("\nExamples:\n  dvxtool "), std::string::npos) << help.out;
      for (const std::string& line : LinesWith(help.out, "")) {
        EXPECT_LE(line.size(), width) << line;
      }
    }
    ToolResult all = run({"help"});
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_EQ(all.out, run({"--help"}).out);
    EXPECT_NE(all.out.find("dvxtool help COMMAND"), std::string::npos);
    for (const std::string& line : LinesWith(all.out, "")) EXPECT_LE(line.size(), width) << line;
  }

  ToolResult unknown = RunTool({"help", "frobnicate"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_EQ(unknown.err,
            "dvxtool: no command \"frobnicate\"; the commands: list, test, extract, convert, "
            "help\n");
}

}  // namespace
}  // namespace dvx::testing
