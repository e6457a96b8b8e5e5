#!/bin/sh
# Builds raykite's Debian package from a finished build, unpacks it into a fresh folder with
# dpkg-deb -x and runs the tools from there alone: their help, the travel-time branches of
# the installed example, raykite-web's check of its page, and a short session of raykite
# driven by raykite-ctl. Nothing unpacked may name the source or the build tree.
#
#   deb_test.sh BUILD_DIR SOURCE_DIR [DPKG_DEB]
#
# Exit status 77 (skipped) when dpkg-deb is not there.
set -eu
build=$1
source=$2
dpkg_deb=${3:-}
if [ -z "$dpkg_deb" ] || [ ! -x "$dpkg_deb" ]; then
    echo "deb_test: dpkg-deb is missing; the package is not tested"
    exit 77
fi
work=$(mktemp -d)
pid=
# Only the raykite this script started is stopped, by its own id.
trap 'if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT INT TERM
fail() {
    echo "deb_test: $*" >&2
    exit 1
}

cpack -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/package/*.deb)
echo "package: $(basename "$deb")"
depends=$("$dpkg_deb" -f "$deb" Depends)
echo "Depends: $depends"
# The libraries the programs link come from Debian packages the package must name.
for needed in pgplot5 libpng libstdc++ python3-numpy; do
    case "$depends" in *"$needed"*) ;; *) fail "the package does not depend on $needed" ;; esac
done
"$dpkg_deb" -x "$deb" "$work/root"
prefix="$work/root/usr"

# Everything the package holds stands on its own: no path into the trees it was made from.
if grep -rla -e "$source/" -e "$build/" "$work/root" >"$work/named" 2>/dev/null; then
    fail "these unpacked files name the source or build tree: $(tr '\n' ' ' <"$work/named")"
fi
# Every program of the build is in the package, with its manual page.
programs="raykite holdoff"
for built in "$build"/tools/raykite-*; do
    [ -f "$built" ] && [ -x "$built" ] && programs="$programs $(basename "$built")"
done
for program in $programs; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not in the package"
    [ -f "$prefix/share/man/man1/$program.1" ] || fail "the manual page of $program is missing"
done
grep -q -e '\\-\\-version' -e '--version' "$prefix/share/man/man1/raykite.1" ||
    fail "raykite.1 does not describe --version"

# Only the unpacked programs are on PATH.
PATH="$prefix/bin:/usr/bin:/bin"
export PATH
cd "$work"
raykite-web --help >"$work/web-help" || fail "raykite-web --help failed"
grep -q '^usage: raykite-web' "$work/web-help" || fail "raykite-web --help: $(head -1 "$work/web-help")"

model="$prefix/share/raykite/examples/basic/raykite.out"
raykite-curves --complete --max-offset-km 20 "$model" >"$work/branches" ||
    fail "raykite-curves --complete failed"
# The example's four layers: a turning wave in each and reflections from the interfaces,
# the same points as the program of the build prints.
for branch in turn-1 refl-1 turn-4 refl-3; do
    grep -q "^$branch " "$work/branches" || fail "raykite-curves --complete printed no $branch"
done
"$build/tools/raykite-curves" --complete --max-offset-km 20 "$source/examples/basic/raykite.out" |
    cmp -s - "$work/branches" || fail "the packaged raykite-curves prints other branches"

# raykite-web finds its page beside itself; without one of its files it names it and stops.
mkdir "$work/empty"
(cd "$work/empty" && RAYKITE="$work/empty" RAYKITE_INVISIBLE="$work/empty/.x" \
    raykite-web --attach >"$work/web.out" 2>&1) && fail "raykite-web --attach ran without raykite"
if grep -q "page's files are missing" "$work/web.out"; then fail "$(cat "$work/web.out")"; fi
(cd "$work/empty" && raykite-web --web-dir "$work/empty" >"$work/web.out" 2>&1) &&
    fail "raykite-web ran with an empty --web-dir"
grep -q "page's files are missing in $work/empty: .*page/index.html, .*lib/uPlot.min.css " "$work/web.out" ||
    fail "raykite-web --web-dir of nothing said: $(cat "$work/web.out")"
rm "$prefix/share/raykite/web/lib/uPlot.iife.min.js"
(cd "$work/empty" && raykite-web >"$work/web.out" 2>&1) && fail "raykite-web ran without uPlot"
grep -q "page's files are missing in .*: lib/uPlot.iife.min.js " "$work/web.out" ||
    fail "raykite-web without uPlot said: $(cat "$work/web.out")"

# The example session: the installed example project, raykite and raykite-ctl.
cp -R "$prefix/share/raykite/examples/basic" "$work/project"
RAYKITE="$work/project"
RAYKITE_INVISIBLE="$work/project/.raykite"
PGPLOT_DEV=/null
export RAYKITE RAYKITE_INVISIBLE PGPLOT_DEV
raykite-ctl init --exchange-only "$work/project" >/dev/null
cd "$work/project"
echo picks.txt | raykite >"$work/raykite.log" 2>&1 &
pid=$!
raykite-ctl --timeout 60 wait || fail "raykite did not start: $(tail -5 "$work/raykite.log")"
for step in "layer 2" "vtop 2700" "save-table" "quit"; do
    # shellcheck disable=SC2086
    raykite-ctl --timeout 60 $step >/dev/null || fail "raykite-ctl $step failed"
done
waited=0
while kill -0 "$pid" 2>/dev/null; do
    [ "$waited" -lt 60 ] || fail "raykite did not end after quit"
    sleep 1
    waited=$((waited + 1))
done
wait "$pid" || fail "raykite ended with an error: $(tail -5 "$work/raykite.log")"
pid=
# Layer 2 now starts at 2.7 km/s in the table raykite saved.
grep -q '^ *2 2\.70000' "$work/project/working_model.txt" ||
    fail "the saved table does not hold the new velocity: $(cat "$work/project/working_model.txt")"
echo "deb_test: the unpacked package ran the example session"
