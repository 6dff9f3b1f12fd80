#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Korvane with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings are errors) and runs every test.
# The libFuzzer targets get their own clang build when clang is installed.
# Exit code 0 only when every test passed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps

jobs=$(nproc)
build=${KORVANE_TEST_BUILD:-build/ci}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DKORVANE_SANITIZE=ON -DKORVANE_WERROR=ON
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
(cd "$build" && ctest --output-on-failure -j "$jobs") || status=1

if command -v clang++-14 >/dev/null; then
  fuzz=${KORVANE_FUZZ_BUILD:-build/fuzz}
  cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVANE_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
  cmake --build "$fuzz" -j "$jobs"
  (cd "$fuzz" && ctest --output-on-failure -j "$jobs") || status=1
fi

# The Debian package, from a Release build of the programs, checked as installed.
scripts/package.sh
tests/package/check-package.sh || status=1

exit $status
