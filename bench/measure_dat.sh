#!/usr/bin/env bash
# d88info checking one image against DATs of 100,000 entries in each format,
# beside the same listing without a DAT: the median wall time of a few runs
# of each, side by side, so that what reading a DAT costs shows.
# Usage: measure_dat.sh D88INFO MAKE_SAMPLE
set -euo pipefail
info=$(realpath "$1") make=$(realpath "$2")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$make" "$scratch/sample.d88" >/dev/null
runs=${RUNS:-5}
entries=100000

. "$(dirname "$0")/median_ms.sh"

awk -v n=$entries 'BEGIN {
  print "<?xml version=\"1.0\"?>\n<datafile>\n\t<header><name>Bench</name></header>"
  for (i = 0; i < n; i++)
    printf "\t<game name=\"Game %d (1986)(Maker)\">\n\t\t<description>Game %d</description>\n\t\t<rom name=\"Game %d.d88\" size=\"%d\" crc=\"%08x\" md5=\"%032x\" sha1=\"%040x\"/>\n\t</game>\n", i, i, i, 348848 + i % 5, i, i, i
  print "</datafile>" }' >"$scratch/logiqx.dat"
awk -v n=$entries 'BEGIN {
  print "<?xml version=\"1.0\"?>\n<softwarelist name=\"bench\">"
  for (i = 0; i < n; i++)
    printf "\t<software name=\"game%d\">\n\t\t<description>Game %d</description>\n\t\t<part name=\"flop1\" interface=\"floppy_5_25\">\n\t\t\t<dataarea name=\"flop\" size=\"348848\">\n\t\t\t\t<rom name=\"game%d.d88\" size=\"%d\" crc=\"%08x\" sha1=\"%040x\"/>\n\t\t\t</dataarea>\n\t\t</part>\n\t</software>\n", i, i, i, 348848 + i % 5, i, i
  print "</softwarelist>" }' >"$scratch/software-list.xml"
awk -v n=$entries 'BEGIN {
  print "clrmamepro (\n\tname \"Bench\"\n)"
  for (i = 0; i < n; i++)
    printf "\ngame (\n\tname \"Game %d (1986)(Maker)\"\n\tdescription \"Game %d\"\n\trom ( name \"Game %d.d88\" size %d crc %08x md5 %032x sha1 %040x )\n)\n", i, i, i, 348848 + i % 5, i, i, i
}' >"$scratch/clrmamepro.dat"

printf '\nd88info on one image with a DAT of %d entries, median of %s runs\n\n' "$entries" "$runs"
printf '| %-22s | %12s | %10s |\n' DAT "DAT bytes" ms
printf '|%s|%s|%s|\n' ------------------------ -------------- ------------
printf '| %-22s | %12s | %10s |\n' "(none)" 0 "$(median_ms "$info" "$scratch/sample.d88")"
for dat in logiqx.dat software-list.xml clrmamepro.dat; do
  printf '| %-22s | %12s | %10s |\n' "$dat" "$(stat -c %s "$scratch/$dat")" \
    "$(median_ms "$info" --dat "$scratch/$dat" "$scratch/sample.d88")"
done
