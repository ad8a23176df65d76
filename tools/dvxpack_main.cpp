// dvxpack: makes an archive set from host files.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "dvx_version.h"
#include "platform/media/floppy_formats.h"
#include "platform/process/stop_signals.h"
#include "tools/pack_set.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "Usage: dvxpack [OPTION]... OUTDIR FILE...\n"
    "Packs FILEs into the archive set OUTDIR/SET.V01, SET.V02, ...\n"
    "\n"
    "  --name SET           set name, 1 to 8 characters of a DOS name (default VX)\n"
    "  --volume-size SIZE   bytes per volume: a count, or a floppy format 160K 180K\n"
    "                       320K 360K 720K 1.2M 1.44M 2.88M DMF (or 1.68M), also\n"
    "                       written 1440K, 1200K, 1.44MB and the like, for the\n"
    "                       bytes free on a freshly formatted DOS disk of it\n"
    "                       (default 1.44M: 1457664 bytes); 0 for as much as a\n"
    "                       volume can hold (4294967295 bytes, or a whole image)\n"
    "  --image              write each volume onto its own formatted FAT12 floppy\n"
    "                       image OUTDIR/SET01.IMG, SET02.IMG, ... (the volume size\n"
    "                       then defaults to what the image holds free)\n"
    "  --image-format SIZE  the floppy format of the images (default 1.44M)\n"
    "  --block-size N       bytes per block, 1 to 31744 (default 31744)\n"
    "  --store              store every block raw, never pack\n"
    "  --dos-names          archive a file whose name is no valid 8.3 name, or is\n"
    "                       taken, under a derived one (LONGNA~1.TXT), listed on\n"
    "                       standard error\n"
    "  --help               show this help and exit\n"
    "  --version            show the version and exit\n"
    "\n"
    "Each FILE is archived under its base name in upper case, which must be a\n"
    "valid DOS 8.3 name (see --dos-names), with its modification time in local\n"
    "time (a date before 1980 is stored as 1980-01-01, with a warning). An earlier\n"
    "set of the same name in OUTDIR is replaced wholly, its extra volumes removed.\n";

constexpr char kFloppyNames[] = "160K, 180K, 320K, 360K, 720K, 1.2M, 1.44M, 2.88M, DMF";

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "dvxpack: %s\n", message.c_str());
  return code;
}

struct CommandLine {
  dvx::PackOptions options;
  bool image = false;
  std::string imageFormat;
  std::vector<std::string> operands;
  bool help = false;
  bool version = false;
};

// Applies one option that takes a value. Returns an error text, empty when fine.
std::string ApplyOption(std::string_view name, std::string_view value, CommandLine& line) {
  dvx::PackOptions& options = line.options;
  if (name == "--name") {
    if (!dvx::IsValidSetName(value)) {
      return "invalid --name \"" + std::string(value) +
             "\": give 1 to 8 characters of a DOS file name";
    }
    options.setName = std::string(value);
  } else if (name == "--volume-size") {
    uint32_t bytes = 0;
    if (!dvx::ParseVolumeSize(value, bytes)) {
      return "invalid --volume-size \"" + std::string(value) + "\": give a byte count or " +
             kFloppyNames;
    }
    options.volumeBytes = bytes;
  } else if (name == "--image-format") {
    if (!dvx::FloppyFormatOfSize(value)) {
      return "invalid --image-format \"" + std::string(value) + "\": give " + kFloppyNames;
    }
    line.imageFormat = std::string(value);
  } else if (name == "--block-size") {
    if (!dvx::ParseBlockSize(value, options.blockBytes)) {
      return "invalid --block-size \"" + std::string(value) + "\": give 1 to 31744";
    }
  }
  return "";
}

// GNU style: options anywhere, "--opt=value" or "--opt value", "--" ends them.
std::string Parse(int argc, char** argv, CommandLine& line) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      line.operands.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    size_t eq = arg.find('=');
    std::string_view name = arg.substr(0, eq);
    if (name == "--help" || name == "--version" || name == "--store" || name == "--image" ||
        name == "--dos-names") {
      if (eq != std::string_view::npos) return "option " + std::string(name) + " takes no value";
      line.help |= name == "--help";
      line.version |= name == "--version";
      line.options.store |= name == "--store";
      line.image |= name == "--image";
      line.options.dosNames |= name == "--dos-names";
      continue;
    }
    if (name != "--name" && name != "--volume-size" && name != "--block-size" &&
        name != "--image-format") {
      return "unknown option \"" + std::string(arg) + "\" (try --help)";
    }
    std::string_view value;
    if (eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return "option " + std::string(name) + " needs a value";
    }
    std::string error = ApplyOption(name, value, line);
    if (!error.empty()) return error;
  }
  if (!line.imageFormat.empty() && !line.image) return "option --image-format needs --image";
  if (line.image) {
    line.options.image =
        dvx::FloppyFormatOfSize(line.imageFormat.empty() ? "1.44M" : line.imageFormat);
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  std::string error = Parse(argc, argv, line);
  if (!error.empty()) return Fail(kExitUsage, error);
  if (line.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (line.version) {
    std::puts("dvxpack " DVX_VERSION);
    return 0;
  }
  if (line.operands.empty()) return Fail(kExitUsage, "no output directory given (try --help)");
  line.options.outDir = line.operands.front();
  std::vector<std::string> files(line.operands.begin() + 1, line.operands.end());
  if (files.empty()) return Fail(kExitUsage, "no files given (try --help)");
  dvx::platform::CatchStopSignals();
  line.options.stopRequested = [] { return dvx::platform::StopSignal() != 0; };
  dvx::PackResult result;
  bool packed = dvx::PackSet(line.options, files, error, &result);
  if (int signal = dvx::platform::StopSignal(); signal != 0) {
    // Honoured only now: a signal that came while the finished set was
    // being moved into place let that finish.
    std::fprintf(stderr, "dvxpack: interrupted by %s; %s\n", dvx::platform::StopSignalName(signal),
                 packed ? "the set had been written" : "the set was not written");
    return 128 + signal;
  }
  if (!packed) return Fail(kExitFailed, error);
  for (const auto& [path, name] : result.derivedNames) {
    std::fprintf(stderr, "dvxpack: %s archived as %s\n", path.c_str(), name.c_str());
  }
  for (const std::string& path : result.datedBefore1980) {
    std::fprintf(stderr, "dvxpack: warning: %s is dated before 1980; stored as 1980-01-01\n",
                 path.c_str());
  }
  if (!result.removedNames.empty()) {
    std::string names;
    for (const std::string& name : result.removedNames) names += (names.empty() ? "" : ", ") + name;
    std::fprintf(stderr, "dvxpack: removed %s of the earlier set\n", names.c_str());
  }
  std::string where =
      line.options.image ? " on " + std::string(line.options.image->name) + " floppy images" : "";
  std::printf("%zu file%s, %u bytes, in %zu volume%s%s:\n", files.size(),
              files.size() == 1 ? "" : "s", result.totalBytes, result.volumePaths.size(),
              result.volumePaths.size() == 1 ? "" : "s", where.c_str());
  for (const std::string& path : result.volumePaths) std::printf("  %s\n", path.c_str());
  return 0;
}
