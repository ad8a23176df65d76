#include "archive/volumes.h"

#include "archive/format/rules.h"
#include "archive/listing.h"
#include "console/dialogs.h"
#include "console/format.h"
#include "console/output.h"
#include "console/sound.h"
#include "console/text.h"
#include "console/window.h"
#include "critical/critical.h"
#include "paths/drive_space.h"
#include "paths/free_space.h"
#include "platform/dos_host/dos_host.h"
#include "platform/terminal/host_hints.h"
#include "session/options.h"
#include "session/session.h"

namespace dvx {

SequencerState Sequencer;

namespace {

constexpr uint16_t kPromptRow = 10;

// Any-key prompt of the sequencer for a disk in `drive`; Escape ends the run.
// Once it is answered DOS is told that the disk may have been changed (disk
// 0: the prompt named no disk).
void AskForDisk(std::string_view message, std::string_view prompt, char drive, uint16_t disk) {
  if (PromptBox(kCentred, kPromptRow, message, prompt, kWaitAnyKey, false) == 27) {
    Terminate(TerminateMode::Aborted);
  }
  platform::DosDiskPromptAnswered(DriveNumber(drive), disk);
}

// A name as it may be shown in a message: control characters as "?".
std::string Printable(std::string_view name) {
  std::string shown(name);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return shown;
}

// Volume 1: header, directory, summary, then the listing or the space check.
void ReadDirectory() {
  WriteText(Join("Reading from ", Sequencer.VolumePath), 1);
  WriteText("Getting my directory........", 0);
  // The header is read field by field, each with its own message.
  uint8_t header[kHeaderBytes] = {};
  ReadExact(header, 2, "Corrupted file. Cannot recover number of files value.");
  Sequencer.FileCount = DecodeHeader(header).fileCount;
  if (CheckFileCount(Sequencer.FileCount) != FileCountVerdict::kOk) {
    WriteText("Corrupted file. Cannot recover number of files value.", 1);
    platform::RaiseHostHint(platform::HostHint::EndedOnDamage);
    Terminate(TerminateMode::Aborted);
  }
  ReadExact(header + 2, 4, "Corrupted file. Cannot recover total space value.");
  ReadExact(header + 6, 5, "Corrupted file. Cannot recover setup options.");
  const ArchiveHeader decoded = DecodeHeader(header);
  Sequencer.TotalBytes = decoded.totalBytes;
  Sequencer.SetupOptions = decoded.setupOptions;
  std::vector<uint8_t> raw(kDirEntryBytes * Sequencer.FileCount);
  ReadExact(raw.data(), static_cast<uint16_t>(raw.size()),
            "Corrupted file. Cannot recover my directory.");
  Sequencer.ArchiveDirectory.resize(Sequencer.FileCount);
  for (uint16_t i = 0; i < Sequencer.FileCount; ++i) {
    Sequencer.ArchiveDirectory[i] = DecodeDirEntry(raw.data() + kDirEntryBytes * i);
  }
  if (!Options.ListMode) {
    // Names are outside input: every one must be a plain file name before
    // anything is written into the destination.
    for (uint16_t i = 0; i < Sequencer.FileCount; ++i) {
      if (IsPlainDosName(Sequencer.ArchiveDirectory[i])) continue;
      WriteText("Corrupted file. Bad name, entry " +
                    FormatNumber(static_cast<uint16_t>(i + 1), 10, 0, Align::Left) + ": " +
                    Printable(ArrayText(Sequencer.ArchiveDirectory[i].name, kNameBytes)),
                1);
      platform::RaiseHostHint(platform::HostHint::EndedOnDamage);
      Terminate(TerminateMode::Aborted);
    }
    // The file layer cuts names at 64 characters: a longer destination path
    // would be cut and files would overwrite one another.
    for (const DirEntry& entry : Sequencer.ArchiveDirectory) {
      std::string_view name = ArrayText(entry.name, kNameBytes);
      if (Session.DestDir.size() + name.size() <= kPathCapacity) continue;
      WriteText("", 1);
      WriteText(Join("Destination path too long for ", name), 1);
      Terminate(TerminateMode::Aborted);
    }
  }
  WriteText("Done.", 1);
  WriteText("", 1);
  WriteText("Total number of files in archive: ", 0);
  WriteAt(35, CurrentRow(), kLabelColour, kBackgroundColour,
          FormatNumber(Sequencer.FileCount, 10, 8, Align::Left), 1);
  WriteText("Total destination space needed  :", 0);
  WriteAt(35, CurrentRow(), kLabelColour, kBackgroundColour,
          FormatLongNumber(Sequencer.TotalBytes, 10, 8, Align::Left), 0);
  if (Options.ListMode) ListDirectory();
  CheckFreeSpace(Sequencer.TotalBytes);
}

}  // namespace

void OpenNextVolume(uint16_t& volumeNumber, std::string& volumePath) {
  ++volumeNumber;
  Sequencer.BytesConsumed = 0;
  if (volumeNumber > kMaxVolumes) {
    // Two digits name at most 99 volumes: a stream that runs on is damaged.
    WriteText("", 1);
    WriteText(Join("Integrity error. The set runs on past ", volumePath), 1);
    platform::RaiseHostHint(platform::HostHint::EndedOnDamage);
    Terminate(TerminateMode::Aborted);
  }
  volumePath = Join(Session.SourceDir, VolumeFileName(Session.VolumeBase, volumeNumber));
  if (!Options.SoundOff) DiskCue();
  if (volumeNumber != 1 || !Options.BeginNow) {
    AskForDisk(
        "Insert disk " + FormatNumber(volumeNumber, 10, 0, Align::Left) + " or hit <esc> to quit.",
        "Hit enter to continue", volumePath.empty() ? '\\' : volumePath[0], volumeNumber);
  }
  LocateVolume(volumePath);
  Sequencer.SourceHandle = OpenOrCreate(volumePath, kOpenExisting);
  if (volumeNumber != 1) return;
  ReadDirectory();
}

void LocateVolume(std::string_view path) {
  const char drive = path.empty() ? '\\' : path[0];
  while (true) {
    // DOS reads the drive for this request; a missing or unreadable disk
    // raises its critical error here, before the file is searched.
    const uint32_t errorsBefore = CriticalErrorCount();
    DriveFreeBytes(drive);
    if (CriticalErrorCount() != errorsBefore && LastCriticalAnswer() == 'A') {
      if (PromptBox(kCentred, kPromptRow, "This target disk is inaccessible.",
                    "Try with another disk? (y/n)", kWaitYesNo, false) != 'Y') {
        Terminate(TerminateMode::Aborted);
      }
      AskForDisk(std::string("Insert another disk into drive ") + drive + ":",
                 "Hit <enter> when ready.", drive, 0);
      continue;
    }
    Sequencer.VolumeSize = FileSize(path);
    if (Sequencer.VolumeSize != 0) return;
    AskForDisk(Join(Join("Cannot find ", path), ". Swap disks or hit <esc> to quit."),
               "Hit enter to continue", drive, 0);
  }
}

bool TryReadExact(void* buffer, uint16_t count) {
  uint16_t n = RdBin(Sequencer.SourceHandle, buffer, count);
  if (n != count || !IoOk()) return false;
  Sequencer.BytesConsumed += n;
  return true;
}

void ReadFailed(std::string_view message) {
  platform::RaiseHostHint(platform::HostHint::EndedOnDamage);
  WriteText("", 1);
  WriteText(Join("File read error: ", Sequencer.VolumePath), 1);
  if (!message.empty()) WriteText(message, 1);
  Terminate(TerminateMode::Aborted);
}

uint16_t ReadExact(void* buffer, uint16_t count, std::string_view message) {
  if (!TryReadExact(buffer, count)) ReadFailed(message);
  return count;
}

FileHandle OpenOrCreate(std::string_view name, uint8_t mode) {
  FileHandle handle;
  if (mode == kOpenExisting) {
    // Volumes are only read: a set on read-only media must restore.
    handle = OpenReadOnly(name);
    if (handle == kNoFile) {
      WriteText(Join("File Open error: ", name), 1);
      Terminate(TerminateMode::Aborted);
    }
  } else {
    handle = Create(name);
    if (handle == kNoFile) {
      WriteText(Join("File Creation error: ", name), 1);
      Terminate(TerminateMode::Aborted);
    }
  }
  return handle;
}

uint32_t FileSize(std::string_view name) {
  SearchRecord record;
  return ReadFirstEntry(name, kAttrArchive, record) ? record.size : 0;
}

void ResetVolumesForTests() {
  Sequencer = {};
}

}  // namespace dvx
