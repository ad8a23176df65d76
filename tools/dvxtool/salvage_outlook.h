// What a salvage would save, told when extract or convert stops at damage
// without --salvage: how many of the selected files would come back whole
// and the command that does it. The same look at the volumes tells a volume
// that ends early from a corrupt block, so that a fault there is called by
// its cause.
#pragma once

#include <string>
#include <vector>

#include "archive/format/salvage.h"
#include "tools/dvxtool/commands.h"

namespace dvx::tool {

struct SalvageOutlook {
  bool looked = false;  // false: no salvage was run, nothing below is known
  size_t selected = 0;
  size_t whole = 0;    // of the selected files, restored byte for byte
  size_t partial = 0;  // of the selected files, written with zeros where bytes are lost
  size_t suspect = 0;  // of the selected files, whole but with bytes read with a data error
  size_t gained = 0;   // of the files damage kept out, those the salvage would save
  std::vector<VolumeState> volumes;
  std::string command;  // the command line that does it
};

// Runs a salvage over the set, writing nothing, and counts the selected files
// (`selected` empty: every file) that it would save, and of those damage kept
// out (`keptOut`, one flag a file), the ones it would save whole or in part.
// `command` is the line that does it.
SalvageOutlook LookAhead(SetVolumes& volumes, const std::vector<bool>& selected,
                         const std::vector<bool>& keptOut, std::string command);

// "with --salvage, 12 of the 14 files come back whole and 1 in part (zeros
// where bytes are lost): dvxtool extract --salvage vols"; empty when the
// salvage would save none of the files damage kept out.
std::string OutlookLine(const SalvageOutlook& outlook);
Json OutlookJson(const SalvageOutlook& outlook);

// "dvxtool extract --salvage [--set NAME] [-C DIR] [--map IMAGE=MAPFILE]...
// SOURCE... [-- PATTERN...]": the sources read as they were, mapfiles too.
std::string SalvageCommandLine(const Options& options, const std::string& directory);

// The fault as a file's line says it after the name: "block 3: ..." or, when
// the volume it lies in (or the one before) ends early by `states` (a
// salvage's), that cause.
std::string FaultInFile(const SetError& error, const std::vector<VolumeState>& states,
                        SetVolumes& volumes);

// For a walk that stopped asking for a volume that the salvage, by
// `states`, does not find missing, since a volume before it is short and the
// stream ran on into the next ones: "volume 3 (VX.V03) is short, so the set
// ends early". Empty otherwise.
std::string EndedEarly(const SetError& stop, const std::vector<VolumeState>& states,
                       SetVolumes& volumes);

}  // namespace dvx::tool
