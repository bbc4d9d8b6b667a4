#!/usr/bin/env python3
"""Runs a command and prints how its processor time is shared among its threads, by name.

Usage: tools/ffrun/thread-shares.py COMMAND [ARGUMENT...]

Every 50 ms it reads each thread's user and system time from /proc (Linux only); a thread's last
50 ms before it ends can go uncounted. ffrun names its reading thread "ffrun read" and its writing
thread "ffrun write"; the effects run on the main thread. Threads take the name of the thread that
starts them, so a decoder's or a scaler's threads count under the stage that opened them.
"""
import collections
import os
import subprocess
import sys
import time


def thread_times(pid):
    """{thread id: (name, processor ticks)} of the process's threads alive now."""
    times = {}
    try:
        threads = os.listdir(f'/proc/{pid}/task')
    except FileNotFoundError:
        return times
    for thread in threads:
        try:
            with open(f'/proc/{pid}/task/{thread}/stat', encoding='utf-8') as stat:
                text = stat.read()
        except (FileNotFoundError, ProcessLookupError):
            continue
        name = text[text.index('(') + 1:text.rindex(')')]
        fields = text[text.rindex(')') + 2:].split()
        times[thread] = (name, int(fields[11]) + int(fields[12]))  # utime, stime
    return times


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip().split('\n\n')[1])
    process = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)
    last_seen = {}
    while process.poll() is None:
        last_seen.update(thread_times(process.pid))
        time.sleep(0.05)
    if process.returncode != 0:
        sys.exit(f'the command failed with status {process.returncode}')
    ticks = os.sysconf('SC_CLK_TCK')
    main_thread = str(process.pid)
    by_name = collections.Counter()
    counts = collections.Counter()
    busiest = collections.Counter()
    for thread, (name, used) in last_seen.items():
        label = f'{name} (main thread)' if thread == main_thread else name
        by_name[label] += used
        counts[label] += 1
        busiest[label] = max(busiest[label], used)
    total = max(sum(by_name.values()), 1)
    print(f'{len(last_seen)} threads, {total / ticks:.2f} s of processor time counted')
    print('share  time      threads  busiest one  name')
    for label, used in by_name.most_common():
        print(f'{100 * used / total:4.1f} %  {used / ticks:6.2f} s  {counts[label]:7d}  '
              f'{100 * busiest[label] / total:9.1f} %  {label}')


if __name__ == '__main__':
    main()
