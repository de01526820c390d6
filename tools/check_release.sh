#!/usr/bin/env bash
# Checks a release package as a user would meet it: it unpacks, holds what
# it should, and its d88cut cuts the sample image.
# Usage: check_release.sh tgz|deb|zip PACKAGE MAKE_SAMPLE [NAMES_IMAGE]
set -euo pipefail
kind=$1 package=$2 make_sample=$3 names=${4:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
[[ -f $package ]] || fail "no package $package"
echo "$(basename "$package"): $(stat -c %s "$package") bytes"

# Runs d88cut from the package on the sample image in a fresh directory.
cut_sample() {
  local run=$1 d88cut=$2
  mkdir -p "$scratch/cut"
  (cd "$scratch/cut" && $run "$make_sample" sample.d88 >/dev/null &&
     $run "$d88cut" sample.d88 | tr -d '\r' >out)
  printf 'cutting ... %s\n' DRIVER MUS00 MUS01 1A00 GAME | cmp -s - "$scratch/cut/out" ||
    fail "d88cut printed $(cat "$scratch/cut/out")"
  for entry in DRIVER:4096 MUS00:1024 MUS01:1024 1A00:2048 GAME:16384; do
    [[ $(stat -c %s "$scratch/cut/${entry%:*}") == "${entry#*:}" ]] ||
      fail "${entry%:*} is not ${entry#*:} bytes"
  done
  [[ $(head -c 23 "$scratch/cut/1A00") == "track  84 C 42 H 0 R  7" ]] ||
    fail "1A00 does not hold track 84, R 7"
  echo "d88cut cut the sample image"
}

need_files() {
  for file in "$@"; do [[ -f $file ]] || fail "missing $file"; done
}

static_programs() {
  for program in "$@"; do
    ! readelf -d "$program" 2>/dev/null | grep -q NEEDED ||
      fail "$program needs shared libraries"
  done
  echo "programs are static"
}

# The disk name decodes with the system's converter files hidden, where a
# private mount namespace can hide them.
names_without_converters() {
  local d88info=$1 gconv
  gconv=$(ls -d /usr/lib/*/gconv 2>/dev/null | head -n 1)
  if [[ -z $gconv ]] || ! unshare --mount true 2>/dev/null; then
    echo "converters not hidden: no private mount namespace here"
    "$d88info" "$names" | grep -q 'ゲーム' || fail "the name did not decode"
    return
  fi
  unshare --mount sh -c '
    mount -t tmpfs tmpfs "$1" || exit 2
    printf "\203\121" | iconv -f CP932 -t UTF-8 >/dev/null 2>&1 && exit 3
    "$2" "$3"' sh "$gconv" "$d88info" "$names" >"$scratch/names" ||
    fail "d88info with the converters hidden (status $?)"
  grep -q 'disk 0 at offset 0: "ゲーム"' "$scratch/names" ||
    fail "the name did not decode: $(head -n 2 "$scratch/names")"
  echo "d88info decodes Shift_JIS with $gconv hidden"
}

case $kind in
  tgz)
    tar -xzf "$package" -C "$scratch"
    root=$(echo "$scratch"/d88cut-*-linux-x86_64)
    need_files "$root"/bin/{d88cut,d88info} \
      "$root"/share/man/man1/{d88cut,d88info}.1 "$root"/share/doc/d88cut/README.md
    static_programs "$root"/bin/{d88cut,d88info}
    cut_sample "" "$root/bin/d88cut"
    names_without_converters "$root/bin/d88info"
    ;;
  deb)
    for field in Package Version Architecture Maintainer Description Section; do
      value=$(dpkg-deb -f "$package" "$field")
      [[ -n $value ]] || fail "no $field"
      echo "$field: ${value%%$'\n'*}"
    done
    [[ $(dpkg-deb -f "$package" Architecture) == amd64 ]] || fail "not amd64"
    dpkg-deb -x "$package" "$scratch/root"
    root=$scratch/root/usr
    need_files "$root"/bin/{d88cut,d88info} "$root"/share/man/man1/{d88cut,d88info}.1
    static_programs "$root"/bin/{d88cut,d88info}
    "$root/bin/d88info" --version | grep -qx "d88info $(dpkg-deb -f "$package" Version)" ||
      fail "d88info --version"
    cut_sample "" "$root/bin/d88cut"
    "$root/bin/d88info" "$names" | grep -q 'ゲーム' || fail "the name did not decode"
    ;;
  zip)
    (cd "$scratch" && cmake -E tar xf "$package")
    root=$(echo "$scratch"/d88cut-*-windows-x86_64)
    docs=$root/share/doc/d88cut
    need_files "$root"/bin/{d88cut,d88info}.exe "$docs"/{README.md,d88cut.txt,d88info.txt}
    if grep -qE $'\x1b|\x08|^\\.TH' "$docs"/d88cut.txt "$docs"/d88info.txt; then
      fail "the manual texts hold roff or terminal escapes"
    fi
    cut_sample wine "$root/bin/d88cut.exe"
    ;;
  *) fail "unknown package kind $kind" ;;
esac
