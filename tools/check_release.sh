#!/usr/bin/env bash
# Checks a release package as a user would meet it: it unpacks, holds what
# it should (the licence among it), and its d88cut cuts the sample image;
# the .deb also passes lintian.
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

dynamic_programs() {
  for program in "$@"; do
    readelf -d "$program" | grep -q 'NEEDED.*libc\.so' ||
      fail "$program is not linked against the C library"
  done
  echo "programs use the system's libraries"
}

# gzip -9n: maximum compression, no name and no time stamp in the header.
reproducibly_compressed() {
  for file in "$@"; do
    gzip -t "$file" || fail "$file is not gzip"
    [[ $(od -An -tx1 -j3 -N5 "$file" | tr -d ' ') == 0000000000 ]] ||
      fail "$file keeps a name or a time stamp"
    [[ $(od -An -tx1 -j8 -N1 "$file" | tr -d ' ') == 02 ]] ||
      fail "$file is not compressed at the highest level"
  done
  echo "compressed with gzip -9n: $*"
}

# Every line of a text for Windows ends with CR LF.
crlf_texts() {
  for file in "$@"; do
    [[ $(grep -c -v $'\r$' "$file") == 0 ]] || fail "$file has bare LF line ends"
  done
  echo "CR LF line ends"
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
    need_files "$root"/bin/{d88cut,d88info} "$root"/share/man/man1/{d88cut,d88info}.1 \
      "$root"/share/doc/d88cut/{README.md,LICENSE,CHANGELOG.md}
    static_programs "$root"/bin/{d88cut,d88info}
    cut_sample "" "$root/bin/d88cut"
    names_without_converters "$root/bin/d88info"
    ;;
  deb)
    for field in Package Version Architecture Maintainer Description Section Depends; do
      value=$(dpkg-deb -f "$package" "$field")
      [[ -n $value ]] || fail "no $field"
      echo "$field: ${value%%$'\n'*}"
    done
    [[ $(dpkg-deb -f "$package" Architecture) == amd64 ]] || fail "not amd64"
    dpkg-deb -f "$package" Depends | grep -q 'libc6' || fail "Depends names no libc6"
    # Information and pedantic tags are shown; an error or a warning fails.
    linted=0
    report=$(lintian --fail-on error,warning --display-info --pedantic "$package" 2>&1) ||
      linted=$?
    echo "lintian (status $linted):"
    grep -v 'running with root privileges' <<<"$report" | sed 's/^/  /' || true
    ((linted == 0)) || fail "lintian reports errors or warnings"
    dpkg-deb -x "$package" "$scratch/root"
    root=$scratch/root/usr
    docs=$root/share/doc/d88cut
    need_files "$root"/bin/{d88cut,d88info} "$root"/share/man/man1/{d88cut,d88info}.1.gz \
      "$docs"/{copyright,changelog.gz}
    dynamic_programs "$root"/bin/{d88cut,d88info}
    ! readelf -d "$root/bin/d88cut" | grep -q 'NEEDED.*libstdc++' ||
      fail "d88cut needs the C++ runtime"
    reproducibly_compressed "$root"/share/man/man1/{d88cut,d88info}.1.gz "$docs/changelog.gz"
    head -n 1 "$docs/copyright" |
      grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
      fail "the copyright file is not machine-readable"
    grep -qx 'Copyright: 2026 the d88cut authors' "$docs/copyright" || fail "no copyright holder"
    grep -qx 'License: Expat' "$docs/copyright" || fail "no licence in the copyright file"
    version=$(dpkg-deb -f "$package" Version)
    [[ $(zcat "$docs/changelog.gz" | head -n 1) == "d88cut ($version) unstable; urgency=medium" ]] ||
      fail "the changelog does not begin with $version"
    for program in d88cut d88info; do
      "$root/bin/$program" --version | grep -qx "$program $version" ||
        fail "$program --version"
    done
    cut_sample "" "$root/bin/d88cut"
    "$root/bin/d88info" "$names" | grep -q 'ゲーム' || fail "the name did not decode"
    ;;
  zip)
    (cd "$scratch" && cmake -E tar xf "$package")
    root=$(echo "$scratch"/d88cut-*-windows-x86_64)
    docs=$root/share/doc/d88cut
    texts=("$docs"/{README.md,LICENSE,CHANGELOG.md,d88cut.txt,d88info.txt})
    need_files "$root"/bin/{d88cut,d88info}.exe "${texts[@]}"
    crlf_texts "${texts[@]}"
    if grep -qE $'\x1b|\x08|^\\.TH' "$docs"/d88cut.txt "$docs"/d88info.txt; then
      fail "the manual texts hold roff or terminal escapes"
    fi
    cut_sample wine "$root/bin/d88cut.exe"
    ;;
  *) fail "unknown package kind $kind" ;;
esac
