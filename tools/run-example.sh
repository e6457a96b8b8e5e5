#!/bin/sh
# The example session: installs what raykite needs, builds it, starts it on a copy of the
# example project examples/basic and drives a short session through raykite-ctl, as the
# front end would: change the layer, its velocities and a thickness, zoom, save, quit.
#
#   tools/run-example.sh [--window] [--out DIR] [--build BUILD_DIR]
#
# Pictures are written as PNG files (one per page) unless --window shows them in an X
# window (needs DISPLAY). DIR (default ./example-run) receives the project copy, the
# pictures and raykite's terminal output; a DIR left by an earlier run is replaced.
# --build runs the programs of an existing build, without set-up or building.
# Needs no standard input and no display.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tools/script-helpers.sh"
out="$PWD/example-run"
window=no
build="${RAYKITE_BUILD_DIR:-$root/build}"
built=no
while [ $# -gt 0 ]; do
    case "$1" in
        --window) window=yes; shift ;;
        --out) out=$2; shift 2 ;;
        --build) build=$2; built=yes; shift 2 ;;
        -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "run-example: unknown argument $1 (see --help)" >&2; exit 1 ;;
    esac
done
# The session runs in the copy of the project, so a build given relative to here is made absolute.
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
if [ "$window" = yes ] && [ -z "${DISPLAY:-}" ]; then
    echo "run-example: --window needs a display (DISPLAY is not set)" >&2
    exit 1
fi

if [ "$built" = no ]; then
    "$root/tools/setup.sh"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
    cmake --build "$build" --target raykite raykite-ctl -j "${RAYKITE_JOBS:-$(nproc)}"
fi
raykite="$build/driver/raykite"
ctl="$build/tools/raykite-ctl"

case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
fresh_output_dir run-example "$out" .raykite-example-run
example_project "$ctl" "$out"

if [ "$window" = yes ]; then
    export PGPLOT_DEV=/xwin
    pause=2
else
    mkdir "$out/pictures"
    export PGPLOT_DEV="$out/pictures/raykite.png/png"
    pause=0
fi

# raykite asks for the picks file on its terminal when the configuration wants picks.
: >"$out/answers"
if [ "$(sed -n 2p "$project/raykite.config" | cut -c38-42)" = "yes" ]; then
    echo picks.txt >"$out/answers"
fi

cd "$project"
"$raykite" <"$out/answers" >"$out/raykite.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT INT TERM

fail() {
    echo "run-example: $1; the end of raykite's output ($out/raykite.log):" >&2
    tail -n 15 "$out/raykite.log" >&2
    exit 1
}

"$ctl" --timeout 60 wait || fail "raykite did not start"

step() {
    echo " raykite-ctl $*"
    kill -0 "$pid" 2>/dev/null || fail "raykite ended before '$*'"
    "$ctl" --timeout 60 "$@" || fail "raykite-ctl $* failed"
    [ "$pause" -eq 0 ] || sleep "$pause"
}

step layer 2
step vtop 2700
step vbot 3300
step layer 4
step thickness 3200
step vstep 50
step both-up
step zoom in
step save-table
step save-model
step quit

# raykite saves the model and closes the pictures when it ends.
waited=0
while kill -0 "$pid" 2>/dev/null; do
    [ "$waited" -lt 120 ] || fail "raykite did not end within 120 s of quit"
    sleep 1
    waited=$((waited + 1))
done
trap - EXIT INT TERM
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "raykite ended with status $status"

# PGPLOT names later pages raykite.png_2, raykite.png_3, ...; number them all alike.
if [ "$window" = no ]; then
    cd "$out/pictures"
    page=1
    for f in raykite.png raykite.png_*; do
        [ -f "$f" ] || continue
        n=${f#raykite.png_}
        [ "$f" = raykite.png ] && n=1
        mv "$f" "$(printf 'page-%02d.png' "$n")"
        page=$((page + 1))
    done
    echo " pictures: $out/pictures ($((page - 1)) pages)"
fi
echo " saved model: $project/raykite.out (binary), $project/model.txt (table),"
echo "              $project/working_model.txt (table of save-table)"
echo " raykite's terminal output: $out/raykite.log"
