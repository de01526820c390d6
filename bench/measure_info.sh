#!/usr/bin/env bash
# d88info on the images that make it say the most per byte: for each, the
# bytes of output per byte of image in both forms and the median wall time
# of a few runs, so that a listing that grows faster than its image shows.
# Usage: measure_info.sh D88INFO MAKE_HOSTILE_IMAGES
set -euo pipefail
info=$(realpath "$1") make=$(realpath "$2")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$make" "$scratch"
runs=${RUNS:-5}

. "$(dirname "$0")/median_ms.sh"

per_byte() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

printf '\nd88info on hostile images: output bytes per image byte, median of %s runs\n\n' "$runs"
printf '| %-20s | %10s | %10s | %10s | %10s |\n' image bytes "--json" "--map" "ms (json)"
printf '|%s|%s|%s|%s|%s|\n' ---------------------- ------------ ------------ ------------ ------------
for image in "$scratch"/*.d88; do
  size=$(stat -c %s "$image")
  json=$("$info" --json "$image" | wc -c)
  human=$("$info" --map "$image" | wc -c)
  printf '| %-20s | %10s | %10s | %10s | %10s |\n' "$(basename "$image" .d88)" \
    "$size" "$(per_byte "$json" "$size")" "$(per_byte "$human" "$size")" \
    "$(median_ms "$info" --json "$image")"
done
