# SPDX-License-Identifier: GPL-2.0-or-later
# shellcheck shell=sh
# Shared helpers of the helper-script tests, and the base of the package
# tests' own (tests/package/lib.sh); sourced, not run.
#
# The tests change the route table, the firewall and /home for real, so they
# run only inside the sandbox (own mount and network namespace) with the
# project's scripts installed (sandbox --real-scripts).

# shellcheck source=dist/paths.sh.in
. "${CORVANE_PATHS:?}"
scripts_dir=$corvane_scripts_dir
failures=0
checks=0
scratch=$(mktemp -d)
out=$scratch/out
err=$scratch/err
trap 'rm -rf -- "$scratch"' EXIT

skip() {
    echo "SKIP: $*" >&2
    exit 77
}

require_sandbox() {
    [ "$(readlink /proc/self/ns/net)" != "$(readlink /proc/1/ns/net 2>/dev/null)" ] ||
        skip "not in a private network namespace; run through tests/support/sandbox"
    [ "$(readlink /proc/self/ns/mnt)" != "$(readlink /proc/1/ns/mnt 2>/dev/null)" ] ||
        skip "not in a private mount namespace; run through tests/support/sandbox"
    for s in "$@"; do
        cmp -s "${CORVANE_SOURCE_DIR:?}/scripts/$s" "$scripts_dir/$s" ||
            skip "$scripts_dir/$s is not the project's script; run the sandbox with --real-scripts"
    done
}

pass() {
    checks=$((checks + 1))
    echo "ok: $*"
}

failed() {
    checks=$((checks + 1))
    failures=$((failures + 1))
    echo "FAIL: $*" >&2
}

# check DESCRIPTION COMMAND...: one check, passed when COMMAND succeeds.
check() {
    desc=$1
    shift
    if "$@"; then pass "$desc"; else failed "$desc"; fi
}

# check_eq DESCRIPTION EXPECTED ACTUAL
check_eq() {
    if [ "$2" = "$3" ]; then
        pass "$1"
    else
        failed "$1: expected [$2], got [$3]"
    fi
}

# run SCRIPT ARG...: runs an installed script; its status in $rc, its output
# in the files $out and $err.
run() {
    name=$1
    shift
    rc=0
    "$scripts_dir/$name" "$@" >"$out" 2>"$err" || rc=$?
}

# check_ran DESCRIPTION: the last run succeeded.
check_ran() {
    if [ "$rc" -eq 0 ]; then
        pass "$1"
    else
        failed "$1: status $rc, stderr: $(cat "$err")"
    fi
}

# check_refused DESCRIPTION BEFORE AFTER: the last run failed with a message
# on standard error, and the state it could have changed is unchanged.
check_refused() {
    if [ "$rc" -eq 0 ]; then
        failed "$1: accepted"
    elif [ ! -s "$err" ]; then
        failed "$1: refused without a message"
    elif [ "$2" != "$3" ]; then
        failed "$1: state changed from [$2] to [$3]"
    else
        pass "$1 (refused: $(head -n1 "$err"))"
    fi
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures of $checks checks failed" >&2
        exit 1
    fi
    echo "all $checks checks passed"
}
