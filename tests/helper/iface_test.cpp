// SPDX-License-Identifier: GPL-2.0-or-later
// The interface a new peer file's plugin line names: the "eth" line of the
// device statistics file, else an Ethernet-type card, else eth0. Checked on
// small fixtures and on real kernel devices in a network namespace of the
// test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>

#include <glib.h>
#include <glib/gstdio.h>

#include "client/settings.h"
#include "helper/helper.h"
#include "support/support.h"

namespace {

using names = std::vector<std::string>;

// The two heading lines of the device statistics table. They hold no "eth", so a match on that
// text can come from a device line alone.
const std::string dev_header = "Inter-|   Receive                            |  Transmit\n"
                               " face |bytes    packets errs drop fifo frame|bytes    packets\n";

std::string dev_line(const std::string &iface)
{
    // Right-aligns the name in six columns: "lo" gets four spaces, "enx001122" none. The size test
    // comes first because the subtraction is unsigned: 6 - 9 would wrap to a huge count and the
    // string constructor would throw.
    return std::string(iface.size() < 6 ? 6 - iface.size() : 0, ' ') + iface +
           ":       0       0    0    0    0     0        0       0\n";
}

struct card {
    std::string name, type, operstate, flags;
};

struct fixture_case {
    const char *what;
    std::vector<card> cards;          // in /proc/net/dev order
    // An empty list means the table was read and held no usable card; nullopt means it could not
    // be read.
    std::optional<names> expected;
};

// Lays out root/dev as the table and root/sys/NAME/ with one file per attribute. Without cards,
// root/dev holds the headings alone and root/sys is not made.
void write_fixture(const std::string &root, const std::vector<card> &cards)
{
    std::string dev = dev_header;
    for (const auto &c : cards) {
        dev += dev_line(c.name);
        std::string dir = root + "/sys/" + c.name;
        g_mkdir_with_parents(dir.c_str(), 0755);
        write_file(dir + "/type", c.type + "\n");
        write_file(dir + "/operstate", c.operstate + "\n");
        write_file(dir + "/flags", c.flags + "\n");
    }
    write_file(root + "/dev", dev);
}

TEST(EthernetIface, FixturesFollowTheOrderOfPreference)
{
    // Some cards differ in one point to isolate one rule. ppp1 has the type and state of eno1, so
    // its name alone rules it out. enx001122 has no "up" state, and its flags differ from those of
    // enp3s0 in the lowest bit alone, 0x1003 against 0x1002.
    const card lo{"lo", "772", "unknown", "0x9"}, tun{"ppp0", "65534", "unknown", "0x1091"},
        ppp_tap{"ppp1", "1", "up", "0x1003"}, down1{"enp3s0", "1", "down", "0x1002"},
        down2{"ens33", "1", "down", "0x1002"}, up{"eno1", "1", "up", "0x1003"},
        flagged{"enx001122", "1", "unknown", "0x1003"}, eth{"eth1", "1", "down", "0x1002"},
        veth{"veth0", "1", "down", "0x1002"}, wifi{"wlan0", "801", "up", "0x1003"};
    // A match on "eth" replaces the other cards instead of preceding them: eno1 is up and listed
    // first, yet is missing from the first result. Without a match, up cards move to the front and
    // the others keep file order: enp3s0, eno1, ens33 becomes eno1, enp3s0, ens33.
    const fixture_case cases[] = {
        {"eth line wins over an up card listed before it", {lo, up, eth, veth}, names{"eth1", "veth0"}},
        {"eth anywhere in the line", {lo, veth}, names{"veth0"}},
        {"first Ethernet-type card in file order", {lo, tun, down1, down2}, names{"enp3s0", "ens33"}},
        {"an up card comes first", {lo, down1, up, down2}, names{"eno1", "enp3s0", "ens33"}},
        {"up by its flags", {down1, flagged}, names{"enx001122", "enp3s0"}},
        {"no loopback, PPP or other types", {lo, tun, ppp_tap, wifi}, names{}},
        {"nothing listed", {}, names{}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        gchar *root = g_dir_make_tmp("iface-XXXXXX", nullptr);
        ASSERT_NE(root, nullptr);
        write_fixture(root, c.cards);
        EXPECT_EQ(ethernet_ifaces(std::string(root) + "/dev", std::string(root) + "/sys"), c.expected);
        g_free(root);
    }
    // A missing table gives nullopt, unlike the table without devices above, which gives an empty
    // list.
    EXPECT_EQ(ethernet_ifaces("/nonexistent/dev", "/sys/class/net"), std::nullopt);
}

// The sandbox's own network namespace has no Ethernet card at all.
TEST(EthernetIface, FallsBackToEth0WithADiagnostic)
{
    // The fallback is reached only without a card, so this is checked first; an unreadable table
    // fails here too.
    auto found = machine_ethernet_ifaces();
    ASSERT_TRUE(found && found->empty()) << "this namespace has an Ethernet card";
    std::string iface, printed;
    {
        output_capture out(1);
        iface = ethernet_iface();
        printed = out.text();
    }
    EXPECT_EQ(iface, "eth0");
    EXPECT_EQ(printed, "No Ethernet interface found in /proc/net/dev, the plugin line names eth0 .\n");
}

// ---- real devices ----

void run(const std::vector<std::string> &command)
{
    // The pointers borrow the strings of command, which must outlive the spawn.
    std::vector<char *> argv;
    for (const auto &word : command)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    gchar *err = nullptr;
    int status = -1;
    // A failed assertion returns from this helper only; the calling test goes on with its next
    // step.
    ASSERT_TRUE(g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                             nullptr, &err, &status, nullptr));
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << command[0] << " " << command[1] << ": " << err;
    g_free(err);
}

std::string quiet_iface()
{
    output_capture out(1);
    return ethernet_iface();
}

// Run by KernelDevicesInOwnNamespace inside "unshare -nm", never directly: it
// mounts its own sysfs so /sys/class/net shows this namespace's devices.
TEST(EthernetIface, DISABLED_KernelDevicesInOwnNamespace)
{
    // Stops a plain run with disabled tests enabled before the mount below can cover the /sys in
    // use.
    ASSERT_STREQ(g_getenv("CORVANE_IFACE_NETNS"), "1") << "runs only inside its own namespaces";
    ASSERT_EQ(mount("sysfs", "/sys", "sysfs", 0, nullptr), 0) << strerror(errno);
    ppp_conf.dev_file = "/proc/net/dev";
    // Any name containing "eth" would win every later step and hide the rule it checks.
    ASSERT_EQ(read_file("/proc/net/dev").find("eth"), std::string::npos);
    {
        output_capture out(1);
        EXPECT_EQ(ethernet_iface(), "eth0");
        EXPECT_NE(out.text().find("names eth0"), std::string::npos);
    }
    // A tun device is no Ethernet card; a tap named like PPP is not taken.
    run({"ip", "tuntap", "add", "dev", "ppp0", "mode", "tun"});
    run({"ip", "tuntap", "add", "dev", "ppp1", "mode", "tap"});
    run({"ip", "link", "set", "ppp1", "up"});
    EXPECT_EQ(quiet_iface(), "eth0");

    // The tap and both veth ends are down, so list order decides. ens33 sorts after enp3s0 by
    // name, so an alphabetical choice would fail here.
    run({"ip", "tuntap", "add", "dev", "ens33", "mode", "tap"});
    run({"ip", "link", "add", "enp3s0", "type", "veth", "peer", "name", "enp3s1"});
    EXPECT_EQ(quiet_iface(), "ens33");

    // The peer enp3s1 stays down, so enp3s0 has no carrier and counts as up by its flags, not by
    // its operstate.
    run({"ip", "link", "set", "enp3s0", "up"});
    EXPECT_EQ(quiet_iface(), "enp3s0");

    // The plain rule: any line naming "eth" wins, whatever the device is.
    run({"ip", "tuntap", "add", "dev", "eth7", "mode", "tun"});
    EXPECT_EQ(quiet_iface(), "eth7");
}

TEST(EthernetIface, KernelDevicesInOwnNamespace)
{
    gchar *exe = g_file_read_link("/proc/self/exe", nullptr);
    ASSERT_NE(exe, nullptr);
    std::string self = exe;
    g_free(exe);
    std::vector<std::string> command = {
        "unshare", "-nm", "--propagation", "private", self, "--gtest_also_run_disabled_tests",
        "--gtest_filter=EthernetIface.DISABLED_KernelDevicesInOwnNamespace"};
    std::vector<char *> argv;
    for (const auto &word : command)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    // Changes a copy of the environment, so the guard variable is set for the child alone. Each
    // call takes the array over and returns the one to use next.
    gchar **env = g_environ_setenv(g_get_environ(), "CORVANE_IFACE_NETNS", "1", TRUE);
    env = g_environ_unsetenv(env, "DISPLAY");
    gchar *out = nullptr;
    int status = -1;
    ASSERT_TRUE(g_spawn_sync(nullptr, argv.data(), env, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                             nullptr, &status, nullptr));
    g_strfreev(env);
    std::string output = out;
    g_free(out);
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << output;
    // The exit status is not enough: a filter that matches no test also ends with success.
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

} // namespace
