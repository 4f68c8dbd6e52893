#!/usr/bin/env bash
# Configures and builds the utility, the device emulator and the tests;
# further arguments go to the configuration (run-tests.sh adds the Windows
# tests).
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in cmake g++; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool not found: run bash scripts/install-deps.sh first" >&2
    exit 1
  fi
done
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j"$(nproc)"
