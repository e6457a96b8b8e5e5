#!/bin/sh
# Two projects on real recorded data from the shared data folder (../shared/data beside the
# repository), for a user to open with raykite:
#   obs-gather     the Hikurangi ocean-bottom seismometer gather as the trace panel, under a
#                  starting model of 1.2 km of water at 1.5 km/s over sediments and crust;
#                  the receiver lies on the sea floor (receiver_depth_m 1200), the source at
#                  the surface, so the direct water wave and the first refractions show;
#   crustal-picks  the picks of a crustal wide-angle shot under its published 1-D starting
#                  model.
#
#   tools/real-gather-example.sh [--out DIR] [--build BUILD_DIR]
#
# DIR defaults to ./real-gather-example; a DIR left by an earlier run is replaced. The data
# are read where they lie: the gather is converted into the project, the picks are linked.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tools/script-helpers.sh"
data="$root/../shared/data"
out="$PWD/real-gather-example"
build="$root/build"
while [ $# -gt 0 ]; do
    case "$1" in
        --out) out=$2; shift 2 ;;
        --build) build=$2; shift 2 ;;
        -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "real-gather-example: unknown argument $1" >&2; exit 1 ;;
    esac
done
if [ ! -f "$data/hikurangi_obs_gather.segy" ] || [ ! -f "$data/crustal_shot_picks.txt" ]; then
    echo "real-gather-example: the shared data folder $data is not there; nothing to do" >&2
    exit 1
fi
ctl="$build/tools/raykite-ctl"
segy="$build/tools/raykite-segy"
require_programs real-gather-example "$ctl" "$segy"
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
fresh_output_dir real-gather-example "$out" .raykite-real-gather-example

# Each project keeps its exchange files inside itself.
obs="$out/obs-gather"
RAYKITE_INVISIBLE="$obs/.raykite" "$ctl" init "$obs" \
    --layer 1500,1500,1200 \
    --layer 1700,2200,800 \
    --layer 2500,3500,1500 \
    --layer 4500,5500,3000 \
    --layer 6000,6800,6000 \
    --set data_traces=yes \
    --set clip=15 \
    --set source_depth_m=0 \
    --set receiver_depth_m=1200 \
    --set reducing_vel_mps=6000 \
    --set plot_min_x_m=0 \
    --set plot_max_x_m=5000 \
    --set plot_min_t_s=0 \
    --set plot_max_t_s=3 \
    --set layer=3 >/dev/null
# The positive offsets from 216 m on lie on a regular grid of about 50 m; the two nearest
# traces do not. Six seconds hold every arrival of the first 5 km.
"$segy" --output-dir "$obs" --config "$obs/raykite.config" --min-offset-m 200 \
    --max-time-s 6 "$data/hikurangi_obs_gather.segy" >/dev/null

# The shot lies 0.86 km below the model's datum, deeper than the 90 m of the first layer,
# which raykite's source depth cannot express; it is left at the surface, so the curves
# run up to about 0.16 s late.
crust="$out/crustal-picks"
RAYKITE_INVISIBLE="$crust/.raykite" "$ctl" init "$crust" \
    --layer 4360,4390,90 \
    --layer 5570,6000,3330 \
    --layer 6150,6160,9720 \
    --layer 6160,6110,9010 \
    --layer 6520,6620,13400 \
    --layer 7910,7910,10590 \
    --set pre_digitized_xt_pairs=yes \
    --set reducing_vel_mps=8000 \
    --set plot_min_x_m=0 \
    --set plot_max_x_m=240000 \
    --set plot_min_t_s=-0.5 \
    --set plot_max_t_s=10.5 \
    --set layer=6 >/dev/null
ln -s "$data/crustal_shot_picks.txt" "$crust/picks.txt"

echo "projects written to $out:"
echo "  obs-gather:    cd $obs && $build/driver/raykite"
echo "  crustal-picks: cd $crust && $build/driver/raykite   (answer picks.txt when asked)"
