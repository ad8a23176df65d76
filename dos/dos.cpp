#include "dos/dos.h"

#include <algorithm>
#include <cstring>

#include "dos/fault.h"
#include "platform/dos_host/dos_errors.h"
#include "platform/dos_host/dos_host.h"
#include "platform/process/process.h"
#include "platform/process/signals.h"
#include "platform/terminal/video.h"

namespace dvx {
namespace {

constexpr size_t kNameCapacity = 64;

struct DosState {
  uint16_t LastIoError = 0;
  uint16_t MostRecentFailure = 0;
  bool IoOk = true;
  bool ReportIoErrors = true;
};
DosState state;

[[noreturn]] void Reentered() {
  platform::BiosTeletype("Dos Re-entered");
  platform::BiosTeletype("\r\n");
  platform::ExitProcess(platform::kExitDosReentered);
}

// Holds the gate for one request. A request made while another holds it (from
// inside the critical-error handler) ends the process.
class Gate {
 public:
  Gate() {
    if (!platform::EnterDosGate()) Reentered();
  }
  ~Gate() { platform::LeaveDosGate(); }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
};

// One DOS request under the busy gate.
template <typename Request>
uint16_t Gated(Request request) {
  Gate gate;
  return request();
}

// Names handed to the layer are NUL-terminated texts of at most 64 characters.
std::string_view CutName(std::string_view name) {
  name = name.substr(0, name.find('\0'));
  return name.substr(0, kNameCapacity);
}

// Called after the gate is left, so the fault report may make requests.
void Report(const char* operation, std::string_view name, uint16_t code) {
  if (!state.ReportIoErrors) return;
  std::string text = std::string(operation) + " : " + std::string(name) + ". Dos Error Code " +
                     std::to_string(code);
  RunTimeFault(FaultNumber::IoError, text);
}

void Failed(const char* operation, std::string_view name, uint16_t code) {
  state.MostRecentFailure = code;
  state.LastIoError = code;
  Report(operation, name, code);
}

FileHandle OpenWith(std::string_view name, platform::DosAccess access) {
  state.LastIoError = 0;
  name = CutName(name);
  uint16_t handle = kNoFile;
  uint16_t code = Gated([&] { return platform::DosOpenFile(name, access, handle); });
  if (code != 0) {
    Failed("Open", name, code);
    return kNoFile;
  }
  return handle;
}

}  // namespace

FileHandle Open(std::string_view name) {
  return OpenWith(name, platform::DosAccess::ReadWrite);
}

FileHandle OpenReadOnly(std::string_view name) {
  return OpenWith(name, platform::DosAccess::ReadOnly);
}

FileHandle Create(std::string_view name) {
  state.LastIoError = 0;
  name = CutName(name);
  uint16_t handle = kNoFile;
  uint16_t code = Gated([&] { return platform::DosCreateFile(name, handle); });
  if (code != 0) {
    Failed("Create", name, code);
    return kNoFile;
  }
  return handle;
}

void Close(FileHandle handle) {
  state.LastIoError = 0;
  uint16_t code = Gated([&] { return platform::DosCloseFile(handle); });
  if (code != 0) Failed("Close", "", code);
}

uint16_t RdBin(FileHandle handle, void* buffer, uint16_t count) {
  state.LastIoError = 0;
  state.IoOk = true;
  uint16_t done = 0;
  uint16_t code = Gated([&] { return platform::DosReadFile(handle, buffer, count, done); });
  if (code != 0) {
    // A refused read is not recorded in LastIoError.
    state.MostRecentFailure = code;
    state.IoOk = false;
    Report("RdBin", "", code);
    return 65535;
  }
  if (done < count) state.IoOk = false;
  return done;
}

namespace {
void WriteChecked(FileHandle handle, const void* buffer, uint32_t count) {
  state.LastIoError = 0;
  state.IoOk = true;
  uint32_t done = 0;
  uint16_t code = Gated([&] { return platform::DosWriteFile(handle, buffer, count, done); });
  if (code == 0 && done == count) return;
  state.IoOk = false;
  // A full disk is no DOS failure: LastIoError then carries whatever failed
  // last before (or 0), and only IoOk tells the caller.
  if (code != 0) state.MostRecentFailure = code;
  state.LastIoError = state.MostRecentFailure;
  Report("WrBin", "", code != 0 ? code : platform::DosCode(platform::DosError::DiskFull));
}
}  // namespace

void WrBin(FileHandle handle, const void* buffer, uint16_t count) {
  WriteChecked(handle, buffer, count);
}

void WrBinLong(FileHandle handle, const void* buffer, uint32_t count) {
  WriteChecked(handle, buffer, count);
}

void SetUnwrittenBytes(FileHandle handle, const uint8_t* bytes, uint32_t fileOffset,
                       uint32_t length) {
  int fd = handle == kNoFile ? -1 : platform::DosHostDescriptor(handle);
  platform::SetPendingOutput(fd, bytes, fileOffset, length);
}

bool ReadFirstEntry(std::string_view pattern, uint8_t attributeMask, SearchRecord& record) {
  state.LastIoError = 0;
  pattern = CutName(pattern);
  platform::DosDirEntry entry;
  uint16_t code = Gated([&] { return platform::DosFindFirst(pattern, attributeMask, entry); });
  if (code == platform::DosCode(platform::DosError::NoMoreFiles)) {
    state.MostRecentFailure = code;
    return false;
  }
  if (code != 0) {
    Failed("ReadFirstEntry", pattern, code);
    return false;
  }
  record.attribute = entry.attribute;
  record.time = entry.time;
  record.date = entry.date;
  record.size = entry.size;
  std::memset(record.name, 0, sizeof record.name);
  std::memcpy(record.name, entry.name.data(), std::min(entry.name.size(), sizeof record.name - 1));
  return true;
}

void MkDir(std::string_view path) {
  state.LastIoError = 0;
  path = CutName(path);
  uint16_t code = Gated([&] { return platform::DosMakeDirectory(path); });
  if (code != 0) Failed("MkDir", path, code);
}

std::string GetDir(uint8_t drive) {
  state.LastIoError = 0;
  std::string dir;
  uint16_t code = Gated([&] { return platform::DosCurrentDirectory(drive, dir); });
  if (code != 0) {
    // This failure is not recorded as the most recent one.
    state.LastIoError = state.MostRecentFailure;
    Report("GetDir", "", code);
  }
  return dir;
}

uint8_t CurrentDrive() {
  state.LastIoError = 0;
  Gate gate;
  return platform::DosCurrentDrive();
}

void SetFileDateTime(FileHandle handle, uint16_t time, uint16_t date) {
  Gate gate;
  uint16_t code = platform::DosSetFileStamp(handle, time, date);
  if (code != 0) state.MostRecentFailure = code;
}

DriveSpaceInfo DriveSpaceRequest(uint8_t drive) {
  Gate gate;
  platform::DosDriveSpace space = platform::DosGetDriveSpace(drive);
  if (space.sectorsPerCluster == platform::DosCode(platform::DosError::FailedByHandler))
    state.MostRecentFailure = 255;
  return DriveSpaceInfo{space.sectorsPerCluster, space.freeClusters, space.bytesPerSector,
                        space.totalClusters};
}

uint32_t LargestFreeBlock() {
  Gate gate;
  return platform::DosLargestFreeBlock();
}

uint16_t LastIoError() {
  return state.LastIoError;
}
bool IoOk() {
  return state.IoOk;
}
bool ReportIoErrors() {
  return state.ReportIoErrors;
}
void SetReportIoErrors(bool on) {
  state.ReportIoErrors = on;
}
uint16_t MostRecentDosFailure() {
  return state.MostRecentFailure;
}

void EndProcess(int code) {
  {
    // The run-time's end restores the read position of standard input: one
    // DOS request, which meets a busy gate when the end comes from inside the
    // critical-error handler.
    Gate gate;
  }
  platform::ExitProcess(code);
}

void ResetDosForTests() {
  state = {};
  platform::ResetDosGateForTests();
  platform::ResetDosHostForTests();
}

}  // namespace dvx
