#!/usr/bin/env bash
# clang-tidy (the checks of .clang-tidy) over the pack's own sources, with the compile commands
# of a build folder (default build/, which the test command has just built): the framework, the
# toolkit, the effects, each host's entry point and the tools. Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
mapfile -t sources < <(ls framework/*.cpp toolkit/*.cpp plugins/*/*.cpp freeframe/*.cpp \
  frei0r/*.cpp obs/*.cpp tools/ffrun/*.cpp tools/catalogue/*.cpp)
printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet
echo "clang-tidy: ${#sources[@]} files, no findings"
