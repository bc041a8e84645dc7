#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# pppoecount.sh USER SECONDS
#
# Adds the length of a finished PPP session to USER's total in the count log
# /home/.pppoe.log, which holds one line per user: the user name, "=", the
# total in seconds. A user's line is the one whose text before its first "="
# is exactly the user name, so bob and bobby keep separate totals.
#
# The dialer picks a user's line by looking for the name anywhere in a line
# and takes the last line that matches. The lines are therefore written with
# the longest names first: a name that holds another one (bobby holds bob)
# always comes before it, and the shorter name's own line is found last.
# Lines without "=" are kept, ahead of all users' lines.
#
# The log is rewritten whole into a new file in /home that then takes its
# name, under a lock, so sessions that end together all get counted.
# Without arguments (the dialer has no user name stored) nothing is counted.
set -eu

# Started by a root program that may carry a user's environment.
PATH=/usr/sbin:/usr/bin:/sbin:/bin
LC_ALL=C
export PATH LC_ALL

me=pppoecount.sh
log=/home/.pppoe.log
lock=/home/.pppoe.log.lock
lock_wait=60
max_digits=10

usage() {
    cat >&2 <<EOF
usage: $me USER SECONDS
       $me
Adds SECONDS (decimal digits) to USER's total in $log.
Without arguments nothing is counted.
EOF
}

refuse() {
    echo "$me: $*" >&2
    exit 2
}

fail() {
    echo "$me: $*" >&2
    exit 1
}

if [ $# -eq 0 ]; then
    echo "$me: no user name given, nothing counted" >&2
    exit 0
fi
if [ $# -ne 2 ]; then
    usage
    exit 2
fi

user=$1
secs=$2
nl='
'
cr=$(printf '\r')

case $user in
    '') refuse "the user name is empty" ;;
    *=*) refuse "the user name must not contain \"=\"" ;;
    *"$nl"* | *"$cr"*) refuse "the user name must not contain a line end" ;;
esac
case $secs in
    '' | *[!0-9]*) refuse "seconds must be decimal digits, not \"$secs\"" ;;
esac
# Leading zeros carry nothing; an all-zero count is 0.
secs=${secs#"${secs%%[!0]*}"}
[ -n "$secs" ] || secs=0
if [ "${#secs}" -gt "$max_digits" ]; then
    refuse "seconds must have at most $max_digits digits"
fi

if [ -L "$log" ] || { [ -e "$log" ] && [ ! -f "$log" ]; }; then
    fail "$log is not a plain file; nothing counted"
fi
if [ -L "$lock" ] || { [ -e "$lock" ] && [ ! -f "$lock" ]; }; then
    fail "$lock is not a plain file; nothing counted"
fi

umask 077
exec 9>>"$lock"
flock -w "$lock_wait" 9 || fail "$lock stays locked; nothing counted"

tmp=$(mktemp "$log.XXXXXX") || fail "cannot create a new count log in /home"
trap 'rm -f -- "$tmp"' EXIT
trap 'exit 1' HUP INT TERM

src=/dev/null
[ ! -e "$log" ] || src=$log

# The user name reaches awk through the environment: -v would expand
# backslash escapes in it. The seconds are plain digits by now.
COUNT_USER=$user awk -v add="$secs" '
BEGIN {
    user = ENVIRON["COUNT_USER"]
    total = 0
    n = 0
    nplain = 0
    longest = 0
}
{
    sub(/\r$/, "")
    if ($0 == "")
        next
    eq = index($0, "=")
    if (eq == 0) {
        plain[++nplain] = $0
        next
    }
    name = substr($0, 1, eq - 1)
    if (name == user) {
        # The dialer reads the last such line; so does the count.
        total = substr($0, eq + 1) + 0
        next
    }
    keep(name, $0)
}
function keep(name, text) {
    line[++n] = text
    size[n] = length(name)
    if (size[n] > longest)
        longest = size[n]
}
END {
    keep(user, user "=" sprintf("%.0f", total + add))
    for (i = 1; i <= nplain; i++)
        print plain[i]
    for (len = longest; len >= 0; len--)
        for (i = 1; i <= n; i++)
            if (size[i] == len)
                print line[i]
}' <"$src" >"$tmp" || fail "cannot write the new count log; nothing counted"

chmod 644 "$tmp"
mv -f -- "$tmp" "$log" || fail "cannot replace $log; nothing counted"
trap - EXIT
