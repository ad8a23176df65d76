// The DOS file, directory, drive and memory services with their failure
// values. Failures come back as values: a handle of 65535, a short count,
// IoOk, a boolean or LastIoError; the caller decides. Critical errors raised
// during an operation are handled (by the critical-error handler) before the
// operation returns. Every request passes one gate: a request made while
// another is in progress writes "Dos Re-entered" to the screen and ends the
// process with exit code 23.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/media/fat_layout.h"

namespace dvx {

using FileHandle = uint16_t;
constexpr FileHandle kNoFile = 65535;

// Attribute masks for ReadFirstEntry: the attribute bits of a directory
// entry.
using platform::kAttrArchive;    // ordinary and read-only files only
using platform::kAttrDirectory;  // directories and ordinary files

// The DOS find-first record (43 bytes).
struct SearchRecord {
  uint8_t reserved[21] = {};
  uint8_t attribute = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint32_t size = 0;
  char name[13] = {};
};

FileHandle Open(std::string_view name);          // existing file, read and write
FileHandle OpenReadOnly(std::string_view name);  // existing file, read only; same failure values
FileHandle Create(std::string_view name);        // new empty file; an existing one is truncated
void Close(FileHandle handle);
uint16_t RdBin(FileHandle handle, void* buffer, uint16_t count);  // 65535 when refused
void WrBin(FileHandle handle, const void* buffer, uint16_t count);
// WrBin for more than 65,535 bytes in one request, with the same results.
void WrBinLong(FileHandle handle, const void* buffer, uint32_t count);
// Bytes of an open file that the program holds to write later, at fileOffset:
// when the process ends before it writes them (a signal, an abort at the
// critical-error dialog, anything that ends it inside a request), they are
// written first. A new call replaces the last; the bytes must stay as they
// are until the next call. kNoFile or a length of 0 withdraws them.
void SetUnwrittenBytes(FileHandle handle, const uint8_t* bytes, uint32_t fileOffset,
                       uint32_t length);
bool ReadFirstEntry(std::string_view pattern, uint8_t attributeMask, SearchRecord& record);
void MkDir(std::string_view path);
std::string GetDir(uint8_t drive);  // 0 current, 1 = A:; "\" plus directories
uint8_t CurrentDrive();             // 1 = A:
void SetFileDateTime(FileHandle handle, uint16_t time, uint16_t date);

struct DriveSpaceInfo {
  uint16_t sectorsPerCluster = 0;  // 65535: no such drive; 255: failed after "A"
  uint16_t freeClusters = 0;
  uint16_t bytesPerSector = 0;
  uint16_t totalClusters = 0;
};
DriveSpaceInfo DriveSpaceRequest(uint8_t drive);  // 0 current, 1 = A:

uint32_t LargestFreeBlock();

uint16_t LastIoError();
bool IoOk();
bool ReportIoErrors();
void SetReportIoErrors(bool on);

// The text for a DOS error code, cut at the capacity.
std::string DosErrorText(uint16_t code, size_t capacity = 80);

// The normal end of the process: one DOS request (it meets the gate, so from
// inside the critical-error handler this prints "Dos Re-entered" and ends
// with 23), then ExitProcess(code).
[[noreturn]] void EndProcess(int code);

// The code of the most recent DOS request that failed (0 until one fails);
// later successes do not reset it.
uint16_t MostRecentDosFailure();

// Tests only: the state of process start (no errors, IoOk, ReportIoErrors on,
// the gate idle, every handle closed).
void ResetDosForTests();

}  // namespace dvx
