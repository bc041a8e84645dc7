# SPDX-License-Identifier: GPL-2.0-or-later
# shellcheck shell=sh
# The tests that source this file source lib.sh first (source_dir, scratch,
# wait_for) and use what these functions set.
# shellcheck disable=SC2034,SC2154
# A bare Debian system for the package tests that need one; sourced, not
# run. The system is a cached minimal tree of one release
# (tests/support/debian-tree: minbase with sudo) under a copy-on-write
# overlay of the test's own, on the build's disk. Commands enter it with
# pivot_root in a mount namespace of their own, as a machine boots into its
# root: inside a chroot the kernel refuses user namespaces, and the test
# suite's own sandbox (unshare -Urmn) would then skip every test. apt
# fetches over the machine's network into the release's package cache,
# which the test binds in, so a second run downloads nothing twice.
#
# The test script, as root:
#
#   bare_namespace 13 -- "$0" "$@"   first: again in a mount namespace of
#                                    its own, holding the release's lock
#   . lib.sh; . bare.sh              then, in there
#   bare_root 13                     the overlay, mounted at $root
#   bare_display                     Xvfb, $DISPLAY, shared with the root
#   bare_user sudo dip               the user "user", in sudo and dip
#   inside COMMAND...                COMMAND as root in the bare system
#   as_user COMMAND...               COMMAND as the user, in a login's
#                                    environment (DISPLAY too)
#   in_root NAME                     the processes called NAME in there
#   lap WHAT                         how long WHAT took, in the output

# bare_namespace RELEASE... -- SCRIPT ARG...: runs SCRIPT again (as sh) in
# a private mount namespace, holding the lock of each RELEASE's package
# cache: two suites on one machine, or two tests of one release, wait for
# each other rather than fight apt for its lock. The locks stay with flock
# itself, never with what the test starts. Without root, the test is
# skipped.
bare_namespace() {
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: the bare system takes root" >&2; exit 77; }
    bare_tree=${CORVANE_SOURCE_DIR:?}/tests/support/debian-tree
    bare_locks=
    while [ "$1" != -- ]; do
        bare_archives=$("$bare_tree" --archives "$1")
        bare_locks="$bare_locks flock -o $bare_archives.lock"
        shift
    done
    shift
    export CORVANE_BARE_INNER=1
    # shellcheck disable=SC2086 # the lock commands are meant to split
    exec $bare_locks unshare -m --propagation private sh "$@"
}

