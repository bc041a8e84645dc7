#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# make run as a user of a desktop, in a private root with sudo allowed to
# them: a user outside dip is told how to join it before anything is
# installed or built; a member builds the programs alone, installs them
# through sudo, saying so first, and starts the dialer with the menu entry's
# command, whose windows run as the user and its helper as root, the helper
# ending with the windows.
set -eu
# shellcheck source=tests/package/lib.sh
. "$(dirname "$0")/lib.sh"

[ -n "${DISPLAY:-}" ] || { echo "no display: run through tests/support/sandbox --x" >&2; exit 1; }
private_root
user_source
echo "nobody ALL=(root) NOPASSWD: ALL" >/etc/sudoers.d/corvane-make-run
chmod 440 /etc/sudoers.d/corvane-make-run

home=$scratch/home
mkdir "$home"
chown "$nobody:$nobody" "$home"
build=$user_tree/build-run
dip=$(getent group dip | cut -d: -f3)
# make_run GROUPS: make run as nobody, with those supplementary groups.
make_run() {
    # shellcheck disable=SC2046 # the settings are meant to split
    as_nobody "$1" env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin \
        DISPLAY="$DISPLAY" $(user_cache_env) make -C "$user_tree" run RUN_BUILD="$build" JOBS=4
}
windows_shown() {
    xdotool search --onlyvisible --name '^ADSL network connecting$'
}

run make_run --clear-groups
if [ "$rc" -ne 0 ] && grep -q "sudo adduser nobody dip" "$out"; then
    pass "outside dip, make run says how to join it"
else
    failed "outside dip: status $rc, output: $(tail -n 5 "$out") $(tail -n 5 "$err")"
fi
check_eq "... before anything is installed" "" "$(find /usr/local -path '*corvane*')"
check "... or built" test ! -e "$build"
check "... or sudo is asked" sh -c "! grep -q sudo '$err'"
check "no dialer was started" test -z "$(ours corvane)"

run make_run --groups="$dip"
check_ran "in dip, make run"
check "it says before that the install goes through sudo" grep -q "as root, through sudo" "$out"
check "the programs are installed" test -u "$launcher"
check "the build has neither tests nor benchmarks" test ! -e "$build/tests" -a ! -e "$build/bench"
check "the windows show" wait_for 60 "the main window" windows_shown
windows=$(ours corvane)
helper=$(ours corvane-helper)
check_eq "the windows run as the user" "nobody" "$(ps -o user= -p "$windows" 2>&1)"
check_eq "the helper runs as root" "root" "$(ps -o user= -p "$helper" 2>&1)"
[ -z "$windows" ] || kill "$windows"
check "the helper ends with the windows" wait_for 60 "the helper to end" sh -c "! kill -0 $helper"

finish
