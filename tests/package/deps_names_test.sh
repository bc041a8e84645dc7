#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Every package tools/install-deps names, in all its sets, is one that
# Debian 12 and Debian 13 both have: apt's own look-up in each bare system
# (bare.sh), with the release's package lists fresh, finds each name and
# could install them all together. A name either release lacks fails the
# test with that name shown.
set -eu

if [ -z "${CORVANE_BARE_INNER:-}" ]; then
    # shellcheck source=tests/package/bare.sh
    . "$(dirname "$0")/bare.sh"
    # Nothing is installed, nothing kept: no package cache to wait for.
    bare_namespace -- "$0" "$@"
fi
unset CORVANE_BARE_INNER

# shellcheck source=tests/package/lib.sh
. "$(dirname "$0")/lib.sh"
# shellcheck source=tests/package/bare.sh
. "$(dirname "$0")/bare.sh"

names=$("$source_dir/tools/install-deps" --list)
check "install-deps lists the names of its sets" test -n "$names"
# The sets cover both lines of the Quick start and make package.
for name in build-essential dpkg-dev googletest; do
    check "... $name among them" sh -c "echo '$names' | grep -qx '$name'"
done

# simulate NAME...: apt's answer to installing the NAMEs, nothing installed.
simulate() {
    inside env DEBIAN_FRONTEND=noninteractive apt-get install --simulate --no-install-recommends "$@"
}
# unresolved NAME...: the NAMEs apt finds no package to install for, one a
# line; when each has one but not all together, apt's errors.
unresolved() {
    simulate "$@" >"$scratch/together" 2>&1 && return 0
    lacking=
    for name in "$@"; do
        simulate "$name" >/dev/null 2>&1 || lacking="$lacking $name"
    done
    if [ -n "$lacking" ]; then
        echo "${lacking# }"
    else
        grep '^E:' "$scratch/together"
    fi
}

for release in 12 13; do
    bare_root --no-archives "$release"
    run inside env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    check_ran "Debian $release: apt-get update"
    # The look-up itself fails for a name that is no package.
    check_eq "Debian $release: a name no release has is reported" "corvane-no-such-package" \
        "$(unresolved corvane-no-such-package)"
    # shellcheck disable=SC2086 # one name a word
    check_eq "Debian $release has every name install-deps asks for" "" "$(unresolved $names)"
    bare_leave
done

finish
