#!/usr/bin/env python3
"""Checks a zip the page made against the original files.

zip_check.py ZIP ORIGINALS NAME... : the zip holds exactly the NAMEs (as
archived: upper case), each byte for byte the file ORIGINALS/NAME (looked up
case-blind) and dated as the set stores it: the file's modification time in
local time, seconds rounded down to even. Prints one line per problem and
exits 1 when there is any.
"""
import os
import sys
import time
import zipfile


def stored_stamp(path):
    t = time.localtime(os.stat(path).st_mtime)
    if t.tm_year < 1980:
        return (1980, 1, 1, 0, 0, 0)
    return (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec - t.tm_sec % 2)


def main():
    archive, originals, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    by_upper = {n.upper(): n for n in os.listdir(originals)}
    problems = []
    with zipfile.ZipFile(archive) as z:
        if z.testzip() is not None:
            problems.append("a member fails its CRC: " + z.testzip())
        listed = [i.filename for i in z.infolist()]
        if sorted(listed) != sorted(names):
            problems.append(f"members {sorted(listed)}, expected {sorted(names)}")
        for info in z.infolist():
            original = os.path.join(originals, by_upper.get(info.filename, info.filename))
            if not os.path.exists(original):
                problems.append(f"{info.filename}: no original")
                continue
            with open(original, "rb") as f:
                if z.read(info) != f.read():
                    problems.append(f"{info.filename}: bytes differ")
            if info.date_time != stored_stamp(original):
                problems.append(f"{info.filename}: dated {info.date_time}, expected {stored_stamp(original)}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
