#!/usr/bin/env bash
# The pack cross-built for 64-bit and 32-bit Windows with mingw-w64, DLLs in
# build-windows-<arch>/freeframe/. Then, unless --build-only is given, each build's whole CTest
# suite runs under the Wine of its word size: every DLL's export table, the protocol tests, and
# each plug-in compared with the Linux build (which the script builds in build/ to write its
# surveys). Whatever tests/windows adds to the suite runs on both builds. The 32-bit Wine needs a
# kernel that runs 32-bit programs: elsewhere the 32-bit DLLs' export tables are checked and the
# rest of their suite is left out, which the output says.
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=false
[ "${1:-}" = "--build-only" ] && build_only=true
scripts/install-deps.sh windows-packages.txt
jobs=$(nproc)

# Each architecture's Wine loader and the kind of Windows installation it runs in.
declare -A wine_loader=([x86_64]=/usr/lib/wine/wine64 [i686]=/usr/lib/wine/wine)
declare -A wine_arch=([x86_64]=win64 [i686]=win32)
architectures=(x86_64 i686)

for arch in "${architectures[@]}"; do
  cmake -S . -B "build-windows-$arch" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-$arch.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="${wine_loader[$arch]}"
  cmake --build "build-windows-$arch" -j "$jobs"
done
$build_only && exit 0

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLITCH_BUILD_TESTS=ON
cmake --build build -j "$jobs" --target plugin_tests
ctest --test-dir build --output-on-failure -j "$jobs" -R '^Pack/Survey\.'

runs_32bit=true
scripts/runs-32bit-programs.sh || runs_32bit=false
export WINEDEBUG=-all GLITCH_SURVEY_REFERENCE="$PWD/build/survey"
for arch in "${architectures[@]}"; do
  only=()
  if [ "$arch" = i686 ] && ! $runs_32bit; then
    echo "Windows i686 suite: only the DLLs' export tables are checked; the rest is left out" \
      "because this kernel cannot run 32-bit programs, which the 32-bit Wine needs"
    only=(-R '^exports\.')
  else
    echo "Windows $arch suite, under ${wine_loader[$arch]}"
  fi
  # Wine keeps its own Windows installation, made on first use, in the build folder.
  WINEARCH=${wine_arch[$arch]} WINEPREFIX="$PWD/build-windows-$arch/wine-prefix" \
    ctest --test-dir "build-windows-$arch" --output-on-failure -j "$jobs" "${only[@]}"
done
