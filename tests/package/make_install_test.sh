#!/bin/sh
# make install and make uninstall, as root, in a private root and into a
# DESTDIR: the installed files with their owners and modes, and an uninstall
# that takes back exactly what the install added, directories included,
# while directories that were there before stay.
set -eu
# shellcheck source=tests/package/lib.sh
. "$(dirname "$0")/lib.sh"

build=${CORVANE_PACKAGE_BUILD:?}
private_root

installed="
/usr/local/bin/corvane root root 755
/usr/local/bin/corvane-launch root dip 4750
/usr/local/libexec/corvane root root 755
/usr/local/libexec/corvane/corvane-helper root root 755
/usr/local/share/corvane/scripts/share root root 755
/usr/local/share/corvane/scripts/defroute root root 755
/usr/local/share/corvane/scripts/pppoecount.sh root root 755
/usr/local/share/corvane/corvane-autostart.desktop root root 644
/usr/local/share/applications/corvane.desktop root root 644
/usr/local/share/icons/hicolor/scalable/apps/corvane.svg root root 644
/usr/local/share/icons/hicolor/48x48/apps/corvane.png root root 644
/usr/local/share/man/man8/corvane.8.gz root root 644
/usr/local/share/man/man8/corvane-launch.8.gz root root 644
/usr/share/locale/en/LC_MESSAGES/corvane.mo root root 644
/usr/share/locale/zh_CN/LC_MESSAGES/corvane.mo root root 644
"

# check_installed ROOT: every file in its place with its owner and mode.
check_installed() {
    echo "$installed" | while read -r path owner group mode; do
        [ -n "$path" ] || continue
        check_eq "$1$path" "$owner $group $mode" "$(perms "$1$path" 2>&1)"
    done | tee "$scratch/installed"
    ! grep -q '^FAIL' "$scratch/installed"
}

before=$scratch/before
snapshot >"$before"

run top_make install RUN_BUILD="$build"
check_ran "make install"
check "every file installed" check_installed ""
run top_make uninstall RUN_BUILD="$build"
check_ran "make uninstall"
snapshot >"$scratch/after"
check "make uninstall leaves the tree as it was" cmp -s "$before" "$scratch/after"

# The directories the first install made are taken back after the second.
top_make install RUN_BUILD="$build" >/dev/null
run top_make install RUN_BUILD="$build"
check_ran "make install over an install"
run top_make uninstall RUN_BUILD="$build"
check_ran "make uninstall after two installs"
snapshot >"$scratch/after"
check "... leaves the tree as it was" cmp -s "$before" "$scratch/after"

# A directory that was there, empty, stays.
mkdir -m 755 /usr/local/libexec
top_make install RUN_BUILD="$build" >/dev/null
top_make uninstall RUN_BUILD="$build" >/dev/null
check "a directory made before the install stays" test -d /usr/local/libexec
check "the one the install made goes" test ! -e /usr/local/libexec/corvane
rmdir /usr/local/libexec

run top_make uninstall RUN_BUILD="$build"
if [ "$rc" -ne 0 ] && grep -q "nothing installed from this build is recorded" "$err"; then
    pass "make uninstall with nothing installed says so"
else
    failed "make uninstall with nothing installed: status $rc, $(cat "$err")"
fi

destdir=$scratch/destdir
mkdir "$destdir"
run top_make install RUN_BUILD="$build" DESTDIR="$destdir"
check_ran "make install into a DESTDIR"
check "every file installed under the DESTDIR" check_installed "$destdir"
run top_make uninstall RUN_BUILD="$build" DESTDIR="$destdir"
check_ran "make uninstall from the DESTDIR"
check_eq "make uninstall leaves the DESTDIR empty" "" "$(find "$destdir" -mindepth 1)"

snapshot >"$scratch/after"
check "nothing of the DESTDIR install reached the tree" cmp -s "$before" "$scratch/after"

finish
