#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The counting script against a real /home (the sandbox's tmpfs): totals per
# user, the dialer's way of reading them back, refusals, parallel sessions.
set -eu
# shellcheck source=tests/scripts/lib.sh
. "$(dirname "$0")/lib.sh"
require_sandbox pppoecount.sh

log=/home/.pppoe.log
nl='
'

log_text() {
    if [ -e "$log" ]; then cat "$log"; else echo "(no log)"; fi
}

# dialer_total USER: what the dialer reads for USER: the number after the
# first "=" of the last line that holds USER anywhere.
dialer_total() {
    U=$1 awk 'BEGIN { u = ENVIRON["U"]; t = 0 }
        index($0, u) { e = index($0, "="); t = substr($0, e ? e + 1 : 2) + 0 }
        END { printf "%.0f\n", t }' "$log"
}

reset_log() {
    rm -f -- /home/.pppoe.log*
}

# --- nothing stored: no arguments --------------------------------------------
reset_log
run pppoecount.sh
check_ran "no arguments: success"
check "no arguments: says that nothing is counted" grep -q "nothing counted" "$err"
check "no arguments: no log written" test ! -e "$log"

# --- counting ------------------------------------------------------------------
run pppoecount.sh alice 120
check_ran "new user"
check_eq "new user: one line" "alice=120" "$(log_text)"
check_eq "log readable as before (mode 644)" "644" "$(stat -c %a "$log")"

run pppoecount.sh alice 300
check_eq "second session adds up" "alice=420" "$(log_text)"

run pppoecount.sh bob 5
run pppoecount.sh bobby 7
run pppoecount.sh bob 0001
check_ran "leading zeros"
check_eq "two users, bob and bobby apart, longest name first" \
    "alice=420${nl}bobby=7${nl}bob=6" "$(log_text)"
for u in alice=420 bob=6 bobby=7; do
    check_eq "dialer reads ${u%%=*}'s own total" "${u#*=}" "$(dialer_total "${u%%=*}")"
done

run pppoecount.sh carol 000
check_eq "zero seconds still gives the user a line" "0" "$(dialer_total carol)"

run pppoecount.sh big 9999999999
run pppoecount.sh big 9999999999
check_eq "large totals stay exact" "19999999998" "$(dialer_total big)"

# The dollar and the backslash are part of the name, not expansions.
# shellcheck disable=SC2016
odd='o'\''x \\n "q" $HOME'
run pppoecount.sh "$odd" 3
check_ran "user name with blanks, quotes, backslash"
check "that name is stored literally" grep -qxF "$odd=3" "$log"

# --- an existing log written by hand -------------------------------------------
reset_log
printf 'note without equals\nalice=120\ncarol x=3\nalice=300\n\nbob=junk\n' >"$log"
run pppoecount.sh alice 10
check_ran "hand-written log"
check_eq "last of duplicate lines counts, lines without = first, others kept" \
    "note without equals${nl}carol x=3${nl}alice=310${nl}bob=junk" "$(log_text)"

# --- refusals: status, message, log untouched ----------------------------------
reset_log
printf 'alice=100\n' >"$log"
before=$(log_text)
refused() {
    desc=$1
    shift
    run pppoecount.sh "$@"
    check_refused "$desc" "$before" "$(log_text)"
}
refused "user without seconds" alice
refused "three arguments" alice 1 2
refused "empty user" "" 5
refused "user with =" "a=b" 5
refused "user that is =" "=" 5
refused "user with a line end" "alice${nl}bob" 5
refused "user with a carriage return" "$(printf 'a\rb')" 5
refused "empty seconds" alice ""
refused "seconds with letters" alice 12x
refused "negative seconds" alice -5
refused "signed seconds" alice +5
refused "fractional seconds" alice 1.5
refused "seconds with a blank" alice " 5"
refused "seconds with 11 digits" alice 12345678901
check "refusals leave no temporary file" test -z "$(find /home -name '.pppoe.log.??????')"

# --- the log is not a plain file --------------------------------------------
reset_log
echo "keep=1" >/home/elsewhere
ln -s /home/elsewhere "$log"
run pppoecount.sh alice 5
check_refused "log that is a symbolic link" "keep=1" "$(cat /home/elsewhere)"
rm -f /home/elsewhere "$log"

# --- sessions ending together --------------------------------------------------
reset_log
n=40
i=0
while [ "$i" -lt "$n" ]; do
    "$scripts_dir/pppoecount.sh" alice 1 &
    "$scripts_dir/pppoecount.sh" bob 2 &
    "$scripts_dir/pppoecount.sh" bobby 3 &
    i=$((i + 1))
done
wait
check_eq "parallel: alice's total exact" "$n" "$(dialer_total alice)"
check_eq "parallel: bob's total exact" "$((2 * n))" "$(dialer_total bob)"
check_eq "parallel: bobby's total exact" "$((3 * n))" "$(dialer_total bobby)"
check_eq "parallel: one line per user" "3" "$(wc -l <"$log" | tr -d ' ')"
check "parallel: no temporary file left" test -z "$(find /home -name '.pppoe.log.??????')"

finish
