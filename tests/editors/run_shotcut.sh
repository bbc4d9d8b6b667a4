#!/usr/bin/env bash
# Shotcut with the pack's filter folders, under Xvfb. Shotcut reads its filters only from the
# share/shotcut/qml folder beside its program, so the test runs a copy of the program in a prefix
# of its own whose qml folder links to the installed one's files, with the generated folders added.
# It opens a clip carrying all thirteen filters and checks in Shotcut's log that each filter's
# metadata was added to the filter list (Shotcut adds none whose service MLT lacks), selects every
# attached filter so that Shotcut loads its controls (ui.qml) and checks on the screen that they
# appear, then searches the filter list for "glitch"; the screenshots are saved for a person.
# Usage: run_shotcut.sh GENERATED_SHOTCUT_DIR WORK_DIR SCREENSHOT_DIR EFFECT...   (at most 13)
set -euo pipefail
generated=$1 work=$2 screenshots=$3
shift 3
effects=("$@")
# shellcheck source=common.sh
source "$(dirname "$(readlink -f "$0")")/common.sh"

rm -rf "$work"
prefix=$work/prefix
mkdir -p "$prefix/bin" "$prefix/share/shotcut" "$work/home" "$work/appdata" "$screenshots"
cp "$(command -v shotcut)" "$prefix/bin/shotcut"
cp -rs /usr/share/shotcut/qml "$prefix/share/shotcut/qml"
ln -s /usr/share/shotcut/translations "$prefix/share/shotcut/translations"
cp -r "$generated"/qml/filters/* "$prefix/share/shotcut/qml/filters/"

make_clip "$work/clip.mkv" 50
{
  echo '<?xml version="1.0" encoding="utf-8"?>'
  echo '<mlt LC_NUMERIC="C" version="7.12.0">'
  echo ' <producer id="clip" in="0" out="49">'
  echo '  <property name="resource">clip.mkv</property>'
  echo '  <property name="mlt_service">avformat</property>'
  for effect in "${effects[@]}"; do
    echo "  <filter><property name=\"mlt_service\">frei0r.${effect,,}</property>"
    echo "   <property name=\"shotcut:filter\">glitch$effect</property></filter>"
  done
  echo ' </producer>'
  echo '</mlt>'
} > "$work/clip.mlt"

start_xvfb "$work/display"
log=$work/shotcut.log
HOME=$work/home "$prefix/bin/shotcut" --noupgrade --appdata "$work/appdata" "$work/clip.mlt" \
  > "$log" 2>&1 &
stop_at_exit $!
shotcut_pid=$!
settle_pid=$shotcut_pid

listed() { [ "$(grep -c 'added filter ".* (Glitch)"' "$log")" -ge ${#effects[@]} ]; }
window() { xdotool search --onlyvisible --name 'clip.mlt|Shotcut' > /dev/null 2>&1; }
# The limits are generous: a loaded machine slows the start several times over.
wait_for 240 listed || fail "Shotcut did not add the pack's filters; its log: $(tail -n 40 "$log")"
wait_for 240 window || fail "Shotcut shows no window"
for effect in "${effects[@]}"; do
  grep -q "added filter \"$effect (Glitch)\"" "$log" || fail "Shotcut did not add $effect (Glitch)"
done
# Shotcut goes on laying out its window and opening the clip after it shows the window.
wait_for_settled_screen 180

# The layout of a first start at 1280x800: the toolbar's Filters button shows the filters attached
# to the clip, ten rows of them; the wheel scrolls the list to its last rows.
remember_screen
xdotool mousemove 795 50 click 1
wait_for_changed_screen 180 "clicking the Filters button (at 795,50)"
rows=()
for ((index = 0; index < ${#effects[@]} && index < 10; index++)); do rows+=($((144 + 21 * index))); done
scrolled_rows=(300 321 342)
# Selecting a filter loads its controls beside the list; a ui.qml that does not load leaves that
# place empty, with nothing in the log. Neighbouring effects have different controls.
controls=330x200+270+140
controls_of() {
  local name=$1 y=$2
  remember_screen
  xdotool mousemove 94 "$y" click 1
  if [ -n "${previous:-}" ]; then
    # The controls of the filter before give way to this one's once Shotcut has loaded them.
    wait_for_changed_screen 180 "selecting $name (at 94,$y)" "$controls"
  else
    # The first filter is selected, its controls shown, already when the list opens.
    wait_for_settled_screen 180
  fi
  import -window root "$work/$name.png"
  convert "$work/$name.png" -crop "$controls" +repage "$work/$name-controls.png"
  local spread
  spread=$(convert "$work/$name-controls.png" -colorspace gray -format '%[fx:standard_deviation]' info:)
  awk -v spread="$spread" 'BEGIN { exit !(spread > 0.02) }' || fail "Shotcut shows no controls for $name (ui.qml did not load): $work/$name.png"
  if [ -n "${previous:-}" ] && cmp -s <(convert "$previous" rgb:-) <(convert "$work/$name-controls.png" rgb:-); then
    fail "selecting $name left the controls of the filter before: $work/$name.png"
  fi
  previous=$work/$name-controls.png
}
for ((index = 0; index < ${#effects[@]}; index++)); do
  if ((index < ${#rows[@]})); then
    controls_of "${effects[index]}" "${rows[index]}"
  else
    if ((index == ${#rows[@]})); then
      remember_screen
      xdotool mousemove 94 250 click 5 click 5 click 5 click 5 click 5 click 5
      wait_for_changed_screen 180 "scrolling the attached filters"
    fi
    controls_of "${effects[index]}" "${scrolled_rows[index - ${#rows[@]}]}"
  fi
done
kill -0 "$shotcut_pid" 2>/dev/null || fail "Shotcut stopped: $(tail -n 40 "$log")"
# The list of filters to add, searched for "glitch" (the add button under the attached filters);
# choosing Halmire, the third found, adds it anew: its controls set the defaults and save the
# presets among Shotcut's settings, but never over a preset of the user's.
remember_screen
xdotool mousemove 21 368 click 1
wait_for_changed_screen 180 "clicking the button that adds a filter (at 21,368)"
remember_screen
xdotool type --delay 100 glitch
wait_for_changed_screen 180 "typing \"glitch\" into the search field of the filters to add"
import -window root "$screenshots/shotcut-search.png"
presets=$work/appdata/presets/glitchHalmire
xdotool mousemove 105 267 click 1
# Halmire's controls write its presets as they load; should they not, the checks below say which
# preset is missing or wrong.
presets_saved() { [ -s "$presets/(defaults)" ] && [ -s "$presets/Bold" ]; }
wait_for 180 presets_saved || true
wait_for_settled_screen 180
import -window root "$screenshots/shotcut-filters.png"
[ -f "$presets/Bold" ] || fail "adding Halmire saved no Bold preset: $(find "$work/appdata" -path '*presets*')"
# Shotcut keeps a preset as a list of the values in parameter order: Halmire's defaults, and its
# bold setting of more and narrower strips.
[ "$(sed -n 2,6p "$presets/(defaults)" | tr '\n' ' ')" = "- 0.2 - 0.2 - 0.5 - 1 - 0.26 " ] ||
  fail "the default preset of Halmire holds $(cat "$presets/(defaults)")"
[ "$(sed -n 2,6p "$presets/Bold" | tr '\n' ' ')" = "- 0.6 - 0.2 - 0.3 - 1 - 0.26 " ] ||
  fail "the Bold preset of Halmire holds $(cat "$presets/Bold")"

# A preset the user saved as "Bold" (here more strip pairs) is the user's: adding Halmire again
# writes the default preset anew but leaves that one as it is.
sed -i '2s/.*/- 0.89/' "$presets/Bold"
users_bold=$(cat "$presets/Bold")
rm "$presets/(defaults)"
remember_screen
xdotool mousemove 21 368 click 1
wait_for_changed_screen 180 "clicking the button that adds a filter again (at 21,368)"
# The search field may still hold the last search: it is replaced.
xdotool key ctrl+a
xdotool type --delay 100 glitch
wait_for_settled_screen 180
xdotool mousemove 105 267 click 1
defaults_saved() { [ -s "$presets/(defaults)" ]; }
wait_for 180 defaults_saved || fail "adding Halmire again saved no default preset"
wait_for_settled_screen 180
[ "$(cat "$presets/Bold")" = "$users_bold" ] ||
  fail "adding Halmire again replaced the user's Bold preset: it holds $(cat "$presets/Bold")"
echo "Shotcut listed the ${#effects[@]} filters, showed the controls of each and added Halmire" \
     "with its presets, twice, keeping the user's own Bold; screenshots in $screenshots"
