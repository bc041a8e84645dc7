// SPDX-License-Identifier: GPL-2.0-or-later
// pppd's option reader as the helper follows it: every option that takes an
// argument, in pppd 2.4.9 (Debian 12), in pppd 2.5 (Debian 13) and in the
// plugins each ships, has its next word read as its value, even a word that
// is an option itself; every option without one leaves the next word an
// option. The lists are those releases' option tables (each option's name
// and type, in the pppd binary and in each plugin).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper/helper.h"
#include "support/support.h"

namespace {

using names = std::vector<std::string>;

struct option_group {
    const char *where;
    names options;
};

const option_group with_argument[] = {
    {"pppd 2.4.9 and 2.5",
     {"+ua", "-as", "active-filter", "allow-ip", "allow-number", "asyncmap", "bsdcomp", "bundle", "ca",
      "call", "callback", "capath", "cert", "chap-interval", "chap-max-challenge", "chap-restart",
      "chap-timeout", "child-timeout", "connect", "connect-delay", "crl", "crl-dir", "datarate",
      "defaultroute-metric", "deflate", "disconnect", "domain", "eap-interval", "eap-max-rreq",
      "eap-max-sreq", "eap-restart", "eap-timeout", "endpoint", "escape", "file", "holdoff", "idle",
      "ifname", "init", "ip-down-script", "ip-up-script", "ipcp-max-configure", "ipcp-max-failure",
      "ipcp-max-terminate", "ipcp-restart", "ipparam", "ipv6", "ipv6cp-max-configure",
      "ipv6cp-max-failure", "ipv6cp-max-terminate", "ipv6cp-restart", "kdebug", "key",
      "lcp-echo-failure", "lcp-echo-interval", "lcp-max-configure", "lcp-max-failure",
      "lcp-max-terminate", "lcp-restart", "linkname", "logfd", "logfile", "max-tls-version",
      "maxconnect", "maxfail", "maxoctets", "mo", "mo-direction", "mo-timeout", "mrru", "mru", "ms-dns",
      "ms-wins", "mtu", "name", "netmask", "pap-max-authreq", "pap-restart", "pap-timeout",
      "pass-filter", "password", "plugin", "privgroup", "pty", "record", "remotename", "remotenumber",
      "set", "socket", "stop-bits", "unit", "unset", "user", "vj-max-slots", "welcome"}},
    {"pppd 2.4.9 only",
     {"ipx-network", "ipx-node", "ipx-router-name", "ipx-routing", "ipxcp-max-configure",
      "ipxcp-max-failure", "ipxcp-max-terminate", "ipxcp-restart"}},
    {"pppd 2.5 only",
     {"chap-secrets", "ip-pre-up-script", "ipv6-down-script", "ipv6-up-script", "lcp-rtt-file",
      "net-down-script", "net-init-script", "net-pre-up-script", "pap-secrets", "pkcs12",
      "tls-verify-method"}},
    {"pppoe.so (rp-pppoe.so), with the old names kept as aliases",
     {"host-uniq", "pppoe-ac", "pppoe-host-uniq", "pppoe-mac", "pppoe-padi-attempts",
      "pppoe-padi-timeout", "pppoe-service", "pppoe-sess", "pppoe-verbose", "rp_pppoe_ac",
      "rp_pppoe_service", "rp_pppoe_sess", "rp_pppoe_verbose"}},
    {"pppol2tp.so",
     {"pppol2tp", "pppol2tp_debug_mask", "pppol2tp_ifname", "pppol2tp_reorderto", "pppol2tp_session_id",
      "pppol2tp_tunnel_id"}},
    {"pppoatm.so", {"qos"}},
    {"radius.so", {"avpair", "radius-config-file"}},
    {"radrealms.so", {"realms-config-file"}},
    {"winbind.so", {"ntlm_auth-helper"}},
    {"minconn.so", {"minconnect"}},
    {"passwordfd.so", {"passwordfd"}},
    {"passprompt.so (pppd 2.4.9)", {"promptprog"}},
    {"other builds: SRP, precompiled filters, the old rp-pppoe plugin",
     {"srp-interval", "srp-pn-secret", "precompiled-active-filter", "precompiled-pass-filter",
      "rp_pppoe_mac", "pidfile"}},
};

// Options of both releases that stand alone, and the words pppd takes for a
// device, a speed or addresses.
const names without_argument = {
    "noauth", "persist", "defaultroute", "replacedefaultroute", "usepeerdns", "noipdefault",
    "hide-password", "show-password", "debug", "updetach", "nodetach", "demand", "multilink",
    "lcp-echo-adaptive", "default-asyncmap", "noaccomp", "-all", "noccp", "novj", "require-pap",
    "refuse-eap", "ipcp-accept-local", "noproxyarp", "lock", "crtscts", "modem", "local", "passive",
    "silent", "up_sdnotify", "defaultroute6", "nodefaultroute", "noipv6", "+ipv6", "nomppe",
    "require-mppe-128", "llc-encaps", "vc-encaps", "nic-eth0", "eth0", "/dev/ttyUSB0", "115200",
    "10.0.0.1:10.0.0.2",
};

// The logfiles a peer file of this text names, read as pppd reads it.
names logfiles_of(const std::string &text)
{
    write_file(std::string(PEERS_DIR) + "/isp", text);
    return peer_logfiles("isp");
}

// What the reader names for a peer of OPTION VALUE followed by lines naming
// the rest: the value too when the option is logfile itself.
names named(const std::string &option, const std::string &value, names rest)
{
    if (option == "logfile")
        rest.insert(rest.begin(), value);
    return rest;
}

TEST(PeerOptions, AnOptionsArgumentIsItsValueWhateverWordItIs)
{
    for (const auto &group : with_argument) {
        for (const auto &o : group.options) {
            SCOPED_TRACE(std::string(group.where) + ": " + o);
            // "logfile" is the option's value: the path after it stands alone.
            EXPECT_EQ(logfiles_of(o + " logfile /var/log/a.log\n"), named(o, "logfile", {}));
            // A value that is an option with an argument itself is no
            // option: the logfile after it is.
            EXPECT_EQ(logfiles_of(o + " user logfile /var/log/b.log\n"), named(o, "user", {"/var/log/b.log"}));
            EXPECT_EQ(logfiles_of(o + " plugin\nlogfile /var/log/c.log\n"), named(o, "plugin", {"/var/log/c.log"}));
            // Quoted, on the next line, after a comment: the value all the same.
            EXPECT_EQ(logfiles_of(o + "\n# a comment\n\"logfile\" /var/log/d.log\n"), named(o, "logfile", {}));
        }
    }
}

TEST(PeerOptions, AWordStandingAloneLeavesTheNextAnOption)
{
    for (const auto &word : without_argument) {
        SCOPED_TRACE(word);
        EXPECT_EQ(logfiles_of(word + " logfile /var/log/a.log\n"), names{"/var/log/a.log"});
        EXPECT_EQ(logfiles_of(word + "\nuser logfile logfile /var/log/b.log\n"), names{"/var/log/b.log"});
    }
}

} // namespace
