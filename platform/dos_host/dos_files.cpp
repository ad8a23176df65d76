// File handles: DOS handles 5 to 254 over the descriptors of their drives.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/dos_host/dos_host_internal.h"
#include "platform/dos_host/drives.h"
#include "platform/text/dos_names.h"

namespace dvx::platform {

DosHostState dosHost;

namespace {

OpenFile* Descriptor(uint16_t handle) {
  if (handle < kFirstHandle || handle >= kHandleSlots || dosHost.Handles[handle].fd < 0)
    return nullptr;
  return &dosHost.Handles[handle];
}

// The file calls of an open file: those of its drive at the time of the call.
HostFs& Files(const OpenFile& file) {
  return DriveFiles(file.drive);
}

// A drive's descriptor under a new DOS handle; false when all are taken.
bool TakeHandle(int fd, uint8_t drive, bool readOnly, uint16_t& handle) {
  for (uint16_t h = kFirstHandle; h < kHandleSlots; ++h) {
    if (dosHost.Handles[h].fd < 0) {
      OpenFile& file = dosHost.Handles[h];
      file.fd = fd;
      file.drive = drive;
      file.readOnly = readOnly;
      file.aheadAt = file.aheadEnd = 0;
      handle = h;
      return true;
    }
  }
  return false;
}

// A failure that cannot be retried (the host operation is over): a critical
// condition ends it with that error's extended code, without a dialog.
uint16_t WithoutRetry(int err, HostContext op) {
  DosFailure f = HostErrorAnswer(err, op);
  return f.critical ? IgnoredCriticalError(f.criticalCode) : DosCode(f.code);
}

DosFailure OpenAttempt(std::string_view path, HostOpenMode mode, uint16_t& handle) {
  ResolvedPath r;
  if (DosFailure f = ResolveDosPath(path, r); f.Failed()) return f;
  bool creating = mode == HostOpenMode::CreateTruncate;
  if (r.blocked || r.stat.kind == HostKind::Directory)
    return DosFailure::Error(DosError::AccessDenied);
  // A read-only file refuses writing even to a host superuser, as on DOS.
  if (r.stat.kind == HostKind::File && r.stat.readOnly && mode != HostOpenMode::ReadOnly) {
    return DosFailure::Error(DosError::AccessDenied);
  }
  if (r.stat.kind == HostKind::Missing) {
    if (!creating) return DosFailure::Error(DosError::FileNotFound);
    if (!IsCreatableName(r.hostPath.substr(r.hostPath.rfind('/') + 1)))
      return DosFailure::Error(DosError::PathNotFound);
  }
  HostFs& fs = DriveFiles(r.drive);
  int fd = fs.Open(r.hostPath, mode);
  if (fd < 0) {
    // Opening for writing on read-only media is a write; anything else an
    // open meets (a bad sector in the directory) is a read, unless it creates.
    bool writes =
        mode == HostOpenMode::CreateTruncate || (mode == HostOpenMode::ReadWrite && fd == -EROFS);
    return HostErrorAnswer(-fd, writes ? HostContext::Write : HostContext::Read);
  }
  if (r.stat.kind == HostKind::Missing) NoteCreated(r);
  if (!TakeHandle(fd, r.drive, mode == HostOpenMode::ReadOnly, handle)) {
    fs.Close(fd);
    return DosFailure::Error(DosError::TooManyOpenFiles);
  }
  return {};
}

uint16_t OpenOrCreate(std::string_view path, HostOpenMode mode, uint16_t& handle) {
  handle = kNoHandle;
  return WithCriticalErrors([&] { return OpenAttempt(path, mode, handle); });
}

}  // namespace

void SetCriticalErrorHook(CriticalHookFn fn) {
  dosHost.CriticalHook = fn;
}

CriticalReply RaiseCriticalError(CriticalCode criticalCode) {
  return dosHost.CriticalHook != nullptr ? dosHost.CriticalHook(DosCode(criticalCode))
                                         : CriticalReply::Fail;
}

uint16_t DosOpenFile(std::string_view path, DosAccess access, uint16_t& handle) {
  return OpenOrCreate(
      path, access == DosAccess::ReadOnly ? HostOpenMode::ReadOnly : HostOpenMode::ReadWrite,
      handle);
}

uint16_t DosCreateFile(std::string_view path, uint16_t& handle) {
  return OpenOrCreate(path, HostOpenMode::CreateTruncate, handle);
}

uint16_t DosCloseFile(uint16_t handle) {
  OpenFile* file = Descriptor(handle);
  if (file == nullptr) return DosCode(DosError::InvalidHandle);
  int rc = Files(*file).Close(file->fd);
  file->fd = -1;
  file->aheadAt = file->aheadEnd = 0;
  return rc == 0 ? DosCode(DosError::Ok) : WithoutRetry(-rc, HostContext::Write);
}

uint16_t DosReadFile(uint16_t handle, void* buffer, uint16_t count, uint16_t& done) {
  done = 0;
  OpenFile* file = Descriptor(handle);
  if (file == nullptr) return DosCode(DosError::InvalidHandle);
  auto* bytes = static_cast<uint8_t*>(buffer);
  // The host may return fewer bytes than asked before the end of the file;
  // only a read of 0 is the end. A retry goes on where the failed read stopped.
  // A read-only handle first gives the bytes read ahead last time, and asks
  // its host read for up to kReadAheadBytes more than the request.
  return WithCriticalErrors([&] {
    while (done < count) {
      const size_t want = count - done;
      if (file->aheadAt < file->aheadEnd) {
        const size_t n = std::min<size_t>(want, file->aheadEnd - file->aheadAt);
        std::memcpy(bytes + done, file->ahead.data() + file->aheadAt, n);
        file->aheadAt = static_cast<uint16_t>(file->aheadAt + n);
        done = static_cast<uint16_t>(done + n);
        continue;
      }
      long n = file->readOnly ? Files(*file).ReadAhead(file->fd, bytes + done, want,
                                                       file->ahead.data(), file->ahead.size())
                              : Files(*file).Read(file->fd, bytes + done, want);
      if (n < 0) return HostErrorAnswer(static_cast<int>(-n), HostContext::Read);
      if (n == 0) break;
      const size_t mine = std::min(static_cast<size_t>(n), want);
      file->aheadAt = 0;
      file->aheadEnd = static_cast<uint16_t>(static_cast<size_t>(n) - mine);
      done = static_cast<uint16_t>(done + mine);
    }
    return DosFailure{};
  });
}

uint16_t DosWriteFile(uint16_t handle, const void* buffer, uint32_t count, uint32_t& done) {
  done = 0;
  OpenFile* file = Descriptor(handle);
  if (file == nullptr) return DosCode(DosError::InvalidHandle);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  return WithCriticalErrors([&] {
    while (done < count) {
      long n = Files(*file).Write(file->fd, bytes + done, count - done);
      if (n == 0) break;  // nothing more fits: a short write
      if (n < 0) {
        DosFailure f = HostErrorAnswer(static_cast<int>(-n), HostContext::Write);
        if (f.code == DosError::DiskFull) break;  // a full disk is a short write, not an error
        return f;
      }
      done += static_cast<uint32_t>(n);
    }
    return DosFailure{};
  });
}

int DosHostDescriptor(uint16_t handle) {
  OpenFile* file = Descriptor(handle);
  if (file == nullptr || dynamic_cast<NativeHostFs*>(&Files(*file)) == nullptr) return -1;
  return file->fd;
}

uint16_t DosSetFileStamp(uint16_t handle, uint16_t time, uint16_t date) {
  OpenFile* file = Descriptor(handle);
  if (file == nullptr) return DosCode(DosError::InvalidHandle);
  time_t when = 0;
  if (!HostTimeFromDosStamp(time, date, when)) return DosCode(DosError::InvalidData);
  int rc = Files(*file).SetModified(file->fd, when);
  return rc == 0 ? DosCode(DosError::Ok) : WithoutRetry(-rc, HostContext::Write);
}

void CloseAllHandlesForTests() {
  for (uint16_t h = kFirstHandle; h < kHandleSlots; ++h) {
    OpenFile& file = dosHost.Handles[h];
    if (file.fd >= 0) Files(file).Close(file.fd);
    file = OpenFile{};
  }
}

}  // namespace dvx::platform
