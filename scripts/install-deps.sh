#!/usr/bin/env bash
# Installs the Debian packages the build needs (as root).
#   install-deps.sh          everything: the build, the tests (with the drivers
#                            test's QEMU guest), the Windows build, the sanitizer
#                            and fuzz builds
#   install-deps.sh --run    only what the utility and the emulator need to build
set -euo pipefail
# The compiler and CMake, and libedit for the line editor of the prompt at
# a Linux terminal: enough for the utility and the emulator.
run=(g++ cmake make libedit-dev)
# The tests: GoogleTest; binutils (objcopy) and srecord make firmware files;
# groff renders the manual pages; dpkg-dev (dpkg-shlibdeps) and file let
# cpack work out the Debian package's dependencies; unzip opens the
# Windows zip as its users' tools do; ser2net serves a pseudo-terminal on
# the network for the tests of network ports (tests/network).
tests=(libgtest-dev binutils srecord groff-base dpkg-dev file unzip ser2net)
# QEMU and a static busybox for the drivers test's guest (tests/drivers),
# which boots Debian's kernel; the test fetches the kernel package itself.
drivers=(qemu-system-x86 busybox-static)
# The MinGW-w64 cross compiler for the Windows build, and Wine to run it
# in the tests.
windows=(g++-mingw-w64-x86-64-posix wine wine64)
# clang with libFuzzer and the sanitizer runtimes: the sanitizer build
# (scripts/run-sanitized-tests.sh) and the fuzz targets (fuzz/run).
sanitizers=(clang libclang-rt-14-dev)

# The run takes only what its packages depend on, not what they recommend.
case "${1:-}" in
  --run) wanted=("${run[@]}"); options=(--no-install-recommends) ;;
  "") wanted=("${run[@]}" "${tests[@]}" "${drivers[@]}" "${windows[@]}" "${sanitizers[@]}"); options=() ;;
  *) echo "usage: $0 [--run]" >&2; exit 2 ;;
esac
need=()
for pkg in "${wanted[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
# apt runs quietly: its output is shown only when it fails, and of its
# errors and warnings only debconf's notice that it delays configuration
# (apt-utils is not installed on a fresh machine) is left out.
quiet_apt() {
  local log status=0
  log="$(mktemp)"
  apt-get -qq -o Dpkg::Use-Pty=0 "$@" >"$log" 2>"$log.err" || status=$?
  [ "$status" -eq 0 ] || cat "$log" >&2
  grep -v '^debconf: delaying package configuration, since apt-utils is not installed$' "$log.err" >&2 || true
  rm -f "$log" "$log.err"
  return "$status"
}
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  quiet_apt update
  quiet_apt install -y "${options[@]}" "${need[@]}"
fi
