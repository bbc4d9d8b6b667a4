#!/usr/bin/env bash
# Builds the browser playground, the effects as one WebAssembly module and the page's static
# files, into FOLDER (default build-web/playground), installing the Debian packages it needs. Any
# static web server can serve FOLDER; `make playground` builds and serves it on 127.0.0.1.
# Usage: scripts/build-playground.sh [FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
folder=$(realpath -m "${1:-build-web/playground}")
scripts/install-deps.sh
mkdir -p build-web
log=build-web/configure.log
# Debian's emscripten sets a test emulator that Node 20 cannot run without this flag; its own
# system libraries come prebuilt, so the build needs no network.
emcmake cmake -S . -B build-web -G Ninja -DGLITCH_WEB=ON -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=$(command -v node);--no-experimental-fetch" \
  "-DGLITCH_PLAYGROUND_DIR=$folder" > "$log" 2>&1 || { cat "$log" >&2; exit 1; }

cmake --build build-web -j "$(nproc)"
echo "The playground is in $folder: serve it with any static web server, or run make playground"
