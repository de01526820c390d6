#!/usr/bin/env bash
# Writes random files of every length from 0 to 300 bytes and of a few
# larger sizes up to several MiB into DIR, and DIR/sums: a line for each
# file with its name, its length and the CRC-32 (from gzip's trailer), MD5,
# SHA-1 and SHA-256 that the system's own tools give for it.
# Usage: make_digest_samples.sh DIR
set -euo pipefail
dir=$1
rm -rf "$dir"
mkdir -p "$dir"
first() { "$@" | cut -d ' ' -f 1; }
for length in $(seq 0 300) 1000 65537 1048576 3145735 5242880; do
  file="$dir/random-$length"
  head -c "$length" /dev/urandom >"$file"
  crc=$(gzip -1 -c "$file" | tail -c 8 | od -An -tx1 -N4 |
    awk '{ print $4 $3 $2 $1 }')
  printf '%s %s %s %s %s %s\n' "random-$length" "$length" "$crc" \
    "$(first md5sum "$file")" "$(first sha1sum "$file")" \
    "$(first sha256sum "$file")" >>"$dir/sums.part"
done
mv "$dir/sums.part" "$dir/sums"
