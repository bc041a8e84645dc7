# SPDX-License-Identifier: GPL-2.0-or-later
# shellcheck shell=sh
# Shared helpers of the package tests; sourced, not run.
#
# The tests that install (make install, dpkg) do it for real, as root, in a
# private root (private_root): inside the sandbox's own mount namespace,
# /usr, /var and /etc become copy-on-write overlays whose changes live on a
# tmpfs, and /usr/local and /etc/ppp fresh tmpfs mounts, so nothing reaches
# the machine's own files.

# The counting of checks, the scratch directory with $out and $err, and
# finish are those of the helper-script tests; skip, run and check_ran
# below are the package tests' own. Every test sourcing this file lies
# beside it, so $0's folder is this file's.
# shellcheck source=tests/scripts/lib.sh
. "$(dirname "$0")/../scripts/lib.sh"
# Users other than root work below it too.
chmod 755 "$scratch"

source_dir=${CORVANE_SOURCE_DIR:?}
nobody=65534

# use_paths PATHS_SH: the install's paths of the build tree that wrote
# PATHS_SH (dist/paths.sh.in names them), and the launcher's in $launcher.
use_paths() {
    # shellcheck source=dist/paths.sh.in
    . "$1"
    # shellcheck disable=SC2034 # for the tests that source this
    launcher=$corvane_bin_dir/corvane-launch
}
# Those of make install: the tests' own build is made for them too.
use_paths "${CORVANE_PATHS:?}"

skip() {
    echo "SKIP: $*" >&2
    # CI runs as root on a machine where all of this works: a skip there
    # would hide that nothing was tested.
    [ -z "${CI:-}" ] || exit 1
    exit 77
}

# run COMMAND...: its status in $rc, its output in the files $out and $err.
run() {
    rc=0
    "$@" >"$out" 2>"$err" || rc=$?
}

# check_ran DESCRIPTION: the last run succeeded.
check_ran() {
    if [ "$rc" -eq 0 ]; then
        pass "$1"
    else
        failed "$1: status $rc, output: $(tail -n 20 "$out") error: $(tail -n 20 "$err")"
    fi
}

# wait_for SECONDS WHAT COMMAND...: polls COMMAND until it succeeds; false,
# with WHAT reported, when SECONDS pass first.
wait_for() {
    limit=$1
    what=$2
    shift 2
    deadline=$(($(date +%s) + limit))
    until "$@" >/dev/null 2>&1; do
        if [ "$(date +%s)" -ge "$deadline" ]; then
            echo "waited ${limit}s for $what" >&2
            return 1
        fi
        sleep 0.1
    done
}

# owner, group and mode, as "root dip 4754".
perms() {
    stat -c '%U %G %a' "$1"
}

# Make, as make is run from the top of the tree by a user; nothing of an
# outer make (ctest under make check) reaches it.
top_make() {
    env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS make -C "$source_dir" "$@"
}

require_root() {
    # Root of a user namespace cannot give files to root's groups.
    if [ "$(id -u)" -ne 0 ] || [ "$(awk '{ print $1, $2, $3 }' /proc/self/uid_map)" != "0 0 4294967295" ]; then
        skip "installing takes the machine's root"
    fi
    [ "$(readlink /proc/self/ns/mnt)" != "$(readlink /proc/1/ns/mnt 2>/dev/null)" ] ||
        skip "not in a private mount namespace; run through tests/support/sandbox"
}

# The directories base-files makes under /usr/local.
local_dirs="bin etc games include lib sbin share share/man src"

private_root() {
    require_root
    for d in usr var etc; do
        mkdir -p "$scratch/root/$d/upper" "$scratch/root/$d/work"
        mount -t overlay "private-$d" \
            -o "lowerdir=/$d,upperdir=$scratch/root/$d/upper,workdir=$scratch/root/$d/work" "/$d" ||
            skip "no overlay file system for a private /$d"
    done
    mount -t tmpfs -o mode=755 private-local /usr/local
    for d in $local_dirs; do
        mkdir -m 755 "/usr/local/$d"
    done
    ln -s share/man /usr/local/man
    mount -t tmpfs -o mode=755 private-ppp /etc/ppp
    mkdir /etc/ppp/peers
}

# What an install, under /usr/local or /usr, may change, one line per entry
# with its owner, group and mode, and the overrides dpkg keeps.
snapshot() {
    find /usr/local /usr/bin /usr/libexec /usr/share/corvane /usr/share/applications \
        /usr/share/icons/hicolor /usr/share/man/man8 /usr/share/locale /usr/share/doc \
        /usr/share/lintian -printf '%p %u %g %m\n' 2>/dev/null | sort
    dpkg-statoverride --list
}

# as_nobody GROUPS COMMAND...: COMMAND as the user nobody, with the
# supplementary groups setpriv's GROUPS option gives (--clear-groups,
# --groups=30). setpriv keeps root's capabilities up to its own exec, whose
# permission checks would then pass for root: a shell in between makes
# COMMAND's exec the user's own.
as_nobody() {
    groups=$1
    shift
    setpriv --reuid="$nobody" --regid="$nobody" "$groups" -- sh -c 'exec "$@"' sh "$@"
}

# user_source: the user nobody's own copy of the tree, without build trees,
# wherever the tree itself lies; its path in $user_tree. The user's builds
# go into it, as into a clone of their own.
user_source() {
    user_tree=$scratch/source
    mkdir "$user_tree"
    tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$user_tree" -xf -
    chown -R "$nobody:$nobody" "$user_tree"
}

# The settings (VAR=VALUE words, for env) under which a build by another
# user reads make check's compiler cache, which is root's, and never
# writes it.
cache_reader_env="CCACHE_READONLY=1 CCACHE_NOSTATS=1 CCACHE_TEMPDIR=/tmp"

# user_cache_env: those settings for a build of the user's tree. Outside
# make check there is no cache, and no compiler launcher either.
user_cache_env() {
    if [ -n "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && [ -n "${CCACHE_DIR:-}" ]; then
        echo "$cache_reader_env CCACHE_BASEDIR=$user_tree"
    else
        echo "CMAKE_CXX_COMPILER_LAUNCHER="
    fi
}

# ours NAME: the processes called NAME in this sandbox (other tests run the
# dialer beside it, in mount namespaces of their own).
ours() {
    own=$(readlink /proc/self/ns/mnt)
    for pid in $(pgrep -x "$1"); do
        [ "$(readlink "/proc/$pid/ns/mnt" 2>/dev/null)" != "$own" ] || echo "$pid"
    done
}
