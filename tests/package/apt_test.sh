#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The .deb built here (make package) on a bare Debian of another release, as
# its user installs it: apt installs it with what it depends on, the
# launcher is root:dip 4754, a member of dip starts the dialer with the
# menu entry's command (its windows as the user, on the desktop's display,
# its helper as root), and a purge leaves the system as the install found
# it. The bare system is a cached tree under a copy-on-write overlay
# (bare.sh); on the machine's own release dpkg_test.sh installs the
# package.
#
#   apt_test.sh 12|13
set -eu

# shellcheck source=tests/package/bare.sh
. "$(dirname "$0")/bare.sh"
bare_start apt_test.sh "$@"
# shellcheck source=tests/package/lib.sh
. "$(dirname "$0")/lib.sh"

deb=${CORVANE_DEB:?}
[ -f "$deb" ] || { echo "no package at $deb" >&2; exit 1; }
use_paths "${CORVANE_PACKAGE_BUILD:?}/paths.sh"

bare_root "$release"
bare_display
bare_user sudo dip
install -m 644 "$deb" "$root/tmp/"
deb_inside=/tmp/$(basename "$deb")

apt() {
    inside env DEBIAN_FRONTEND=noninteractive apt-get -y -q "$@"
}
# What an install may change or leave, one line per entry with its owner,
# group and mode, and the overrides dpkg keeps. The user's own peers in
# /etc/ppp, and the logs and caches of apt and dpkg, are no part of it.
system() {
    inside sh -c "find /usr /etc /opt /var/lib/dpkg/info -path /etc/ppp -prune -o \
        -printf '%p %u %g %m\n' | sort; dpkg-statoverride --list"
}

run apt update
check_ran "Debian $release: apt-get update"
run apt install "$deb_inside"
check_ran "apt installs the package with what it depends on"
lap "the install with what the package depends on"
# Once more, the package alone over what it depends on: the system as the
# install finds it is the one before.
run apt purge corvane
check_ran "apt purges it"
system >"$scratch/before"
run apt install "$deb_inside"
check_ran "apt installs it again"
check_eq "the launcher" "root dip 4754" "$(inside stat -c '%U %G %a' "$launcher")"

as_user "$launcher" >"$scratch/launch.out" 2>&1 &
if wait_for 120 "the dialer's window" windows_shown; then
    pass "a member of dip starts the dialer"
else
    failed "the launcher showed no window: $(tail -n 30 "$scratch/launch.out")"
fi
lap "the package again, started"
windows=$(in_root corvane)
helper=$(in_root corvane-helper)
check_eq "the windows run as the user" "user" "$(inside ps -o user= -p "$windows" 2>&1)"
check_eq "the helper runs as root" "root" "$(inside ps -o user= -p "$helper" 2>&1)"
[ -z "$windows" ] || kill "$windows"
helper_gone() {
    [ -z "$(in_root corvane-helper)" ]
}
check "the helper ends with the windows" wait_for 60 "the helper to end" helper_gone

run apt purge corvane
check_ran "apt purges the package"
check_eq "dpkg's warnings on the purge" "" "$(grep -i warning "$out" "$err" || true)"
if inside dpkg-query -W corvane >/dev/null 2>&1; then
    failed "dpkg still knows the package after the purge"
else
    pass "dpkg knows the package no more"
fi
system >"$scratch/after"
if cmp -s "$scratch/before" "$scratch/after"; then
    pass "the purge leaves the system as the install found it"
else
    failed "the purge left changes: $(diff "$scratch/before" "$scratch/after")"
fi

finish
