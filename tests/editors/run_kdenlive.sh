#!/usr/bin/env bash
# Kdenlive with the pack's effect files in the user's effect folder, under Xvfb, opening a saved
# project that uses Halmire. Kdenlive names in its log every effect file whose MLT service is
# missing and leaves that effect out of its list: none of the pack's may be named, while a file
# beside them that names a missing service must be, which shows the folder was read. The effect
# list is then searched for "glitch" beside the effect stack of the project's clip, for a
# screenshot.
# Usage: run_kdenlive.sh GENERATED_KDENLIVE_DIR WORK_DIR SCREENSHOT_DIR PROJECT EFFECT...
set -euo pipefail
generated=$1 work=$2 screenshots=$3 project=$4
shift 4
effects=("$@")
# shellcheck source=common.sh
source "$(dirname "$(readlink -f "$0")")/common.sh"

rm -rf "$work"
effects_dir=$work/home/.local/share/kdenlive/effects
mkdir -p "$effects_dir" "$screenshots"
cp "$generated"/effects/*.xml "$effects_dir/"
missing=frei0r.glitch-check-missing
sed "s/frei0r\.${effects[0],,}\"/$missing\"/g" "$generated/effects/frei0r_${effects[0],,}.xml" \
  > "$effects_dir/frei0r_glitch-check-missing.xml"
# A saved project names the folder of its clips.
project_name=$(basename "$project")
sed "s|root=\"[^\"]*\"|root=\"$work\"|" "$project" > "$work/$project_name"
make_clip "$work/clip.mkv" 50

start_xvfb "$work/display"
# Kdenlive needs a session bus of its own.
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
stop_at_exit "$(sed -n 2p <<<"$bus")"
DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
export DBUS_SESSION_BUS_ADDRESS
log=$work/kdenlive.log
# Kdenlive marks a start in progress with a file in the temporary folder and, finding it at the
# next start, asks whether to reset its settings: each run gets a folder of its own.
mkdir -p "$work/tmp"
HOME=$work/home TMPDIR=$work/tmp kdenlive "$work/$project_name" > "$log" 2>&1 &
stop_at_exit $!
kdenlive_pid=$!
settle_pid=$kdenlive_pid

read_folder() { grep -q "plugin not available: \"$missing\"" "$log" 2>/dev/null; }
window() { xdotool search --onlyvisible --class kdenlive > /dev/null 2>&1; }
# The limits are generous: a loaded machine slows the start several times over.
wait_for 240 read_folder || fail "Kdenlive did not read $effects_dir; its log: $(tail -n 40 "$log")"
wait_for 240 window || fail "Kdenlive shows no window"
for effect in "${effects[@]}"; do
  if grep "plugin not available: \"frei0r.${effect,,}\"" "$log"; then
    fail "Kdenlive left $effect out of its effects"
  fi
done
kdenlive_windows() {
  xdotool search --onlyvisible --class kdenlive getwindowname %@ 2>/dev/null | sort -u
}
# Kdenlive titles its main window by the project once it has opened it; the screen settles when
# it has laid out the project (a report of missing clips or of a damaged file would show by then).
titled() { grep -q "^${project_name%.kdenlive} / " <<<"$(kdenlive_windows)"; }
wait_for 240 titled || fail "Kdenlive did not open $project_name: $(kdenlive_windows)"
wait_for_settled_screen 180
# Without a window manager the main window keeps the size it was made with: the whole screen.
# Kdenlive lays out its panels anew when resized, or leaves the screen as it is when the size was
# right already.
xdotool search --onlyvisible --class kdenlive windowmove 0 0 windowsize 1280 800
wait_for_settled_screen 180
kill -0 "$kdenlive_pid" 2>/dev/null || fail "Kdenlive stopped: $(tail -n 40 "$log")"
# Once Kdenlive has opened the project, its main window is titled by it, and no other window
# (a report of missing clips or of a damaged file) waits for an answer.
windows=$(kdenlive_windows)
echo "Kdenlive's windows: $windows"
[ "$(grep -v -x -e kdenlive -e '' <<<"$windows")" = "$(grep "^${project_name%.kdenlive} / " <<<"$windows")" ] &&
  grep -q "^${project_name%.kdenlive} / " <<<"$windows" || fail "Kdenlive did not open $project_name: $windows"
import -window root "$work/start.png"

# The layout of a first start at 1280x800: the project's clip at the start of the first video
# track is selected in the editing layout; the effects layout then shows its effect stack beside
# the effect list, whose search field is at the top.
remember_screen
xdotool mousemove 181 630 click 1
wait_for_changed_screen 180 "selecting the clip (at 181,630)"
remember_screen
xdotool mousemove 1191 18 click 1
wait_for_changed_screen 180 "choosing the effects layout (at 1191,18)"
# The search field shows little more than a text cursor once it has the focus: the screen
# settling tells that Kdenlive has handled the click.
xdotool mousemove 100 77 click 1
wait_for_settled_screen 180
remember_screen
xdotool type --delay 100 glitch
wait_for_changed_screen 180 "typing \"glitch\" into the effect list's search field"
import -window root "$screenshots/kdenlive-effects.png"
echo "Kdenlive read the ${#effects[@]} effect files and left none out; screenshots in $screenshots"
