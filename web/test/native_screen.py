#!/usr/bin/env python3
"""Runs the native dvx on an 80 x 25 terminal and prints its final screen.

native_screen.py DVX DIR KEYS ARG... : runs DVX ARG... in DIR on a
pseudo-terminal of 80 x 25 (TERM=xterm), the environment as given (the
DVX_DRIVE_* settings). Each character of KEYS is typed once dvx has shown
what it shows and gone quiet (so no key is taken for type-ahead and
flushed); "\\r" is Enter, "\\e" Escape, "\\c" Ctrl-C (a break). Prints the final screen's text, the
one dvx leaves on the terminal when it ends, and exits with dvx's code.
Gives up (exit 125) when dvx has not ended within a minute.
"""
import os
import pty
import select
import struct
import sys
import termios
import time
import fcntl

QUIET_SECONDS = 0.5
LIMIT_SECONDS = 60
LEAVE_ALTERNATE_SCREEN = b"\x1b[?1049l"


def keys_of(text):
    return text.replace("\\r", "\r").replace("\\e", "\x1b").replace("\\c", "\x03")


def main():
    dvx, folder, keys, args = os.path.abspath(sys.argv[1]), sys.argv[2], keys_of(sys.argv[3]), sys.argv[4:]
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(folder)
        os.environ["TERM"] = "xterm"
        os.execv(dvx, [dvx, *args])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    output = bytearray()
    deadline = time.monotonic() + LIMIT_SECONDS
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], QUIET_SECONDS)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break  # dvx has ended and the terminal is gone
            if not chunk:
                break
            output += chunk
        elif keys:
            os.write(fd, keys[0].encode())
            keys = keys[1:]
    else:
        os.kill(pid, 9)
        print("dvx did not end", file=sys.stderr)
        return 125
    _, status = os.waitpid(pid, 0)
    final = output[output.rfind(LEAVE_ALTERNATE_SCREEN) + len(LEAVE_ALTERNATE_SCREEN):]
    sys.stdout.write(final.decode("utf-8").replace("\r\n", "\n"))
    return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(main())
