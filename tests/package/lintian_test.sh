#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# lintian on the package: no error or warning but those the package's own
# overrides name, each with its reason there.
set -eu
# shellcheck source=tests/package/lib.sh
. "$(dirname "$0")/lib.sh"

deb=${CORVANE_DEB:?}
use_paths "${CORVANE_PACKAGE_BUILD:?}/paths.sh"
[ -f "$deb" ] || { echo "no package at $deb" >&2; exit 1; }
run lintian --fail-on error,warning --display-info --pedantic "$deb"
cat "$out"
check_ran "lintian finds no error or warning"
check_eq "lintian's errors and warnings, overridden ones aside" "" "$(grep -E '^[EW]:' "$out" || true)"
# lintian fails on the overrides it shows: they are listed in a run of their own.
lintian --display-info --pedantic --show-overrides "$deb" >"$scratch/overrides" 2>/dev/null || true
# Each override left is one the package needs, with its reason in
# dist/lintian-overrides; none for the place of its files or the
# launcher's mode.
check_eq "the overrides lintian used" "bash-term-in-posix-shell elevated-privileges" \
    "$(sed -n 's/^O: corvane[^:]*: \([a-z-]*\) .*/\1/p' "$scratch/overrides" | sort -u | tr '\n' ' ' | sed 's/ $//')"
check_eq "unused overrides" "" "$(grep -E 'unused-override|mismatched-override' "$out" || true)"

run dpkg-deb --info "$deb"
check "the package is in section net" grep -q '^ Section: net$' "$out"
# One relation a line, without its version.
sed -n 's/^ Depends: //p' "$out" | sed 's/, /\n/g; s/ ([^)]*)//g' >"$scratch/depends"
for dep in libc6 ppp pppoe iproute2 'nftables | iptables'; do
    check "it depends on $dep" grep -qxF -- "$dep" "$scratch/depends"
done
# dpkg-shlibdeps names the libraries' packages as the building release
# calls them: Debian 13 gave them the t64 names of its 64-bit time change.
for dep in libgtk2.0-0 libglib2.0-0; do
    check "it depends on $dep (or ${dep}t64)" grep -qx -e "$dep" -e "${dep}t64" "$scratch/depends"
done
check "it recommends a font for the Chinese catalogue" \
    grep -q '^ Recommends: fonts-wqy-zenhei | fonts-noto-cjk$' "$out"

dpkg-deb --extract "$deb" "$scratch/files"
check "nothing under /usr/local" test ! -e "$scratch/files/usr/local"
check "the manual pages are compressed" gzip -t "$scratch/files$corvane_man_dir/man8/corvane.8.gz"
check "it carries its copyright" test -s "$scratch/files/usr/share/doc/corvane/copyright"
check "under the GPL, version 2 or later" grep -qx 'License: GPL-2+' "$scratch/files/usr/share/doc/corvane/copyright"
for program in "$corvane_bin_dir/corvane" "$launcher" "$corvane_helper"; do
    check "$program is stripped" sh -c "! readelf -S '$scratch/files$program' | grep -q -e '\.symtab' -e '\.debug_'"
done

finish
