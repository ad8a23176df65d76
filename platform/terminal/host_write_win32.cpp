// Writing from the screen code on Windows: no allocation and no stdio. Text
// for a console (the final screen, hints on standard error) is UTF-8 made
// wide and written with WriteConsoleW, whatever the console's code page;
// anything else gets the bytes as they are.
#include <io.h>
#include <windows.h>

#include <atomic>

#include "platform/terminal/host_write.h"

namespace dvx::platform {
namespace {
// Standard output and error once their reader has gone (dvx ... | more):
// what would have gone there is dropped from then on.
std::atomic<bool> readerGone[3] = {};

HANDLE HandleOf(int fd) {
  if (fd == 1) return GetStdHandle(STD_OUTPUT_HANDLE);
  if (fd == 2) return GetStdHandle(STD_ERROR_HANDLE);
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// The length of the UTF-8 text that ends with whole characters.
size_t WholeCharacters(const char* data, size_t size) {
  size_t n = size;
  size_t back = 0;
  while (n > 0 && back < 3 && (static_cast<uint8_t>(data[n - 1]) & 0xC0) == 0x80) {
    --n;
    ++back;
  }
  if (n == 0) return size;
  uint8_t lead = static_cast<uint8_t>(data[n - 1]);
  size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return need == back + 1 ? size : n - 1;
}

void WriteConsoleText(HANDLE console, const char* data, size_t size) {
  wchar_t wide[1024];
  while (size > 0) {
    size_t chunk = size > 1024 ? WholeCharacters(data, 1024) : size;
    int n = MultiByteToWideChar(CP_UTF8, 0, data, static_cast<int>(chunk), wide, 1024);
    DWORD written = 0;
    if (n <= 0 || !WriteConsoleW(console, wide, static_cast<DWORD>(n), &written, nullptr)) return;
    data += chunk;
    size -= chunk;
  }
}
}  // namespace

void WriteAll(int fd, const char* data, size_t size) {
  bool standard = fd >= 0 && fd < 3;
  if (standard && readerGone[fd].load()) return;
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return;
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) {
    WriteConsoleText(h, data, size);
    return;
  }
  while (size > 0) {
    DWORD n = 0;
    if (!WriteFile(h, data, static_cast<DWORD>(size), &n, nullptr)) {
      DWORD error = GetLastError();
      if (standard && (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE)) {
        readerGone[fd].store(true);
      }
      return;
    }
    if (n == 0) return;
    data += n;
    size -= n;
  }
}

}  // namespace dvx::platform
