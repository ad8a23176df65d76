// The dvxtool commands. Each returns the process exit code: 0 success,
// 1 damage, a missing volume or a file not written, 2 a bad command line
// or a source that cannot be read.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/format/salvage.h"
#include "archive/format/set_reader.h"
#include "tools/dvxtool/report.h"
#include "tools/dvxtool/sources.h"

namespace dvx::tool {

constexpr int kExitOk = 0;
constexpr int kExitDamage = 1;
constexpr int kExitUsage = 2;

enum class Overwrite { kNever, kAlways, kOlder };

struct Options {
  std::vector<std::string> sources;
  std::string setName;            // --set
  std::vector<std::string> maps;  // --map IMAGE=MAPFILE, as given
  bool json = false;
  bool quiet = false;
  bool verbose = false;  // -v: extract and convert list every file
  // extract
  std::string directory = ".";
  Overwrite overwrite = Overwrite::kNever;
  bool toStdout = false;
  bool salvage = false;  // --salvage: write what can be saved of damaged files
  bool noHoles = false;  // --no-holes: with --salvage, only files with no lost bytes
  std::vector<std::string> patterns;
  // extract given no "--": an argument that names nothing may be a file name
  // meant as a pattern, and the message says where those go.
  bool namesWithoutDash = false;
  // convert
  std::string output;
  // help
  std::string helpTopic;
  // mount, unmount
  std::string mountPoint;
  bool foreground = false;  // -f: mount serves in the foreground
};

// A set opened from the sources: its volumes and a reader that has read the
// directory (or failed to: openError).
struct OpenedSet {
  SetVolumes volumes;
  std::unique_ptr<SetReader> reader;
  SetError openError;
};

// Collects and opens the set. Returns -1 when the directory was read, or the
// exit code after reporting the failure (in `doc` as well).
int OpenSet(const Options& options, OpenedSet& set, Json& doc);

// How every command begins: the document named after the command, the set
// opened. Returns the exit code when the command ends here (the failure
// reported, and the document printed with --json).
std::optional<int> StartCommand(const char* command, const Options& options, OpenedSet& set,
                                Json& doc);

// The "volumes" array of a salvage: every volume with its state, and the
// size and source of the ones there (the volume file that holds it, where
// disks were mixed up).
Json SalvageVolumesJson(OpenedSet& set, const SalvageReport& report);

// The "moved" array of a salvage: each volume file that holds another
// volume's data. Null when none does.
Json MovedVolumesJson(OpenedSet& set, const SalvageReport& report);
// A file's lost ranges as [[begin, end], ...].
Json LostJson(const SalvagedFile& file);
// File `i` of a salvage: name, size, status, lost and suspect ranges, "written" (0:
// the caller sets what it wrote) and the faults found in it.
Json SalvagedFileJson(const SalvageReport& report, size_t i);
// Every fault of a salvage, for the document's "errors".
Json SalvageErrorsJson(const SalvageReport& report);
// The salvage on standard error: volumes not present, the selected files
// (`selected` empty: every file) not whole unless `perFile` is false (when
// they are said elsewhere), and a summary line of the selected files.
void ReportSalvage(OpenedSet& set, const SalvageReport& report,
                   const std::vector<bool>& selected = {}, bool perFile = true);

// The "volumes" array: every volume from 1 to the highest one present or
// needed, with its status. `endVolume` is the volume where the stream ended
// when the walk reached its end (0 otherwise): volumes after it are not part
// of the set ("unused" when present, left out when missing).
Json VolumesJson(OpenedSet& set, const SetError& stop, unsigned endVolume = 0);

// Says on standard error why the walk through the set stopped; for a missing
// volume, with the files that cannot be read because of it, and, when a
// salvage's volume states are given, called a short volume when that is
// why the walk asked for one more.
void ReportStop(const SetError& stop, const std::vector<DirEntry>& directory,
                const std::vector<VolumeState>& states = {}, SetVolumes* volumes = nullptr);

// The bytes stored unpacked in the blocks a walk from where `reader` stands
// reaches; `all` is false when it stopped before the end.
uint64_t UncheckedBytes(SetReader& reader, bool& all);
// The lines of `test` for this salvage of the set, on `out`: each file with
// its status word, its faults below it; unless `quiet`, what was checked
// and what cannot be.
void PrintTest(OpenedSet& set, const SalvageReport& report, bool allOk, uint64_t unchecked,
               bool allWalked, bool quiet, std::FILE* out);
// The document of `test --json` for this salvage: volumes, files, errors,
// checked and ok, added to `doc`.
void AddTestJson(Json& doc, OpenedSet& set, const SalvageReport& report, uint64_t unchecked,
                 bool allWalked);

// Prints an error line "dvxtool: ..." on standard error.
void Complain(const std::string& message);
// Prints the document on standard output.
void PrintJson(const Json& doc);

int RunList(const Options& options);
int RunTest(const Options& options);
int RunExtract(const Options& options);
int RunConvert(const Options& options);
int RunHelp(const Options& options);
int RunMount(const Options& options);
int RunUnmount(const Options& options);

}  // namespace dvx::tool
