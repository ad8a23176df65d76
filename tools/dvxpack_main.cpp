// dvxpack: makes an archive set from host files.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "dvx_version.h"
#include "tools/pack_set.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "Usage: dvxpack [OPTION]... OUTDIR FILE...\n"
    "Packs FILEs into the archive set OUTDIR/SET.V01, SET.V02, ...\n"
    "\n"
    "  --name SET          set name, 1 to 8 characters of a DOS name (default VX)\n"
    "  --volume-size SIZE  bytes per volume: a count, 0 for no limit, or a floppy\n"
    "                      160K 180K 320K 360K 720K 1.2M 1.44M 2.88M (default 1.44M)\n"
    "  --block-size N      bytes per block, 1 to 31744 (default 31744)\n"
    "  --store             store every block raw, never pack\n"
    "  --help              show this help and exit\n"
    "  --version           show the version and exit\n"
    "\n"
    "Each FILE is archived under its base name in upper case, which must be a\n"
    "valid DOS 8.3 name, with its modification time in local time.\n";

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "dvxpack: %s\n", message.c_str());
  return code;
}

struct CommandLine {
  dvx::PackOptions options;
  std::vector<std::string> operands;
  bool help = false;
  bool version = false;
};

// Applies one option that takes a value. Returns an error text, empty when fine.
std::string ApplyOption(std::string_view name, std::string_view value, dvx::PackOptions& options) {
  if (name == "--name") {
    options.setName = std::string(value);
  } else if (name == "--volume-size") {
    if (!dvx::ParseVolumeSize(value, options.volumeBytes)) {
      return "invalid --volume-size \"" + std::string(value) +
             "\": give a byte count or 160K, 180K, 320K, 360K, 720K, 1.2M, 1.44M, 2.88M";
    }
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
    if (name == "--help" || name == "--version" || name == "--store") {
      if (eq != std::string_view::npos) return "option " + std::string(name) + " takes no value";
      line.help |= name == "--help";
      line.version |= name == "--version";
      line.options.store |= name == "--store";
      continue;
    }
    if (name != "--name" && name != "--volume-size" && name != "--block-size") {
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
    std::string error = ApplyOption(name, value, line.options);
    if (!error.empty()) return error;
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
  dvx::PackResult result;
  if (!dvx::PackSet(line.options, files, error, &result)) return Fail(kExitFailed, error);
  std::printf("%zu file%s, %u bytes, in %zu volume%s:\n", files.size(),
              files.size() == 1 ? "" : "s", result.totalBytes, result.volumePaths.size(),
              result.volumePaths.size() == 1 ? "" : "s");
  for (const std::string& path : result.volumePaths) std::printf("  %s\n", path.c_str());
  return 0;
}
