#!/usr/bin/env bash
# Cross-builds the Windows utility, build-windows/brindlehost.exe (one
# statically linked .exe), with Debian's MinGW-w64 toolchain.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-windows -j"$(nproc)"
echo "Built build-windows/brindlehost.exe"
