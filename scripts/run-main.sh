#!/usr/bin/env bash
# Installs what is missing, builds every plug-in, frei0r filter and the ffrun host, lists the
# plug-ins as a host sees them, renders the demo (a clip per plug-in and a contact sheet of all of
# them) and runs one filter in ffmpeg on the demo's test card.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --only main-packages.txt
# The tests and benchmarks are the test command's (scripts/run-tests.sh), which installs what they
# need and turns them on again in the same build folder.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLITCH_BUILD_TESTS=OFF \
  -DGLITCH_BUILD_BENCH=OFF
cmake --build build -j "$(nproc)"
build/tools/ffrun/ffrun list build/freeframe
build/tools/ffrun/ffrun demo -o demo
build/tools/ffrun/ffrun apply -q -o demo/card.png --size 640x360
FREI0R_PATH=build/frei0r-1 ffmpeg -nostdin -v error -y -i demo/card.png \
  -vf "frei0r=halmire:0.4|0.7" demo/card-halmire-frei0r.png
echo "The plug-ins are in $(pwd)/build/freeframe, the frei0r filters in $(pwd)/build/frei0r-1;"
echo "the gallery is $(pwd)/demo/gallery.png, the test card through ffmpeg's frei0r=halmire"
echo "$(pwd)/demo/card-halmire-frei0r.png"
