#include "archive/restore.h"

#include <cstring>
#include <memory>

#include "archive/lzw.h"
#include "archive/volumes.h"
#include "console/format.h"
#include "console/keyboard.h"
#include "console/output.h"
#include "console/sound.h"
#include "console/text.h"
#include "console/window.h"
#include "session/options.h"
#include "session/session.h"

namespace dvx {
namespace {

constexpr uint32_t kBuffersBytes = 2u * kCopyBufferBytes;  // 63,488

struct RestoreState {
  std::unique_ptr<uint8_t[]> CopyBuffer1;
  std::unique_ptr<uint8_t[]> CopyBuffer2;
  std::string DestPath;
  FileHandle DestHandle = kNoFile;
};
RestoreState state;

void ReleaseBuffers() {
  state.CopyBuffer1.reset();
  state.CopyBuffer2.reset();
  Sequencer.ArchiveDirectory.clear();
  Sequencer.ArchiveDirectory.shrink_to_fit();
}

std::string BlockMessage(std::string_view what, std::string_view name) {
  return Join(Join(Join(what, name), " in "), Sequencer.VolumePath);
}

void SwitchVolume() {
  Close(Sequencer.SourceHandle);
  CloseChecked("Cannot close ", Sequencer.VolumePath, true);
  OpenNextVolume(Sequencer.VolumeNumber, Sequencer.VolumePath);
}

[[noreturn]] void IntegrityError(std::string_view name) {
  WriteText("", 1);
  WriteText(BlockMessage("Integrity error. Cannot recover block: ", name), 1);
  Close(Sequencer.SourceHandle);
  CloseChecked("Cannot close ", Sequencer.VolumePath, true);
  Close(state.DestHandle);
  CloseChecked("Cannot close ", state.DestPath, true);
  Terminate(TerminateMode::Aborted);
}

// The limits every reader relies on; a block beyond them, or one that would
// overrun its file, is damaged and never reaches the buffers.
bool WithinLimits(const BlockRecord& record, uint32_t remaining) {
  if (record.unpackedLength > kMaxBlockBytes || record.unpackedLength > remaining) return false;
  if (record.IsRaw()) return true;
  return record.unpackedLength >= 1 && record.storedLength <= kMaxPackedBytes;
}

// Reads a block's stored data into its assembly area, crossing into the next
// volume whenever a read comes back short at a volume's end. The data land
// directly in the assembly area: one bulk read per volume piece.
void ReadBlockData(uint8_t* assembly, uint16_t stored, std::string_view name) {
  uint16_t have = 0;
  while (have < stored) {
    uint16_t want = static_cast<uint16_t>(stored - have);
    uint16_t n = RdBin(Sequencer.SourceHandle, assembly + have, want);
    if (n == 65535) IntegrityError(name);
    Sequencer.BytesConsumed += n;
    bool shortRead = n < want;
    if (shortRead && Sequencer.BytesConsumed < Sequencer.VolumeSize) IntegrityError(name);
    have = static_cast<uint16_t>(have + n);
    if (shortRead) SwitchVolume();
  }
}

void RestoreFile(const DirEntry& entry) {
  const std::string_view name = ArrayText(entry.name, kNameBytes);
  state.DestPath = Join(Session.DestDir, name);
  std::string line = Join("Vexilrestoring ", name);
  line =
      Join(line, RepeatChar(' ', static_cast<uint16_t>(name.size() < 12 ? 12 - name.size() : 0)));
  line = Join(Join(line, " to "), Session.DestDir);
  WriteText(line, 0);
  state.DestHandle = OpenOrCreate(state.DestPath, kCreateNew);
  uint32_t remaining = entry.size;
  uint32_t done = 0;
  WriteAt(61, CurrentRow(), kValueColour, kBackgroundColour, "%0.00", 0);
  do {
    if (EscapePressed(27)) Terminate(TerminateMode::Aborted);
    WriteAt(77, CurrentRow(), kValueColour, kBackgroundColour,
            FormatNumber(Sequencer.VolumeNumber, 10, 2, Align::Right), 0);
    if (Sequencer.BytesConsumed == Sequencer.VolumeSize) SwitchVolume();
    uint8_t raw[kBlockRecordBytes];
    if (!TryReadExact(raw, kBlockRecordBytes)) {
      ReadFailed(BlockMessage("Cannot recover block record: ", name));
    }
    BlockRecord record = DecodeBlockRecord(raw);
    if (!WithinLimits(record, remaining)) IntegrityError(name);
    if (record.IsRaw()) {
      ReadBlockData(state.CopyBuffer2.get(), record.storedLength, name);
      WrBin(state.DestHandle, state.CopyBuffer2.get(), record.unpackedLength);
    } else {
      ReadBlockData(PackedArea(), record.storedLength, name);
      LzwUnpack(record.storedLength, record.unpackedLength, state.CopyBuffer1.get());
      WrBin(state.DestHandle, state.CopyBuffer1.get(), record.unpackedLength);
    }
    CloseChecked("File write error: ", state.DestPath, IoOk());
    done += record.unpackedLength;
    WriteAt(59, CurrentRow(), kValueColour, kBackgroundColour, FormatPercent(done, entry.size, 7),
            0);
    if (!Options.SoundOff) BlockTick();
    remaining -= record.unpackedLength;
  } while (remaining != 0);
  WriteAt(66, CurrentRow(), kLabelColour, kBackgroundColour, ", done.", 1);
  SetFileDateTime(state.DestHandle, entry.time, entry.date);
  Close(state.DestHandle);
  CloseChecked("Cannot close ", state.DestPath, true);
}

}  // namespace

void CloseChecked(std::string_view prefix, std::string_view path, bool ok) {
  if (LastIoError() == 0 && ok) return;
  CloseChecked(Join(prefix, path), ok);
}

void CloseChecked(std::string_view message, bool ok) {
  if (LastIoError() == 0 && ok) return;
  std::string text(message);  // the message may name state released below
  ReleaseBuffers();
  WriteText("", 1);
  WriteText(text, 1);
  Terminate(TerminateMode::Aborted);
}

void RestoreAll() {
  Sequencer.VolumeNumber = 0;
  OpenNextVolume(Sequencer.VolumeNumber, Sequencer.VolumePath);
  uint32_t freeBytes = LargestFreeBlock();
  if (freeBytes < kBuffersBytes) {
    WriteText("", 1);
    WriteText("Not enough memory for copy buffers.", 1);
    WriteText(FormatLongNumber(freeBytes, 10, 0, Align::Left) + " free.", 1);
    Terminate(TerminateMode::Aborted);
  }
  state.CopyBuffer1 = std::make_unique<uint8_t[]>(kCopyBufferBytes);
  state.CopyBuffer2 = std::make_unique<uint8_t[]>(kCopyBufferBytes);
  WriteAt(59, CurrentRow(), kLabelColour, kBackgroundColour, "Complete", 0);
  WriteAt(75, CurrentRow(), kLabelColour, kBackgroundColour, "Disk", 1);
  for (const DirEntry& entry : Sequencer.ArchiveDirectory) RestoreFile(entry);
  ReleaseBuffers();
}

void ResetRestoreForTests() {
  state = {};
}

}  // namespace dvx