# bare_start NAME ARG...: the one argument of the test script NAME, a
# release (12 or 13), in $release; the first time through, the script runs
# again in a namespace of its own holding that release's lock
# (bare_namespace, which does not return).
bare_start() {
    bare_name=$1
    shift
    if [ $# -ne 1 ] || { [ "$1" != 12 ] && [ "$1" != 13 ]; }; then
        echo "usage: $bare_name 12|13" >&2
        exit 2
    fi
    release=$1
    [ -n "${CORVANE_BARE_INNER:-}" ] || bare_namespace "$release" -- "$0" "$release"
    unset CORVANE_BARE_INNER
}

# bare_root [--no-archives] RELEASE: the bare system of RELEASE (12 or 13),
# mounted at $root with /proc, /sys, /dev, fresh /tmp and /run, the
# release's package cache (unless --no-archives: then apt keeps its
# downloads in the overlay, and the test needs no lock) and the machine's
# resolver. Its changes go on the build's disk, not into memory: they take
# gigabytes. Everything is undone when the test ends (or at bare_leave),
# and whatever still runs in there is ended first.
bare_root() {
    bind_archives=1
    if [ "$1" = --no-archives ]; then
        bind_archives=
        shift
    fi
    bare_release=$1
    tree=$("$source_dir/tests/support/debian-tree" "$bare_release") ||
        { echo "no Debian $bare_release tree" >&2; exit 1; }
    archives=$("$source_dir/tests/support/debian-tree" --archives "$bare_release")
    # The machine's per-release caches lie beside the package cache.
    bare_cache=$(dirname "$archives")
    bare_work=${CORVANE_BUILD_DIR:?}/$(basename "$0" .sh)-$bare_release
    rm -rf -- "$bare_work"
    mkdir -p "$bare_work/upper" "$bare_work/work" "$bare_work/root"
    root=$bare_work/root
    xvfb=
    lap_start=$(date +%s)
    trap bare_cleanup EXIT
    # ctest's time-out, or ^C: the clean-up still runs.
    trap 'exit 1' HUP INT TERM
    mount -t overlay bare -o "lowerdir=$tree,upperdir=$bare_work/upper,workdir=$bare_work/work" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    # Debian's udev lets everyone open /dev/net/tun (mode 0666; a user's
    # network namespace makes its own devices with it); a machine without
    # udev, as a VM's minimal image, may not.
    if [ -c /dev/net/tun ] && [ "$(stat -c %a /dev/net/tun)" != 666 ]; then
        mknod -m 666 "$bare_work/tun" c 10 200
        mount --bind "$bare_work/tun" "$root/dev/net/tun"
    fi
    mount -t tmpfs -o mode=1777 bare "$root/tmp"
    mount -t tmpfs -o mode=755 bare "$root/run"
    [ -z "$bind_archives" ] || mount --bind "$archives" "$root/var/cache/apt/archives"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    # dpkg unpacks without syncing every file to the disk, and leaves out
    # the documentation, as in Debian's slim container images: the overlay
    # is thrown away with the test, and the hundreds of packages the check
    # line installs unpack that much quicker. The dialer's own manual pages
    # go under /usr/local or come in its package, and stay.
    printf '%s\n' force-unsafe-io path-exclude=/usr/share/doc/* path-exclude=/usr/share/man/* \
        path-exclude=/usr/share/info/* >"$root/etc/dpkg/dpkg.cfg.d/corvane-test-lean"
    echo "127.0.1.1 $(hostname)" >>"$root/etc/hosts"
    # Where the root's pivot puts the machine's, until it is let go.
    mkdir "$root/.oldroot"
    # What tells this system's processes from the machine's and from other
    # tests' (in_root).
    echo "$bare_work" >"$root/etc/corvane-test-root"
}

# in_root NAME: the processes called NAME in this bare system.
in_root() {
    for pid in $(pgrep -x "$1"); do
        [ "$(cat "/proc/$pid/root/etc/corvane-test-root" 2>/dev/null)" != "$bare_work" ] || echo "$pid"
    done
}

# bare_leave: ends what still runs in the bare system (the dialer a failed
# check left, a make still building) and Xvfb, and undoes the mounts and
# the overlay.
bare_leave() {
    for proc in /proc/[0-9]*; do
        [ "$(cat "$proc/root/etc/corvane-test-root" 2>/dev/null)" != "$bare_work" ] ||
            kill -9 "${proc#/proc/}" 2>/dev/null || true
    done
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    xvfb=
    umount -R "$root" 2>/dev/null || umount -R -l "$root" 2>/dev/null || true
    rm -rf -- "$bare_work"
}

bare_cleanup() {
    bare_leave
    rm -rf -- "$scratch"
}

# inside COMMAND...: COMMAND as root in the bare system, in a mount
# namespace of its own whose root is the bare system's.
inside() {
    # shellcheck disable=SC2016 # expanded by the inner shell
    unshare -m --propagation private sh -c \
        'cd "$1" && pivot_root . .oldroot && umount -l /.oldroot && cd / && shift && exec "$@"' \
        sh "$root" "$@"
}

# bare_display: an X server, as a desktop session's, on $DISPLAY: shared
# with the bare system through its /tmp/.X11-unix.
bare_display() {
    mount -t tmpfs -o mode=1777 bare /tmp/.X11-unix 2>/dev/null ||
        { mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 bare /tmp/.X11-unix; }
    # Xvfb writes its compiled keymap there, as other tests' servers do.
    [ ! -d /var/lib/xkb ] || mount -t tmpfs -o mode=755 bare /var/lib/xkb
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$scratch/xvfb.log" 2>&1 3>"$scratch/display" &
    xvfb=$!
    wait_for 60 "Xvfb" test -s "$scratch/display" || { cat "$scratch/xvfb.log" >&2; exit 1; }
    DISPLAY=:$(head -n 1 "$scratch/display")
    export DISPLAY
    mkdir -p "$root/tmp/.X11-unix"
    mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
}

# bare_user GROUP...: a user "user", as Debian's installer makes one, in
# the GROUPs; in sudo, they may use it without a password (a password asked
# is no part of these tests). Their ids in $user_uid and $user_gid.
bare_user() {
    groups=$1
    shift
    for g in "$@"; do
        groups=$groups,$g
    done
    inside useradd --create-home --shell /bin/bash --groups "$groups" user
    echo "user ALL=(ALL:ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/user"
    chmod 440 "$root/etc/sudoers.d/user"
    user_uid=$(inside id -u user)
    user_gid=$(inside id -g user)
}

# as_user [VAR=VALUE...] COMMAND...: COMMAND as the user in the bare system,
# in the environment a login in a desktop terminal gives, DISPLAY too.
as_user() {
    inside setpriv --reuid=user --regid=user --init-groups env -i HOME=/home/user USER=user LOGNAME=user \
        SHELL=/bin/bash PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 ${DISPLAY:+"DISPLAY=$DISPLAY"} "$@"
}

# lap WHAT: says in the test's output how long WHAT took, since the bare
# system was set up or the last lap: where the test's time goes.
lap() {
    now=$(date +%s)
    echo "time: $1: $((now - lap_start))s"
    lap_start=$now
}

# The dialer's main window, on the display.
windows_shown() {
    xdotool search --onlyvisible --name '^ADSL network connecting$'
}
