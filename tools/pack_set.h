// The set writer behind dvxpack: packs host files into the volumes of one
// archive set. Tests call it in-process to make their fixtures.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dvx {

constexpr uint32_t kDefaultVolumeBytes = 1474560;  // a 1.44M floppy

struct PackOptions {
  std::string outDir;                          // created (one level) when missing
  std::string setName = "VX";                  // 1 to 8 DOS name characters, upper-cased here
  uint32_t volumeBytes = kDefaultVolumeBytes;  // 0: no limit
  uint16_t blockBytes = 31744;                 // 1 to 31,744
  bool store = false;                          // never pack, every block raw
};

struct PackResult {
  std::vector<std::string> volumePaths;  // OUTDIR/SET.V01, ... in order
  uint32_t totalBytes = 0;
};

// Writes OUTDIR/SET.V01, SET.V02, ... holding `files` in the order given.
// On failure returns false with one line in `error` (no "dvxpack: " prefix)
// and leaves nothing of the set behind; volumes of an earlier set of the same
// name are only replaced once the whole new set has been written.
bool PackSet(const PackOptions& options, const std::vector<std::string>& files, std::string& error,
             PackResult* result = nullptr);

// The DOS name a host file is archived under: its base name upper-cased.
// Returns an empty optional when that is no valid 8.3 name.
std::optional<std::string> DosNameOf(std::string_view hostPath);

// True for a valid DOS 8.3 name (upper or lower case).
bool IsValidDosName(std::string_view name);

// A host time as DOS packed date and time in local time: before 1980 gives
// 1980-01-01 00:00:00, after 2107 the last stamp DOS can hold.
void DosStampOf(std::time_t when, uint16_t& date, uint16_t& time);

// Parses a --volume-size value: a byte count, 0, or a floppy size such as
// 360K or 1.44M. Returns false for anything else.
bool ParseVolumeSize(std::string_view text, uint32_t& bytes);

// Parses a --block-size value, 1 to 31,744.
bool ParseBlockSize(std::string_view text, uint16_t& bytes);

}  // namespace dvx
