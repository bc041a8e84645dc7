#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# A user who is not root builds the programs and installs them into a
# DESTDIR of their own: no sudo, no failure for the launcher's group, and
# make uninstall empties the DESTDIR again.
set -eu
# shellcheck source=tests/package/lib.sh
. "$(dirname "$0")/lib.sh"

require_root
user_source
home=$scratch/home
mkdir "$home"
chown "$nobody:$nobody" "$home"
build=$user_tree/build-run
as_user() {
    # shellcheck disable=SC2046 # the settings are meant to split
    as_nobody --clear-groups env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS HOME="$home" PATH=/usr/bin:/bin \
        $(user_cache_env) "$@"
}

run as_user make -C "$user_tree" install RUN_BUILD="$build" DESTDIR="$home/root" JOBS=4
check_ran "make install into a DESTDIR as a user"
if grep -q sudo "$out" "$err"; then
    failed "the install into the user's own DESTDIR went through sudo: $(grep sudo "$out" "$err")"
else
    pass "no sudo for the user's own DESTDIR"
fi
check_eq "the launcher keeps the user's ids and gets its mode" "nobody nogroup 4754" \
    "$(perms "$home/root$launcher")"
check "the helper is installed" test -x "$home/root$corvane_helper"
check "the build has no tests" test ! -e "$build/tests"
run as_user make -C "$user_tree" uninstall RUN_BUILD="$build" DESTDIR="$home/root"
check_ran "make uninstall from the DESTDIR as a user"
check_eq "the DESTDIR is empty again" "" "$(find "$home/root" -mindepth 1)"

finish
