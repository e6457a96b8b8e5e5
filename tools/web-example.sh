#!/bin/sh
# The example project in the browser: installs what raykite needs, builds raykite, raykite-ctl
# and raykite-web, copies examples/basic into DIR/project (default ./web-example; a DIR left
# by an earlier run is replaced) and runs raykite-web there. It prints the address to open;
# Ctrl-C ends raykite-web and the raykite it started.
#
#   tools/web-example.sh [--out DIR] [--build BUILD_DIR] [--port N]
#
# --build runs the programs of an existing build, without set-up or building.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tools/script-helpers.sh"
out="$PWD/web-example"
build="${RAYKITE_BUILD_DIR:-$root/build}"
built=no
port=0
while [ $# -gt 0 ]; do
    case "$1" in
        --out) out=$2; shift 2 ;;
        --build) build=$2; built=yes; shift 2 ;;
        --port) port=$2; shift 2 ;;
        -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "web-example: unknown argument $1 (see --help)" >&2; exit 1 ;;
    esac
done

if [ "$built" = no ]; then
    "$root/tools/setup.sh"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
    cmake --build "$build" --target raykite raykite-ctl raykite-web -j "${RAYKITE_JOBS:-$(nproc)}"
fi
require_programs web-example "$build/driver/raykite" "$build/tools/raykite-ctl" "$build/tools/raykite-web"

case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
fresh_output_dir web-example "$out" .raykite-web-example
example_project "$build/tools/raykite-ctl" "$out"
cd "$project"
exec "$build/tools/raykite-web" --port "$port" --raykite "$build/driver/raykite"
