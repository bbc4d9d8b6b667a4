#!/usr/bin/env bash
# Exits 0 when this kernel runs 32-bit x86 programs, 1 when it cannot (a kernel built without
# them, or a machine that turned them off); needs gcc -m32 (g++-multilib).
set -euo pipefail
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
echo 'int main(void) { return 0; }' >"$probe_dir/probe.c"
gcc -m32 "$probe_dir/probe.c" -o "$probe_dir/probe"
"$probe_dir/probe" 2>/dev/null
