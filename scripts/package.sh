#!/usr/bin/env bash
# Builds the Debian package build/package/korvane_<version>_amd64.deb from a Release build of
# the programs (the same build folder scripts/run.sh uses; no tests are built).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps

build=${KORVANE_BUILD:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
mkdir -p build/package
(cd "$build" && cpack -G DEB -B "$(cd ../package && pwd)" >/dev/null)
rm -rf build/package/_CPack_Packages
ls build/package/*.deb
