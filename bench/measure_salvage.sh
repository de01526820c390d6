#!/usr/bin/env bash
# What a salvage over K dumps costs beside one run on one of them: median
# wall time of interleaved runs in fresh directories on a memory file system,
# and instructions (callgrind), each with its ratio to the single run. The
# dumps are copies of one good image, the most work a salvage can have:
# every sector is read from every dump and compared.
# Usage: measure_salvage.sh D88CUT IMAGE
set -euo pipefail
tool=$(realpath "$1") image=$(realpath "$2")
memory=/dev/shm
[[ -d $memory && -w $memory ]] || memory=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$memory/d88cut-salvage-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
runs=${RUNS:-51}

dumps() {
  local count=$1 list=()
  for ((i = 1; i <= count; ++i)); do
    cp "$image" "$scratch/dump$i.d88"
    list+=("$scratch/dump$i.d88")
  done
  echo "${list[@]}"
}

in_scratch() { rm -rf "$scratch/run" && mkdir "$scratch/run" && (cd "$scratch/run" && "$@" >/dev/null 2>&1); }

microseconds() {
  local start end
  start=$(date +%s%N)
  in_scratch "$@"
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

instructions() {
  command -v valgrind >/dev/null || { echo -; return; }
  (rm -rf "$scratch/run" && mkdir "$scratch/run" && cd "$scratch/run" &&
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0) print "-"; else printf "%.3f", a / b }'; }

printf '\nsalvage of K copies of %s beside one run (%s runs each, interleaved, in %s)\n\n' \
  "$(basename "$image")" "$runs" "$memory"
printf '| %-3s | %10s | %10s | %7s | %12s | %12s | %7s | %7s |\n' K "salvage us" \
  "single us" ratio "salvage ins" "single ins" ratio "bound"
printf '|%s|%s|%s|%s|%s|%s|%s|%s|\n' ----- ------------ ------------ --------- \
  -------------- -------------- --------- ---------
read -r first _ <<<"$(dumps 1)"
for count in 2 3 4; do
  read -r -a list <<<"$(dumps "$count")"
  salvage=() single=()
  for ((run = 0; run < runs; ++run)); do
    salvage+=("$(microseconds "$tool" --salvage "${list[@]}")")
    single+=("$(microseconds "$tool" "$first")")
  done
  salvage_us=$(printf '%s\n' "${salvage[@]}" | median)
  single_us=$(printf '%s\n' "${single[@]}" | median)
  salvage_ins=$(instructions "$tool" --salvage "${list[@]}")
  single_ins=$(instructions "$tool" "$first")
  printf '| %-3s | %10s | %10s | %7s | %12s | %12s | %7s | %7s |\n' "$count" \
    "$salvage_us" "$single_us" "$(ratio "$salvage_us" "$single_us")" \
    "$salvage_ins" "$single_ins" "$(ratio "$salvage_ins" "$single_ins")" \
    "$count.5"
done
