# shellcheck shell=bash
# Sourced by the tests that render with melt; the sourcing script defines fail MESSAGE, which
# must not return.
#
# melt (MLT 7.12) now and then never gets its consumer going, with or without a filter, more
# often on a loaded machine: it writes no frame and either ends at once with status 0 or waits
# forever, its main thread the only one left and asleep. Such a run (seen asleep for three
# seconds) is stopped and started again; any other stop, or a run beyond the time limit, fails.

# melt_waits_for_nothing PID OUTPUT
melt_waits_for_nothing() {
  [ ! -s "$2" ] &&
    [ "$(awk '/^Threads:/ { print $2 }' "/proc/$1/status" 2>/dev/null)" = 1 ] &&
    [ "$(cat "/proc/$1/wchan" 2>/dev/null)" = hrtimer_nanosleep ]
}

# run_melt OUTPUT LOG LIMIT MELT_ARGUMENT...: runs melt, whose consumer writes OUTPUT, with its
# messages in LOG (shown on failure), for at most LIMIT seconds.
run_melt() {
  local output=$1 log=$2 limit=$3
  shift 3
  local attempt pid status stuck polls
  for attempt in 1 2 3 4 5; do
    rm -f "$output"
    melt "$@" > "$log" 2>&1 &
    pid=$!
    stuck=0
    polls=0
    while kill -0 "$pid" 2>/dev/null && [ "$stuck" -lt 15 ] && [ "$polls" -lt $((limit * 5)) ]; do
      sleep 0.2
      polls=$((polls + 1))
      if melt_waits_for_nothing "$pid" "$output"; then
        stuck=$((stuck + 1))
      else
        stuck=0
      fi
    done
    kill -KILL "$pid" 2>/dev/null || true
    status=0
    wait "$pid" || status=$?
    if [ "$stuck" -ge 15 ] || { [ "$status" -eq 0 ] && [ ! -s "$output" ]; }; then
      echo "melt wrote no frame (attempt $attempt); running it again" >&2
      continue
    fi
    if [ "$polls" -ge $((limit * 5)) ]; then
      cat "$log" >&2
      fail "melt did not finish within ${limit}s"
    fi
    [ "$status" -eq 0 ] && return
    cat "$log" >&2
    fail "melt exited with status $status"
  done
  fail "melt wrote no frame in five attempts"
}
