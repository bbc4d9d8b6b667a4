#!/usr/bin/env bash
# Renders an editor's saved project that uses one of the pack's filters with melt, as the editor
# itself renders it (one rendering thread, no dropped frames), twice, and once more with its
# filters taken out: the two renders must give the same frames, and those must differ from the
# unfiltered clip's. The project's clip is clip.mkv beside it, a lossless test picture made here.
# Usage: render_project.sh PROJECT WORK_DIR FRAMES WIDTHxHEIGHT   (the project's frame size;
# FREI0R_PATH names the filters' folder)
set -euo pipefail
project=$1
work=$2
frames=$3
width=${4%x*}
height=${4#*x}
source "$(dirname "$(readlink -f "$0")")/common.sh"
source "$(dirname "$(readlink -f "$0")")/../support/run_melt.sh"

rm -rf "$work"
mkdir -p "$work"
name=$(basename "$project")
# A saved project names the folder of its clips.
sed "s|root=\"[^\"]*\"|root=\"$work\"|" "$project" > "$work/$name"
sed '/<filter /,/<\/filter>/d' "$work/$name" > "$work/unfiltered-$name"
cmp -s "$work/$name" "$work/unfiltered-$name" && fail "$name uses no filter"
make_clip "$work/clip.mkv" "$frames"

render() {
  local source=$1 output=$2
  # melt reads a project by its format, which it tells by the file's extension.
  run_melt "$work/$output" "$work/$output.log" 240 -silent "xml:$work/$source" in=0 \
    out=$((frames - 1)) -consumer "avformat:$work/$output" f=rawvideo vcodec=rawvideo \
    pix_fmt=rgb24 an=1 real_time=-1
  local size
  size=$(stat -c %s "$work/$output")
  [ "$size" -eq $((frames * width * height * 3)) ] || fail "$source rendered $size bytes, not $frames frames"
}
render "$name" first.rgb
render "$name" second.rgb
render "unfiltered-$name" unfiltered.rgb
cmp "$work/first.rgb" "$work/second.rgb" || fail "two renders of $name differ"
changed=$(cmp -l "$work/first.rgb" "$work/unfiltered.rgb" | wc -l || true)
[ "$changed" -gt 0 ] || fail "the filter of $name left the clip as it was"
echo "$name renders the same $frames frames twice; $changed bytes differ from the unfiltered clip"
rm -rf "$work"
