#!/usr/bin/env bash
# The digests at the machine's speed. First the CPU's instructions that they
# can use and the code this process chose; then each digest's speed in
# memory (MB/s, 10^6 bytes a second, over 64 MiB, median of five) on that
# code and held to the portable code; then d88info beside the system's own
# tools, each command's median wall time over RUNS rounds, the commands of
# a round run one after another so that they share the machine's state:
# d88info against sha256sum and d88info --no-digests against sha1sum on the
# large image (64 disks, about 254 MiB), and d88info over 1,000 names of the
# sample image (hard links to one file) in MB/s.
# Usage: measure_digests.sh D88INFO DIGEST_SPEED MAKE_LARGE_IMAGES MAKE_SAMPLE
set -euo pipefail
info=$(realpath "$1") speed=$(realpath "$2") make_large=$(realpath "$3")
make_sample=$(realpath "$4")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
runs=${RUNS:-5}

printf '\nDigests: %s\n' "$(sed -n 's/^model name[[:space:]]*: //p;T;q' /proc/cpuinfo)"
flags=$(sed -n 's/^flags[[:space:]]*: //p;T;q' /proc/cpuinfo)
found=()
for flag in sha_ni pclmulqdq ssse3 sse4_1; do
  if [[ " $flags " == *" $flag "* ]]; then found+=("$flag"); fi
done
printf 'CPU features the digests can use, found: %s\n\n' "${found[*]:-none}"
printf '| %-24s | %-10s | %8s |\n' digest code "MB/s"
printf '|%s|%s|%s|\n' -------------------------- ------------ ----------
"$speed"
D88_PORTABLE_DIGESTS=1 "$speed"

"$make_large" "$scratch" many-disks-254m
"$make_sample" "$scratch/sample.d88" >/dev/null
mkdir "$scratch/many"
for ((i = 0; i < 1000; i++)); do ln "$scratch/sample.d88" "$scratch/many/$i.d88"; done

# Wall time of one run of the command, in microseconds.
wall_us() {
  local start=$(date +%s%N)
  "$@" >/dev/null
  echo $((($(date +%s%N) - start) / 1000))
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

large=$scratch/many-disks-254m.d88
commands=("$info $large" "sha256sum $large" "$info --no-digests $large"
          "sha1sum $large" "$info $scratch/many/*.d88"
          "$info --no-digests $scratch/many/*.d88")
for ((round = 0; round < runs; round++)); do
  for i in "${!commands[@]}"; do
    # shellcheck disable=SC2086 # each command splits into its words
    wall_us ${commands[i]} >>"$scratch/times-$i"
  done
done
ms() { median <"$scratch/times-$1" | awk '{ printf "%.1f", $1 / 1000 }'; }
ratio() { awk -v a="$(ms "$1")" -v b="$(ms "$2")" 'BEGIN { printf "%.2f", a / b }'; }
mbps() {
  awk -v bytes="$(($(stat -c %s "$scratch/sample.d88") * 1000))" -v ms="$(ms "$1")" \
    'BEGIN { printf "%.0f", bytes / ms / 1000 }'
}

printf '\nd88info beside the system tools on %s bytes, median of %s rounds\n\n' \
  "$(stat -c %s "$large")" "$runs"
printf '| %-22s | %10s | %-10s | %10s | %6s |\n' command ms peer "peer ms" ratio
printf '|%s|%s|%s|%s|%s|\n' ------------------------ ------------ ------------ ------------ --------
printf '| %-22s | %10s | %-10s | %10s | %6s |\n' "d88info" "$(ms 0)" sha256sum "$(ms 1)" "$(ratio 0 1)"
printf '| %-22s | %10s | %-10s | %10s | %6s |\n' "d88info --no-digests" "$(ms 2)" sha1sum "$(ms 3)" "$(ratio 2 3)"
printf '\nd88info over 1,000 sample images (%s bytes each), median of %s rounds\n\n' \
  "$(stat -c %s "$scratch/sample.d88")" "$runs"
printf '| %-22s | %10s | %8s |\n' command ms "MB/s"
printf '|%s|%s|%s|\n' ------------------------ ------------ ----------
printf '| %-22s | %10s | %8s |\n' "d88info" "$(ms 4)" "$(mbps 4)"
printf '| %-22s | %10s | %8s |\n' "d88info --no-digests" "$(ms 5)" "$(mbps 5)"
