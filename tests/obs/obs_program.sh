#!/usr/bin/env bash
# The OBS program itself, with the module installed in the per-user plug-in folder of a HOME of
# its own, opening a scene collection whose picture has a Glitch: Nubrato filter. Passes when
# OBS's log names the filter created and a screenshot of OBS's window shows the colour tints of
# Nubrato's rings on the picture's grey border (its picture is 128 grey there; each ring adds its
# own offsets), and two copies of a half-transparent red square on a strip of one colour, one
# with a Glitch: Dwero filter set to change no pixel, show the same colour: the filter blends
# what it draws as OBS does, its alpha applied once. Then the filters dialog of the picture shows
# the explanations of Nubrato's parameters as text under its controls. The screenshots stay in
# WORK_DIR: obs-filter.png and obs-properties.png.
# Usage: obs_program.sh MODULE.so MODULE_DATA_DIR WORK_DIR
set -euo pipefail
module=$1
data=$2
work=$3

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
home=$work/home
config=$home/.config/obs-studio
plugin=$config/plugins/glitch-pack
mkdir -p "$plugin/bin/64bit" "$config/basic/scenes"
cp "$module" "$plugin/bin/64bit/"
cp -r "$data" "$plugin/data"

picture=$work/picture.png
convert -size 640x360 xc:'rgb(128,128,128)' \
  \( -size 360x220 gradient:'#ffb000-#2040ff' \) -gravity center -composite \
  -fill white -draw "circle 320,180 320,120" "$picture"

soft=$work/soft.png
convert -size 120x68 xc:'rgba(255,0,0,0.5)' "$soft"

cat > "$config/global.ini" <<INI
[General]
FirstRun=true
LastVersion=486539266
INI
cat > "$config/basic/scenes/Glitch.json" <<JSON
{
  "name": "Glitch",
  "current_scene": "Scene",
  "current_program_scene": "Scene",
  "scene_order": [{"name": "Scene"}],
  "sources": [
    {
      "id": "image_source", "versioned_id": "image_source", "name": "Picture",
      "settings": {"file": "$picture"},
      "filters": [{"id": "glitch_nubrato", "versioned_id": "glitch_nubrato",
                   "name": "Rings", "settings": {"Size": 0.32}}]
    },
    {
      "id": "color_source", "versioned_id": "color_source_v3", "name": "Strip",
      "settings": {"color": 4286595136, "width": 1280, "height": 120}
    },
    {
      "id": "image_source", "versioned_id": "image_source", "name": "Soft",
      "settings": {"file": "$soft"},
      "filters": [{"id": "glitch_dwero", "versioned_id": "glitch_dwero",
                   "name": "No gaps", "settings": {"Amount": 1.0}}]
    },
    {
      "id": "image_source", "versioned_id": "image_source", "name": "Soft unfiltered",
      "settings": {"file": "$soft"}
    },
    {
      "id": "scene", "versioned_id": "scene", "name": "Scene",
      "settings": {"items": [{"name": "Picture", "visible": true, "id": 1,
                              "scale": {"x": 2.0, "y": 2.0}},
                             {"name": "Strip", "visible": true, "id": 2,
                              "pos": {"x": 0.0, "y": 600.0}},
                             {"name": "Soft", "visible": true, "id": 3,
                              "pos": {"x": 20.0, "y": 626.0}},
                             {"name": "Soft unfiltered", "visible": true, "id": 4,
                              "pos": {"x": 1140.0, "y": 626.0}}], "id_counter": 4}
    }
  ]
}
JSON

# One X server for the run, on the display it reports; stopped by its process id.
exec {report}<> <(:)
Xvfb -displayfd "$report" -screen 0 1280x720x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb=$!
obs=
cleanup() {
  local status=$?
  if [ -n "$obs" ] && kill "$obs" 2>/dev/null; then
    for _ in $(seq 1 20); do kill -0 "$obs" 2>/dev/null && sleep 0.25; done
    kill -9 "$obs" 2>/dev/null || true
  fi
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  exit "$status"
}
trap cleanup EXIT
read -r -t 20 -u "$report" display || fail "Xvfb did not start"
export DISPLAY=:$display

