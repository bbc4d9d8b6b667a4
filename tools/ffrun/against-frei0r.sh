#!/bin/sh
# Times one 1080p clip through Glimbrook three ways in each run: ffrun, ffmpeg with the pack's
# frei0r filter (-vf frei0r=glimbrook) and ffmpeg alone re-encoding it with no effect, all with
# the same encoder settings (libx264, CRF 23, preset medium, 4:2:0, sound copied). Gives the
# medians of wall-clock time, processor time (user and system, all threads) and peak memory
# (maximum resident set) as a Markdown table.
# Usage: tools/ffrun/against-frei0r.sh BUILD_DIR [RUNS] [SECONDS]
# Needs GNU time (Debian package time) and the build's frei0r filters (BUILD_DIR/frei0r-1).
set -eu
build=$(realpath "$1")
runs=${2:-5}
seconds=${3:-10}
ffrun=$build/tools/ffrun/ffrun
export FREEFRAME_PATH="$build/freeframe" FREI0R_PATH="$build/frei0r-1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=tools/ffrun/timing.sh
. "$(dirname "$0")/timing.sh"
make_clip "$seconds"

encoder="-c:v libx264 -crf 23 -preset medium -pix_fmt yuv420p -c:a copy"
: >"$work/times"
for run in $(seq "$runs"); do
  host=$(measure "$ffrun" apply -q -p Glimbrook --seed 1 -i "$work/clip.mp4" -o "$work/ffrun.mp4")
  # shellcheck disable=SC2086
  filter=$(measure ffmpeg -v error -y -i "$work/clip.mp4" -vf frei0r=glimbrook $encoder \
    "$work/frei0r.mp4")
  # shellcheck disable=SC2086
  plain=$(measure ffmpeg -v error -y -i "$work/clip.mp4" $encoder "$work/plain.mp4")
  echo "run $run (wall ms, processor ms, peak KB): ffrun $host; ffmpeg with frei0r $filter;" \
    "ffmpeg alone $plain"
  echo "$host $filter $plain" >>"$work/times"
done

row() {
  printf "| %s | %.2f s | %.2f s | %d MB |\n" "$1" "$(echo "$2" | awk '{print $1/1000}')" \
    "$(echo "$3" | awk '{print $1/1000}')" "$(($4 / 1024))"
}
echo
echo "| ${seconds} s of 1080p at 30 fps, median of $runs runs | wall clock | processor | peak memory |"
echo "| --- | ---: | ---: | ---: |"
row "ffrun -p Glimbrook" "$(column 1)" "$(column 2)" "$(column 3)"
row "ffmpeg -vf frei0r=glimbrook" "$(column 4)" "$(column 5)" "$(column 6)"
row "ffmpeg, no effect" "$(column 7)" "$(column 8)" "$(column 9)"
