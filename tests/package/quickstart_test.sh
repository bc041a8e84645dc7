#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The README's two Quick start lines, exactly as it writes them, on a bare
# Debian 12 or 13 (no make, no compiler; sudo) as a user who may use sudo,
# from a clone in their home folder, in a desktop session's terminal
# (DISPLAY set for both lines): the run line tells a user outside dip how
# to join before anything is installed, then, for a member, installs what
# it needs, builds, installs and shows the dialer's window; the check line
# installs the test tools, builds and runs the tests, every one of them
# run and passing. The bare system is a cached tree under a copy-on-write
# overlay (bare.sh). The check line runs the unit tests of the main build
# only (CTEST_ARGS, CHECK_PASSES): the install and the build, not the whole
# suite a second time, are what the bare system tests.
#
#   quickstart_test.sh 12|13
set -eu

# shellcheck source=tests/package/bare.sh
. "$(dirname "$0")/bare.sh"
bare_start quickstart_test.sh "$@"
# shellcheck source=tests/package/lib.sh
. "$(dirname "$0")/lib.sh"

bare_root "$release"
bare_display
check "the bare system has no make" inside sh -c '! command -v make'
check "... and no compiler" inside sh -c '! command -v cc && ! command -v c++'
check "... and sudo" inside test -u /usr/bin/sudo

bare_user sudo
mkdir "$root/home/user/corvane"
tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$root/home/user/corvane" -xf -
chown -R "$user_uid:$user_gid" "$root/home/user/corvane"

# The lines under "Quick start", as a user copies them.
sed -n '/^## Quick start/,/^## /s/^    //p' "$source_dir/README.md" >"$scratch/lines"
run_line=$(grep -m 1 'run' "$scratch/lines" || true)
check_line=$(grep -m 1 'check' "$scratch/lines" || true)
check_eq "the Quick start has two lines" "2" "$(wc -l <"$scratch/lines")"
# line LINE [VAR=VALUE...]: LINE in the clone as the user.
line() {
    l=$1
    shift
    # shellcheck disable=SC2016 # expanded by the inner shell
    as_user "$@" sh -c 'cd ~/corvane && eval "$1"' sh "$l"
}

run line "$run_line"
if [ "$rc" -ne 0 ] && grep -q "sudo adduser user dip" "$out"; then
    pass "outside dip, the run line says how to join it"
else
    failed "outside dip: status $rc, output: $(tail -n 5 "$out") $(tail -n 5 "$err")"
fi
check "... before anything is installed" inside sh -c '! command -v make'

lap "the set-up and the run line outside dip"

inside usermod --append --groups dip user
line "$run_line" >"$scratch/run.out" 2>&1 &
line_pid=$!
# shown_or_ended: the dialer's window is shown, or the run line has ended.
shown_or_ended() {
    windows_shown || ! kill -0 "$line_pid" 2>/dev/null
}
# Installing and building come first: minutes, not seconds. The launcher
# returns as soon as it has started the windows, so the line may end a
# moment before the window maps; with no windows running, nothing will.
wait_for 1200 "the dialer's window" shown_or_ended || true
if ! windows_shown >/dev/null 2>&1 && [ -n "$(in_root corvane)" ]; then
    wait_for 120 "the dialer's window" windows_shown || true
fi
if windows_shown >/dev/null 2>&1; then
    pass "the run line installs, builds and shows the dialer"
else
    failed "the run line showed no window: $(tail -n 30 "$scratch/run.out")"
fi
lap "run line"
windows=$(in_root corvane)
helper=$(in_root corvane-helper)
check_eq "the windows run as the user" "user" "$(inside ps -o user= -p "$windows" 2>&1)"
check_eq "the helper runs as root" "root" "$(inside ps -o user= -p "$helper" 2>&1)"
[ -z "$windows" ] || kill "$windows"
check "the run line ends with the windows" wait_for 60 "the run line to end" sh -c "! kill -0 $line_pid"

# The check line's compiler cache. On Debian 12, make check outside has
# compiled these sources into its cache with the same compiler: the check
# line reads it (never writes it), so its build costs little more than the
# look-ups and the links. Debian 13's compiler is another: its build keeps
# a cache of its own per machine, beside the tree, written by the bare
# system's user, so that the next run on the machine is as quick.
cache_env=
cache=/var/cache/corvane-ccache
if [ "$release" = 12 ]; then
    if [ -n "${CCACHE_DIR:-}" ] && [ -d "$CCACHE_DIR" ]; then
        mkdir -p "$root$cache"
        mount --bind -o ro "$CCACHE_DIR" "$root$cache"
        cache_env="CCACHE_DIR=$cache $cache_reader_env"
    fi
else
    own_cache=$bare_cache/ccache-$(basename "$tree")
    mkdir -p "$own_cache" "$root$cache"
    chown "$user_uid:$user_gid" "$own_cache"
    mount --bind "$own_cache" "$root$cache"
    cache_env="CCACHE_DIR=$cache"
fi
# shellcheck disable=SC2086 # the settings are meant to split
run line "$check_line" CTEST_ARGS="-L unit" CHECK_PASSES= $cache_env
lap "check line"
# Its whole output stays beside the build, for what the tail below omits.
log=$CORVANE_BUILD_DIR/quickstart_test-$release-check.log
cat "$out" "$err" >"$log"
check_ran "the check line installs the test tools, builds and runs the unit tests (whole output: $log)"
check "... every one of them passing" grep -Eq '^100% tests passed, 0 tests failed out of [1-9]' "$out"
# A test ctest skipped, or never ran, is no test passed: a sandbox the
# bare system refuses skips them all, and ctest still counts them passed.
check_eq "... none of them skipped or not run" "" \
    "$(grep -E 'The following tests did not run|\*\*\*Skipped|Not Run' "$out" || true)"

finish
