# Sourced by the measuring scripts: median_ms COMMAND... runs the command
# $runs times, its output thrown away, and prints the median wall time in
# milliseconds, to a tenth.
median_ms() {
  local times=()
  for ((i = 0; i < runs; i++)); do
    local start=$(date +%s%N)
    "$@" >/dev/null
    times+=($((($(date +%s%N) - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] / 1000 }'
}
