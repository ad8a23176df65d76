#include "archive/restore.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "archive/format/rules.h"
#include "archive/unpack.h"
#include "archive/volumes.h"
#include "console/format.h"
#include "console/keyboard.h"
#include "console/output.h"
#include "console/sound.h"
#include "console/text.h"
#include "console/window.h"
#include "platform/terminal/host_hints.h"
#include "session/options.h"
#include "session/session.h"

namespace dvx {
namespace {

constexpr uint32_t kBuffersBytes = 2u * kCopyBufferBytes;  // 63,488

// The blocks of the file in hand gather in one output area and go out in
// large writes of whole pages (at page-aligned file offsets) instead of one
// write per block: a write when the area cannot take another block, one at
// the end of the file, and one before anything that may end the run or wait
// for a disk (a volume switch, Escape, a damaged block), so that what was
// restored is on the destination then. A failed or short write is reported
// for the file in hand as before; the percentage shown with it is the one of
// the block before the write. The complete blocks not yet written are
// published as the file's unwritten bytes (SetUnwrittenBytes) whenever they
// change, so that an end of the process from inside a request or by a signal
// still writes what was restored so far, as a write per block would have.
constexpr uint32_t kPageBytes = 4096;
constexpr uint32_t kOutputBytes = 512u * 1024;
static_assert(kOutputBytes >= 2 * (kMaxBlockBytes + kPageBytes));

// Page-aligned through the aligned operator new, which every C++ runtime has
// (std::aligned_alloc is missing from some).
struct FreeAligned {
  void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t{kPageBytes}); }
};

struct OutputArea {
  std::unique_ptr<uint8_t[], FreeAligned> Bytes;
  uint32_t Start = 0;    // the first byte not written yet
  uint32_t End = 0;      // the end of the complete blocks
  uint32_t Written = 0;  // bytes of the file written so far
};

struct RestoreState {
  OutputArea Output;
  std::string DestPath;
  FileHandle DestHandle = kNoFile;
};
RestoreState state;

// What the end of the process writes if the program does not: the complete
// blocks from Start to End, which belong at file offset Written.
void PublishUnwritten() {
  const OutputArea& out = state.Output;
  if (out.Bytes == nullptr || state.DestHandle == kNoFile) {
    SetUnwrittenBytes(kNoFile, nullptr, 0, 0);
    return;
  }
  SetUnwrittenBytes(state.DestHandle, out.Bytes.get() + out.Start, out.Written,
                    out.End - out.Start);
}

void ReleaseBuffers() {
  SetUnwrittenBytes(kNoFile, nullptr, 0, 0);
  state.Output.Bytes.reset();
  Sequencer.ArchiveDirectory.clear();
  Sequencer.ArchiveDirectory.shrink_to_fit();
}

// Writes the next count bytes of the output area.
void WriteOut(uint32_t count) {
  OutputArea& out = state.Output;
  WrBinLong(state.DestHandle, out.Bytes.get() + out.Start, count);
  out.Start += count;
  out.Written += count;
  PublishUnwritten();
}

// Where the next block lands: after the complete blocks, with the unwritten
// rest moved to the front when the area has no room left for a block. That
// rest is less than a page (BlockDone wrote the pages before it), so it never
// overlaps its new place and stays whole where it is published until the
// move is done.
uint8_t* NextBlockArea() {
  OutputArea& out = state.Output;
  if (kOutputBytes - out.End < kMaxBlockBytes) {
    std::memmove(out.Bytes.get(), out.Bytes.get() + out.Start, out.End - out.Start);
    out.End -= out.Start;
    out.Start = 0;
    PublishUnwritten();
  }
  return out.Bytes.get() + out.End;
}

// A block of n bytes has landed at NextBlockArea: written with the file's
// last block, or as whole pages when the area is nearly full.
void BlockDone(uint16_t n, bool lastOfFile) {
  OutputArea& out = state.Output;
  out.End += n;
  PublishUnwritten();
  uint32_t count = 0;
  if (lastOfFile) {
    count = out.End - out.Start;
  } else if (kOutputBytes - out.End < kMaxBlockBytes) {
    uint32_t pageEnd = (out.Written + (out.End - out.Start)) / kPageBytes * kPageBytes;
    count = pageEnd > out.Written ? pageEnd - out.Written : 0;
  }
  if (count == 0) return;
  WriteOut(count);
  CloseChecked("File write error: ", state.DestPath, IoOk());
}

