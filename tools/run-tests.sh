#!/bin/sh
# Installs what the build needs, builds raykite and its tests, and runs the whole test suite.
# Safe to run again: the set-up installs only what is missing and the build is incremental.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
build="${RAYKITE_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)"
# Tests run without a display; pictures go to files or nowhere.
unset DISPLAY
cd "$build"
ctest --output-on-failure -j "$(nproc)" </dev/null
