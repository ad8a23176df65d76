// The restore engine: every file of the directory, block by block, across
// the volumes of the set.
#pragma once

#include <cstdint>
#include <string_view>

#include "archive/format/records.h"

namespace dvx {

// A copy buffer holds one unpacked block: 1,984 paragraphs of 16 bytes. A
// restore needs the room of two; its output area, where the blocks of a file
// gather before they are written, is larger.
constexpr uint16_t kCopyBufferBytes = kMaxBlockBytes;

// Opens volume 1 (which lists and ends the run in list mode), then restores
// every file. Returns only after the last file has been restored.
void RestoreAll();

// After a Close or a WrBin: when LastIoError is set or ok is false, releases
// the buffers and the directory, prints the message and ends the run.
void CloseChecked(std::string_view message, bool ok);
// The same with the message prefix + path, joined only when it is shown.
void CloseChecked(std::string_view prefix, std::string_view path, bool ok);

// Tests only: the output area released (a run that ended early keeps it)
// and no output file in hand.
void ResetRestoreForTests();

}  // namespace dvx
