# shellcheck shell=bash
# Sourced by the editor tests. start_xvfb starts one Xvfb on a free display and sets DISPLAY;
# every process recorded with stop_at_exit (Xvfb first) is stopped by its id when the test ends,
# the last started first.
fail() { echo "FAIL: $*" >&2; exit 1; }

# make_clip FILE FRAMES: a lossless 320x240 clip of a moving test picture at 25 frames a second.
make_clip() {
  timeout 60 ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v "$2" -c:v ffv1 "$1"
}

started_pids=()
stop_started() {
  local index
  for ((index = ${#started_pids[@]} - 1; index >= 0; index--)); do
    kill "${started_pids[index]}" 2>/dev/null || continue
    # A program busy shutting down gets a few seconds before it is killed.
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      kill -0 "${started_pids[index]}" 2>/dev/null || break
      sleep 0.5
    done
    kill -KILL "${started_pids[index]}" 2>/dev/null || true
  done
}
trap stop_started EXIT
stop_at_exit() { started_pids+=("$1"); }

start_xvfb() {
  local display_file=$1
  exec {display_fd}> "$display_file"
  Xvfb -displayfd "$display_fd" -screen 0 1280x800x24 -nolisten tcp > "$display_file.log" 2>&1 &
  stop_at_exit $!
  exec {display_fd}>&-
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  [ -s "$display_file" ] || { echo "FAIL: Xvfb did not start: $(cat "$display_file.log")" >&2; exit 1; }
  DISPLAY=:$(head -n1 "$display_file")
  export DISPLAY
  screen_dir=$display_file.screens
  mkdir -p "$screen_dir"
}

# wait_for SECONDS COMMAND...: runs COMMAND every half second until it succeeds; fails after
# SECONDS.
wait_for() {
  local seconds=$1
  shift
  local tries
  for ((tries = seconds * 2; tries > 0; tries--)); do
    "$@" && return 0
    sleep 0.5
  done
  return 1
}

# The tests act on the GUI only once it is done with what came before, however slowly a loaded
# machine lets it get there: rather than sleeping for a while they wait until the screen stops
# changing while the program under test (settle_pid, set by the test) uses next to no processor.
# The processor counts too because a program busy with an event (loading a panel) paints nothing
# meanwhile, which looks like a settled screen.
settle_pid=
# A blinking text cursor changes the screen for ever: captures that differ only within a box at
# most 3 pixels wide and 30 high count as alike.
screens_differ() { # FIRST SECOND [CROP]
  local box
  # The bounding box of the pixels that differ (0x0 when none do); the black border keeps the
  # corners, which decide what counts as background, unchanged.
  box=$(convert "$1" "$2" ${3:+-crop "$3" +repage} -compose difference -composite -threshold 0 \
          -bordercolor black -border 1 -format '%@' info: 2>/dev/null) || true
  [[ $box =~ ^([0-9]+)x([0-9]+)\+ ]] || fail "could not compare $1 with $2"
  ((BASH_REMATCH[1] > 3 || BASH_REMATCH[2] > 30))
}
capture_screen() { import -window root "$1"; }

# The processor time settle_pid has used, in hundredths of a second of one core (0 once it has
# stopped; the tests check that on their own).
program_ticks() {
  local stat
  stat=$(cat "/proc/$settle_pid/stat" 2>/dev/null) || { echo 0; return; }
  # The fields after the program's name: utime and stime are the 12th and 13th.
  awk '{ print $12 + $13 }' <<<"${stat##*) }"
}

# settle_screen SECONDS: waits until three captures of the screen in a row, half a second apart,
# are alike and the program used under a tenth of a core between them, then tells in settled_in
# how long that took; false after SECONDS, with settle_report saying what was seen last.
settle_screen() {
  local seconds=$1 start=$SECONDS alike=0 ticks last_ticks time last_time busy=0
  local last=$screen_dir/settle-last.ppm now=$screen_dir/settle-now.ppm
  capture_screen "$last"
  last_ticks=$(program_ticks) last_time=${EPOCHREALTIME/./}
  while ((SECONDS - start < seconds)); do
    sleep 0.5
    capture_screen "$now"
    ticks=$(program_ticks) time=${EPOCHREALTIME/./}
    # Ticks are hundredths of a second, the clock counts microseconds.
    busy=$(((ticks - last_ticks) * 10000 * 10 >= time - last_time))
    if ((busy == 0)) && ! screens_differ "$last" "$now"; then
      if ((++alike == 2)); then
        settled_in=$((SECONDS - start))
        return 0
      fi
    else
      alike=0
    fi
    cp "$now" "$last"
    last_ticks=$ticks last_time=$time
  done
  settle_report="the program busy at the end: $busy; the last captures: $last, $now"
  return 1
}

# wait_for_settled_screen SECONDS: waits for the screen to settle; fails after SECONDS.
wait_for_settled_screen() {
  settle_screen "$1" || fail "the screen did not settle within $1 seconds ($settle_report)"
  echo "the screen settled in $settled_in s"
}

# remember_screen, then wait_for_changed_screen SECONDS WHAT [CROP]: after an action (WHAT, for
# the report), waits until the screen, or its CROP (WIDTHxHEIGHT+X+Y), differs from the one
# remembered before the action and then until it settles; each wait fails after SECONDS.
remember_screen() { capture_screen "$screen_dir/before.ppm"; }
wait_for_changed_screen() {
  local seconds=$1 what=$2 crop=${3:-} start=$SECONDS changed_in now=$screen_dir/changed.ppm
  while :; do
    capture_screen "$now"
    screens_differ "$screen_dir/before.ppm" "$now" "$crop" && break
    ((SECONDS - start < seconds)) ||
      fail "the screen${crop:+ ($crop)} did not change within $seconds seconds after $what" \
           "(before: $screen_dir/before.ppm, after: $now)"
    sleep 0.5
  done
  changed_in=$((SECONDS - start))
  settle_screen "$seconds" ||
    fail "the screen did not settle within $seconds seconds after $what ($settle_report)"
  echo "after $what the screen changed in $changed_in s and settled in $settled_in s"
}
