#!/bin/sh
# Runs every fuzz target (or the ones named) for a given time and prints, per target, the
# inputs tried and the crashes found. Builds the targets with clang first, in their own
# build directory. Exits with status 1 when any target crashed.
#
#   tools/run-fuzz.sh [-t SECONDS] [-w WORKERS] [-p PARALLEL] [-b BUILD_DIR] [TARGET...]
#
# -t  seconds each target runs (default 60)
# -w  fuzzing processes per target (libFuzzer's -fork; default 1)
# -p  targets run at the same time (default 1); w x p processes in all
# -b  build directory (default build-fuzz at the root)
# Inputs that add coverage are kept in BUILD_DIR/fuzz/work/TARGET/corpus, crashing inputs
# in BUILD_DIR/fuzz/work/TARGET/crashes; the seeds in fuzz/corpus/ are only read.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=60
workers=1
parallel=1
build="$root/build-fuzz"
case "${1:-}" in
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
while getopts t:w:p:b: option; do
    case $option in
        t) seconds=$OPTARG ;;
        w) workers=$OPTARG ;;
        p) parallel=$OPTARG ;;
        b) build=$OPTARG ;;
        *) sed -n '5p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))

if ! command -v clang++ >/dev/null 2>&1; then
    echo "run-fuzz: clang++ is missing (tools/setup.sh installs it)" >&2
    exit 1
fi
CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAYKITE_FUZZ=ON \
    -DRAYKITE_TESTS=OFF -DRAYKITE_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "${RAYKITE_JOBS:-$(nproc)}" --target raykite_fuzz_targets >/dev/null

if [ $# -eq 0 ]; then
    set -- $(cd "$build/fuzz" && ls fuzz_* | sed 's/^fuzz_//')
fi

# run_target NAME: fuzzes one target; its libFuzzer output goes to work/NAME/run.log.
run_target() {
    work="$build/fuzz/work/$1"
    mkdir -p "$work/corpus" "$work/crashes"
    find "$work/crashes" -type f | wc -l >"$work/crashes.before"
    (cd "$work" && "$build/fuzz/fuzz_$1" -fork="$workers" -ignore_crashes=1 \
        -ignore_timeouts=1 -ignore_ooms=1 -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -max_len=16384 -artifact_prefix="$work/crashes/" \
        "$work/corpus" "$root/fuzz/corpus/$1" >"$work/run.log" 2>&1) || true
}

# report NAME: one line from the last progress line of the run and the crash files it kept.
report() {
    work="$build/fuzz/work/$1"
    last=$(grep -E '^#[0-9]+: ' "$work/run.log" | tail -n 1)
    inputs=$(printf '%s\n' "$last" | sed -n 's/^#\([0-9]*\):.*/\1/p')
    failures=$(printf '%s\n' "$last" | sed -n 's|.*oom/timeout/crash: \([0-9/]*\).*|\1|p')
    kept=$(($(find "$work/crashes" -type f | wc -l) - $(cat "$work/crashes.before")))
    printf '%-18s %12s inputs  oom/timeout/crash %-8s  crash files %s\n' "$1" \
        "${inputs:-?}" "${failures:-?}" "$kept"
    [ "$kept" -eq 0 ] && [ -n "$inputs" ] && [ "$(echo "$failures" | tr -d 0/)" = "" ]
}

echo "fuzzing $# targets, $seconds s each, $workers process(es) per target, $parallel at a time"
running=0
for name in "$@"; do
    run_target "$name" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait
        running=0
    fi
done
wait

status=0
for name in "$@"; do
    report "$name" || status=1
done
exit $status
