#!/usr/bin/env bash
# Installs what the utility and the emulator need, builds them (without
# the tests) and starts the utility with the emulator standing in for a
# Brindlebox on COM1.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --run
# A build folder that is already configured (by the tests, say) keeps its
# settings; only the two programs are built.
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLE_TESTS=OFF >/dev/null
fi
cmake --build build -j"$(nproc)" --target brindlehost brindlesim >/dev/null

# The emulator plays the device on a pseudo-terminal; COM1 is mapped to a
# link to its line. It moves bytes at the pace of a real line (the speed
# the utility sets), so the demonstration takes a real device's time.
# Pass further emulator options in BRINDLESIM_OPTIONS.
link_dir="$(mktemp -d /tmp/brindlebox.XXXXXX)"
link="$link_dir/com1"
# shellcheck disable=SC2086
./build/brindlesim --line-speed --link "$link" ${BRINDLESIM_OPTIONS:-} >/dev/null &
sim_pid=$!
stop_sim() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  rm -rf "$link_dir"
}
trap stop_sim EXIT
for _ in $(seq 100); do
  [ -e "$link" ] && break
  sleep 0.05
done
echo "Device emulator on COM1 ($link): try \"connect 1\"."
status=0
BRINDLE_COM1="$link" ./build/brindlehost || status=$?
exit "$status"
