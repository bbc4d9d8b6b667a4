#!/usr/bin/env bash
# The whole suite built for 32-bit Linux, where FreeFrame's words and records are exactly 32 bits
# wide. The test programs run natively where the kernel runs 32-bit programs, else under
# qemu-i386; the output says which.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
echo 'int main(void) { return 0; }' >"$probe_dir/probe.c"
gcc -m32 "$probe_dir/probe.c" -o "$probe_dir/probe"
if "$probe_dir/probe" 2>/dev/null; then
  runner="natively (this kernel runs 32-bit programs)"
  emulator=
else
  runner="under qemu-i386 (this kernel cannot run 32-bit programs)"
  emulator=qemu-i386
fi

# The emulator is given either way, so that a build folder made on the other kind of kernel
# follows this one.
cmake -S . -B build-m32 -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS=-m32 \
  -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator"
cmake --build build-m32 -j "$(nproc)"
echo "32-bit suite: running $runner"
ctest --test-dir build-m32 --output-on-failure -j "$(nproc)"
echo "32-bit suite: ran $runner"
