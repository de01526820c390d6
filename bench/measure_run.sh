#!/usr/bin/env bash
# Compares a whole run of d88cut on an image with the plain C yardstick:
# instructions under callgrind (repeatable on a noisy machine) and the peak
# resident set, each with its ratio.
# Usage: measure_run.sh D88CUT PLAIN_CUT IMAGE
set -euo pipefail
tool=$(realpath "$1") plain=$(realpath "$2") image=$(realpath "$3")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

instructions() {
  (cd "$scratch" && valgrind --tool=callgrind --callgrind-out-file=/dev/null \
     "$@" 2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
}

peak_kib() {
  (cd "$scratch" && /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1)
}

tool_ir=$(instructions "$tool" "$image")
plain_ir=$(instructions "$plain" "$image")
tool_rss=$(peak_kib "$tool" "$image")
plain_rss=$(peak_kib "$plain" "$image")
printf 'instructions: d88cut %s, plain C %s, ratio %s\n' "$tool_ir" "$plain_ir" \
  "$(awk -v a="$tool_ir" -v b="$plain_ir" 'BEGIN { printf "%.3f", a / b }')"
printf 'peak resident set: d88cut %s KiB, plain C %s KiB, ratio %s\n' \
  "$tool_rss" "$plain_rss" \
  "$(awk -v a="$tool_rss" -v b="$plain_rss" 'BEGIN { printf "%.3f", a / b }')"
