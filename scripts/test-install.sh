#!/usr/bin/env bash
# Checks what users get: builds the release programs (reusing build/release),
# installs them into a staging prefix, restores the sample set with the
# installed dvx and lists, tests and extracts it with the installed dvxtool
# (from the set and from floppy images), checks every program's --version
# against the project version, renders the man pages without a warning, and
# builds and inspects the Debian package.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "test-install: $*" >&2
  exit 1
}

version=$(sed -n 's/^project(dvx VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt"
echo "test-install: version $version"

build=build/release
cmake --preset release >/dev/null
cmake --build "$build" -j "$(nproc)" --target installables

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
cmake --install "$build" --prefix "$stage" >/dev/null

# Every program has its man page and a --version that tells the project
# version. A man page is missing only when scdoc is.
man_pages=1
command -v scdoc >/dev/null || {
  man_pages=0
  echo "test-install: scdoc not installed: man pages not checked"
}
programs=()
for program in "$stage"/bin/*; do
  name=$(basename "$program")
  programs+=("$name")
  if [ "$man_pages" = 1 ]; then
    [ -f "$stage/share/man/man1/$name.1.gz" ] || fail "no man page for $name"
  fi
  got=$("$program" --version)
  [ "$got" = "$name $version" ] || fail "$name --version says '$got', expected '$name $version'"
done
echo "test-install: installed ${programs[*]}"
for name in dvx dvxpack dvxtool; do
  [ -x "$stage/bin/$name" ] || fail "$name not installed"
done
[ "$("$stage/bin/dvxtool" --version)" = "dvxtool $("$stage/bin/dvxpack" --version | cut -d' ' -f2)" ] ||
  fail "dvxtool and dvxpack disagree on the version"
for file in README.md LICENSE CHANGELOG.md examples/set/VX.V01 examples/set/VX.V02; do
  [ -f "$stage/share/doc/dvx/$file" ] || fail "share/doc/dvx/$file not installed"
done
for completion in "$stage"/share/bash-completion/completions/*; do
  bash -n "$completion" || fail "bash completion $(basename "$completion") does not parse"
done
for name in dvx dvxpack dvxtool; do
  [ -f "$stage/share/bash-completion/completions/$name" ] || fail "no bash completion for $name"
  [ -f "$stage/share/zsh/vendor-completions/_$name" ] || fail "no zsh completion for $name"
done
grep -q "^## $version" CHANGELOG.md || fail "CHANGELOG.md has no entry for $version"

# The installed dvx restores the installed sample set, answering both disk
# prompts; the files come back as examples/files holds them.
mkdir "$work/c"
status=0
(cd "$work/c" && printf '\n\n' |
  DVX_DRIVE_A="$stage/share/doc/dvx/examples/set" "$stage/bin/dvx" A: 'C:\RESTORED' /M /S \
    >"$work/restore.txt") || status=$?
[ "$status" = 0 ] || { cat "$work/restore.txt"; fail "installed dvx exited $status"; }
[ "$(tail -n 1 "$work/restore.txt")" = "Task completed." ] ||
  { cat "$work/restore.txt"; fail "installed dvx did not complete"; }
diff -r examples/files "$work/c/RESTORED" || fail "restored files differ from examples/files"
echo "test-install: installed dvx restored the sample set"

# The installed dvxtool lists, tests and extracts the installed sample set,
# and reads it from floppy images that the installed dvxpack writes.
sample=$stage/share/doc/dvx/examples/set
dvxtool=$stage/bin/dvxtool
"$dvxtool" list "$sample" >"$work/list.txt" || fail "installed dvxtool list failed"
grep -q '^README.TXT *1189  1994-03-15 10:30:00 ' "$work/list.txt" ||
  { cat "$work/list.txt"; fail "installed dvxtool list shows no README.TXT of 1994-03-15"; }
"$dvxtool" test -q "$sample" >"$work/test.txt" || { cat "$work/test.txt"; fail "installed dvxtool test failed"; }
"$dvxtool" extract -q -C "$work/extracted" "$sample" || fail "installed dvxtool extract failed"
diff -r examples/files "$work/extracted" || fail "dvxtool extracted files that differ from examples/files"
[ "$(date -r "$work/extracted/README.TXT" '+%F %T')" = "1994-03-15 10:30:00" ] ||
  fail "dvxtool extracted README.TXT without its archived date and time"
"$stage/bin/dvxpack" --image --volume-size 3000 "$work/disks" \
  "$work/extracted/README.TXT" "$work/extracted/POEM.TXT" "$work/extracted/NOTES.TXT" >/dev/null ||
  fail "installed dvxpack --image failed"
"$dvxtool" extract -q -C "$work/from-images" "$work/disks/VX02.IMG:$work/disks/VX01.IMG" ||
  fail "installed dvxtool extract from images failed"
diff -r examples/files "$work/from-images" || fail "files extracted from images differ"
echo "test-install: installed dvxtool listed, tested and extracted the sample set and its images"

# Man pages: groff reports no warning, man -l renders them with their
# version, and man finds them below the staging prefix by name.
if [ "$man_pages" = 1 ]; then
  for page in "$stage"/share/man/man1/*.1.gz; do
    name=$(basename "$page" .1.gz)
    warnings=$(zcat "$page" | groff -man -ww -z 2>&1)
    [ -z "$warnings" ] || fail "groff warns on $name(1): $warnings"
    if command -v man >/dev/null; then
      rendered=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$page" 2>"$work/man.err")
      [ ! -s "$work/man.err" ] || fail "man -l warns on $name(1): $(cat "$work/man.err")"
      grep -q "^NAME" <<<"$rendered" || fail "man -l shows no NAME section for $name(1)"
      grep -q "DVX $version" <<<"$rendered" || fail "$name(1) does not show version $version"
    fi
  done
  if command -v man >/dev/null; then
    for name in dvx dvxpack dvxtool; do
      MANPATH="$stage/share/man" man -w "$name" >/dev/null ||
        fail "man does not find $name below the prefix"
    done
  fi
  echo "test-install: man pages render without warnings"
fi

# The Debian package: its files, its metadata and dependencies.
if ! command -v dpkg-deb >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
  echo "test-install: dpkg-dev not installed: Debian package not built"
  exit 0
fi
rm -f "$build"/dvx_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$build/dvx_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "cpack made no $deb"
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/deb-files"
expected=(./usr/bin/dvx ./usr/bin/dvxpack ./usr/share/doc/dvx/copyright
  ./usr/share/doc/dvx/changelog.gz ./usr/share/doc/dvx/README.md
  ./usr/share/doc/dvx/examples/set/VX.V01 ./usr/bin/dvxtool
  ./usr/share/bash-completion/completions/dvxpack ./usr/share/bash-completion/completions/dvxtool
  ./usr/share/zsh/vendor-completions/_dvxpack ./usr/share/zsh/vendor-completions/_dvxtool)
[ "$man_pages" = 1 ] && expected+=(./usr/share/man/man1/dvxtool.1.gz)
for name in "${programs[@]}"; do
  expected+=("./usr/bin/$name")
  [ "$man_pages" = 1 ] && expected+=("./usr/share/man/man1/$name.1.gz")
done
for file in "${expected[@]}"; do
  grep -qxF "$file" "$work/deb-files" || fail "$deb lacks $file"
done
grep -q '^\./usr/local/' "$work/deb-files" && fail "$deb installs below /usr/local"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = dvx ] || fail "package name is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "package version is '$(field Version)'"
[ "$(field Section)" = utils ] || fail "package section is '$(field Section)'"
depends=$(field Depends)
grep -q 'libc6 (>= ' <<<"$depends" || fail "Depends lacks libc6: '$depends'"
grep -q 'libstdc++6 (>= ' <<<"$depends" || fail "Depends lacks libstdc++6: '$depends'"
[ -n "$(field Maintainer)" ] || fail "package has no maintainer"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/dvx/copyright | grep -qx 'License: MIT' ||
  fail "copyright file has no 'License: MIT'"
echo "test-install: $deb: $(wc -l <"$work/deb-files") entries, Depends: $depends"
if command -v lintian >/dev/null; then
  lint_status=0
  lint=$(lintian --fail-on error,warning "$deb" 2>&1) || lint_status=$?
  grep -v 'running with root privileges' <<<"$lint" || true
  [ "$lint_status" = 0 ] || fail "lintian finds errors or warnings"
  echo "test-install: lintian finds no error or warning"
fi
