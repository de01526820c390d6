#!/bin/sh
# Writes a Debian changelog from CHANGELOG.md: one entry per version, newest
# first, each item a star line wrapped at 78 columns, each entry stamped at
# noon of its date. Debian wants every entry later than the one below it, so
# of two releases made on one day the older is stamped a second earlier.
# Usage: debian_changelog.sh CHANGELOG.md "NAME <EMAIL>"
set -eu
maintainer=$2
awk -v maintainer="$maintainer" '
  function flush_item() {
    if (item == "") return
    line = "  *"; n = split(item, words, " ")
    for (i = 1; i <= n; i++) {
      if (length(line) + 1 + length(words[i]) > 78) { print line; line = "   " }
      line = line " " words[i]
    }
    print line; item = ""
  }
  function close_entry() {
    flush_item()
    if (version == "") return
    same_day = date == newer_date ? same_day + 1 : 0; newer_date = date
    cmd = "LC_ALL=C date -u -R -d \"" date " 12:00:00 UTC " same_day " seconds ago\""
    cmd | getline stamp; close(cmd)
    printf "\n -- %s  %s\n", maintainer, stamp
  }
  /^## \[[0-9]/ {
    close_entry()
    if (version != "") print ""
    version = $2; gsub(/[][]/, "", version); date = $4
    printf "d88cut (%s) unstable; urgency=medium\n\n", version
    next
  }
  version == "" { next }
  /^\[/ { next }
  /^- / { flush_item(); item = substr($0, 3); next }
  /^  / && item != "" { sub(/^ +/, ""); item = item " " $0; next }
  { flush_item() }
  END { close_entry() }
' "$1" | sed 's/`//g'
