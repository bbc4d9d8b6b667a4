#!/usr/bin/env bash
# Builds the Debian package of a build tree, runs lintian on it, unpacks it and checks that it
# holds the plug-ins, the frei0r filters, the editors' effect lists, ffrun, its man page and its
# documentation, that the unpacked ffrun finds exactly the packaged plug-ins beside itself, that
# ffmpeg runs a packaged filter and, when the build has the OBS module, that OBS runs the packaged
# module.
# Usage: check_package.sh CPackConfig.cmake WORK_DIR PLUGIN...
set -euo pipefail
config=$1
work=$2
shift 2
plugins=("$@")
plugin_files=("${plugins[@]/%/.so}")
filter_files=()
for plugin in "${plugins[@]}"; do filter_files+=("${plugin,,}.so"); done

fail() { echo "FAIL: $*" >&2; exit 1; }

# Lintian unpacks the package it checks and warns against doing that as root, so as root (in CI)
# it runs as nobody, on a copy of the package in a folder of its own.
run_lintian() {
  local deb=$1
  if [ "$(id -u)" -ne 0 ]; then
    lintian --fail-on error,warning "$deb"
    return
  fi
  local scratch
  scratch=$(mktemp -d)
  cp "$deb" "$scratch/"
  chown -R nobody: "$scratch"
  local status=0
  setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$scratch" TMPDIR="$scratch" \
    lintian --fail-on error,warning "$scratch/$(basename "$deb")" || status=$?
  rm -rf "$scratch"
  return $status
}

# expect_files DIR FILE...: DIR of the unpacked package holds exactly these files.
expect_files() {
  local dir=$1
  shift
  local expected packaged
  expected=$(printf '%s\n' "$@" | sort)
  packaged=$(cd "$root/$dir" && ls | sort)
  [ "$packaged" = "$expected" ] || fail "$dir holds
$packaged
instead of
$expected"
}

rm -rf "$work"
mkdir -p "$work"
cpack --config "$config" -B "$work/out" > "$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack did not build the package"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $work/out, found: ${debs[*]}"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = glitch-pack ] || fail "package name is not glitch-pack"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

run_lintian "$deb" > "$work/lintian.log" 2>&1 || { cat "$work/lintian.log" >&2; fail "lintian reports errors"; }
cat "$work/lintian.log"  # its warnings, for the verbose log

root=$work/root
dpkg-deb -x "$deb" "$root"
[ -x "$root/usr/bin/ffrun" ] || fail "no usr/bin/ffrun"
expect_files usr/share/man/man1 ffrun.1.gz
expect_files usr/lib/freeframe "${plugin_files[@]}"
expect_files usr/lib/frei0r-1 "${filter_files[@]}"
# Each filter listed in Shotcut (a folder of two files), Kdenlive and GNOME's video effects.
shotcut_folders=() kdenlive_files=() gnome_files=()
for plugin in "${plugins[@]}"; do
  shotcut_folders+=("glitch_${plugin,,}")
  kdenlive_files+=("frei0r_${plugin,,}.xml")
  gnome_files+=("glitch-${plugin,,}.effect")
done
expect_files usr/share/shotcut/qml/filters "${shotcut_folders[@]}"
for folder in "${shotcut_folders[@]}"; do
  expect_files "usr/share/shotcut/qml/filters/$folder" meta.qml ui.qml
done
expect_files usr/share/kdenlive/effects "${kdenlive_files[@]}"
expect_files usr/share/gnome-video-effects "${gnome_files[@]}"
suggests=$(dpkg-deb -f "$deb" Suggests)
for editor in kdenlive shotcut; do
  [[ $suggests == *"$editor"* ]] || fail "Suggests lacks $editor: $suggests"
done

doc=usr/share/doc/glitch-pack
expect_files "$doc" README.md changelog.gz copyright
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$root/$doc/copyright" || fail "$doc/copyright is not in the machine-readable format"
grep -q '^License: Expat$' "$root/$doc/copyright" || fail "$doc/copyright names no Expat licence"
# The newest release in the changelog is the version being packaged.
version=$(dpkg-deb -f "$deb" Version)
newest=$(zcat "$root/$doc/changelog.gz" | sed -n 1p)
[[ $newest == "glitch-pack ($version) "* ]] || fail "changelog.gz begins with \"$newest\", not \
version $version: does CHANGELOG.md have a section for it?"

# The unpacked ffrun stands in for an installed one: with no FREEFRAME_PATH it must find the
# packaged plug-ins in its own prefix, and nothing else.
listing=$(env -u FREEFRAME_PATH "$root/usr/bin/ffrun" list)
listed=$(sed -n 's/.*\[\(.*\)\]$/\1/p' <<<"$listing" | sort)
expected=$(printf '%s\n' "${plugin_files[@]}" | sort)
[ "$listed" = "$expected" ] || fail "ffrun list shows
$listing"
info=$(env -u FREEFRAME_PATH "$root/usr/bin/ffrun" info "${plugins[0]}")
grep -qx "File: *$root/usr/lib/freeframe/${plugins[0]}.so" <<<"$info" || fail "ffrun info found ${plugins[0]} elsewhere:
$info"
# A packaged filter in ffmpeg, found by its name in the packaged folder, changes the picture.
filter=${plugins[0],,}
frame() {
  timeout 60 ffmpeg -v error -f lavfi -i testsrc2=size=64x48 -frames:v 1 "$@" -f rawvideo \
    -pix_fmt rgb24 -
}
filtered=$(FREI0R_PATH=$root/usr/lib/frei0r-1 frame -vf "frei0r=$filter" | md5sum) ||
  fail "ffmpeg cannot run the packaged $filter filter"
[ "$filtered" != "$(frame | md5sum)" ] || fail "the packaged $filter filter left the picture alone"

# The OBS module, when the build has one (OBS_MODULE and the folders Debian's OBS reads in the
# environment): in those folders, with OBS suggested rather than depended on, and working in the
# OBS program.
if [ -n "${OBS_MODULE:-}" ]; then
  [[ $(dpkg-deb -f "$deb" Suggests) == *obs-studio* ]] || fail "Suggests lacks obs-studio"
  [[ $depends != *obs* ]] || fail "Depends names OBS: $depends"
  expect_files "$OBS_PLUGIN_DIR" "$OBS_MODULE.so"
  expect_files "$OBS_PLUGIN_DATA_DIR/$OBS_MODULE/locale" de-DE.ini en-US.ini es-ES.ini fr-FR.ini
  "$OBS_PROGRAM_TEST" "$root$OBS_PLUGIN_DIR/$OBS_MODULE.so" "$root$OBS_PLUGIN_DATA_DIR/$OBS_MODULE" \
    "$work/obs" || fail "OBS does not run the packaged $OBS_MODULE module"
fi

rm -rf "$work"
echo "package $(basename "$deb") checked"
