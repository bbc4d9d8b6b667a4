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
