#include "tools/dvxtool/medium_report.h"

#include <map>
#include <string>

#include "tools/dvxtool/commands.h"

namespace dvx::tool {
namespace {

using platform::SectorState;

uint64_t BytesIn(VolumeData& data, SectorState state) {
  const platform::DamageMap* damage = data.Damage();
  return damage != nullptr ? damage->Bytes(state) : 0;
}

std::string Counted(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "512 unreadable and 0 suspect bytes"
std::string DamageWords(uint64_t unreadable, uint64_t suspect) {
  return std::to_string(unreadable) + " unreadable and " +
         Counted(suspect, "suspect byte", "suspect bytes");
}

// The sentence about one image and the volumes of the set read from it.
struct ImageNote {
  ImageFacts facts;
  std::string volumes;  // "VX.V01: 512 unreadable and 0 suspect bytes, ..."
};

bool Worth(const ImageFacts& facts) {
  return facts.unreadableBytes != 0 || facts.suspectBytes != 0 || facts.lostDirectorySectors != 0 ||
         facts.lostFatSectors != 0;
}

std::string NoteLine(const ImageNote& note) {
  const ImageFacts& f = note.facts;
  std::string line =
      f.label + ": " + DamageWords(f.unreadableBytes, f.suspectBytes) + " on the image";
  if (!f.mapfile.empty()) line += " (by the mapfile " + f.mapfile + ")";
  line += "; of the set's volumes " + note.volumes;
  if (f.lostDirectorySectors != 0) {
    line += "; " + Counted(f.lostDirectorySectors, "directory sector", "directory sectors") +
            " could not be read, and a volume there may not be found";
  }
  if (f.lostFatSectors != 0) {
    line += "; " + Counted(f.lostFatSectors, "FAT sector", "FAT sectors") +
            " could not be read in any copy, and a volume's chain through one ends there";
  }
  return line;
}

}  // namespace

void AddMediumJson(Json& volume, VolumeData& data) {
  volume["unreadable"] = BytesIn(data, SectorState::Unreadable);
  volume["suspect"] = BytesIn(data, SectorState::Suspect);
  const std::optional<ImageFacts> facts = data.OnImage();
  if (!facts) {
    volume["image"] = Json();
    return;
  }
  volume["image"] = {{"path", facts->label},
                     {"mapfile", facts->mapfile.empty() ? Json() : Json(facts->mapfile)},
                     {"unreadable", facts->unreadableBytes},
                     {"suspect", facts->suspectBytes},
                     {"lost_directory_sectors", facts->lostDirectorySectors},
                     {"lost_fat_sectors", facts->lostFatSectors}};
}

void ReportMediumDamage(SetVolumes& volumes) {
  std::map<std::string, ImageNote> notes;  // by image, in the order of their names
  for (auto& [number, found] : volumes.volumes) {
    const std::optional<ImageFacts> facts = found.data->OnImage();
    if (!facts || !Worth(*facts)) continue;
    ImageNote& note = notes[facts->label];
    note.facts = *facts;
    const std::string name =
        found.label.substr(std::min(found.label.size(), facts->label.size() + 1));
    note.volumes += (note.volumes.empty() ? "" : ", ") + name + ": " +
                    DamageWords(BytesIn(*found.data, SectorState::Unreadable),
                                BytesIn(*found.data, SectorState::Suspect));
  }
  for (const auto& [label, note] : notes) Complain(NoteLine(note));
}

}  // namespace dvx::tool
