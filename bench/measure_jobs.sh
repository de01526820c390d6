#!/usr/bin/env bash
# d88info over a collection of 1,000 images, on one worker and on eight
# (-j 8), side by side: the median wall time of a few runs of each, their
# ratio, and whether both wrote the same bytes (JSON and the human form).
# Usage: measure_jobs.sh D88INFO MAKE_SAMPLE
set -euo pipefail
info=$(realpath "$1") make=$(realpath "$2")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
runs=${RUNS:-3}

. "$(dirname "$0")/median_ms.sh"

# Twenty distinct images (each a byte of its name apart), fifty names each.
"$make" "$scratch/base.d88" >/dev/null
for ((i = 0; i < 20; i++)); do
  cp "$scratch/base.d88" "$scratch/image$i.d88"
  printf '%c' "$(printf "\\$(printf %03o $((65 + i)))")" |
    dd of="$scratch/image$i.d88" bs=1 seek=4 conv=notrunc 2>/dev/null
  for ((copy = 0; copy < 50; copy++)); do
    ln "$scratch/image$i.d88" "$scratch/c$copy-$i.d88"
  done
done
images=("$scratch"/c*.d88)

for form in --json --map; do
  "$info" "$form" "${images[@]}" >"$scratch/one.out"
  "$info" -j 8 "$form" "${images[@]}" >"$scratch/eight.out"
  cmp -s "$scratch/one.out" "$scratch/eight.out" ||
    { echo "d88info -j 8 $form wrote other bytes than -j 1"; exit 1; }
done
one=$(median_ms "$info" --json "${images[@]}")
eight=$(median_ms "$info" -j 8 --json "${images[@]}")
printf '\nd88info --json over %d images, median of %s runs\n\n' "${#images[@]}" "$runs"
printf '| %-6s | %10s |\n' workers ms
printf '|%s|%s|\n' -------- ------------
printf '| %-6s | %10s |\n' 1 "$one" 8 "$eight"
awk -v a="$one" -v b="$eight" 'BEGIN { printf "\n-j 8 is %.1f times as fast as -j 1; both wrote the same bytes\n", a / b }'
