#!/usr/bin/env python3
"""Checks a zip the page made against the original files.

zip_check.py [--folder FOLDER] ZIP ORIGINALS NAME... : the zip holds exactly
the NAMEs (as archived: upper case), each byte for byte the file
ORIGINALS/NAME (looked up case-blind) and dated as the set stores it: the
file's modification time in local time, seconds rounded down to even. With
--folder every member is FOLDER/NAME (the DOS view's zip holds drive C: with
its folders). Prints one line per problem and exits 1 when there is any.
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
    args = sys.argv[1:]
    folder = ""
    if args[:1] == ["--folder"]:
        folder, args = args[1] + "/", args[2:]
    archive, originals, names = args[0], args[1], [folder + n for n in args[2:]]
    by_upper = {n.upper(): n for n in os.listdir(originals)}
    problems = []
    with zipfile.ZipFile(archive) as z:
        if z.testzip() is not None:
            problems.append("a member fails its CRC: " + z.testzip())
        listed = [i.filename for i in z.infolist()]
        if sorted(listed) != sorted(names):
            problems.append(f"members {sorted(listed)}, expected {sorted(names)}")
        for info in z.infolist():
            name = info.filename[len(folder):] if info.filename.startswith(folder) else info.filename
            original = os.path.join(originals, by_upper.get(name, name))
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
