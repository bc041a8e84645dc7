#!/bin/sh
# The sharing script against the sandbox's own network namespace, once per
# firewall it can meet: nftables, iptables over nf_tables (nft not usable),
# and legacy iptables. /run gets a tmpfs of its own, so the script's state
# file and lock never reach the machine's /run.
#
# This namespace plays the dialing machine. Two more stand beside it: "lan",
# a machine behind it (192.168.77.2, default route via 192.168.77.1), and
# "isp", the far end of the link (10.0.0.1), reached through a veth named
# ppp0. The isp side has no route back to the LAN, so a LAN machine gets an
# answer from it only while its packets are forwarded and masqueraded.
set -eu
# shellcheck source=tests/scripts/lib.sh
. "$(dirname "$0")/lib.sh"
require_sandbox share

for tool in nft iptables iptables-legacy flock busybox; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing (tools/install-deps installs it)"
done
mount -t tmpfs test-run /run

ip netns add lan
ip netns add isp
ip link add eth1 type veth peer name c0 netns lan
ip link add ppp0 type veth peer name i0 netns isp
ip addr add 192.168.77.1/24 dev eth1
ip link set eth1 up
ip addr add 10.0.0.2/24 dev ppp0
ip link set ppp0 up
ip -n lan addr add 192.168.77.2/24 dev c0
ip -n lan link set c0 up
ip -n lan route add default via 192.168.77.1
ip -n isp addr add 10.0.0.1/24 dev i0
ip -n isp link set i0 up

# ping SECONDS: one echo request from the LAN, and its answer within SECONDS.
ping_isp() {
    ip netns exec lan busybox ping -c 1 -W "$1" 10.0.0.1 >/dev/null 2>&1
}
# A reply comes at once once the route is there, so a loaded machine gets a
# long deadline; a cut-off link never answers, so waiting a second is enough.
lan_reaches_isp() {
    ping_isp 20
}
lan_cut_off() {
    ! ping_isp 1
}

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

# foreign: the rules somebody else keeps, which the script must not touch;
# they masquerade another network, so they never carry the test's traffic.
add_foreign() {
    if [ "$backend" = nft ]; then
        nft -f - <<EOF
table ip foreign {
    chain postrouting {
        type nat hook postrouting priority 100; policy accept;
        ip saddr 203.0.113.0/24 oifname "ppp*" masquerade
    }
}
EOF
    else
        iptables -t nat -A POSTROUTING -s 203.0.113.0/24 -o ppp+ -j MASQUERADE
        iptables -t nat -A POSTROUTING -s 203.0.113.0/24 -o ppp+ -m comment --comment other -j MASQUERADE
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
    check "$b: before on: the LAN does not reach the far end" lan_cut_off
    run share on
    check_ran "$b: on"
    check "$b: on: the LAN reaches the far end" lan_reaches_isp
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
    check "$b: off: the LAN does not reach the far end" lan_cut_off

    before=$(state)
    run share off
    check_ran "$b: off again"
    check_eq "$b: off again: nothing changed" "$before" "$(state)"

    echo 1 >"$forward"
    run share on
    run share off
    check_eq "$b: forwarding that was on stays on" 1 "$(cat "$forward")"
    check "$b: off ends the masquerading all the same" lan_cut_off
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
