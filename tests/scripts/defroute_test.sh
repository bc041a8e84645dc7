#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The default-route script against the sandbox's own network namespace: a
# veth pair stands for the LAN card, tun devices for PPP interfaces.
set -eu
# shellcheck source=tests/scripts/lib.sh
. "$(dirname "$0")/lib.sh"
require_sandbox defroute

ip link add veth0 type veth peer name veth1
ip link set veth0 up
ip link set veth1 up
ip addr add 192.168.77.2/24 dev veth0
ip tuntap add dev ppp0 mode tun
ip link set ppp0 up
ip addr add 10.0.0.2 peer 10.0.0.1 dev ppp0

# default_routes: the default routes, one per line; a tun device with no
# process behind it has no carrier, which "ip route" marks "linkdown".
default_routes() {
    ip route show default | sed 's/ linkdown//; s/ *$//'
}

# --- accepted gateways: exactly one default route, where it was asked for -----
while IFS='|' read -r gateway expected; do
    run defroute gw "$gateway"
    check_ran "gw $gateway"
    check_eq "gw $gateway: the default route" "$expected" "$(default_routes)"
done <<EOF
192.168.77.1|default via 192.168.77.1 dev veth0
ppp|default dev ppp0 scope link
veth0|default dev veth0 scope link
10.0.0.1|default via 10.0.0.1 dev ppp0
ppp0|default dev ppp0 scope link
EOF

# --- refusals: status, message, route table untouched -------------------------
# Only the IPv4 tables are compared: the script changes nothing else, and the
# kernel adds IPv6 link-local routes of its own once address detection ends.
ip route replace default via 192.168.77.1
before=$(ip -4 route show table all)
refused() {
    desc=$1
    shift
    run defroute "$@"
    check_refused "$desc" "$before" "$(ip -4 route show table all)"
}
refused "no arguments"
refused "no gateway" gw
refused "other keyword" via 10.0.0.1
refused "extra argument" gw 10.0.0.1 dev
refused "empty gateway" gw ""
refused "octet above 255" gw 10.0.0.256
refused "three octets" gw 10.0.1
refused "five octets" gw 10.0.0.0.1
refused "empty octet" gw 10..0.1
refused "trailing dot" gw 10.0.0.1.
refused "leading zero" gw 10.0.0.01
refused "unspecified address" gw 0.0.0.0
refused "leading blank" gw " 10.0.0.1"
refused "trailing blank" gw "10.0.0.1 "
refused "unknown interface" gw nosuch0
refused "prefix of an interface" gw veth
refused "interface with a command after it" gw "veth0; ip route flush all"
refused "interface with a line end" gw "veth0
"
refused "path" gw ../veth0
refused "control character" gw "$(printf 'veth\0010')"
refused "interface@peer" gw veth0@veth1
refused "name longer than an interface name" gw veth0veth0veth0x
refused "option-like text" gw -4
refused "unreachable gateway (the kernel says no)" gw 10.99.0.1

# --- "ppp" is the first interface named ppp<number> ----------------------------
ip link del ppp0
ip tuntap add dev pppx mode tun
ip link set pppx up
before=$(ip -4 route show table all)
refused "ppp with no PPP interface (pppx is none)" gw ppp

ip tuntap add dev ppp3 mode tun
ip link set ppp3 up
ip tuntap add dev ppp1 mode tun
ip link set ppp1 up
run defroute gw ppp
check_ran "gw ppp with ppp3 and ppp1"
check_eq "gw ppp takes the first one the kernel lists" \
    "default dev ppp3 scope link" "$(default_routes)"

finish
