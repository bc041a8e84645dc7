// SPDX-License-Identifier: GPL-2.0-or-later
// The PPPoE plugin a new peer file names: pppoe.so where the installed
// pppd's plugin directory has it (pppd 2.4.9 and 2.5), rp-pppoe.so where it
// has the old name only. A tmpfs over pppd's plugins directory holds the
// plugin directory of each case; an existing peer file's plugin line is
// never touched.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "helper/helper.h"
#include "support/support.h"

namespace {

// An entry under the plugins directory: a file, a link to target, or a
// directory.
struct entry {
    std::string path;
    enum { file, link, dir } kind = file;
    std::string target = {};
};

struct layout_case {
    const char *what;
    std::vector<entry> entries;
    const char *plugin;
};

const layout_case layouts[] = {
    {"pppd 2.5 on Debian 13",
     {{"2.5.2/pppoe.so"}, {"2.5.2/rp-pppoe.so", entry::link, "pppoe.so"}, {"2.5.2/pppol2tp.so"}},
     "pppoe.so"},
    {"pppd 2.4.9 on Debian 12",
     {{"2.4.9/pppoe.so"}, {"2.4.9/rp-pppoe.so", entry::link, "pppoe.so"}, {"2.4.9/radius.so"}},
     "pppoe.so"},
    {"an older pppd with the old name only", {{"2.4.7/rp-pppoe.so"}, {"2.4.7/minconn.so"}}, "rp-pppoe.so"},
    {"no plugin directory at all", {}, "rp-pppoe.so"},
    {"an empty plugin directory", {{"2.5.2", entry::dir}}, "rp-pppoe.so"},
    {"pppoe.so as a link to the file", {{"2.5.2/pppoe.so", entry::link, "rp-pppoe.so"}, {"2.5.2/rp-pppoe.so"}},
     "pppoe.so"},
    {"pppoe.so a dangling link", {{"2.5.2/pppoe.so", entry::link, "gone.so"}, {"2.5.2/rp-pppoe.so"}},
     "rp-pppoe.so"},
    {"pppoe.so a directory", {{"2.5.2/pppoe.so", entry::dir}, {"2.5.2/rp-pppoe.so"}}, "rp-pppoe.so"},
    // The newest version's directory is the installed pppd's, compared as
    // versions: 2.5.10 is newer than 2.5.9.
    {"leftovers of an older pppd beside 2.5", {{"2.4.7/rp-pppoe.so"}, {"2.5.2/pppoe.so"}}, "pppoe.so"},
    {"the newest version by number", {{"2.5.9/pppoe.so"}, {"2.5.10/rp-pppoe.so"}}, "rp-pppoe.so"},
    {"the newest version by number, again", {{"2.5.9/rp-pppoe.so"}, {"2.5.10/pppoe.so"}}, "pppoe.so"},
    // Only pppd's own version directories count.
    {"pppoe.so in a directory that is no version", {{"local/pppoe.so"}, {"2.4.7/rp-pppoe.so"}}, "rp-pppoe.so"},
    {"pppoe.so in the plugins directory itself", {{"pppoe.so"}}, "rp-pppoe.so"},
};

class PppoePlugin : public testing::Test {
protected:
    // pppd's plugins directory is the machine's: each case lays its own
    // over it, in the sandbox's mount namespace only.
    void SetUp() override
    {
        struct stat st;
        ASSERT_EQ(stat(PPPD_PLUGINS_DIR, &st), 0) << PPPD_PLUGINS_DIR << ": ppp is installed";
        umask(022);
    }

    void TearDown() override { umount2(PPPD_PLUGINS_DIR, MNT_DETACH); }

