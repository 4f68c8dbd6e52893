#!/usr/bin/env bash
# Installs the packages the build and the tests need (Debian, as root).
set -euo pipefail
need=()
# libedit-dev: the line editor of the prompt at a Linux terminal. The last
# three: the MinGW-w64 cross compiler for the Windows build, and Wine to
# run it in the tests.
for pkg in g++ cmake make libgtest-dev libedit-dev binutils srecord g++-mingw-w64-x86-64-posix wine wine64; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi
