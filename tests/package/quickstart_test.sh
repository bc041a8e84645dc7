#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The README's two Quick start lines, exactly as it writes them, on a bare
# Debian 12 (no make, no compiler; sudo) as a user who may use sudo: the run
# line tells a user outside dip how to join before anything is installed,
# then, for a member, installs what it needs, builds, installs and shows
# the dialer's window; the check line installs the test tools, builds and
# runs the tests. The bare system is a cached tree (tests/support/debian-tree)
# under a copy-on-write overlay in a mount namespace of this test's own;
# apt fetches over the machine's network into a per-machine package cache.
# The check line runs the unit tests of the main build only (CTEST_ARGS,
# CHECK_PASSES): the install and the build, not the whole suite a second
# time, are what the bare system tests.
set -eu

if [ -z "${CORVANE_QUICKSTART_INNER:-}" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: the bare system takes root" >&2; exit 77; }
    export CORVANE_QUICKSTART_INNER=1
    # The package cache is the machine's: a second test suite running on
    # the same machine waits here rather than fight apt for its lock. The
    # lock stays with flock itself, never with what the test starts.
    archives=$("$(dirname "$0")/../support/debian-tree" --archives)
    exec flock -o "$(dirname "$archives")/quickstart.lock" unshare -m --propagation private sh "$0" "$@"
fi
unset CORVANE_QUICKSTART_INNER

# shellcheck source=tests/package/lib.sh
. "$(dirname "$0")/lib.sh"

bare=$("$source_dir/tests/support/debian-tree") || { echo "no Debian 12 tree" >&2; exit 1; }
archives=$("$source_dir/tests/support/debian-tree" --archives)

# The overlay's changes take gigabytes: they go on the build's disk, not
# into memory.
work=${CORVANE_BUILD_DIR:?}/quickstart-root
rm -rf -- "$work"
mkdir -p "$work/upper" "$work/work" "$work/root"
trap 'umount -R "$root" 2>/dev/null || true; rm -rf -- "$work" "$scratch"' EXIT
root=$work/root
mount -t overlay quickstart -o "lowerdir=$bare,upperdir=$work/upper,workdir=$work/work" "$root"
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"
mount -t tmpfs -o mode=1777 quickstart "$root/tmp"
mount -t tmpfs -o mode=755 quickstart "$root/run"
mount --bind "$archives" "$root/var/cache/apt/archives"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# dpkg unpacks without syncing every file to the disk, as in Debian's
# container images: the overlay is thrown away with the test.
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/corvane-test-unsafe-io"
echo "127.0.1.1 $(hostname)" >>"$root/etc/hosts"

# The display the dialer's window appears on, shared with the bare system.
mount -t tmpfs -o mode=1777 quickstart /tmp/.X11-unix 2>/dev/null ||
    { mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 quickstart /tmp/.X11-unix; }
[ ! -d /var/lib/xkb ] || mount -t tmpfs -o mode=755 quickstart /var/lib/xkb
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$scratch/xvfb.log" 2>&1 3>"$scratch/display" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; umount -R "$root" 2>/dev/null || true; rm -rf -- "$work" "$scratch"' EXIT
wait_for 60 "Xvfb" test -s "$scratch/display" || { cat "$scratch/xvfb.log" >&2; exit 1; }
DISPLAY=:$(head -n 1 "$scratch/display")
export DISPLAY
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"

inside() {
    chroot "$root" "$@"
}
check "the bare system has no make" inside sh -c '! command -v make'
check "... and no compiler" inside sh -c '! command -v cc && ! command -v c++'
check "... and sudo" inside test -u /usr/bin/sudo

# A user as Debian's installer makes one who may use sudo (a password
# asked is no part of this test).
inside useradd --create-home --shell /bin/bash --groups sudo user
echo "user ALL=(ALL:ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/user"
chmod 440 "$root/etc/sudoers.d/user"
mkdir "$root/home/user/corvane"
tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$root/home/user/corvane" -xf -
inside chown -R user:user /home/user/corvane

# The lines under "Quick start", as a user copies them.
sed -n '/^## Quick start/,/^## /s/^    //p' "$source_dir/README.md" >"$scratch/lines"
run_line=$(grep -m 1 'run' "$scratch/lines" || true)
check_line=$(grep -m 1 'check' "$scratch/lines" || true)
check_eq "the Quick start has two lines" "2" "$(wc -l <"$scratch/lines")"
# as_user LINE [VAR=VALUE...]: LINE in the tree as the user, in a login's
# environment.
as_user() {
    line=$1
    shift
    # shellcheck disable=SC2016 # expanded by the inner shell
    inside setpriv --reuid=user --regid=user --init-groups env -i HOME=/home/user USER=user LOGNAME=user \
        SHELL=/bin/bash PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$DISPLAY" "$@" \
        sh -c 'cd ~/corvane && eval "$1"' sh "$line"
}

run as_user "$run_line"
if [ "$rc" -ne 0 ] && grep -q "sudo adduser user dip" "$out"; then
    pass "outside dip, the run line says how to join it"
else
    failed "outside dip: status $rc, output: $(tail -n 5 "$out") $(tail -n 5 "$err")"
fi
check "... before anything is installed" inside sh -c '! command -v make'

inside usermod --append --groups dip user
as_user "$run_line" >"$scratch/run.out" 2>&1 &
line_pid=$!
windows_shown() {
    xdotool search --onlyvisible --name '^ADSL network connecting$'
}
# Installing and building come first: minutes, not seconds.
if wait_for 1200 "the dialer's window" windows_shown; then
    pass "the run line installs, builds and shows the dialer"
else
    failed "the run line showed no window: $(tail -n 30 "$scratch/run.out")"
fi
# in_root NAME: the processes called NAME in the bare system.
in_root() {
    for pid in $(pgrep -x "$1"); do
        [ "$(readlink "/proc/$pid/root")" != "$root" ] || echo "$pid"
    done
}
windows=$(in_root corvane)
helper=$(in_root corvane-helper)
check_eq "the windows run as the user" "user" "$(inside ps -o user= -p "$windows" 2>&1)"
check_eq "the helper runs as root" "root" "$(inside ps -o user= -p "$helper" 2>&1)"
[ -z "$windows" ] || kill "$windows"
check "the run line ends with the windows" wait_for 60 "the run line to end" sh -c "! kill -0 $line_pid"

# make check outside has compiled these sources into its compiler cache;
# the check line inside reads it (never writes it), so its build costs
# little more than the look-ups and the links.
cache_env=
if [ -n "${CCACHE_DIR:-}" ] && [ -d "$CCACHE_DIR" ]; then
    mkdir -p "$root/var/cache/corvane-ccache"
    mount --bind -o ro "$CCACHE_DIR" "$root/var/cache/corvane-ccache"
    cache_env="CCACHE_DIR=/var/cache/corvane-ccache $cache_reader_env"
fi
# shellcheck disable=SC2086 # the settings are meant to split
run as_user "$check_line" CTEST_ARGS="-L unit" CHECK_PASSES= $cache_env
check_ran "the check line installs the test tools, builds and runs the unit tests"
check_eq "... all of them passing" "1" "$(grep -c "100% tests passed" "$out")"

finish
