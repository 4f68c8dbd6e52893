#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang, build-sanitize/) and runs every test but the Windows build's
# under Wine, which this build does not cross-build. The fuzz targets are
# built too, with their corpora replayed as tests, so that fuzz/run can use
# this build (BRINDLE_FUZZ_BUILD=build-sanitize).
#
# A sanitizer halts the process at its first report; every report, also
# one from a brindlehost or brindlesim that a test started, is written
# to a log that fails the run when it is not empty, whatever the test
# that saw the process end made of it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-sanitize -DBRINDLE_SANITIZE=ON -DBRINDLE_FUZZ=ON \
  -DBRINDLE_WINDOWS_TESTS=OFF >/dev/null
cmake --build build-sanitize -j"$(nproc)"

reports="$(mktemp -d)"
trap 'rm -rf "$reports"' EXIT
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:log_path=$reports/report"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/report"
status=0
# Two at a time, not eight as in scripts/run-tests.sh: every sanitized
# process needs several times the processor, and the tests that time the
# emulator's pace keep their margins only on a machine that is not
# overloaded.
(cd build-sanitize && ctest --output-on-failure -j2 </dev/null) || status=$?
if [ -n "$(ls -A "$reports")" ]; then
  echo "Sanitizer reports:" >&2
  for report in "$reports"/*; do
    echo "---- $(basename "$report")" >&2
    cat "$report" >&2
  done
  status=1
fi
exit "$status"