// Writes every complete block not written yet. Checked, a failure ends the
// run with the file's write error; unchecked (the run is ending for another
// reason, given next), it is only the best that can be done.
void SaveOutput(bool checked) {
  OutputArea& out = state.Output;
  if (out.Bytes == nullptr || out.End == out.Start) return;
  WriteOut(out.End - out.Start);
  if (checked) CloseChecked("File write error: ", state.DestPath, IoOk());
}

// The file in hand is closed: nothing of it may be written at the end any
// more (its descriptor may serve another file next).
void WithdrawAndClose() {
  SetUnwrittenBytes(kNoFile, nullptr, 0, 0);
  Close(state.DestHandle);
  state.DestHandle = kNoFile;
}

std::string BlockMessage(std::string_view what, std::string_view name) {
  return Join(Join(Join(what, name), " in "), Sequencer.VolumePath);
}

void SwitchVolume() {
  SaveOutput(true);
  Close(Sequencer.SourceHandle);
  CloseChecked("Cannot close ", Sequencer.VolumePath, true);
  OpenNextVolume(Sequencer.VolumeNumber, Sequencer.VolumePath);
}

[[noreturn]] void IntegrityError(std::string_view name) {
  platform::RaiseHostHint(platform::HostHint::EndedOnDamage);
  SaveOutput(false);
  WriteText("", 1);
  WriteText(BlockMessage("Integrity error. Cannot recover block: ", name), 1);
  Close(Sequencer.SourceHandle);
  CloseChecked("Cannot close ", Sequencer.VolumePath, true);
  WithdrawAndClose();
  CloseChecked("Cannot close ", state.DestPath, true);
  Terminate(TerminateMode::Aborted);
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
  state.Output.Start = state.Output.End = state.Output.Written = 0;
  uint32_t remaining = entry.size;
  uint32_t done = 0;
  WriteAt(61, CurrentRow(), kValueColour, kBackgroundColour, "%0.00", 0);
  do {
    if (EscapePressed(27)) {
      SaveOutput(false);
      Terminate(TerminateMode::Aborted);
    }
    WriteAt(77, CurrentRow(), kValueColour, kBackgroundColour,
            FormatNumber(Sequencer.VolumeNumber, 10, 2, Align::Right), 0);
    if (Sequencer.BytesConsumed == Sequencer.VolumeSize) SwitchVolume();
    uint8_t raw[kBlockRecordBytes];
    if (!TryReadExact(raw, kBlockRecordBytes)) {
      SaveOutput(false);
      ReadFailed(BlockMessage("Cannot recover block record: ", name));
    }
    BlockRecord record = DecodeBlockRecord(raw);
    // A block the format's rule refuses is damaged and never reaches the
    // buffers.
    if (CheckBlockRecord(record, remaining) != BlockVerdict::kOk) IntegrityError(name);
    if (record.IsRaw()) {
      ReadBlockData(NextBlockArea(), record.storedLength, name);
    } else {
      ReadBlockData(PackedArea(), record.storedLength, name);
      if (!LzwTryUnpack(record.storedLength, record.unpackedLength, NextBlockArea())) {
        SaveOutput(false);
        LzwCorruptBlock();
      }
    }
    remaining -= record.unpackedLength;
    BlockDone(record.unpackedLength, remaining == 0);
    done += record.unpackedLength;
    WriteAt(59, CurrentRow(), kValueColour, kBackgroundColour, FormatPercent(done, entry.size, 7),
            0);
    if (!Options.SoundOff) BlockTick();
  } while (remaining != 0);
  WriteAt(66, CurrentRow(), kLabelColour, kBackgroundColour, ", done.", 1);
  SetFileDateTime(state.DestHandle, entry.time, entry.date);
  WithdrawAndClose();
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
  if (freeBytes >= kBuffersBytes) {
    state.Output.Bytes.reset(static_cast<uint8_t*>(
        ::operator new[](kOutputBytes, std::align_val_t{kPageBytes}, std::nothrow)));
  }
  if (state.Output.Bytes == nullptr) {
    WriteText("", 1);
    WriteText("Not enough memory for copy buffers.", 1);
    WriteText(FormatLongNumber(freeBytes, 10, 0, Align::Left) + " free.", 1);
    Terminate(TerminateMode::Aborted);
  }
  WriteAt(59, CurrentRow(), kLabelColour, kBackgroundColour, "Complete", 0);
  WriteAt(75, CurrentRow(), kLabelColour, kBackgroundColour, "Disk", 1);
  for (const DirEntry& entry : Sequencer.ArchiveDirectory) RestoreFile(entry);
  ReleaseBuffers();
}

void ResetRestoreForTests() {
  SetUnwrittenBytes(kNoFile, nullptr, 0, 0);
  state = {};
}

}  // namespace dvx
