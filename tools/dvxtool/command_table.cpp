#include "tools/dvxtool/command_table.h"

#include <CLI/CLI.hpp>

namespace dvx::tool {
namespace {

void NoOptions(CLI::App&, Options&) {}

void ExtractOptions(CLI::App& extract, Options& options) {
  extract.add_option("-C,--directory", options.directory, "the destination (default: .)");
  extract
      .add_option_function<std::string>(
          "--overwrite",
          [&options](const std::string& when) {
            options.overwrite = when == "always"  ? Overwrite::kAlways
                                : when == "older" ? Overwrite::kOlder
                                                  : Overwrite::kNever;
          },
          "an existing file: never replaced (default), always, or when older than "
          "the archived one")
      ->check(CLI::IsMember({"never", "always", "older"}));
  extract.add_flag("--stdout", options.toStdout,
                   "write the one selected file's bytes to standard output");
  extract.add_flag("--salvage", options.salvage,
                   "go on past damage and missing volumes: write every file that can be "
                   "saved, at full length with zeros where bytes are lost");
  extract.add_flag("--no-holes", options.noHoles,
                   "with --salvage, write only the files with no lost bytes (a file with "
                   "bytes read with a data error is written, and reported as suspect)");
  extract.add_flag("-v,--verbose", options.verbose, "list every file written or kept");
}

void ConvertOptions(CLI::App& convert, Options& options) {
  convert.add_option("-o,--output", options.output, "the archive to write")->required();
  convert
      .add_option_function<std::string>(
          "--overwrite",
          [&options](const std::string& when) {
            options.overwrite = when == "always" ? Overwrite::kAlways : Overwrite::kNever;
          },
          "an existing OUT: never replaced (default) or always")
      ->check(CLI::IsMember({"never", "always"}));
  convert.add_flag("-v,--verbose", options.verbose, "list every file put in the archive");
}

void HelpOptions(CLI::App& help, Options& options) {
  help.add_option("COMMAND", options.helpTopic, "the command to explain (default: all of them)");
}

void MountOptions(CLI::App& mount, Options& options) {
  mount
      .add_option("SOURCE", options.sources,
                  "the sources of the set, as for list, then the folder to mount it on")
      ->required();
  mount.add_option("--set", options.setName, "the set to read when a source holds several");
  mount.add_option("--map", options.maps,
                   "IMAGE=MAPFILE: read the raw image IMAGE with the damage the GNU ddrescue "
                   "mapfile MAPFILE records");
  mount.add_flag("--salvage", options.salvage,
                 "show what can be saved of a damaged set, zeros where bytes are lost, with "
                 "DAMAGE.TXT and damage.json beside the files");
  mount.add_flag("-f,--foreground", options.foreground,
                 "stay in the foreground until unmounted (default: go to the background once "
                 "the folder is ready)");
  mount.add_flag("-q,--quiet", options.quiet, "no chatter");
}

void UnmountOptions(CLI::App& unmount, Options& options) {
  unmount.add_option("MOUNTPOINT", options.mountPoint, "the folder a set is mounted on")
      ->required();
}

constexpr char kListExamples[] =
    "  dvxtool list sets/               the set in a folder of volume files\n"
    "  dvxtool list floppies/           a folder of floppy images, one volume each\n"
    "  dvxtool list disk1.img:disk2.img images given as one list\n"
    "  dvxtool list --json backup.zip   the listing as JSON, from a zip of the volumes\n";

constexpr char kTestExamples[] =
    "  dvxtool test sets/               decode every block; exit 1 on damage\n"
    "  dvxtool test --json -q floppies/ the result as JSON, without the progress line\n";

constexpr char kExtractExamples[] =
    "  dvxtool extract -C restored sets/           every file into restored/\n"
    "  dvxtool extract sets/ README.TXT '*.DOC'    only these files\n"
    "  dvxtool extract sets/ -- SETS               a name that is also a folder here\n"
    "  dvxtool extract --overwrite=older sets/     replace only older copies\n"
    "  dvxtool extract --salvage -C saved sets/    all that can be saved of a damaged set\n"
    "  dvxtool extract --stdout sets/ README.TXT   one file to standard output\n";

constexpr char kConvertExamples[] =
    "  dvxtool convert sets/ -o backup.tar.gz       the set as a tar.gz archive\n"
    "  dvxtool convert floppies/ -o backup.zip -v   from floppy images, listing each file\n"
    "  dvxtool convert --overwrite=always sets/ -o backup.7z   replace backup.7z\n";

constexpr char kMountExamples[] =
    "  dvxtool mount sets/ /mnt/vx                the set's files in /mnt/vx, read-only\n"
    "  dvxtool mount -f sets/ /mnt/vx             the same, until Ctrl-C\n"
    "  dvxtool mount --salvage floppies/ /mnt/vx  what can be saved, and DAMAGE.TXT\n"
    "  dvxtool unmount /mnt/vx                    the folder given back\n";

constexpr char kUnmountExamples[] = "  dvxtool unmount /mnt/vx   end the mount made there\n";

constexpr char kHelpExamples[] =
    "  dvxtool help           every command\n"
    "  dvxtool help extract   extract's options and examples\n";

constexpr Command kCommands[] = {
    {"list", "List the files of a set: name, size, date and time, first volume, stored size.",
     kListExamples, true, NoOptions, RunList},
    {"test",
     "Read and decode every block, writing nothing, and say what was checked and what a "
     "salvage would restore; exit 1 on any damage.",
     kTestExamples, true, NoOptions, RunTest},
    {"extract",
     "Restore the files of a set, all or those named after the sources (DOS or shell "
     "wildcards; after -- when a name could be taken for a source), with their dates and "
     "times.",
     kExtractExamples, true, ExtractOptions, RunExtract},
    {"convert", "Write the files of a set as a .tar, .tar.gz, .tar.xz, .zip or .7z archive.",
     kConvertExamples, true, ConvertOptions, RunConvert},
    {"mount",
     "Mount the set's files, with their sizes and dates, as a read-only folder (FUSE), so "
     "that any program can read them without extracting.",
     kMountExamples, false, MountOptions, RunMount},
    {"unmount", "End a mount made by dvxtool mount.", kUnmountExamples, false, UnmountOptions,
     RunUnmount},
    {"help", "Show the help of dvxtool or of one command, with examples.", kHelpExamples, false,
     HelpOptions, RunHelp},
};

}  // namespace

std::span<const Command> Commands() {
  return kCommands;
}

const Command* FindCommand(std::string_view name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

}  // namespace dvx::tool
