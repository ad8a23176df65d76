// The one ioctl dvxtool makes, the terminal's size, for the mingw-w64 build: answered from the
// console's window (win32-posix-compat.cpp).
#pragma once

struct winsize {
  unsigned short ws_row = 0;
  unsigned short ws_col = 0;
  unsigned short ws_xpixel = 0;
  unsigned short ws_ypixel = 0;
};

#define TIOCGWINSZ 0x5413

// Only TIOCGWINSZ, with a struct winsize*; -1 with ENOTTY when `fd` is no console.
int ioctl(int fd, unsigned long request, ...);