    void lay_out(const std::vector<entry> &entries)
    {
        umount2(PPPD_PLUGINS_DIR, MNT_DETACH);
        ASSERT_EQ(mount("plugins", PPPD_PLUGINS_DIR, "tmpfs", 0, "mode=755"), 0) << std::strerror(errno);
        for (const auto &e : entries) {
            std::string path = std::string(PPPD_PLUGINS_DIR) + "/" + e.path;
            gchar *parent = g_path_get_dirname(path.c_str());
            g_mkdir_with_parents(parent, 0755);
            g_free(parent);
            if (e.kind == entry::dir)
                ASSERT_EQ(g_mkdir_with_parents(path.c_str(), 0755), 0);
            else if (e.kind == entry::link)
                ASSERT_EQ(symlink(e.target.c_str(), path.c_str()), 0);
            else
                write_file(path, "\x7f" "ELF");
        }
    }
};

std::string saved_peer(const std::string &profile, const char *iface)
{
    write_result result;
    {
        output_capture out(1);
        save_profile("bob", profile, iface, &result);
    }
    EXPECT_TRUE(result.ok()) << result.path;
    return read_file(std::string(PEERS_DIR) + "/" + profile);
}

TEST_F(PppoePlugin, NamedAsTheInstalledPppdHasIt)
{
    for (const auto &c : layouts) {
        SCOPED_TRACE(c.what);
        lay_out(c.entries);
        EXPECT_EQ(pppoe_plugin_name(), c.plugin);
    }
}

// The new peer file's plugin line, whole, as pppd reads it.
TEST_F(PppoePlugin, NewPeerFileNamesIt)
{
    for (const auto &c : layouts) {
        SCOPED_TRACE(c.what);
        lay_out(c.entries);
        unlink((std::string(PEERS_DIR) + "/isp").c_str());
        EXPECT_EQ(saved_peer("isp", "eth1"), new_peer_file("bob", "eth1"));
        EXPECT_NE(new_peer_file("bob", "eth1").find("\nplugin " + std::string(c.plugin) + " eth1\n"),
                  std::string::npos);
    }
}

// A save of an existing profile changes its user line only: whatever plugin
// it names (or none, with a pty command in its place) stays.
TEST_F(PppoePlugin, ExistingPeerFileKeepsItsPluginLine)
{
    struct kept_case {
        const char *what;
        const char *layout;   // the plugin the installed pppd has
        std::string before, after;
    };
    const kept_case cases[] = {
        {"the old name where pppd has pppoe.so", "pppoe.so",
         "noauth\nplugin rp-pppoe.so eth0\nuser \"amy\"\n", "noauth\nplugin rp-pppoe.so eth0\nuser \"bob\"\n"},
        {"the new name where pppd has the old one only", "rp-pppoe.so",
         "noauth\nplugin pppoe.so eth0\nuser \"amy\"\n", "noauth\nplugin pppoe.so eth0\nuser \"bob\"\n"},
        {"a full path", "pppoe.so", "plugin /usr/lib/pppd/2.4.9/rp-pppoe.so nic-eth0\nuser \"amy\"\n",
         "plugin /usr/lib/pppd/2.4.9/rp-pppoe.so nic-eth0\nuser \"bob\"\n"},
        {"no user line yet", "pppoe.so", "plugin rp-pppoe.so eth0\n",
         "plugin rp-pppoe.so eth0\nuser \"bob\"\n"},
        {"a pty command and no plugin", "pppoe.so", "pty \"/usr/sbin/pppoe -I eth0 -T 80 -m 1452\"\nnoauth\n",
         "pty \"/usr/sbin/pppoe -I eth0 -T 80 -m 1452\"\nnoauth\nuser \"bob\"\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.layout) == "pppoe.so")
            lay_out({{"2.5.2/pppoe.so"}, {"2.5.2/rp-pppoe.so", entry::link, "pppoe.so"}});
        else
            lay_out({{"2.4.7/rp-pppoe.so"}});
        ASSERT_EQ(pppoe_plugin_name(), c.layout);
        write_file(std::string(PEERS_DIR) + "/isp", c.before);
        EXPECT_EQ(saved_peer("isp", "eth1"), c.after);
    }
}

} // namespace
