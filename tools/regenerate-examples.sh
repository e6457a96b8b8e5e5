#!/bin/sh
# Makes the example project examples/basic from scratch: its configuration and starting
# model with raykite-ctl init, its trace panel and picks with raykite-synth. The result is
# the same to the byte on every run, so the committed files can be checked against it.
#
#   tools/regenerate-examples.sh [--out DIR] [--build BUILD_DIR]
#
# DIR defaults to examples/basic, BUILD_DIR to build (both under the repository root).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tools/script-helpers.sh"
out="$root/examples/basic"
build="$root/build"
while [ $# -gt 0 ]; do
    case "$1" in
        --out) out=$2; shift 2 ;;
        --build) build=$2; shift 2 ;;
        -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "regenerate-examples: unknown argument $1 (see --help)" >&2; exit 1 ;;
    esac
done
ctl="$build/tools/raykite-ctl"
synth="$build/tools/raykite-synth"
require_programs regenerate-examples "$ctl" "$synth"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# Four layers with linear gradients and a velocity jump at every interface: turning waves
# in each layer and a reflection from each interface.
RAYKITE_INVISIBLE="$work/exchange" "$ctl" init "$work/project" \
    --layer 1800,2200,500 \
    --layer 2600,3200,1000 \
    --layer 4000,4500,1500 \
    --layer 5500,6000,3000 \
    --set pre_digitized_xt_pairs=yes \
    --set data_traces=yes \
    --set base_file=traces.bin \
    --set clip=0.3 \
    --set min_t_s=0 \
    --set min_x_m=200 \
    --set data_x_inc_m=100 \
    --set reducing_vel_mps=5000 \
    --set plot_min_x_m=0 \
    --set plot_max_x_m=12500 \
    --set plot_min_t_s=-0.2 \
    --set plot_max_t_s=2.0 \
    --set layer=4 >/dev/null

# 120 traces of 500 samples at 10 ms: offsets 0.2 to 12.1 km, times 0 to 5 s.
"$synth" --project "$work/project" --traces 120 --samples 500 --interval-us 10000 \
    --frequency 8 --falloff 5 --noise 0.05 --seed 20240601 --pick-every 3 --pick-error 0.008 >/dev/null

mkdir -p "$out"
for file in raykite.config raykite.out parmmod traces.bin picks.txt; do
    cp "$work/project/$file" "$out/$file"
done
echo "example written to $out"
