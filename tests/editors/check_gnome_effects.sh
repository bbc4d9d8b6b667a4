#!/usr/bin/env bash
# Checks GNOME's video effect files of the pack: one per effect, each an [Effect] key file (with
# only the keys of the installed gnome-video-effects' own files) with a name holding "Glitch" after
# the effect's own word, a
# comment, a category and a pipeline of the effect's own GStreamer element, and each pipeline runs in gst-launch-1.0 as a webcam program wraps it (between colour
# conversions) on a few frames of a test picture, and changes that picture.
# Usage: check_gnome_effects.sh EFFECTS_DIR WORK_DIR EFFECT...   (FREI0R_PATH names the filters)
set -euo pipefail
effects_dir=$1
work=$2
shift 2
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work"
expected=$(for effect in "$@"; do echo "glitch-${effect,,}.effect"; done | sort)
found=$(cd "$effects_dir" && ls | sort)
[ "$found" = "$expected" ] || fail "$effects_dir holds
$found
instead of
$expected"

# FRAMES of the test picture through PIPELINE (or none) into FILE as raw RGB.
render() {
  local file=$1 pipeline=$2
  # shellcheck disable=SC2086  # the pipeline is a gst-launch description of several words
  timeout 60 gst-launch-1.0 -q videotestsrc num-buffers=5 pattern=smpte \
    ! video/x-raw,width=320,height=240,framerate=25/1 ! videoconvert ${pipeline:+! $pipeline} \
    ! videoconvert ! video/x-raw,format=RGB ! filesink location="$file"
}
render "$work/plain.rgb" "" || fail "gst-launch-1.0 cannot render the test picture"

for effect in "$@"; do
  file=$effects_dir/glitch-${effect,,}.effect
  [ -f "$file" ] || continue
  [ "$(sed -n 1p "$file")" = "[Effect]" ] || fail "$file does not begin with [Effect]"
  # Only keys that GNOME's own effect files use.
  for key in $(sed -n 's/^\([A-Za-z]*\)=.*/\1/p' "$file"); do
    grep -q "^$key=" /usr/share/gnome-video-effects/*.effect || fail "$file: $key is no key of GNOME's effects"
  done
  value() { sed -n "s/^$1=//p" "$file"; }
  [[ $(value Name) == "$effect"*Glitch* ]] ||
    fail "$file: Name=$(value Name) does not start with $effect or lacks Glitch"
  comment=$(value Comment)
  [ ${#comment} -ge 20 ] || fail "$file: Comment=\"$comment\" is missing or terse"
  [ -n "$(value Category)" ] || fail "$file: no Category"
  pipeline=$(value PipelineDescription)
  [[ $pipeline == "frei0r-filter-${effect,,}"* ]] || fail "$file: PipelineDescription=$pipeline"
  output=$work/${effect,,}.rgb
  if ! render "$output" "$pipeline" 2> "$work/${effect,,}.log"; then
    fail "$effect: gst-launch-1.0 cannot run \"$pipeline\": $(cat "$work/${effect,,}.log")"
  elif [ "$(stat -c %s "$output")" != "$(stat -c %s "$work/plain.rgb")" ]; then
    fail "$effect: \"$pipeline\" gave $(stat -c %s "$output") bytes, not $(stat -c %s "$work/plain.rgb")"
  elif cmp -s "$output" "$work/plain.rgb"; then
    fail "$effect: \"$pipeline\" left the picture as it was"
  else
    echo "$effect: $pipeline"
  fi
done
[ $failures -eq 0 ] || exit 1
echo "$# GNOME video effects run in gst-launch-1.0"
