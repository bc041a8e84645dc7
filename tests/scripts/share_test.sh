#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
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
# Whether the clamp carries a download over a link with a smaller MTU is
# shown in the VM (tests/e2e), against a real PPPoE link; here the rules
# themselves are checked.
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
ours_masq='-A POSTROUTING -o ppp+ -m comment --comment corvane -j MASQUERADE'
ours_out='-A FORWARD -o ppp+ -p tcp -m tcp --tcp-flags SYN SYN -m comment --comment corvane -j TCPMSS --clamp-mss-to-pmtu'
ours_in='-A FORWARD -i ppp+ -p tcp -m tcp --tcp-flags SYN SYN -m comment --comment corvane -j TCPMSS --clamp-mss-to-pmtu'
nft_masq='oifname "ppp*" masquerade'
nft_out='oifname "ppp*" tcp flags syn tcp option maxseg size set rt mtu'
nft_in='iifname "ppp*" tcp flags syn tcp option maxseg size set rt mtu'

# count LINE: how many lines of standard input are LINE, leading blanks
# aside.
count() {
    sed 's/^[[:blank:]]*//' | grep -cxF -- "$1" || true
}

# ours: how many of each rule "on" adds are in place: the masquerading, the
# clamp out of ppp+ and the clamp into it.
ours() {
    if [ "$backend" = nft ]; then
        rules=$(nft list table ip corvane 2>/dev/null || true)
        set -- "$nft_masq" "$nft_out" "$nft_in"
    else
        rules=$(iptables -t nat -S POSTROUTING && iptables -t mangle -S FORWARD)
        set -- "$ours_masq" "$ours_out" "$ours_in"
    fi
    echo "$(echo "$rules" | count "$1") $(echo "$rules" | count "$2") $(echo "$rules" | count "$3")"
}

# foreign: the rules somebody else keeps, which the script must not touch:
# rules like ours but for another network, without the comment or with
# another one. They never carry the test's traffic.
add_foreign() {
    if [ "$backend" = nft ]; then
        nft -f - <<EOF
table ip foreign {
    chain postrouting {
        type nat hook postrouting priority 100; policy accept;
        ip saddr 203.0.113.0/24 oifname "ppp*" masquerade
    }
    chain forward {
        type filter hook forward priority mangle; policy accept;
        ip saddr 203.0.113.0/24 oifname "ppp*" tcp flags syn tcp option maxseg size set rt mtu
        ip daddr 203.0.113.0/24 iifname "ppp*" tcp flags syn tcp option maxseg size set 1400
    }
}
EOF
    else
        iptables -t nat -A POSTROUTING -s 203.0.113.0/24 -o ppp+ -j MASQUERADE
        iptables -t nat -A POSTROUTING -s 203.0.113.0/24 -o ppp+ -m comment --comment other -j MASQUERADE
        iptables -t mangle -A FORWARD -s 203.0.113.0/24 -o ppp+ -p tcp --tcp-flags SYN SYN \
            -j TCPMSS --clamp-mss-to-pmtu
        iptables -t mangle -A FORWARD -d 203.0.113.0/24 -i ppp+ -p tcp --tcp-flags SYN SYN \
            -m comment --comment other -j TCPMSS --clamp-mss-to-pmtu
        iptables -t mangle -A FORWARD -d 203.0.113.0/24 -o ppp+ -p tcp --tcp-flags SYN,RST SYN \
            -m comment --comment corvane -j TCPMSS --set-mss 1400
    fi
}
foreign() {
    if [ "$backend" = nft ]; then
        nft list table ip foreign
    else
        { iptables -t nat -S POSTROUTING && iptables -t mangle -S FORWARD; } |
            grep -vxF -e "$ours_masq" -e "$ours_out" -e "$ours_in"
    fi
}

# state: everything a call can change.
state() {
    if [ "$backend" = nft ]; then
        nft list ruleset
    else
        iptables -t nat -S
        iptables -t mangle -S
    fi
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
        iptables -t mangle -F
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
    check_eq "$b: on: one masquerading rule, one clamp out, one clamp in" "1 1 1" "$(ours)"
    check_eq "$b: on: forwarding on" 1 "$(cat "$forward")"

    run share on
    check_ran "$b: on again"
    check_eq "$b: on again: still one of each" "1 1 1" "$(ours)"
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
    check_eq "$b: off: our rules gone" "0 0 0" "$(ours)"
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
    check_eq "$b: and no rule of ours is left" "0 0 0" "$(ours)"

    echo 0 >"$forward"
    i=0
    while [ "$i" -lt 8 ]; do
        "$scripts_dir/share" on &
        i=$((i + 1))
    done
    wait
    check_eq "$b: parallel on: one of each" "1 1 1" "$(ours)"
    run share off
    check_eq "$b: off after parallel on: forwarding off" 0 "$(cat "$forward")"

    # Forwarding cannot be turned on: the rules just added must go again,
    # and only those.
    mount --bind "$forward" "$forward"
    mount -o remount,bind,ro "$forward"
    before=$(state)
    run share on
    check_refused "$b: on when forwarding cannot be set" "$before" "$(state)"
    if [ "$backend" != nft ]; then
        iptables -t nat -A POSTROUTING -o ppp+ -m comment --comment corvane -j MASQUERADE
        before=$(state)
        run share on
        check_refused "$b: on when forwarding cannot be set, our masquerading there before" \
            "$before" "$(state)"
        iptables -t nat -D POSTROUTING -o ppp+ -m comment --comment corvane -j MASQUERADE
    fi
    umount "$forward"

    # The clamp into ppp+ cannot be added (an iptables without TCPMSS for
    # it): the two rules added before it go again.
    if [ "$backend" != nft ]; then
        cp "$iptables_bin" "$scratch/iptables"
        cat >"$scratch/shim" <<EOF
#!/bin/sh
case " \$* " in
    *" -A FORWARD -i ppp+ "*) echo "iptables: no TCPMSS here" >&2; exit 1 ;;
esac
exec "$scratch/iptables" "\$@"
EOF
        chmod 755 "$scratch/shim"
        mount --bind "$scratch/shim" "$iptables_bin"
        before=$(state)
        run share on
        check_refused "$b: on when the clamp into ppp+ cannot be added" "$before" "$(state)"
        check_eq "$b: and no rule of ours is left after it" "0 0 0" "$(ours)"
        umount "$iptables_bin"
    fi

    check_eq "$b: foreign rules kept throughout" "$foreign_before" "$(foreign)"
    leave_backend
}

echo 0 >"$forward"
for kind in nft iptables-nft iptables-legacy; do
    exercise "$kind"
done

finish
