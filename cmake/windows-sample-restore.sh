#!/usr/bin/env bash
# A ctest test of the Windows build: dvx.exe under Wine restores the sample
# set (examples/set) from drive A:, mapped with DVX_DRIVE_A, into a fresh
# drive C:, the disk prompts answered from a pipe; the files must match
# examples/files.
# Usage: windows-sample-restore.sh DVX_EXE SOURCE_DIR WORK_DIR
set -euo pipefail
dvx=$1 source=$2 work=$3

rm -rf "$work" && mkdir -p "$work"
# Wine's Z: is the Linux root, so Z:/path is the same file under Windows.
status=0
printf '\n\n' | DVX_DRIVE_A="Z:$source/examples/set" DVX_DRIVE_C="Z:$work" \
  timeout 60 wine "$dvx" A: 'C:\RESTORED' /M >"$work.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  cat "$work.log"
  echo "dvx.exe ended with $status" >&2
  exit 1
fi
diff -r "$source/examples/files" "$work/RESTORED"
grep -q '^Task completed\.' "$work.log"
