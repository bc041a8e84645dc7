#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The sandbox started from where people keep a clone and from a desktop
# terminal: a copy of the tree (the sandbox with its stand-ins, the build's
# paths, programs and one unit test program) in a home folder and in /tmp,
# run by root and by a plain user (whose sandbox is a user namespace of its
# own), with and without the caller's desktop session in the environment.
# Each run must see the copy at its own path, its neighbours still hidden,
# and none of the desktop's variables; the unit test program must pass.
#
# Runs inside tests/support/sandbox (ctest puts it there), in a mount
# namespace of its own with a fresh tmpfs on /home.
set -eu

usage() {
    echo "usage: $0 UNIT_TEST_PROGRAM" >&2
    echo "  (run by ctest; needs CORVANE_SOURCE_DIR, CORVANE_BUILD_DIR, CORVANE_PATHS," >&2
    echo "  CORVANE_BIN, CORVANE_LAUNCH_BIN and CORVANE_HELPER_BIN)" >&2
    exit 2
}
if [ $# -ne 1 ] || [ ! -x "$1" ]; then usage; fi
for v in "${CORVANE_SOURCE_DIR:-}" "${CORVANE_BUILD_DIR:-}" "${CORVANE_PATHS:-}" \
    "${CORVANE_BIN:-}" "${CORVANE_LAUNCH_BIN:-}" "${CORVANE_HELPER_BIN:-}"; do
    [ -e "$v" ] || usage
done

if [ -z "${SANDBOX_TEST_INNER:-}" ]; then
    [ "$(readlink /proc/self/ns/mnt)" != "$(readlink /proc/1/ns/mnt 2>/dev/null)" ] || {
        echo "SKIP: not in tests/support/sandbox" >&2
        exit 77
    }
    SANDBOX_TEST_INNER=1 exec unshare -m --propagation private sh "$0" "$@"
fi
unit_program=$1
# The parts of the tree that a sandbox and the unit test program read, put
# aside before the fresh /home hides the tree itself where it is a clone in
# a home folder.
stage=$(mktemp -d /tmp/sandbox-test.XXXXXX)
mkdir -p "$stage/tests" "$stage/build/tests"
cp -a "$CORVANE_SOURCE_DIR/tests/support" "$stage/tests/"
cp "$CORVANE_PATHS" "$CORVANE_BIN" "$CORVANE_LAUNCH_BIN" "$CORVANE_HELPER_BIN" "$stage/build/"
cp "$unit_program" "$stage/build/tests/"
mount -t tmpfs -o mode=755 sandbox-test /home

user=65534
# Run by a plain user (the Quick start's check line), this test is root of
# a user namespace that maps only that user: files cannot be given to
# another, and the plain user's cases are left out.
machine_root=
[ "$(awk '{ print $1, $2, $3 }' /proc/self/uid_map)" != "0 0 4294967295" ] || machine_root=1
# copy_tree DIR: the staged parts of the tree at DIR, owned by the plain user.
copy_tree() {
    mkdir -p "$1"
    cp -a "$stage/." "$1/"
    # What lies beside the clone stays hidden.
    echo "the caller's own" >"$(dirname "$1")/neighbour"
    [ -z "$machine_root" ] || chown -R "$user:$user" "$(dirname "$1")"
}
copy_tree /home/u/corvane
copy_tree /tmp/u/corvane

# What the command inside a sandbox reports, one line per fact.
# shellcheck disable=SC2016 # expanded by the shell inside the sandbox
probe='
tree=$1
[ -x "$tree/tests/support/stubs/pppd" ] && echo "the tree is at its own path"
. "$CORVANE_PATHS" && cmp -s "$CORVANE_HELPER_BIN" "$corvane_helper" && echo "the helper is installed from it"
[ "$(cat "$(dirname "$tree")/neighbour" 2>/dev/null)" = "" ] && echo "its neighbour is hidden"
for v in DISPLAY XAUTHORITY WAYLAND_DISPLAY XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER \
    GTK_MODULES GTK_IM_MODULE XMODIFIERS GTK2_RC_FILES DESKTOP_STARTUP_ID; do
    eval "value=\${$v-}"
    if [ "$v" = DISPLAY ] && [ -n "$want_x" ]; then
        [ -n "$value" ] && [ "$value" != :99 ] || echo "DISPLAY is not its own: $value"
    elif [ -n "$value" ]; then
        echo "$v is set: $value"
    fi
done
if [ -n "$want_x" ] && xprop -root >/dev/null; then echo "the display is its own"; fi
'
desktop="DISPLAY=:99 XAUTHORITY=/home/u/.Xauthority WAYLAND_DISPLAY=wayland-0
XDG_RUNTIME_DIR=/run/user/1000 DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus
SESSION_MANAGER=local/host:@/tmp/.ICE-unix/1234,unix/host:/tmp/.ICE-unix/1234
GTK_MODULES=gail:atk-bridge GTK_IM_MODULE=ibus XMODIFIERS=@im=ibus
GTK2_RC_FILES=/home/u/.gtkrc-2.0 DESKTOP_STARTUP_ID=xfce4-terminal-1234_TIME0"
expected="the tree is at its own path
the helper is installed from it
its neighbour is hidden
the display is its own"

# Whether the plain user may build the user namespace its sandbox needs.
plain_user_ok=
if [ -n "$machine_root" ] && setpriv --reuid="$user" --regid="$user" --clear-groups unshare -U -r -m -n true 2>/dev/null; then
    plain_user_ok=1
fi

failures=0
checks=0
# check WHAT TREE WHO(root|user) SESSION(desktop|none) SANDBOX_ARGS UNIT(unit|-)
check() {
    what=$1 tree=$2 who=$3 session=$4 args=$5 unit=$6
    checks=$((checks + 1))
    if [ "$who" = user ] && [ -z "$plain_user_ok" ]; then
        echo "skipped: $what: no plain user to switch to, or it may build no user namespace here"
        return 0
    fi
    set -- env
    [ "$who" = root ] || set -- setpriv --reuid="$user" --regid="$user" --clear-groups env
    # The caller's environment as a terminal gives it: the sandbox's own
    # marks and display gone, the desktop's variables when it has a session.
    set -- "$@" -u DISPLAY -u XAUTHORITY -u CORVANE_JOURNALD_PID HOME="$(dirname "$tree")" \
        CORVANE_SOURCE_DIR="$tree" CORVANE_BUILD_DIR="$tree/build" CORVANE_PATHS="$tree/build/paths.sh" \
        CORVANE_BIN="$tree/build/corvane" CORVANE_LAUNCH_BIN="$tree/build/corvane-launch" \
        CORVANE_HELPER_BIN="$tree/build/corvane-helper"
    if [ "$session" = desktop ]; then
        # shellcheck disable=SC2086 # one word per variable
        set -- "$@" $desktop
    fi
    want_x=
    case "$args" in *--x*) want_x=1 ;; esac
    # shellcheck disable=SC2086 # one word per option
    got=$("$@" want_x="$want_x" "$tree/tests/support/sandbox" $args -- sh -c "$probe" probe "$tree" 2>&1) || true
    want=$expected
    [ -n "$want_x" ] || want=$(echo "$expected" | sed '$d')
    if [ "$got" = "$want" ]; then
        echo "ok: $what"
    else
        failures=$((failures + 1))
        printf 'FAILED: %s\n--- expected\n%s\n--- got\n%s\n' "$what" "$want" "$got"
    fi
    # A unit test program of the copy, as ctest runs it, with its own tree's
    # paths only (as root, which the unit tests need).
    [ "$unit" = unit ] || return 0
    checks=$((checks + 1))
    # shellcheck disable=SC2086 # one word per option
    if got=$(cd "$tree/build/tests" && "$@" "$tree/tests/support/sandbox" $args -- \
        "$tree/build/tests/$(basename "$unit_program")" 2>&1); then
        echo "ok: $what: $(basename "$unit_program") passes"
    else
        failures=$((failures + 1))
        printf 'FAILED: %s: %s\n%s\n' "$what" "$(basename "$unit_program")" "$got"
    fi
}

check "a clone in a home folder" /home/u/corvane root none "" unit
check "a clone in /tmp" /tmp/u/corvane root none "" unit
check "a clone in a home folder, from a desktop terminal" /home/u/corvane root desktop "" unit
check "a clone in /tmp, from a desktop terminal" /tmp/u/corvane root desktop "" -
check "a clone in a home folder, from a desktop terminal, with a display of its own" \
    /home/u/corvane root desktop --x -
check "a plain user's clone in a home folder" /home/u/corvane user none "" -
check "a plain user's clone in /tmp, from a desktop terminal" /tmp/u/corvane user desktop "" -
check "a plain user's clone in a home folder, from a desktop terminal, with journald" \
    /home/u/corvane user desktop --journald -

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
