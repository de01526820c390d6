#!/usr/bin/env bash
# A whole run of d88cut beside the least-work program on each image: median
# wall time of interleaved runs in fresh directories on a memory file system,
# system calls (strace), instructions (callgrind) and peak resident set, each
# with its ratio to the least-work program.
# Usage: measure_run.sh D88CUT LEAST_WORK TIME_RUNS IMAGE...
set -euo pipefail
tool=$(realpath "$1") least=$(realpath "$2") timer=$(realpath "$3")
shift 3
memory=/dev/shm
[[ -d $memory && -w $memory ]] || memory=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$memory/d88cut-bench-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
runs=${RUNS:-201}

in_scratch() { rm -rf "$scratch/run" && mkdir "$scratch/run" && (cd "$scratch/run" && "$@"); }

syscalls() {
  command -v strace >/dev/null || { echo -; return; }
  in_scratch strace -c -f -o "$scratch/strace" "$@" >/dev/null 2>&1
  awk '/ total$/ { print $4 }' "$scratch/strace"
}

instructions() {
  command -v valgrind >/dev/null || { echo -; return; }
  in_scratch valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" \
    2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

peak_kib() { in_scratch /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0) print "-"; else printf "%.3f", a / b }'; }

row() {
  printf '| %-22s | %12s | %12s | %7s |\n' "$1" "$2" "$3" "$(ratio "$2" "$3")"
}

for image in "$@"; do
  image=$(realpath "$image")
  read -r tool_us least_us < <("$timer" "$runs" "$scratch/timed" "$image" \
                                 "$tool" "$least" | paste -s -d ' ')
  printf '\n%s (%s runs each, interleaved, in %s)\n\n' "$(basename "$image")" \
    "$runs" "$memory"
  printf '| %-22s | %12s | %12s | %7s |\n' measure d88cut "least work" ratio
  printf '|%s|%s|%s|%s|\n' ------------------------ -------------- -------------- ---------
  row "median wall time (us)" "$tool_us" "$least_us"
  row "system calls" "$(syscalls "$tool" "$image")" "$(syscalls "$least" "$image")"
  row "instructions" "$(instructions "$tool" "$image")" "$(instructions "$least" "$image")"
  row "peak resident (KiB)" "$(peak_kib "$tool" "$image")" "$(peak_kib "$least" "$image")"
done
