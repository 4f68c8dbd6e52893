#!/usr/bin/env bash
# Installs what is needed, builds, and starts the utility.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh >/dev/null
exec ./build/brindlehost
