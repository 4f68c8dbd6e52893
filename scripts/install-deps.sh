#!/usr/bin/env bash
# Installs the packages the build and the tests need (Debian, as root).
set -euo pipefail
need=()
for pkg in g++ cmake make libgtest-dev binutils srecord; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi
