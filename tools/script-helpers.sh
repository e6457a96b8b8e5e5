# Shell helpers shared by the example scripts; sourced, not run.

# require_programs SCRIPT PROGRAM...: stops when a program of the build is missing.
require_programs() {
    script=$1
    shift
    for program in "$@"; do
        if [ ! -x "$program" ]; then
            echo "$script: $program is missing; build raykite first" >&2
            exit 1
        fi
    done
}

# fresh_output_dir SCRIPT DIR MARKER: makes DIR empty and marks it as this script's. A DIR
# left by an earlier run (it holds MARKER) is replaced; any other existing DIR is refused,
# so that nothing the script did not make is ever removed.
fresh_output_dir() {
    script=$1
    dir=$2
    marker=$3
    if [ -e "$dir" ]; then
        if [ ! -f "$dir/$marker" ]; then
            echo "$script: $dir exists and was not made by $script; choose another --out" >&2
            exit 1
        fi
        rm -rf "$dir"
    fi
    mkdir -p "$dir"
    : >"$dir/$marker"
}

# example_project CTL DIR: copies examples/basic into DIR/project with its own exchange
# directory (whatever directories the caller's environment names) and sets RAYKITE,
# RAYKITE_INVISIBLE and project to it. Needs root.
example_project() {
    project="$2/project"
    cp -R "$root/examples/basic" "$project"
    export RAYKITE="$project"
    export RAYKITE_INVISIBLE="$project/.raykite"
    "$1" init --exchange-only "$project" >/dev/null
}
