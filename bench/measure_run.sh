#!/usr/bin/env bash
# A whole run of d88cut beside the least-work program on each image: median
# wall time of interleaved runs in fresh directories on a memory file system,
# system calls (strace), instructions (callgrind) and peak resident set, each
# with its ratio to the least-work program. Then what syncing each file and
# the directory costs, on that memory file system and on a disk-backed one.
# Usage: measure_run.sh D88CUT LEAST_WORK LEAST_WORK_NO_SYNC TIME_RUNS
#                       DISK_DIR IMAGE...
set -euo pipefail
tool=$(realpath "$1") least=$(realpath "$2") unsynced=$(realpath "$3")
timer=$(realpath "$4") disk=$(realpath "$5")
shift 5
memory=/dev/shm
[[ -d $memory && -w $memory ]] || memory=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$memory/d88cut-bench-XXXXXX")
on_disk=$(mktemp -d "$disk/d88cut-bench-XXXXXX")
trap 'rm -rf "$scratch" "$on_disk"' EXIT
runs=${RUNS:-201}
disk_runs=${DISK_RUNS:-31}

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

file_system() { df --output=fstype "$1" 2>/dev/null | tail -n 1; }

# Medians of d88cut, the least-work program and the same without syncing, in
# microseconds, on one line.
medians() { "$timer" "$1" "$2" "$3" "$tool" "$least" "$unsynced" | paste -s -d ' '; }

sync_row() {
  local where=$1 tool_us least_us unsynced_us
  read -r tool_us least_us unsynced_us
  printf '| %-26s | %10s | %10s | %10s | %10s |\n' "$where" "$tool_us" \
    "$least_us" "$unsynced_us" \
    "$(awk -v a="$least_us" -v b="$unsynced_us" 'BEGIN { printf "%.1f", a - b }')"
}

for image in "$@"; do
  image=$(realpath "$image")
  read -r tool_us least_us _ < <(medians "$runs" "$scratch/timed" "$image")
  printf '\n%s (%s runs each, interleaved, in %s)\n\n' "$(basename "$image")" \
    "$runs" "$memory"
  printf '| %-22s | %12s | %12s | %7s |\n' measure d88cut "least work" ratio
  printf '|%s|%s|%s|%s|\n' ------------------------ -------------- -------------- ---------
  row "median wall time (us)" "$tool_us" "$least_us"
  row "system calls" "$(syscalls "$tool" "$image")" "$(syscalls "$least" "$image")"
  row "instructions" "$(instructions "$tool" "$image")" "$(instructions "$least" "$image")"
  row "peak resident (KiB)" "$(peak_kib "$tool" "$image")" "$(peak_kib "$least" "$image")"
done

image=$(realpath "$1")
printf '\nwhat syncing costs a run on %s: median wall time (us)\n\n' "$(basename "$image")"
printf '| %-26s | %10s | %10s | %10s | %10s |\n' "folder" d88cut "least work" \
  "no syncs" "sync cost"
printf '|%s|%s|%s|%s|%s|\n' ---------------------------- ------------ \
  ------------ ------------ ------------
medians "$runs" "$scratch/synced" "$image" |
  sync_row "$memory ($(file_system "$memory"), $runs runs)"
medians "$disk_runs" "$on_disk/synced" "$image" |
  sync_row "build tree ($(file_system "$disk"), $disk_runs runs)"
