# What ffrun's timing scripts share; sourced, with $work set to a folder of their own.

# Makes $work/clip.mp4: SECONDS of ffmpeg's moving 1080p test pattern at 30 fps, with sound.
make_clip() {
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$1" \
    -f lavfi -i "sine=duration=$1" -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p \
    -c:a aac "$work/clip.mp4"
}

# Runs a command and prints "WALL_MS CPU_MS PEAK_KB": wall-clock time, processor time (user and
# system, all threads) and peak memory (maximum resident set). Needs GNU time.
measure() {
  /usr/bin/time -o "$work/time" -f "%e %U %S %M" "$@" >/dev/null 2>&1 || {
    echo "failed: $*" >&2
    exit 1
  }
  awk '{printf "%d %d %d\n", $1 * 1000, ($2 + $3) * 1000, $4}' "$work/time"
}

# The median of the numbers on standard input.
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
# The median of column N of $work/times, where each run wrote one line.
column() { awk -v n="$1" '{print $n}' "$work/times" | median; }
