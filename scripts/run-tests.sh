#!/usr/bin/env bash
# Installs everything the tests need, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The tests also cross-build brindlehost.exe and run it under Wine.
bash scripts/build.sh -DBRINDLE_TESTS=ON -DBRINDLE_WINDOWS_TESTS=ON
cd build
# Most device tests spend their time waiting out the device's time-outs,
# not computing: eight at a time keep the waits overlapping while two
# cores stay far from busy.
ctest --output-on-failure -j8 </dev/null
