#!/usr/bin/env bash
# Builds the pack once more with one effect that exists only in the tests (Tintara, its folder
# and its one build line, nothing else), and finds it in every host's listing: ffrun's list of
# FreeFrame plug-ins, melt's and GStreamer's frei0r filters, ffmpeg running its filter, the
# editors' effect lists, and the OBS module's filters where the build has the module.
# Usage: check_extra_effect.sh SOURCE_DIR WORK_DIR FFRUN
set -euo pipefail
source_dir=$1
work=$2
ffrun=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
build=$work/build
log=$work/build.log

cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLITCH_BUILD_TESTS=OFF \
  -DGLITCH_BUILD_BENCH=OFF -DGLITCH_BUILD_FFRUN=OFF \
  -DGLITCH_EXTRA_EFFECTS="$source_dir/tests/extra-effect/Tintara" > "$log" 2>&1 ||
  { cat "$log" >&2; fail "the build with the extra effect does not configure"; }
targets=(Tintara Tintara_frei0r editor_effect_lists)
grep -q 'obs_module' "$build/build.ninja" && targets+=(obs_module)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >> "$log" 2>&1 ||
  { tail -40 "$log" >&2; fail "the build with the extra effect fails"; }

# FreeFrame: ffrun finds the plug-in (the only one built here).
listing=$("$ffrun" list "$build/freeframe")
grep -q '^Tintara .*\[Tintara\.so\]$' <<<"$listing" || fail "ffrun does not list Tintara: $listing"

# frei0r: melt and GStreamer list the filter, and ffmpeg runs it.
FREI0R_PATH=$build/frei0r-1 timeout 120 melt -query "filter=frei0r.tintara" > "$work/melt.txt" 2>&1
grep -q 'identifier: frei0r.tintara' "$work/melt.txt" || fail "melt does not list frei0r.tintara"
GST_REGISTRY=$work/gst-registry.bin FREI0R_PATH=$build/frei0r-1 timeout 120 \
  gst-inspect-1.0 frei0r-filter-tintara > "$work/gst.txt" 2>&1 ||
  fail "GStreamer does not list frei0r-filter-tintara: $(tail -5 "$work/gst.txt")"
FREI0R_PATH=$build/frei0r-1 timeout 120 ffmpeg -nostdin -v error -f lavfi -i color=c=black:s=64x48 \
  -frames:v 1 -vf "frei0r=tintara:0.5" -f rawvideo -pix_fmt rgb24 "$work/lifted.rgb"
[ "$(od -An -tu1 -N3 "$work/lifted.rgb" | tr -s ' ')" = " 50 50 50" ] ||
  fail "ffmpeg's frei0r=tintara did not lift black to 50"

# The editors: Kdenlive's, Shotcut's and GNOME's effect lists, labelled as the effect declares.
share=$build/editors/share
grep -q '<name>Brightening</name>' "$share/kdenlive/effects/frei0r_tintara.xml" ||
  fail "Kdenlive's effect list lacks Tintara"
grep -q "'Brightening'" "$share/shotcut/qml/filters/glitch_tintara/ui.qml" ||
  fail "Shotcut's filter list lacks Tintara"
grep -q 'PipelineDescription=frei0r-filter-tintara lift=0.6' \
  "$share/gnome-video-effects/glitch-tintara.effect" || fail "GNOME's effects lack Tintara"

# OBS: the module, which registers a filter for every effect it holds, holds it.
if [ -f "$build/obs-plugins/glitch-pack.so" ]; then
  grep -qa 'glitch_tintara\|Tintara' "$build/obs-plugins/glitch-pack.so" ||
    fail "the OBS module lacks Tintara"
fi
echo "Tintara, built from its folder alone, is listed by ffrun, melt, GStreamer and the editors, runs in ffmpeg and is in the OBS module"
