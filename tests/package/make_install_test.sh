#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# make install and make uninstall, as root, in a private root and into a
# DESTDIR: the installed files with their owners and modes, and an uninstall
# that takes back exactly what the install added, directories included,
# while directories that were there before stay; with the build tree gone,
# from a fresh copy of the tree, and once more with nothing left to remove.
# Beside the installed package, neither touches the package's files.
set -eu
# shellcheck source=tests/package/lib.sh
. "$(dirname "$0")/lib.sh"

build=${CORVANE_RUN_BUILD:?}
deb=${CORVANE_DEB:?}
private_root

installed="
$corvane_bin_dir/corvane root root 755
$corvane_bin_dir/corvane-launch root dip 4754
$corvane_helper_dir root root 755
$corvane_helper root root 755
$corvane_scripts_dir/share root root 755
$corvane_scripts_dir/defroute root root 755
$corvane_scripts_dir/pppoecount.sh root root 755
$corvane_data_dir/corvane-autostart.desktop root root 644
$corvane_applications_dir/corvane.desktop root root 644
$corvane_icons_dir/scalable/apps/corvane.svg root root 644
$corvane_icons_dir/48x48/apps/corvane.png root root 644
$corvane_man_dir/man8/corvane.8.gz root root 644
$corvane_man_dir/man8/corvane-launch.8.gz root root 644
$corvane_locale_dir/en/LC_MESSAGES/corvane.mo root root 644
$corvane_locale_dir/zh_CN/LC_MESSAGES/corvane.mo root root 644
$corvane_manifest root root 644
"
check_eq "make install's prefix" "/usr/local" "$corvane_prefix"

# check_installed ROOT: every file in its place with its owner and mode.
check_installed() {
    echo "$installed" | while read -r path owner group mode; do
        [ -n "$path" ] || continue
        check_eq "$1$path" "$owner $group $mode" "$(perms "$1$path" 2>&1)"
    done | tee "$scratch/installed"
    ! grep -q '^FAIL' "$scratch/installed"
}
# make_in BUILD TARGET [VAR=VALUE...]: make TARGET with RUN_BUILD=BUILD.
make_in() {
    tree=$1
    shift
    top_make RUN_BUILD="$tree" "$@"
}

before=$scratch/before
snapshot >"$before"

run make_in "$build" install
check_ran "make install"
check "every file installed" check_installed ""
snapshot >"$scratch/installed-snapshot"
outside=$(diff "$before" "$scratch/installed-snapshot" | grep '^>' | grep -v '^> /usr/local/' || true)
check_eq "nothing installed outside the prefix" "" "$outside"
# No build tree: as after make clean.
run make_in "$scratch/no-build" uninstall
check_ran "make uninstall without the build tree"
snapshot >"$scratch/after"
check "make uninstall leaves the tree as it was" cmp -s "$before" "$scratch/after"
check "it left no build tree behind" test ! -e "$scratch/no-build"

run make_in "$build" uninstall
if [ "$rc" -eq 0 ] && grep -q "nothing to remove" "$out" && ! grep -q sudo "$out"; then
    pass "make uninstall once more says there is nothing to remove"
else
    failed "make uninstall once more: status $rc, $(cat "$out" "$err")"
fi

# The directories the first install made are taken back after the second.
make_in "$build" install >/dev/null
run make_in "$build" install
check_ran "make install over an install"
user_source
run env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS make -C "$user_tree" uninstall
check_ran "make uninstall after two installs, from a fresh copy of the tree"
snapshot >"$scratch/after"
check "... leaves the tree as it was" cmp -s "$before" "$scratch/after"

# A directory that was there, empty, stays.
mkdir -m 755 /usr/local/libexec
make_in "$build" install >/dev/null
make_in "$build" uninstall >/dev/null
check "a directory made before the install stays" test -d /usr/local/libexec
check "the one the install made goes" test ! -e "$corvane_helper_dir"
rmdir /usr/local/libexec

destdir=$scratch/destdir
mkdir "$destdir"
run make_in "$build" install DESTDIR="$destdir"
check_ran "make install into a DESTDIR"
check "every file installed under the DESTDIR" check_installed "$destdir"
run make_in "$build" uninstall DESTDIR="$destdir"
check_ran "make uninstall from the DESTDIR"
check_eq "make uninstall leaves the DESTDIR empty" "" "$(find "$destdir" -mindepth 1)"

snapshot >"$scratch/after"
check "nothing of the DESTDIR install reached the tree" cmp -s "$before" "$scratch/after"

# The package and make install side by side: different prefixes, so
# neither changes a file of the other.
[ -f "$deb" ] || { echo "no package at $deb" >&2; exit 1; }
run dpkg -i "$deb"
check_ran "dpkg installs the package"
run make_in "$build" install
check_ran "make install beside the package"
run dpkg --verify corvane
check_eq "the package's files after make install" "0:" "$rc:$(cat "$out")"
run make_in "$build" uninstall
check_ran "make uninstall beside the package"
run dpkg --verify corvane
check_eq "the package's files after make uninstall" "0:" "$rc:$(cat "$out")"
run dpkg --purge corvane
check_ran "dpkg purges the package"
snapshot >"$scratch/after"
check "the tree is as it was" cmp -s "$before" "$scratch/after"

finish
