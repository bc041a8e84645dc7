// SPDX-License-Identifier: GPL-2.0-or-later
// Reading options back out of a peer file the way pppd reads them: words
// split at white space, quotes and backslashes taken away, comments skipped,
// and an option's argument taken as its value, never as an option.
#include "helper/helper.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "common/resources.h"

namespace {

// One word as pppd's option reader makes it: a '#' where a word would start
// comments out the rest of the line; single or double quotes group blanks
// into the word; a backslash takes the next character as it is (a
// backslash before a line end joins the lines). Answers false at the end.
bool next_word(FILE *in, std::string &word)
{
    word.clear();
    int c = std::fgetc(in);
    for (;; c = std::fgetc(in)) {
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            c = std::fgetc(in);
        if (c != '#')
            break;
        while (c != '\n' && c != EOF)
            c = std::fgetc(in);
    }
    if (c == EOF)
        return false;
    int quote = 0;
    for (; c != EOF; c = std::fgetc(in)) {
        if (quote == 0 && (c == ' ' || c == '\t' || c == '\n' || c == '\r'))
            break;
        if (c == '\\') {
            c = std::fgetc(in);
            if (c == EOF)
                break;
            if (c != '\n')
                word += static_cast<char>(c);
        } else if (quote != 0 && c == quote) {
            quote = 0;
        } else if (quote == 0 && (c == '"' || c == '\'')) {
            quote = c;
        } else {
            word += static_cast<char>(c);
        }
    }
    return true;
}

// The options that take an argument, of pppd 2.4.9 (Debian 12) and pppd
// 2.5 (Debian 13) and of the plugins each ships (pppoe, pppoatm, pppol2tp,
// openl2tp, radius, radrealms, winbind, passprompt, passwordfd, minconn),
// as their option tables give them, and a few that neither has but other
// builds do (SRP's, the precompiled filters, the old rp-pppoe plugin's
// rp_pppoe_mac, pidfile), in byte order. pppd reads the word after such an option as its value,
// whatever that word is; every other word is an option (or a device name,
// an address) standing alone. IPX and promptprog went with 2.5; the net-*
// and ipv6-* scripts, lcp-rtt-file, the secrets files' paths, pkcs12 and
// tls-verify-method came with it.
constexpr std::string_view options_with_argument[] = {
    "+ua", "-as", "active-filter", "allow-ip", "allow-number", "asyncmap", "avpair", "bsdcomp",
    "bundle", "ca", "call", "callback", "capath", "cert", "chap-interval", "chap-max-challenge",
    "chap-restart", "chap-secrets", "chap-timeout", "child-timeout", "connect", "connect-delay",
    "crl", "crl-dir", "datarate", "defaultroute-metric", "deflate", "disconnect", "domain",
    "eap-interval", "eap-max-rreq", "eap-max-sreq", "eap-restart", "eap-timeout", "endpoint",
    "escape", "file", "holdoff", "host-uniq", "idle", "ifname", "init", "ip-down-script",
    "ip-pre-up-script", "ip-up-script", "ipcp-max-configure", "ipcp-max-failure",
    "ipcp-max-terminate", "ipcp-restart", "ipparam", "ipv6", "ipv6-down-script",
    "ipv6-up-script", "ipv6cp-max-configure", "ipv6cp-max-failure", "ipv6cp-max-terminate",
    "ipv6cp-restart", "ipx-network", "ipx-node", "ipx-router-name", "ipx-routing",
    "ipxcp-max-configure", "ipxcp-max-failure", "ipxcp-max-terminate", "ipxcp-restart",
    "kdebug", "key", "lcp-echo-failure", "lcp-echo-interval", "lcp-max-configure",
    "lcp-max-failure", "lcp-max-terminate", "lcp-restart", "lcp-rtt-file", "linkname", "logfd",
    "logfile", "max-tls-version", "maxconnect", "maxfail", "maxoctets", "minconnect", "mo",
    "mo-direction", "mo-timeout", "mrru", "mru", "ms-dns", "ms-wins", "mtu", "name",
    "net-down-script", "net-init-script", "net-pre-up-script", "netmask", "ntlm_auth-helper",
    "pap-max-authreq", "pap-restart", "pap-secrets", "pap-timeout", "pass-filter", "password",
    "passwordfd", "pidfile", "pkcs12", "plugin", "pppoe-ac", "pppoe-host-uniq", "pppoe-mac",
    "pppoe-padi-attempts", "pppoe-padi-timeout", "pppoe-service", "pppoe-sess", "pppoe-verbose",
    "pppol2tp", "pppol2tp_debug_mask", "pppol2tp_ifname", "pppol2tp_reorderto",
    "pppol2tp_session_id", "pppol2tp_tunnel_id", "precompiled-active-filter",
    "precompiled-pass-filter", "privgroup", "promptprog", "pty", "qos", "radius-config-file",
    "realms-config-file", "record", "remotename", "remotenumber", "rp_pppoe_ac", "rp_pppoe_mac",
    "rp_pppoe_service", "rp_pppoe_sess", "rp_pppoe_verbose", "set", "socket", "srp-interval",
    "srp-pn-secret", "stop-bits", "tls-verify-method", "unit", "unset", "user", "vj-max-slots",
    "welcome",
};
static_assert(std::is_sorted(std::begin(options_with_argument), std::end(options_with_argument)));

bool option_takes_argument(std::string_view word)
{
    return std::binary_search(std::begin(options_with_argument), std::end(options_with_argument),
                              word);
}

} // namespace

std::optional<std::vector<std::string>> peer_words(const std::string &path, std::string &why)
{
    // Only a regular file is read: a FIFO in its place must not hang us.
    unique_file in = open_text_file(path.c_str(), TEXT_FILE_MAX, why);
    if (!in)
        return std::nullopt;
    std::vector<std::string> words;
    for (std::string word; next_word(in.get(), word);)
        words.push_back(word);
    return words;
}

std::vector<std::string> peer_words(const std::string &path)
{
    std::string why;
    return peer_words(path, why).value_or(std::vector<std::string>{});
}

std::vector<std::string> option_arguments(const std::vector<std::string> &words,
                                          std::string_view option)
{
    std::vector<std::string> arguments;
    for (size_t i = 0; i < words.size(); ++i) {
        // An option with no word after it is one pppd refuses: it gives nothing.
        if (!option_takes_argument(words[i]) || i + 1 == words.size())
            continue;
        if (words[i] == option)
            arguments.push_back(words[i + 1]);
        // The argument is a value, whatever word it is: a user named
        // "logfile" names no log.
        ++i;
    }
    return arguments;
}

std::vector<std::string> peer_logfiles(const std::string &profile)
{
    auto path = peer_path(profile);
    if (!path)
        return {};
    return option_arguments(peer_words(*path), "logfile");
}