HOME=$home LIBGL_ALWAYS_SOFTWARE=1 obs --collection Glitch --scene Scene --disable-updater \
  --disable-missing-files-check --disable-shutdown-check > "$work/obs.out" 2>&1 &
obs=$!

# OBS logs each filter as it loads the scene collection; the preview follows a few seconds later.
# On a loaded machine both take far longer: the waits are for the events, with generous limits.
log_dir=$config/logs
created=
deadline=$((SECONDS + 240))
while [ "$SECONDS" -lt "$deadline" ]; do
  kill -0 "$obs" 2>/dev/null || fail "obs exited early: $(tail -20 "$work/obs.out")"
  if grep -qs "glitch_nubrato" "$log_dir"/*.txt; then created=yes; break; fi
  sleep 0.5
done
[ -n "$created" ] || fail "OBS's log does not name the glitch_nubrato filter after 240 s"
grep -h "glitch_nubrato\|glitch-pack" "$log_dir"/*.txt

# Nubrato's tint offsets of its six byte orders, added to the grey border.
expected=("90,129,129" "129,158,129" "129,129,89" "108,129,129" "129,91,129" "168,129,92")
shot=$work/obs-filter.png
seen=0
deadline=$((SECONDS + 180))
while [ "$SECONDS" -lt "$deadline" ]; do
  sleep 1
  import -window root "$shot" 2> /dev/null || continue
  histogram=$(convert "$shot" -format %c histogram:info:-)
  seen=0
  for colour in "${expected[@]}"; do
    count=$(awk -v colour="($colour)" '$2 == colour {sub(":", "", $1); print $1}' <<<"$histogram")
    [ "${count:-0}" -ge 50 ] && seen=$((seen + 1))
  done
  [ "$seen" -ge 4 ] && break
done
[ "$seen" -ge 4 ] || fail "the screenshot $shot shows $seen of Nubrato's six ring tints"
echo "OBS shows the filter: $seen of six ring tints in $shot"

# The two red squares over the strip (#404080): red, little green and the strip's blue halved.
# Both squares show one colour, which then holds nearly all such pixels (the rest are the
# squares' scaled edges); a filter that applied the alpha twice would show a darker red, as many
# pixels.
read -r top total < <(convert "$shot" -format %c histogram:info:- |
  awk '{ gsub(/[(),:]/, " "); n = $1; r = $2; g = $3; b = $4
         if (r >= 90 && g <= 60 && b >= 75 && b <= 110) { total += n; if (n > top) top = n } }
       END { print top + 0, total + 0 }')
[ "$total" -gt 0 ] || fail "the screenshot $shot shows no red square"
[ $((top * 10)) -ge $((total * 8)) ] ||
  fail "the red squares differ with and without the filter: $top of $total pixels share a colour ($shot)"
echo "The filtered and unfiltered red squares show one colour: $top of $total pixels"

# The filters dialog of the picture (the layout of a first start at 1280x720: the last of the
# four rows of the source list, then the Filters button under the preview). Under the controls,
# where the dialog is otherwise empty, the explanations show as lines of light text.
dialog="Filters for 'Picture'"
properties=$work/obs-properties.png
deadline=$((SECONDS + 120))
until xdotool search --name "$dialog" > /dev/null 2>&1; do
  [ "$SECONDS" -lt "$deadline" ] || fail "OBS shows no filters dialog for the picture"
  xdotool mousemove 274 627 click 1 sleep 1 mousemove 372 451 click 1 sleep 2
done
text=0
deadline=$((SECONDS + 60))
while [ "$SECONDS" -lt "$deadline" ]; do
  sleep 1
  eval "$(xdotool search --name "$dialog" getwindowgeometry --shell | head -n 5)"
  import -window root "$properties" 2> /dev/null || continue
  text=$(convert "$properties" -crop "440x80+$((X + 387))+$((Y + 475))" +repage -colorspace gray \
           -threshold 70% -format '%[fx:round(mean*w*h)]' info:)
  [ "$text" -ge 1000 ] && break
done
[ "$text" -ge 1000 ] || fail "the filters dialog shows no explanations under the controls ($properties)"
echo "The filters dialog shows the explanations under the controls: $properties"
