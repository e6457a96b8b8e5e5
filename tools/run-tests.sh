#!/bin/sh
# Installs what the build needs, builds raykite and its tests, and runs the whole test suite;
# then builds the fuzz targets with clang in a build of their own and fuzzes each for a short
# time (RAYKITE_FUZZ_SECONDS, default 20), all at once, so that a parser regression shows.
# Safe to run again: the set-up installs only what is missing and the build is incremental.
#
#   tools/run-tests.sh [--help]
#
# RAYKITE_BUILD_DIR (default build) and RAYKITE_FUZZ_BUILD_DIR (default build-fuzz, both at
# the repository root) name the two build directories; RAYKITE_JOBS (default: every core)
# how many compilers and tests run at once.
set -eu
case "${1:-}" in
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    "") ;;
    *) echo "run-tests: unknown argument $1 (see --help)" >&2; exit 1 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
build="${RAYKITE_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "${RAYKITE_JOBS:-$(nproc)}"
# Tests run without a display; pictures go to files or nowhere.
unset DISPLAY
cd "$build"
ctest --output-on-failure -j "${RAYKITE_JOBS:-$(nproc)}" </dev/null

fuzz_build="${RAYKITE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
CXX=clang++ cmake -S "$root" -B "$fuzz_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAYKITE_FUZZ=ON \
    -DRAYKITE_TESTS=OFF -DRAYKITE_BENCHMARKS=OFF \
    -DRAYKITE_FUZZ_SECONDS="${RAYKITE_FUZZ_SECONDS:-20}"
cmake --build "$fuzz_build" -j "${RAYKITE_JOBS:-$(nproc)}" --target raykite_fuzz_targets
cd "$fuzz_build"
ctest --output-on-failure -j "${RAYKITE_JOBS:-$(nproc)}" -L fuzz </dev/null
