#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The manual pages: formatted without a warning, and saying what a user and
# an administrator need: the keywords, the files read and written, the
# programs started, the exit statuses, the group rule, and how to start in
# the tray at login.
set -eu
# shellcheck source=tests/package/lib.sh
. "$(dirname "$0")/lib.sh"

# The pages as the build writes them, with its paths.
data=${CORVANE_BUILD_DIR:?}/data
for page in corvane.8 corvane-launch.8; do
    run groff -ww -man -z "$data/$page"
    check_eq "groff formats $page without a warning" "0:" "$rc:$(cat "$out" "$err")"
    run env LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$data/$page"
    check_eq "man formats $page without a warning" "0:" "$rc:$(cat "$err")"
    # Lines wide enough that no phrase is broken or hyphenated.
    env LC_ALL=C.UTF-8 MANWIDTH=1000 man -E ascii -l "$data/$page" >"$scratch/$page.txt"
done

# page text
while read -r page text; do
    check "$page says \"$text\"" grep -qF -- "$text" "$scratch/$page.txt"
done <<TABLE
corvane.8 corvane-launch [hide|on|off|help]
corvane.8 /etc/ppp/peers/NAME
corvane.8 /etc/ppp/pap-secrets
corvane.8 /etc/ppp/chap-secrets
corvane.8 /tmp/.corvane.pid_file
corvane.8 /var/log/corvane/pppd.log
corvane.8 /tmp/.pppd.log.file
corvane.8 /var/log/syslog
corvane.8 /home/.pppoe.log
corvane.8 /proc/net/pppoe
corvane.8 /proc/net/dev
corvane.8 /usr/sbin/pppd call NAME
corvane.8 /usr/bin/poff NAME
corvane.8 /usr/bin/tail
corvane.8 /bin/sed
corvane.8 share on|off
corvane.8 defroute gw GATEWAY
corvane.8 pppoecount.sh USER SECONDS
corvane.8 255
corvane.8 errno
corvane.8 the windows end, the helper ends with them
corvane.8 cp $corvane_data_dir/corvane-autostart.desktop ~/.config/autostart/
corvane-launch.8 corvane-launch [hide|on|off|help]
corvane-launch.8 root and the group dip, mode 4754
corvane-launch.8 sudo adduser USER dip
corvane-launch.8 one socket pair
corvane-launch.8 Always 0
corvane-launch.8 ~/.config/autostart/
corvane-launch.8 They leave the caller's terminal
corvane-launch.8 anything else is reported on standard error and dropped
corvane-launch.8 Windows given no keyword show the main window
corvane.8 anything else shows the main window
corvane.8 reports any other first argument on standard error and drops it
TABLE
for keyword in hide on off help; do
    for page in corvane.8 corvane-launch.8; do
        check "$page explains $keyword" grep -qE "^ +$keyword +[A-Z]" "$scratch/$page.txt"
    done
done

finish
