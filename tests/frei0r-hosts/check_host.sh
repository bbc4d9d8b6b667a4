#!/usr/bin/env bash
# Runs one frei0r filter of the pack in a real frei0r host on a short lossless clip and checks
# what the host made of it against ffrun, the pack's own FreeFrame host, given the same
# parameters and seed (the filter's "Seed", ffrun's --seed).
#
# Usage: check_host.sh HOST WORK_DIR FFRUN FREEFRAME_DIR FREI0R_DIR EFFECT PARAMETERS SEED [exact]
#   HOST        ffmpeg | ffmpeg-two | melt | melt-parallel | gstreamer
#               (ffmpeg-two: two instances in one graph, on clips of two sizes)
#   PARAMETERS  Name=value,... in the effect's parameter order (ffmpeg sets them by position)
#   exact       for melt-parallel, whose two instances each get every other frame: the frames
#               must still equal ffrun's (an effect without animation); without it they must only
#               differ from the unfiltered clip. Every other host must give ffrun's frames.
#
# GST_REGISTRY names the GStreamer registry file to keep; SEEDS_RAND_AT_LOAD a library that
# ffmpeg preloads, which seeds rand() with the time. Every host command runs under a time limit,
# and a host that cannot run fails the test.
set -euo pipefail
host=$1
work=$2
ffrun=$3
freeframe_dir=$4
frei0r_dir=$5
effect=$6
parameters=$7
seed=$8
exact=${9:-}
[ "$host" = melt-parallel ] || exact=exact

filter=${effect,,}
width=320  # a multiple of 16: ffmpeg hands the filter its padded rows as if they were packed
height=240
frames=5
# Two instances at once need enough frames to overlap.
[ "$host" = melt-parallel ] && frames=25
# Generous: a loaded machine runs melt, which loads every filter of its folder, many times slower.
limit=240

fail() { echo "FAIL ($host, $effect): $*" >&2; exit 1; }
# Runs a command under the time limit with its output in WORK_DIR/NAME.log, shown on failure.
run() {
  local name=$1
  shift
  local status=0
  timeout "$limit" "$@" > "$work/$name.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail_command "$name" "$status"
}
# Shows the output of a command that failed (status 124: ran out of time) and fails.
fail_command() {
  cat "$work/$1.log" >&2
  [ "$2" -eq 124 ] && fail "$1 did not finish within ${limit}s"
  fail "$1 exited with status $2"
}
source "$(dirname "$(readlink -f "$0")")/../support/run_melt.sh"
# Raw rgb24 frames of any picture or video ffmpeg reads, concatenated.
to_rgb24() { run "convert-$(basename "$2")" ffmpeg -nostdin -v error -y "${@:3}" -i "$1" -f rawvideo -pix_fmt rgb24 "$2"; }

rm -rf "$work"
mkdir -p "$work"
export FREI0R_PATH=$frei0r_dir FREEFRAME_PATH=$freeframe_dir

# An RGB clip (ffv1 keeps it lossless), so no host converts colours on the way to the filter.
# The test pattern fades to black towards the top, so that every dark level occurs and a
# threshold one step off shows.
clip=$work/clip.mkv
fade="r='r(X,Y)*Y/$height':g='g(X,Y)*Y/$height':b='b(X,Y)*Y/$height'"
run make-clip ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=${width}x${height}:rate=25,geq=$fade" \
  -frames:v "$frames" -pix_fmt bgr0 -c:v ffv1 "$clip"
to_rgb24 "$clip" "$work/unfiltered.rgb"

mkdir "$work/ffrun"
run ffrun "$ffrun" apply -q -p "$effect:$parameters" -i "$clip" --seed "$seed" -o "$work/ffrun/%04d.png"
to_rgb24 "$work/ffrun/%04d.png" "$work/expected.rgb"
cmp -s "$work/expected.rgb" "$work/unfiltered.rgb" && fail "ffrun left the clip unchanged: choose other parameters"

