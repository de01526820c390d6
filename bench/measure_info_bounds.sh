#!/usr/bin/env bash
# d88info's bounds on the large images, read from a file: the largest
# resident memory and the time of the listing, with the map, and in JSON on
# the chains (the same walk, written otherwise), and of --diff, beside
# md5sum reading the same images; the map's memory over the listing's; and
# the median time of the map over that of the plain listing on one track of
# 65,535 records.
# Usage: measure_info_bounds.sh D88INFO MAKE_LARGE_IMAGES
set -euo pipefail
info=$(realpath "$1") make=$(realpath "$2")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# BENCH_QUICK (CI sets it) keeps to the smaller images: the same bounds,
# in a third of the time.
if [[ -n ${BENCH_QUICK:-} ]]; then
  large=(chain-64m repeated-ids-201m)
else
  large=(chain-64m chain-268m repeated-ids-201m crowded-268m)
fi
"$make" "$scratch" "${large[@]}" long-track shared-chain-a shared-chain-b
runs=${RUNS:-5}

# "KIB SECONDS" of one run: its largest resident set and its wall time.
measure() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk '
    /Maximum resident set size/ { kib = $NF }
    /Elapsed \(wall clock\)/ { n = split($NF, t, ":"); s = 0
      for (i = 1; i <= n; i++) s = s * 60 + t[i] }
    END { printf "%s %.2f\n", kib, s }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

row() {
  printf '| %-18s | %-17s | %9s | %7s | %7s | %5s | %s\n' "$@"
}

printf '\nd88info on the large images: largest resident memory and wall time\n\n'
row image form "RSS KiB" seconds "md5sum" ratio "map/listing RSS"
printf '|%s|%s|%s|%s|%s|%s|\n' -------------------- ------------------- \
  ----------- --------- --------- -------
for image in "${large[@]}"; do
  file="$scratch/$image.d88"
  read -r _ md5 < <(measure md5sum "$file")
  listing=0
  forms=(listing --map)
  [[ $image != chain-* ]] || forms+=(--json)
  for form in "${forms[@]}"; do
    args=("$file")
    [[ $form == listing ]] || args=("$form" "$file")
    read -r kib seconds < <(measure "$info" "${args[@]}")
    [[ $form == listing ]] && listing=$kib
    extra=""
    [[ $form == --map ]] && extra=$(ratio "$kib" "$listing")
    row "$image" "$form" "$kib" "$seconds" "$md5" "$(ratio "$seconds" "$md5")" \
      "$extra"
  done
done
for pair in "chain-64m chain-64m" "shared-chain-a shared-chain-b"; do
  read -r a b <<<"$pair"
  read -r _ md5 < <(measure md5sum "$scratch/$a.d88" "$scratch/$b.d88")
  read -r kib seconds < <(measure "$info" --diff "$scratch/$a.d88" \
    "$scratch/$b.d88")
  row "$a" "--diff $b" "$kib" "$seconds" "$md5" "$(ratio "$seconds" "$md5")" ""
done

. "$(dirname "$0")/median_ms.sh"

plain=$(median_ms "$info" "$scratch/long-track.d88")
map=$(median_ms "$info" --map "$scratch/long-track.d88")
printf '\nOne track of 65,535 records, median of %s runs: d88info %s ms, --map %s ms, ratio %s\n' \
  "$runs" "$plain" "$map" "$(ratio "$map" "$plain")"
