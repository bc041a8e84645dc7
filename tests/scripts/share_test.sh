#!/bin/sh
# The sharing script against the sandbox's own network namespace, once per
# firewall it can meet: nftables, iptables over nf_tables (nft not usable),
# and legacy iptables. /run gets a tmpfs of its own, so the script's state
# file and lock never reach the machine's /run.
set -eu
# shellcheck source=tests/scripts/lib.sh
. "$(dirname "$0")/lib.sh"
require_sandbox share

for tool in nft iptables iptables-legacy flock; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing (tools/install-deps installs it)"
done
mount -t tmpfs test-run /run

forward=/proc/sys/net/ipv4/ip_forward
saved=/run/corvane/share.forward
nft_bin=$(command -v nft)
iptables_bin=$(readlink -f "$(command -v iptables)")
legacy_bin=$(readlink -f "$(command -v iptables-legacy)")
ours_ipt='-A POSTROUTING -o ppp+ -m comment --comment corvane -j MASQUERADE'

# ours: how many masquerading rules "on" has in place.
ours() {
    if [ "$backend" = nft ]; then
        { nft list table ip corvane 2>/dev/null || true; } | grep -c 'oifname "ppp\*" masquerade' || true
    else
        iptables -t nat -S POSTROUTING | grep -cxF -- "$ours_ipt" || true
    fi
}

# foreign: the rules somebody else keeps, which the script must not touch.
add_foreign() {
    if [ "$backend" = nft ]; then
        nft -f - <<EOF
table ip foreign {
    chain postrouting {
        type nat hook postrouting priority 100; policy accept;
        oifname "ppp*" masquerade
    }
}
EOF
    else
        iptables -t nat -A POSTROUTING -o ppp+ -j MASQUERADE
        iptables -t nat -A POSTROUTING -o ppp+ -m comment --comment other -j MASQUERADE
    fi
}
foreign() {
    if [ "$backend" = nft ]; then
        nft list table ip foreign
    else
        iptables -t nat -S POSTROUTING | grep -vxF -- "$ours_ipt"
    fi
}

# state: everything a call can change.
state() {
    if [ "$backend" = nft ]; then nft list ruleset; else iptables -t nat -S; fi
    echo "forward=$(cat "$forward")"
    if [ -e "$saved" ]; then echo "saved=$(cat "$saved")"; fi
}

use_backend() {
    backend=$1
    case $backend in
        nft) ;;
        iptables-nft) mount --bind /bin/false "$nft_bin" ;;
        iptables-legacy)
            mount --bind /bin/false "$nft_bin"
            mount --bind "$legacy_bin" "$iptables_bin"
            ;;
    esac
    # shellcheck disable=SC2016 # expanded by the inner shell
    check "$backend: the firewall tool is the wanted kind" sh -c '
        case "$1" in
            nft) nft list tables >/dev/null ;;
            iptables-nft) iptables -V | grep -q nf_tables ;;
            iptables-legacy) iptables -V | grep -q legacy ;;
        esac' - "$backend"
}

leave_backend() {
    if [ "$backend" = iptables-legacy ]; then
        iptables -t nat -F
    fi
    umount "$iptables_bin" 2>/dev/null || true
    umount "$nft_bin" 2>/dev/null || true
    nft flush ruleset
    rm -rf /run/corvane
    echo 0 >"$forward"
}

exercise() {
    use_backend "$1"
    b=$backend
    add_foreign
    foreign_before=$(foreign)

    echo 0 >"$forward"
    run share on
    check_ran "$b: on"
    check_eq "$b: on: one masquerading rule" 1 "$(ours)"
    check_eq "$b: on: forwarding on" 1 "$(cat "$forward")"

    run share on
    check_ran "$b: on again"
    check_eq "$b: on again: still one rule" 1 "$(ours)"
    check_eq "$b: on again: forwarding on" 1 "$(cat "$forward")"

    before=$(state)
    for args in "" "ON" "on off" "start" "-h"; do
        # Word splitting of the table entry is meant.
        # shellcheck disable=SC2086
        run share $args
        check_refused "$b: share $args" "$before" "$(state)"
    done
    run share ""
    check_refused "$b: empty argument" "$before" "$(state)"

    run share off
    check_ran "$b: off"
    check_eq "$b: off: our rule gone" 0 "$(ours)"
    check_eq "$b: off: forwarding back to off" 0 "$(cat "$forward")"
    check_eq "$b: off: foreign rules kept" "$foreign_before" "$(foreign)"
    check "$b: off: no saved setting left" test ! -e "$saved"

    before=$(state)
    run share off
    check_ran "$b: off again"
    check_eq "$b: off again: nothing changed" "$before" "$(state)"

    echo 1 >"$forward"
    run share on
    run share off
    check_eq "$b: forwarding that was on stays on" 1 "$(cat "$forward")"
    check_eq "$b: and no rule of ours is left" 0 "$(ours)"

    echo 0 >"$forward"
    i=0
    while [ "$i" -lt 8 ]; do
        "$scripts_dir/share" on &
        i=$((i + 1))
    done
    wait
    check_eq "$b: parallel on: one rule" 1 "$(ours)"
    run share off
    check_eq "$b: off after parallel on: forwarding off" 0 "$(cat "$forward")"

    # Forwarding cannot be turned on: the rule just added must go again.
    mount --bind "$forward" "$forward"
    mount -o remount,bind,ro "$forward"
    before=$(state)
    run share on
    check_refused "$b: on when forwarding cannot be set" "$before" "$(state)"
    umount "$forward"

    check_eq "$b: foreign rules kept throughout" "$foreign_before" "$(foreign)"
    leave_backend
}

echo 0 >"$forward"
for kind in nft iptables-nft iptables-legacy; do
    exercise "$kind"
done

finish
