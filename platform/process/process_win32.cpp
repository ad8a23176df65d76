// The end of the process on Windows.
#include <io.h>
#include <windows.h>

#include "platform/process/process_host.h"

namespace dvx::platform {

void WritePendingBytes(int fd, const uint8_t* bytes, uint64_t offset, uint32_t length) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) return;
  while (length > 0) {
    DWORD n = 0;
    if (!WriteFile(h, bytes, length, &n, nullptr) || n == 0) return;
    bytes += n;
    length -= n;
  }
}

void EndProcessNow(int code) {
  // Another thread may be inside the C runtime: end without its exit code.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  for (;;) Sleep(INFINITE);
}

}  // namespace dvx::platform
