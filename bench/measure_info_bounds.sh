#!/usr/bin/env bash
# d88info's bounds: the largest resident memory and the time of a listing of
# the chain images in both forms, read from a file, and the median time of
# the map over that of the plain listing on one track of 65,535 records.
# Usage: measure_info_bounds.sh D88INFO MAKE_CHAIN_IMAGES
set -euo pipefail
info=$(realpath "$1") make=$(realpath "$2")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$make" "$scratch"
runs=${RUNS:-5}

printf '\nd88info on the chain images: largest resident memory and time\n\n'
printf '| %-12s | %-8s | %10s | %8s |\n' image form "RSS (KiB)" seconds
printf '|%s|%s|%s|%s|\n' -------------- ---------- ------------ ----------
for image in chain-64m chain-268m; do
  for form in words --json; do
    args=("$scratch/$image.d88")
    [[ $form == words ]] || args=("$form" "${args[@]}")
    read -r rss seconds < <({ /usr/bin/time -f '%M %e' "$info" "${args[@]}" \
      >/dev/null; } 2>&1)
    printf '| %-12s | %-8s | %10s | %8s |\n' "$image" "$form" "$rss" "$seconds"
  done
done

. "$(dirname "$0")/median_ms.sh"

plain=$(median_ms "$info" "$scratch/long-track.d88")
map=$(median_ms "$info" --map "$scratch/long-track.d88")
printf '\nOne track of 65,535 records, median of %s runs: d88info %s ms, --map %s ms, ratio %s\n' \
  "$runs" "$plain" "$map" "$(awk -v a="$map" -v b="$plain" 'BEGIN { printf "%.2f", a / b }')"
