#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The menu entry and the autostart entry: valid, without a warning or hint,
# and starting what they are for.
set -eu
# shellcheck source=tests/package/lib.sh
. "$(dirname "$0")/lib.sh"

data=$source_dir/data
for entry in corvane.desktop corvane-autostart.desktop; do
    run desktop-file-validate "$data/$entry"
    if [ "$rc" -eq 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
        pass "$entry is valid"
    else
        failed "$entry: status $rc: $(cat "$out" "$err")"
    fi
done

# entry key value
while read -r entry key value; do
    check_eq "$entry: $key" "$value" "$(sed -n "s/^$key=//p" "$data/$entry")"
done <<'TABLE'
corvane.desktop Exec corvane-launch
corvane.desktop Icon corvane
corvane.desktop Categories Network;Dialup;
corvane.desktop Type Application
corvane-autostart.desktop Exec corvane-launch hide
corvane-autostart.desktop Icon corvane
corvane-autostart.desktop NoDisplay true
TABLE

finish
