#!/usr/bin/env bash
# Sets up a fresh Debian machine and builds Korvane.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps

build=${KORVANE_BUILD:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"

echo "The service is not part of this tree yet: only the shared libraries were built." >&2
exit 1
