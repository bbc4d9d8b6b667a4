#!/usr/bin/env bash
# Writes the Debian changelog of the package from CHANGELOG.md: one entry per released version,
# newest first, its sections as bullets with the items under them, rewrapped to 78 columns.
# The "Unreleased" section has no version yet and is left out.
# Usage: changelog.sh CHANGELOG.md PACKAGE "MAINTAINER <EMAIL>" OUTPUT
set -euo pipefail
changelog=$1
package=$2
maintainer=$3
output=$4

# "## [1.2.3] - 2026-12-11" opens a release; "### Added" a section; "- text" an item, carried on
# by indented lines.
awk -v package="$package" -v maintainer="$maintainer" '
function flush_item() {
  if (item == "") return
  line = "    -"
  count = split(item, words, " ")
  for (i = 1; i <= count; i++) {
    if (length(line) + 1 + length(words[i]) > 78) {
      print line
      line = "     "
    }
    line = line " " words[i]
  }
  print line
  item = ""
}
function close_release() {
  flush_item()
  if (version == "") return
  command = "date -u -R -d " date
  command | getline stamp
  close(command)
  print ""
  print " -- " maintainer "  " stamp
  version = ""
}
/^## / {
  close_release()
  if (match($0, /^## \[[0-9][^]]*\] - [0-9]+-[0-9]+-[0-9]+/)) {
    version = $2
    gsub(/[][]/, "", version)
    date = $4
    if (released++) print ""
    print package " (" version ") unstable; urgency=medium"
  }
  next
}
version == "" { next }
/^### / {
  flush_item()
  print ""
  print "  * " substr($0, 5) ":"
  next
}
/^- / { flush_item(); item = substr($0, 3); next }
/^ +[^ ]/ && item != "" { sub(/^ +/, ""); item = item " " $0; next }
/^$/ { flush_item() }
END { close_release() }
' "$changelog" | tr -d '`' > "$output".new
mv "$output.new" "$output"
