// The set writer behind dvxpack: packs host files into the volumes of one
// archive set. Tests call it in-process to make their fixtures.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/media/floppy_formats.h"

namespace dvx {

// Bytes free on a freshly formatted 1.44M floppy, where a volume must go.
constexpr uint32_t kDefaultVolumeBytes = 1457664;
// A volume's length is read as a 32-bit count: no volume may be longer.
constexpr uint32_t kMaxVolumeBytes = 4294967295u;

struct PackOptions {
  std::string outDir;          // created (one level) when missing
  std::string setName = "VX";  // 1 to 8 DOS name characters, upper-cased here
  // Bytes per volume. None: kDefaultVolumeBytes, or with an image what its
  // format holds free. 0: as much as a volume (or the image) can hold.
  std::optional<uint32_t> volumeBytes;
  uint16_t blockBytes = 31744;  // 1 to 31,744
  bool store = false;           // never pack, every block raw
  // A file whose base name is no valid 8.3 name, or the same as an earlier
  // one's, is archived under a derived unique name (NAME~1.EXT) instead of
  // being refused.
  bool dosNames = false;
  // Write each volume onto its own freshly formatted floppy image of this
  // format, OUTDIR/SET01.IMG holding SET.V01 and so on.
  std::optional<FloppyFormat> image;
  // The most any volume holds; only tests lower it from kMaxVolumeBytes.
  uint32_t volumeCapBytes = kMaxVolumeBytes;
  // Asked between blocks and between volumes; true ends the pack as a
  // failure with the error "interrupted", leaving nothing behind. Once the
  // finished set is being moved into place it is no longer asked.
  std::function<bool()> stopRequested;
};

struct PackResult {
  std::vector<std::string> volumePaths;  // OUTDIR/SET.V01, ... (or SET01.IMG, ...) in order
  uint32_t totalBytes = 0;
  // Files of an earlier set of the same name beyond the new last volume,
  // removed when the new set took its place (host names, in volume order).
  std::vector<std::string> removedNames;
  // Names derived by dosNames: (host path, DOS name), in the order given.
  std::vector<std::pair<std::string, std::string>> derivedNames;
  // Files dated before 1980, stored as 1980-01-01 00:00:00 (host paths).
  std::vector<std::string> datedBefore1980;
};

// Writes OUTDIR/SET.V01, SET.V02, ... (or the images SET01.IMG, ...) holding
// `files` in the order given. On failure returns false with one line in
// `error` (no "dvxpack: " prefix) and leaves nothing of the set behind. An
// earlier set of the same name in OUTDIR is replaced wholly, and only once
// the whole new set has been written: its volumes are set aside, the new
// ones moved in, then the old ones deleted (or put back if that failed).
// Names are matched case-blind, as DOS would see them.
bool PackSet(const PackOptions& options, const std::vector<std::string>& files, std::string& error,
             PackResult* result = nullptr);

// The DOS name a host file is archived under: its base name upper-cased.
// Returns an empty optional when that is no valid 8.3 name.
std::optional<std::string> DosNameOf(std::string_view hostPath);

// True for a valid DOS 8.3 name (upper or lower case).
bool IsValidDosName(std::string_view name);

// A unique DOS name for a host file whose own is no valid 8.3 name or is
// taken: its letters upper-cased, characters DOS refuses left out, the name
// cut to leave room for "~N" and the extension to 3 characters (LONGNA~1.TXT).
// `taken` holds the names in use (upper case). Empty when no number up to
// 99999 gives a free name.
std::string DeriveDosName(std::string_view hostPath, const std::set<std::string>& taken);

// True for a set name: 1 to 8 characters of a DOS file name, no extension.
bool IsValidSetName(std::string_view name);

// The floppy format a size names: a format's own name (360K, 1.44M, DMF,
// 1.68M) or its size in KB or MB (1440K, 1440KB, 1.2MB, 1200K, 2880K),
// case-blind.
std::optional<FloppyFormat> FloppyFormatOfSize(std::string_view text);

// A host time as DOS packed date and time in local time: before 1980 gives
// 1980-01-01 00:00:00, after 2107 the last stamp DOS can hold.
void DosStampOf(std::time_t when, uint16_t& date, uint16_t& time);

// Parses a --volume-size value: a byte count, 0, or a floppy size such as
// 360K or 1.44M, which means the bytes free on a freshly formatted disk of
// that format. Returns false for anything else.
bool ParseVolumeSize(std::string_view text, uint32_t& bytes);

// Parses a --block-size value, 1 to 31,744.
bool ParseBlockSize(std::string_view text, uint16_t& bytes);

}  // namespace dvx
