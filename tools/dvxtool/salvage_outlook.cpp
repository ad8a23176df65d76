#include "tools/dvxtool/salvage_outlook.h"

#include <algorithm>

namespace dvx::tool {

SalvageOutlook LookAhead(SetVolumes& volumes, const std::vector<bool>& selected,
                         const std::vector<bool>& keptOut, std::string command) {
  SalvageOutlook outlook;
  const SalvageReport report = Salvage(volumes, nullptr);
  if (report.openError) return outlook;
  outlook.looked = true;
  outlook.volumes = report.volumes;
  outlook.command = std::move(command);
  for (size_t i = 0; i < report.files.size(); ++i) {
    if (!selected.empty() && (i >= selected.size() || !selected[i])) continue;
    ++outlook.selected;
    const SalvageStatus status = report.files[i].status;
    if (status == SalvageStatus::kOk) ++outlook.whole;
    if (status == SalvageStatus::kDamaged || status == SalvageStatus::kPartial) ++outlook.partial;
    if (status == SalvageStatus::kSuspect) ++outlook.suspect;
    if (i < keptOut.size() && keptOut[i] && status != SalvageStatus::kLost) ++outlook.gained;
  }
  return outlook;
}

std::string OutlookLine(const SalvageOutlook& outlook) {
  if (!outlook.looked || outlook.gained == 0) return "";
  std::vector<std::string> parts = {std::to_string(outlook.whole) + " of the " +
                                    Files(outlook.selected) +
                                    (outlook.whole == 1 ? " comes" : " come") + " back whole"};
  if (outlook.partial > 0) {
    parts.push_back(std::to_string(outlook.partial) + " in part (zeros where bytes are lost)");
  }
  if (outlook.suspect > 0) {
    parts.push_back(std::to_string(outlook.suspect) + " with bytes read with a data error");
  }
  std::string line = "with --salvage, " + parts[0];
  for (size_t i = 1; i < parts.size(); ++i) {
    line += (i + 1 == parts.size() ? " and " : ", ") + parts[i];
  }
  return line + ": " + outlook.command;
}

Json OutlookJson(const SalvageOutlook& outlook) {
  if (!outlook.looked) return Json();
  return {{"selected", outlook.selected},
          {"whole", outlook.whole},
          {"partial", outlook.partial},
          {"suspect", outlook.suspect},
          {"command", outlook.command}};
}

std::string SalvageCommandLine(const Options& options, const std::string& directory) {
  std::string line = "dvxtool extract --salvage";
  if (!options.setName.empty()) line += " --set " + ShellWord(options.setName);
  if (directory != ".") line += " -C " + ShellWord(directory);
  for (const std::string& map : options.maps) line += " --map " + ShellWord(map);
  for (const std::string& source : options.sources) line += " " + ShellWord(source);
  if (!options.patterns.empty()) {
    line += " --";
    for (const std::string& pattern : options.patterns) line += " " + ShellWord(pattern);
  }
  return line;
}

namespace {

bool IsShort(const std::vector<VolumeState>& states, unsigned volume) {
  return volume >= 1 && volume <= states.size() && states[volume - 1] == VolumeState::kShort;
}

// " (volume 2, byte 1155)": where the fault was found.
std::string Place(const SetError& error) {
  if (error.volume == 0) return "";
  return " (volume " + std::to_string(error.volume) + ", byte " + std::to_string(error.offset) +
         ")";
}

}  // namespace

std::string FaultInFile(const SetError& error, const std::vector<VolumeState>& states,
                        SetVolumes& volumes) {
  // A volume that ends early makes the block running past its end look
  // corrupt, and the records read after it look broken: the cause is the
  // cut, said as such.
  const std::string block = error.block >= 0 ? "block " + std::to_string(error.block) + ": " : "";
  if (error.fault != SetFault::kMissingVolume && error.fault != SetFault::kReadFailed) {
    if (IsShort(states, error.volume)) {
      return block + "volume " + std::to_string(error.volume) + " (" +
             volumes.VolumeLabel(error.volume) + ") is short; the block that runs past its end " +
             "cannot be read" + Place(error);
    }
    if (IsShort(states, error.volume - 1)) {
      return block + "volume " + std::to_string(error.volume - 1) + " (" +
             volumes.VolumeLabel(error.volume - 1) +
             ") is short; the blocks after its end cannot be followed" + Place(error);
    }
  }
  return DescribeInFile(error);
}

std::string EndedEarly(const SetError& stop, const std::vector<VolumeState>& states,
                       SetVolumes& volumes) {
  if (stop.fault != SetFault::kMissingVolume || stop.volume == 0) return "";
  if (stop.volume <= states.size() && states[stop.volume - 1] == VolumeState::kMissing) return "";
  for (unsigned v = std::min<unsigned>(stop.volume - 1, static_cast<unsigned>(states.size()));
       v >= 1; --v) {
    if (IsShort(states, v)) {
      return "volume " + std::to_string(v) + " (" + volumes.VolumeLabel(v) +
             ") is short, so the set ends early";
    }
  }
  return "";
}

}  // namespace dvx::tool
