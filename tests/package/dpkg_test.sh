#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The .deb installed with dpkg in a private root, as on a Debian machine
# with the dialer's dependencies: every file lands under /usr, the launcher
# is root:dip 4754 through dpkg-statoverride (which an
# upgrade keeps, as it keeps an administrator's own override), only the
# members of dip may start it, and a purge leaves the tree as it was, pppd's
# logs under /var/log/corvane gone.
set -eu
# shellcheck source=tests/package/lib.sh
. "$(dirname "$0")/lib.sh"

deb=${CORVANE_DEB:?}
use_paths "${CORVANE_PACKAGE_BUILD:?}/paths.sh"
[ -f "$deb" ] || { echo "no package at $deb" >&2; exit 1; }
private_root

before=$scratch/before
snapshot >"$before"

run dpkg -i "$deb"
check_ran "dpkg installs the package"

check_eq "the package's prefix" "/usr" "$corvane_prefix"
check_eq "launcher" "root dip 4754" "$(perms "$launcher")"
check_eq "windows" "root root 755" "$(perms "$corvane_bin_dir/corvane")"
check_eq "helper" "root root 755" "$(perms "$corvane_helper")"
check_eq "helper's directory" "root root 755" "$(perms "$corvane_helper_dir")"
for script in share defroute pppoecount.sh; do
    check_eq "script $script" "root root 755" "$(perms "$corvane_scripts_dir/$script")"
done
check_eq "files under /usr/local" "" "$(dpkg -L corvane | grep '^/usr/local' || true)"
check_eq "the override dpkg keeps" "root dip 4754 $launcher" "$(dpkg-statoverride --list "$launcher")"
for page in corvane corvane-launch; do
    check_eq "man $page finds the page" "$corvane_man_dir/man8/$page.8.gz" "$(readlink -f "$(man -w "$page")")"
done
check "the menu entry is where desktops look" test -f "$corvane_applications_dir/corvane.desktop"
check "the Chinese catalogue" test -f "$corvane_locale_dir/zh_CN/LC_MESSAGES/corvane.mo"

# The group rule, for real: the launcher's own "help" path starts no
# helper; the windows print the usage.
run as_nobody --clear-groups "$launcher" help
if [ "$rc" -ne 0 ] && grep -q "Permission denied" "$err"; then
    pass "a user outside dip cannot start the launcher"
else
    failed "a user outside dip: status $rc, output: $(cat "$out" "$err")"
fi
run as_nobody --groups="$(getent group dip | cut -d: -f3)" "$launcher" help
check_ran "a member of dip starts the launcher"
check "the dialer it started prints its usage" wait_for 60 "the dialer's usage" grep -q '^Usage:' "$out"

run dpkg -i "$deb"
check_ran "dpkg installs the package again"
check_eq "the launcher after the upgrade" "root dip 4754" "$(perms "$launcher")"

dpkg-statoverride --remove "$launcher"
dpkg-statoverride --update --add root root 4700 "$launcher"
run dpkg -i "$deb"
check_ran "dpkg installs over an administrator's override"
check_eq "the administrator's override stays" "root root 4700" "$(perms "$launcher")"

# pppd's log as the helper keeps it, root's 0700 with a log in it: a
# removal leaves it, the purge takes it away.
pppd_logs=/var/log/corvane
[ -d "$pppd_logs" ] || mkdir -m 700 "$pppd_logs"
echo "pppd[1]: Connection terminated." >"$pppd_logs/myisp.log"
run dpkg --remove corvane
check_ran "dpkg removes the package"
check "a removal keeps pppd's logs" test -f "$pppd_logs/myisp.log"
run dpkg --purge corvane
check_ran "dpkg purges the package"
check "the purge removes pppd's logs" test ! -e "$pppd_logs"
check_eq "dpkg's warnings on the purge" "" "$(grep -i warning "$out" "$err" || true)"
after=$scratch/after
snapshot >"$after"
if cmp -s "$before" "$after"; then
    pass "the purge leaves the tree and the overrides as they were"
else
    failed "the purge left changes: $(diff "$before" "$after")"
fi

finish
