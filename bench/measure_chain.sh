#!/usr/bin/env bash
# d88cut on the worst images of a size, the sectors it reads at the end of
# one long chain that every table entry starts (of 64 MiB, and of 256 MiB,
# the most a pipe may bring), behind filler or behind more headers of the
# entries' own families than the reader's fixed index holds, read from the
# file and from a pipe, beside md5sum reading the same bytes the same way:
# the median wall time of a few runs of each, their ratio, and d88cut's
# peak resident set.
# Usage: measure_chain.sh D88CUT MAKE_LARGE_IMAGES
set -euo pipefail
tool=$(realpath "$1") maker=$(realpath "$2")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/d88cut-chain-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
runs=${RUNS:-7}
mkdir "$scratch/chains" "$scratch/run"
"$maker" "$scratch/chains" wanted-at-chain-end-64m wanted-at-chain-end-256m \
  overflow-chain-64m overflow-chain-256m

# The command's median wall time over the runs, in milliseconds.
median_ms() {
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    (cd "$scratch/run" && "$@" >/dev/null 2>&1) || true
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
  done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

peak_kib() {
  (cd "$scratch/run" && /usr/bin/time -v "$@" 2>&1 >/dev/null |
    sed -n 's/^.*Maximum resident set size (kbytes): //p')
}

# Runs the program on the image's bytes through a pipe.
piped() { sh -c 'cat "$0" | "$1" "$2"' "$@"; }
pipe_peak_kib() { peak_kib sh -c 'cat "$0" | "$1" "$2"' "$@"; }

row() {
  local image=$1 from=$2 tool_ms=$3 md5_ms=$4 peak=$5
  printf '| %-28s | %-4s | %9s | %9s | %5s | %10s |\n' "$image" "$from" \
    "$tool_ms" "$md5_ms" \
    "$(awk -v a="$tool_ms" -v b="$md5_ms" 'BEGIN { printf "%.2f", a / b }')" \
    "$peak"
}

printf '\nd88cut on the chain images (%s runs each, medians)\n\n' "$runs"
printf '| %-28s | %-4s | %9s | %9s | %5s | %10s |\n' image from "d88cut ms" \
  "md5sum ms" ratio "peak KiB"
printf '|%s|%s|%s|%s|%s|%s|\n' ------------------------------ ------ \
  ----------- ----------- ------- ------------
for image in "$scratch"/chains/*.d88; do
  name=$(basename "$image")
  row "$name" file "$(median_ms "$tool" "$image")" \
    "$(median_ms md5sum "$image")" "$(peak_kib "$tool" "$image")"
  row "$name" pipe "$(median_ms piped "$image" "$tool" -)" \
    "$(median_ms piped "$image" md5sum -)" "$(pipe_peak_kib "$image" "$tool" -)"
done
