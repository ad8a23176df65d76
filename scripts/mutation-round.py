#!/usr/bin/env python3
"""End-to-end mutation round of the restore: damaged sets through the
sanitizer build of dvx.

Makes archive sets with dvxpack (random and text data, packed and stored,
one and several volumes, several block sizes), damages copies of them with a
seeded generator (byte flips, a truncated volume, an overwritten block record,
a zeroed range), restores each with dvx (/B /S, line feeds for the disk
prompts, a time limit) and sorts the outcomes:

  sanitizer   an AddressSanitizer or UndefinedBehaviorSanitizer report
  crash       ended by a signal
  hang        still running at the time limit
  silent      exit 0 / "Task completed." with restored files that differ from
              the originals, where the set's bytes could have told (a fault)
  undetectable  the same, but only bytes no reader can check were changed:
              the data of a stored (raw) block, a name or a stamp in the
              directory, the header's total or options
  packed-other  exit 0 with other bytes out of a packed block whose code
              stream was changed into another valid stream of the same
              length (the format has no checksum either)
  consistent  exit 0 with other files, where sizes and block records were
              changed alike, so that the damaged set is a sound set of other
              files: only the header's total (which the restore only shows
              and compares with the free space) or bytes after the stream's
              end (which it never reads) differ from what a packer writes
  harmless    exit 0 and every file as packed
  detected    any other ending (a reason line, the fault report, ...)

Every case that is a sanitizer report, crash, hang or silent is kept under
the work directory with the command that repeats it.

  scripts/mutation-round.py --dvx build/asan/dvx --dvxpack build/asan/dvxpack
                            [--runs N] [--seed S] [--work DIR] [--timeout SEC]
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import time

HEADER = 11
ENTRY = 21
RECORD = 4
MAX_BLOCK = 31744

WORDS = [b"restore ", b"the ", b"floppy ", b"archive ", b"volume ", b"block ",
         b"file\r\n", b"date ", b"and ", b"time ", b"DOS ", b"disk "]


def make_data(rng, kind, size):
    if kind == "random":
        return bytes(rng.getrandbits(8) for _ in range(size))
    if kind == "zeros":
        return bytes(size)
    out = bytearray()
    while len(out) < size:
        out += rng.choice(WORDS)
    return bytes(out[:size])


def make_set(rng, dvxpack, where, index):
    """A set of 1 to 4 files in where/set, the originals in where/files."""
    files_dir = os.path.join(where, "files")
    set_dir = os.path.join(where, "set")
    os.makedirs(files_dir)
    originals = {}
    for i in range(rng.randint(1, 4)):
        kind = rng.choice(["random", "text", "text", "zeros"])
        size = rng.choice([0, 1, 2, 100, rng.randint(1, 5000), rng.randint(5000, 90000)])
        name = "F%d%s.%s" % (index, "ABCD"[i], "BIN" if kind == "random" else "TXT")
        data = make_data(rng, kind, size)
        with open(os.path.join(files_dir, name), "wb") as f:
            f.write(data)
        originals[name] = data
    args = [dvxpack]
    if rng.random() < 0.3:
        args.append("--store")
    if rng.random() < 0.5:
        args += ["--volume-size", str(rng.randint(3000, 40000))]
    if rng.random() < 0.4:
        args += ["--block-size", str(rng.choice([1, 7, 512, 4096, rng.randint(1, MAX_BLOCK)]))]
    args.append(set_dir)
    args += [os.path.join(files_dir, n) for n in originals]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    volumes = sorted(v for v in os.listdir(set_dir))
    data = []
    for v in volumes:
        with open(os.path.join(set_dir, v), "rb") as f:
            data.append(bytearray(f.read()))
    return originals, volumes, data


def regions(stream):
    """(start, end, kind) for every part of the stream that can be parsed."""
    out = []
    if len(stream) < HEADER:
        return out
    count = stream[0] | stream[1] << 8
    out += [(0, 2, "count"), (2, 6, "total"), (6, 11, "options")]
    at = HEADER
    sizes = []
    for _ in range(min(count, 512)):
        if at + ENTRY > len(stream):
            return out
        out += [(at, at + 13, "name"), (at + 13, at + 17, "stamp"), (at + 17, at + 21, "size")]
        sizes.append(int.from_bytes(stream[at + 17:at + 21], "little"))
        at += ENTRY
    for size in sizes:
        left = size
        while True:
            if at + RECORD > len(stream):
                return out
            unpacked = stream[at] | stream[at + 1] << 8
            stored = stream[at + 2] | stream[at + 3] << 8
            out.append((at, at + RECORD, "record"))
            at += RECORD
            kind = "raw" if unpacked == stored else "packed"
            out.append((at, at + stored, kind))
            at += stored
            if unpacked == 0 or unpacked > left:
                break
            left -= unpacked
            if left == 0:
                break
    return out


def kind_at(parts, offset):
    for start, end, kind in parts:
        if start <= offset < end:
            return kind
    return "beyond"


def mutate(rng, volumes):
    """Damages the volumes in place; returns (description, kinds touched)."""
    stream = b"".join(volumes)
    parts = regions(stream)
    starts = []
    at = 0
    for v in volumes:
        starts.append(at)
        at += len(v)

    def put(offset, value):
        for i in reversed(range(len(volumes))):
            if offset >= starts[i]:
                volumes[i][offset - starts[i]] = value
                return

    how = rng.choice(["flip", "flip", "truncate", "record", "record", "zero"])
    touched = set()
    if how == "flip" and stream:
        n = rng.randint(1, 4)
        for _ in range(n):
            o = rng.randrange(len(stream))
            put(o, stream[o] ^ rng.randint(1, 255))
            touched.add(kind_at(parts, o))
        return "flip %d" % n, touched
    if how == "truncate":
        i = rng.randrange(len(volumes))
        cut = rng.randrange(len(volumes[i])) if volumes[i] else 0
        del volumes[i][cut:]
        return "truncate V%02d at %d" % (i + 1, cut), {"truncation"}
    records = [p for p in parts if p[2] == "record"]
    if how == "record" and records:
        start = rng.choice(records)[0]
        unpacked = stream[start] | stream[start + 1] << 8
        stored = stream[start + 2] | stream[start + 3] << 8
        what = rng.choice(["random", "stored0", "storedless", "storedmore", "unpacked", "toggle"])
        if what == "random":
            new = [rng.getrandbits(16), rng.getrandbits(16)]
        elif what == "stored0":
            new = [unpacked, 0]
        elif what == "storedless":
            new = [unpacked, max(0, stored - rng.randint(1, 8))]
        elif what == "storedmore":
            new = [unpacked, min(65535, stored + rng.randint(1, 8))]
        elif what == "unpacked":
            new = [max(0, min(65535, unpacked + rng.choice([-1, 1, -100, 100]))), stored]
        else:
            new = [unpacked, unpacked] if unpacked != stored else [unpacked, max(0, stored - 1)]
        for k, value in enumerate(new):
            put(start + 2 * k, value & 0xFF)
            put(start + 2 * k + 1, value >> 8)
        return "record at %d: %s %s" % (start, what, new), {"record"}
    if stream:
        o = rng.randrange(len(stream))
        n = rng.randint(1, 512)
        for k in range(o, min(o + n, len(stream))):
            if stream[k] != 0:
                touched.add(kind_at(parts, k))
            put(k, 0)
        return "zero %d bytes at %d" % (n, o), touched
    return "none", set()


UNCHECKABLE = {"raw", "name", "stamp", "total", "options"}


def sound_set(volumes):
    """True when the stream is a set the restore must accept: a directory and
    whole blocks within the format's limits for every file (packed code
    streams are not checked here)."""
    stream = b"".join(volumes)
    if len(stream) < HEADER:
        return False
    count = stream[0] | stream[1] << 8
    if count == 0 or count > 512 or len(stream) < HEADER + ENTRY * count:
        return False
    at = HEADER + ENTRY * count
    for i in range(count):
        e = HEADER + ENTRY * i
        left = int.from_bytes(stream[e + 17:e + 21], "little")
        while True:
            if at + RECORD > len(stream):
                return False
            unpacked = stream[at] | stream[at + 1] << 8
            stored = stream[at + 2] | stream[at + 3] << 8
            at += RECORD
            if unpacked > MAX_BLOCK or unpacked > left:
                return False
            if unpacked != stored and (unpacked == 0 or stored > 21504):
                return False
            if at + stored > len(stream):
                return False
            at += stored
            left -= unpacked
            if left == 0:
                break
    return True


def run_dvx(dvx, set_dir, c_dir, timeout):
    env = {
        "PATH": "/usr/bin:/bin",
        "TZ": "UTC",
        "LANG": "C.UTF-8",
        "DVX_DRIVE_A": set_dir,
        "ASAN_OPTIONS": "detect_leaks=0:exitcode=99",
        "UBSAN_OPTIONS": "halt_on_error=1:print_stacktrace=1:exitcode=98",
    }
    try:
        p = subprocess.run([dvx, "A:", "C:\\OUT", "/M", "/B", "/S"], input=b"\n" * 120,
                           cwd=c_dir, env=env, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, b"", b""
    return p.returncode, p.stdout, p.stderr


def classify(code, out, err, originals, c_dir, touched, volumes):
    if code is None:
        return "hang"
    if b"AddressSanitizer" in err or b"runtime error:" in err or code in (98, 99):
        return "sanitizer"
    if code < 0:
        return "crash"
    if code != 0:
        return "detected"
    restored = os.path.join(c_dir, "OUT")
    same = True
    for name, data in originals.items():
        path = os.path.join(restored, name)
        if not os.path.isfile(path) or open(path, "rb").read() != data:
            same = False
    if same:
        return "harmless"
    if touched and touched <= UNCHECKABLE:
        return "undetectable"
    if touched and touched <= UNCHECKABLE | {"packed"}:
        return "packed-other"
    if sound_set(volumes):
        return "consistent"
    return "silent"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dvx", required=True)
    ap.add_argument("--dvxpack", required=True)
    ap.add_argument("--runs", type=int, default=3000)
    ap.add_argument("--sets", type=int, default=40)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--timeout", type=float, default=20)
    ap.add_argument("--work", default="build/mutation")
    a = ap.parse_args()
    dvx = os.path.abspath(a.dvx)
    dvxpack = os.path.abspath(a.dvxpack)
    work = os.path.abspath(a.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    print("mutation round: seed %d, %d sets, %d runs" % (a.seed, a.sets, a.runs), flush=True)

    rng = random.Random(a.seed)
    sets = []
    for i in range(a.sets):
        where = os.path.join(work, "base%02d" % i)
        os.makedirs(where)
        sets.append(make_set(rng, dvxpack, where, i))

    counts = {}
    kept = 0
    started = time.time()
    for run in range(a.runs):
        run_rng = random.Random("%d/%d" % (a.seed, run))
        originals, names, data = sets[run_rng.randrange(len(sets))]
        volumes = [bytearray(v) for v in data]
        what, touched = mutate(run_rng, volumes)
        here = os.path.join(work, "run")
        shutil.rmtree(here, ignore_errors=True)
        set_dir = os.path.join(here, "a")
        c_dir = os.path.join(here, "c")
        os.makedirs(set_dir)
        os.makedirs(c_dir)
        for name, v in zip(names, volumes):
            with open(os.path.join(set_dir, name), "wb") as f:
                f.write(v)
        code, out, err = run_dvx(dvx, set_dir, c_dir, a.timeout)
        verdict = classify(code, out, err, originals, c_dir, touched, volumes)
        counts[verdict] = counts.get(verdict, 0) + 1
        if verdict in ("sanitizer", "crash", "hang", "silent"):
            kept += 1
            keep = os.path.join(work, "case%04d-%s" % (run, verdict))
            shutil.copytree(here, keep)
            with open(os.path.join(keep, "what.txt"), "w") as f:
                f.write("run %d seed %d: %s; touched %s; exit %s\n" %
                        (run, a.seed, what, sorted(touched), code))
                f.write("originals: %s\n" % {n: len(d) for n, d in originals.items()})
                f.write("repeat: cd %s/c && DVX_DRIVE_A=%s/a %s A: 'C:\\OUT' /M /B /S\n" %
                        (keep, keep, dvx))
            with open(os.path.join(keep, "stdout"), "wb") as f:
                f.write(out)
            with open(os.path.join(keep, "stderr"), "wb") as f:
                f.write(err)
            print("run %d: %s (%s; exit %s)" % (run, verdict, what, code), flush=True)
        if (run + 1) % 500 == 0:
            print("%d runs, %.0f s: %s" % (run + 1, time.time() - started, counts), flush=True)
    shutil.rmtree(os.path.join(work, "run"), ignore_errors=True)
    print("done: %d runs in %.0f s" % (a.runs, time.time() - started))
    for verdict in ["sanitizer", "crash", "hang", "silent", "undetectable", "packed-other",
                    "consistent", "harmless", "detected"]:
        print("  %-13s %d" % (verdict, counts.get(verdict, 0)))
    return 1 if kept else 0


if __name__ == "__main__":
    sys.exit(main())
