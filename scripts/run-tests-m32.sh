#!/usr/bin/env bash
# The whole suite built for 32-bit Linux, where FreeFrame's words and records are exactly 32 bits
# wide. The test programs run natively where the kernel runs 32-bit programs, else under
# qemu-i386, which the build finds by itself; the output says which.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

if scripts/runs-32bit-programs.sh; then
  runner="natively (this kernel runs 32-bit programs)"
else
  runner="under qemu-i386 (this kernel cannot run 32-bit programs)"
fi
cmake -S . -B build-m32 -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS=-m32 \
  -DCMAKE_CXX_FLAGS=-m32
cmake --build build-m32 -j "$(nproc)"
echo "32-bit suite: running $runner"
ctest --test-dir build-m32 --output-on-failure -j "$(nproc)"
echo "32-bit suite: ran $runner"