IFS=, read -r -a assignments <<<"$parameters"
case $host in
  ffmpeg)
    values=$(printf '%s|' "${assignments[@]#*=}")
    run ffmpeg env LD_PRELOAD="$SEEDS_RAND_AT_LOAD" ffmpeg -nostdin -v error -i "$clip" \
      -vf "frei0r=$filter:${values}$seed" -f rawvideo -pix_fmt rgb24 "$work/host.rgb"
    ;;
  ffmpeg-two)
    # A second, smaller clip with a seed of its own, through a second instance that renders its
    # frames between the first one's.
    small=$work/small.mkv
    run make-small ffmpeg -nostdin -v error -i "$clip" -vf scale=160:96:flags=neighbor \
      -pix_fmt bgr0 -c:v ffv1 "$small"
    mkdir "$work/ffrun-small"
    run ffrun-small "$ffrun" apply -q -p "$effect:$parameters" -i "$small" --seed "$((seed / 2))" \
      -o "$work/ffrun-small/%04d.png"
    to_rgb24 "$work/ffrun-small/%04d.png" "$work/expected-small.rgb"
    values=$(printf '%s|' "${assignments[@]#*=}")
    run ffmpeg env LD_PRELOAD="$SEEDS_RAND_AT_LOAD" ffmpeg -nostdin -v error -i "$clip" -i "$small" \
      -filter_complex "[0:v]frei0r=$filter:${values}$seed[big];[1:v]frei0r=$filter:${values}$((seed / 2))[small]" \
      -map '[big]' -f rawvideo -pix_fmt rgb24 "$work/host.rgb" \
      -map '[small]' -f rawvideo -pix_fmt rgb24 "$work/host-small.rgb"
    cmp "$work/host-small.rgb" "$work/expected-small.rgb" >&2 ||
      fail "the second instance's frames differ from ffrun's (kept in $work)"
    ;;
  melt | melt-parallel)
    # melt needs the description among the profile's properties.
    printf '%s\n' description=clip "width=$width" "height=$height" frame_rate_num=25 \
      frame_rate_den=1 progressive=1 sample_aspect_num=1 sample_aspect_den=1 \
      display_aspect_num=4 display_aspect_den=3 colorspace=601 > "$work/profile"
    # real_time=0 renders every frame in order on one instance; -2 renders on two instances at
    # once, each given every other frame.
    real_time=0
    [ "$host" = melt-parallel ] && real_time=-2
    run_melt "$work/host.rgb" "$work/melt.log" "$limit" -silent -profile "$work/profile" "$clip" -filter "frei0r.$filter" \
      "${assignments[@]}" "Seed=$seed" -consumer "avformat:$work/host.rgb" f=rawvideo pix_fmt=rgb24 \
      real_time=$real_time
    ;;
  gstreamer)
    run convert-rgba ffmpeg -nostdin -v error -i "$clip" -f rawvideo -pix_fmt rgba "$work/unfiltered.rgba"
    # Properties are the parameter names lowercased.
    run gst-launch gst-launch-1.0 -q filesrc location="$work/unfiltered.rgba" \
      ! rawvideoparse width=$width height=$height format=rgba framerate=25/1 \
      ! "frei0r-filter-$filter" "${assignments[@],,}" "seed=$seed" ! filesink location="$work/host.rgba"
    to_rgb24 "$work/host.rgba" "$work/host.rgb" -f rawvideo -pix_fmt rgba -s "${width}x${height}"
    ;;
  *) fail "unknown host" ;;
esac

[ -f "$work/host.rgb" ] || fail "the host wrote no frames"
host_bytes=$(stat -c %s "$work/host.rgb")
expected_bytes=$(stat -c %s "$work/expected.rgb")
[ "$host_bytes" -eq "$expected_bytes" ] || fail "the host wrote $host_bytes bytes, not the $expected_bytes of $frames frames"
if [ "$exact" = exact ]; then
  cmp "$work/host.rgb" "$work/expected.rgb" >&2 || fail "the host's frames differ from ffrun's (kept in $work)"
  outcome="the same frames as ffrun"
else
  # melt runs an unknown filter as no filter at all, and exits 0.
  cmp -s "$work/host.rgb" "$work/unfiltered.rgb" && fail "the host left the clip unchanged (kept in $work)"
  outcome="changed frames"
fi
rm -rf "$work"
echo "$effect in $host: $outcome"
