#!/bin/sh
# Gets what raykite needs to build, test and draw. It checks first: when every Debian
# package is installed it needs no root and installs nothing; otherwise it says which
# packages it would install, that they come from the package registries, and installs them
# as root or through sudo. Then it fetches the page's JavaScript packages into web/ with
# npm (also from the package registries; no root), unless they are there already.
# Safe to run again.
#
#   tools/setup.sh [--check | --list | --help]
#
# --check  only say what is missing (status 1 when something is)
# --list   print the Debian packages raykite needs on one line, for an administrator:
#          apt-get install --no-install-recommends $(tools/setup.sh --list)
set -eu
mode=install
case "${1:-}" in
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    --check) mode=check ;;
    --list) mode=list ;;
    "") ;;
    *) echo "setup: unknown argument $1 (see --help)" >&2; exit 1 ;;
esac

export DEBIAN_FRONTEND=noninteractive

# The compiler and build tools, GoogleTest and Google Benchmark, Eigen for the fit, segyio for
# the SEG-Y importer, nlohmann-json for the JSON output of the tools and raykite's live state,
# the real PGPLOT (with pgxwin_server for windows), Cairo for the ensemble's density picture,
# clang with its runtime libraries (libFuzzer, the sanitizers) for the fuzz targets, for
# raykite-web Boost's Beast and Asio (header-only) and libpng, cpp-httplib as its tests'
# client, and Chromium and Node.js (with npm) for its page and browser tests; Python 3 with
# pybind11, numpy, pytest and Dask for the Python module; help2man for the manual pages,
# dpkg-dev and file for the Debian package; poppler-utils so that the browser tests render
# the page's PDF figure and look at it.
PACKAGES="g++ cmake make pkg-config libgtest-dev libgmock-dev libeigen3-dev libbenchmark-dev libsegyio-dev nlohmann-json3-dev pgplot5 libcairo2-dev clang libclang-rt-14-dev libboost-dev libcpp-httplib-dev libpng-dev chromium nodejs python3-dev pybind11-dev python3-numpy python3-pytest python3-dask python3-distributed help2man dpkg-dev file poppler-utils"

if [ "$mode" = list ]; then
    echo "$PACKAGES"
    exit 0
fi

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

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=""
for p in $PACKAGES; do
    installed "$p" || missing="$missing $p"
done
missing=${missing# }
# giza-dev provides a different cpgplot that conflicts with PGPLOT and draws this plot wrongly.
conflicting=no
if installed giza-dev; then conflicting=yes; fi

if [ -n "$missing" ] || [ "$conflicting" = yes ]; then
    if [ -n "$missing" ]; then
        echo "setup: raykite needs these Debian packages, not installed here: $missing"
    fi
    if [ "$conflicting" = yes ]; then
        echo "setup: giza-dev must be removed: its cpgplot replaces PGPLOT's and draws raykite's plots wrongly"
    fi
    [ "$mode" = install ] || exit 1
    if [ "$(id -u)" -eq 0 ]; then
        SUDO=""
    elif command -v sudo >/dev/null 2>&1; then
        SUDO="sudo"
        echo "setup: installing packages needs root; asking sudo"
    else
        echo "setup: installing packages needs root, and sudo is not here. Ask an administrator to run" >&2
        [ -z "$missing" ] || echo "    apt-get install --no-install-recommends $missing" >&2
        [ "$conflicting" = no ] || echo "    apt-get remove giza-dev libcpgplot0" >&2
        echo "and run tools/setup.sh again: it then needs no root." >&2
        exit 1
    fi
    if [ "$conflicting" = yes ]; then
        $SUDO apt-get remove -y giza-dev libcpgplot0 || $SUDO apt-get remove -y giza-dev
    fi
    if [ -n "$missing" ]; then
        echo "setup: installing them with apt-get, from the package registries this machine's apt uses"
        $SUDO apt-get update -q
        if ! have_candidate pgplot5; then
            enable_non_free
            $SUDO apt-get update -q
        fi
        if ! have_candidate pgplot5; then
            echo "setup: package pgplot5 has no candidate even with Debian's non-free section enabled" >&2
            exit 1
        fi
        # shellcheck disable=SC2086
        $SUDO apt-get install -y --no-install-recommends $missing
    fi
fi

# The page's JavaScript packages (uPlot, and playwright-core for the browser tests), exactly
# as web/package-lock.json lists them; npm ci replaces web/node_modules, so running it again
# is safe. Skipped when node_modules already matches the lock file.
root=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v npm >/dev/null 2>&1; then
    echo "setup: npm is missing; it comes with the nodejs package" >&2
    exit 1
fi
if ! cmp -s "$root/web/package-lock.json" "$root/web/node_modules/.package-lock.json.installed" 2>/dev/null; then
    if [ "$mode" = check ]; then
        echo "setup: the page's JavaScript packages are not in web/node_modules (tools/setup.sh fetches them with npm ci)"
        exit 1
    fi
    echo "setup: fetching the page's JavaScript packages into web/node_modules with npm ci, from the package registries"
    (cd "$root/web" && npm ci --no-audit --no-fund --no-update-notifier --loglevel=error)
    cp "$root/web/package-lock.json" "$root/web/node_modules/.package-lock.json.installed"
fi
