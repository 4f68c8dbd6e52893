#!/usr/bin/env bash
# Cross-builds the Windows utility, build-windows/brindlehost.exe (one
# statically linked .exe), with Debian's MinGW-w64 toolchain, and packs it
# with the examples and the Windows guide into
# build-windows/brindlehost-<version>-win64.zip.
set -euo pipefail
cd "$(dirname "$0")/.."
# The tools scripts/install-deps.sh brings: a missing one is named before
# anything is built.
for tool in cmake x86_64-w64-mingw32-g++-posix groff; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool not found: run bash scripts/install-deps.sh first" >&2
    exit 1
  fi
done
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-windows -j"$(nproc)"
(cd build-windows && cpack >/dev/null)
echo "Built build-windows/brindlehost.exe and $(cd build-windows && ls brindlehost-*-win64.zip)"
