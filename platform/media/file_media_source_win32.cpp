// The file and device source on Windows: an image file, or a floppy drive
// opened as a device ("\\.\A:"), read-only on first need. A device is read in
// whole sectors, as Windows requires.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/media/media_source.h"
#include "platform/text/cp437.h"
#include "platform/text/errno_codes.h"

namespace dvx::platform {
namespace {

constexpr uint64_t kFirstSectorBytes = 512;
constexpr uint64_t kSectorBytes = 512;

HANDLE AsHandle(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// The Win32 error of a failed open or read as the errno the media answer
// takes.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE:
      return ENOMEDIUM;
    case ERROR_INVALID_DRIVE:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENODEV;
    default:  // ERROR_CRC, ERROR_SECTOR_NOT_FOUND, ERROR_READ_FAULT, ...
      return EIO;
  }
}

bool ReadWhole(HANDLE h, uint64_t offset, uint8_t* out, size_t size, DWORD& error) {
  size_t done = 0;
  while (done < size) {
    OVERLAPPED at{};
    uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD n = 0;
    size_t left = size - done;
    DWORD want = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    if (!ReadFile(h, out + done, want, &n, &at)) {
      error = GetLastError();
      return false;
    }
    if (n == 0) {
      error = ERROR_HANDLE_EOF;
      return false;
    }
    done += n;
  }
  return true;
}

// A device's size: its geometry, 0 when it holds no medium.
uint64_t DeviceSize(HANDLE h) {
  GET_LENGTH_INFORMATION length{};
  DWORD n = 0;
  if (DeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length, &n,
                      nullptr)) {
    return static_cast<uint64_t>(length.Length.QuadPart);
  }
  DISK_GEOMETRY geometry{};
  if (!DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof geometry, &n,
                       nullptr)) {
    return 0;
  }
  return static_cast<uint64_t>(geometry.Cylinders.QuadPart) * geometry.TracksPerCylinder *
         geometry.SectorsPerTrack * geometry.BytesPerSector;
}

}  // namespace

FileMediaSource::~FileMediaSource() {
  Release();
}

MediaStatus FileMediaSource::Open() {
  if (fd_ >= 0) return MediaStatus::Ok;
  std::u16string wide = Cp437ToUtf16(path_);
  for (char16_t& unit : wide) {
    if (unit == u'/') unit = u'\\';
  }
  HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return MediaStatus::NotReady;  // missing, unreadable, no medium
  uint64_t size = 0;
  bool device = false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return MediaStatus::UnknownMedia;
  }
  if (GetFileInformationByHandle(h, &info)) {
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      CloseHandle(h);
      return MediaStatus::UnknownMedia;
    }
    size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  } else {
    device = true;
    size = DeviceSize(h);
    if (size == 0) {  // a removable drive without a medium reports no size
      CloseHandle(h);
      return MediaStatus::NotReady;
    }
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return MediaStatus::NotReady;
  }
  fd_ = fd;
  sizeBytes_ = size;
  device_ = device;
  return MediaStatus::Ok;
}

MediaStatus FileMediaSource::Size(uint64_t& bytes) {
  bytes = 0;
  MediaStatus status = Open();
  if (status == MediaStatus::Ok) bytes = sizeBytes_;
  return status;
}

MediaStatus FileMediaSource::ReadAt(uint64_t offset, std::span<uint8_t> out) {
  MediaStatus status = Open();
  if (status != MediaStatus::Ok) return status;
  if (offset > sizeBytes_ || out.size() > sizeBytes_ - offset) return MediaStatus::DataError;
  DWORD error = 0;
  bool ok = false;
  if (device_ && (offset % kSectorBytes != 0 || out.size() % kSectorBytes != 0)) {
    uint64_t start = offset - offset % kSectorBytes;
    uint64_t end = (offset + out.size() + kSectorBytes - 1) / kSectorBytes * kSectorBytes;
    std::vector<uint8_t> sectors(end - start);
    ok = ReadWhole(AsHandle(fd_), start, sectors.data(), sectors.size(), error);
    if (ok) std::copy_n(sectors.begin() + (offset - start), out.size(), out.begin());
  } else {
    ok = ReadWhole(AsHandle(fd_), offset, out.data(), out.size(), error);
  }
  if (ok) return MediaStatus::Ok;
  if (error == ERROR_HANDLE_EOF) return MediaStatus::DataError;  // the image shrank under us
  status = MediaStatusFromErrno(ErrnoOf(error), offset < kFirstSectorBytes);
  // A drive that lost its medium is opened afresh on the next request, so
  // that a disk put in before R is read.
  if (status == MediaStatus::NotReady) Release();
  return status;
}

void FileMediaSource::Release() {
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
  sizeBytes_ = 0;
}

}  // namespace dvx::platform
