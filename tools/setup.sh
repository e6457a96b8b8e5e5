#!/bin/sh
# Installs, from Debian's packages, everything raykite needs to build, test and draw.
# Safe to run again; works as root or through sudo.
#
#   tools/setup.sh [--help]
set -eu
case "${1:-}" in
    -h|--help) sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    "") ;;
    *) echo "setup: unknown argument $1 (see --help)" >&2; exit 1 ;;
esac

if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
elif command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
else
    echo "setup: needs root or sudo to install packages" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive

# The compiler and build tools, GoogleTest and Google Benchmark, Eigen for the fit, segyio for the SEG-Y
# importer, nlohmann-json for the JSON output of the tools and raykite's live state, the
# real PGPLOT (with pgxwin_server for windows), clang with its runtime libraries
# (libFuzzer, the sanitizers) for the fuzz targets, and for raykite-web cpp-httplib, libpng,
# and Chromium and Node.js (with npm) for its page and browser tests.
PACKAGES="g++ cmake make libgtest-dev libgmock-dev libeigen3-dev libbenchmark-dev libsegyio-dev nlohmann-json3-dev pgplot5 clang libclang-rt-14-dev libcpp-httplib-dev libpng-dev chromium nodejs libcairo2-dev pkg-config pybind11-dev python3-dev python3-numpy python3-pytest python3-dask python3-distributed"

# PGPLOT lives in Debian's non-free section. When apt knows no candidate for it, add the
# non-free component to the machine's own Debian entry (the one that carries the release
# suite, not the security suite); the address is the one already configured there.
enable_non_free() {
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        grep -qi '^URIs:.*/debian/*$' "$f" || continue
        tmp=$(mktemp)
        awk '
            function flush() {
                if (n == 0) return
                add = (is_debian && !is_security && !has_nonfree)
                for (i = 1; i <= n; i++) {
                    line = buf[i]
                    if (add && line ~ /^Components:/) line = line " non-free"
                    print line
                }
                n = 0; is_debian = 0; is_security = 0; has_nonfree = 0
            }
            /^[ \t]*$/ { flush(); print; next }
            {
                buf[++n] = $0
                if ($0 ~ /^URIs:.*\/debian\/*$/) is_debian = 1
                if ($0 ~ /^Suites:.*security/) is_security = 1
                if ($0 ~ /^Components:.*[ \t]non-free([ \t]|$)/) has_nonfree = 1
            }
            END { flush() }
        ' "$f" >"$tmp"
        if ! cmp -s "$tmp" "$f"; then
            $SUDO cp "$tmp" "$f"
        fi
        rm -f "$tmp"
    done
    if [ -f /etc/apt/sources.list ]; then
        tmp=$(mktemp)
        awk '
            /^deb[ \t]/ && $0 !~ /security/ && $0 ~ /\/debian\/?[ \t]/ && $0 !~ /[ \t]non-free([ \t]|$)/ {
                print $0 " non-free"; next
            }
            { print }
        ' /etc/apt/sources.list >"$tmp"
        if ! cmp -s "$tmp" /etc/apt/sources.list; then
            $SUDO cp "$tmp" /etc/apt/sources.list
        fi
        rm -f "$tmp"
    fi
}

have_candidate() {
    cand=$(apt-cache policy "$1" 2>/dev/null | awk '/Candidate:/ { print $2 }')
    [ -n "$cand" ] && [ "$cand" != "(none)" ]
}

all_installed() {
    for p in $PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || return 1
    done
    ! dpkg-query -W -f='${Status}' giza-dev 2>/dev/null | grep -q 'install ok installed'
}

install_packages() {
    # giza-dev provides a different cpgplot that conflicts with PGPLOT and draws this plot wrongly.
    if dpkg-query -W -f='${Status}' giza-dev 2>/dev/null | grep -q 'install ok installed'; then
        $SUDO apt-get remove -y giza-dev libcpgplot0 || $SUDO apt-get remove -y giza-dev
    fi

    $SUDO apt-get update -q
    if ! have_candidate pgplot5; then
        enable_non_free
        $SUDO apt-get update -q
    fi
    if ! have_candidate pgplot5; then
        echo "setup: package pgplot5 has no candidate even with Debian's non-free section enabled" >&2
        exit 1
    fi

    $SUDO apt-get install -y --no-install-recommends $PACKAGES
}

all_installed || install_packages

# The page's JavaScript packages (uPlot, and playwright-core for the browser tests), exactly
# as web/package-lock.json lists them; npm ci replaces web/node_modules, so running it again
# is safe. Skipped when node_modules already matches the lock file.
root=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v npm >/dev/null 2>&1; then
    echo "setup: npm is missing; it comes with the nodejs package" >&2
    exit 1
fi
if ! cmp -s "$root/web/package-lock.json" "$root/web/node_modules/.package-lock.json.installed" 2>/dev/null; then
    (cd "$root/web" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$root/web/package-lock.json" "$root/web/node_modules/.package-lock.json.installed"
fi
