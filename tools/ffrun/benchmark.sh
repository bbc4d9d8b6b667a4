#!/bin/sh
# Times ffrun pushing a 1080p, 20-second clip through a three-effect chain against ffmpeg alone
# decoding and re-encoding the same clip with the same encoder settings (libx264, CRF 23, preset
# medium, 4:2:0) and no effect. ffrun without any effect and ffmpeg through rgb24 and back (the
# pixels the effects take) are timed too, and so is ffrun with and without the chain writing only
# the last frame as a still (decoding, converting and the effects, no encoder): the difference of
# those two is the effects' own cost, apart from how the effects' pictures change the encoder's
# work (a simpler picture encodes faster, so the chain can take less time than no effect).
# Usage: tools/ffrun/benchmark.sh BUILD_DIR [RUNS] [PLUGIN PLUGIN PLUGIN]
# Prints one line a run and, at the end, the medians and ratios as a Markdown table, in wall-clock
# time and in processor time (user and system, all threads): on a machine that others share, the
# processor time is the steadier measure. Needs GNU time (Debian package time).
set -eu
build=$1
runs=${2:-3}
shift 2 2>/dev/null || shift $#
[ $# -ge 1 ] || set -- Glimbrook Dwero Zinva
ffrun=$build/tools/ffrun/ffrun
export FREEFRAME_PATH=${FREEFRAME_PATH:-$build/freeframe}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=tools/ffrun/timing.sh
. "$(dirname "$0")/timing.sh"
make_clip 20
frames=600

chain=""
for plugin in "$@"; do chain="$chain -p $plugin"; done
encoder="-c:v libx264 -crf 23 -preset medium -pix_fmt yuv420p -c:a copy"
: >"$work/times"
for run in $(seq "$runs"); do
  # shellcheck disable=SC2086
  plain=$(measure ffmpeg -v error -y -i "$work/clip.mp4" $encoder "$work/plain.mp4")
  # shellcheck disable=SC2086
  rgb=$(measure ffmpeg -v error -y -i "$work/clip.mp4" -vf format=rgb24 $encoder "$work/rgb.mp4")
  copy=$(measure "$ffrun" apply -q -i "$work/clip.mp4" -o "$work/copy.mp4")
  # shellcheck disable=SC2086
  host=$(measure "$ffrun" apply -q $chain -i "$work/clip.mp4" -o "$work/host.mp4")
  bare=$(measure "$ffrun" apply -q -i "$work/clip.mp4" -o "$work/bare.ppm")
  # shellcheck disable=SC2086
  effects=$(measure "$ffrun" apply -q $chain -i "$work/clip.mp4" -o "$work/effects.ppm")
  echo "run $run (wall ms, processor ms, peak KB): ffmpeg $plain, ffmpeg through rgb24 $rgb," \
    "ffrun without effect $copy, ffrun$chain $host; to a still: without effect $bare," \
    "with the chain $effects"
  echo "$plain $rgb $copy $host $bare $effects" >>"$work/times"
done

table() {
  awk -v plain="$1" -v rgb="$2" -v copy="$3" -v host="$4" -v bare="$5" -v effects="$6" \
    -v frames="$frames" -v chain="$7" -v what="$8" 'BEGIN {
    printf "| %s, median of the runs | time | a frame | against ffmpeg |\n", what
    printf "| --- | ---: | ---: | ---: |\n"
    printf "| ffmpeg, no effect | %.1f s | %.1f ms | 1.00 |\n", plain/1000, plain/frames
    printf "| ffmpeg through rgb24 and back | %.1f s | %.1f ms | %.2f |\n", rgb/1000, rgb/frames, rgb/plain
    printf "| ffrun, no effect | %.1f s | %.1f ms | %.2f |\n", copy/1000, copy/frames, copy/plain
    printf "| ffrun, %s | %.1f s | %.1f ms | %.2f |\n", chain, host/1000, host/frames, host/plain
    printf "| ffrun, no effect, to a still (no encoder) | %.1f s | %.1f ms | %.2f |\n", bare/1000, bare/frames, bare/plain
    printf "| ffrun, %s, to a still (no encoder) | %.1f s | %.1f ms | %.2f |\n", chain, effects/1000, effects/frames, effects/plain
    printf "\nffrun with the chain against ffmpeg: %.2f; ffrun without effect against ffmpeg through rgb24: %.2f; the effects'"'"' own cost: %.1f ms a frame.\n\n", host/plain, copy/rgb, (effects-bare)/frames
  }'
}
# Each measure is three columns: wall clock, processor time and peak memory.
table "$(column 1)" "$(column 4)" "$(column 7)" "$(column 10)" "$(column 13)" "$(column 16)" "$*" \
  "wall clock"
table "$(column 2)" "$(column 5)" "$(column 8)" "$(column 11)" "$(column 14)" "$(column 17)" "$*" \
  "processor (all threads)"
