// The real corvane-launch, installed setuid root beside a recording dialer
// and run by the nobody user through a symbolic link in another directory.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "launch_helpers.h"

using namespace launch;

namespace {

const std::string proc_line_nobody = R"(Proc pid = (\d+) euid = 0 ,ruid = 65534 \n)";
const std::string be_euid_root = R"(be_euid:I think I done\.Real uid = 0, effective uid = 0 pid = (\d+)\n)";
const std::string warning = "Warning: This program wasn't marked setuid in the filesystem.\n";

std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// The one line a first argument that is no start keyword leaves on
// standard error, showing the argument as SHOWN (marked when cut).
std::string dropped(const std::string &shown, bool cut = false)
{
    return "corvane-launch: dropped \"" + shown + "\"" + (cut ? "..." : "") + ": not a start keyword (hide, on, off, help)\n";
}

std::string nobody_xauthority()
{
    return "XAUTHORITY=" + home_of(nobody) + "/.Xauthority";
}

// A signal set as /proc/PID/status shows it.
std::string signal_mask(std::initializer_list<int> signals)
{
    unsigned long long bits = 0;
    for (int sig : signals)
        bits |= 1ull << (sig - 1);
    char text[17];
    snprintf(text, sizeof text, "%016llx", bits);
    return text;
}

rlimit own_limit(int resource)
{
    rlimit lim{};
    getrlimit(resource, &lim);
    return lim;
}

std::string limit_text(int resource, const rlimit &lim)
{
    auto value = [](rlim_t v) { return v == RLIM_INFINITY ? std::string("unlimited") : std::to_string(v); };
    return std::to_string(resource) + ": " + value(lim.rlim_cur) + " " + value(lim.rlim_max) + "\n";
}

std::string descriptors_above_2(const record &rec)
{
    std::string text;
    for (const auto &[fd, target] : rec.fds)
        if (fd > 2)
            text += std::to_string(fd) + " " + target + "\n";
    return text;
}

#ifdef __SANITIZE_ADDRESS__
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
// The sanitizer runtime turns core files off in every process it runs in,
// the launcher among them.
constexpr bool core_files_off_by_the_runtime = sanitized;

class launcher : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why = setuid_unavailable();
        if (!why.empty())
            GTEST_SKIP() << "setuid-root runs are impossible here: " << why;
    }
};

} // namespace

TEST_F(launcher, setuid_copy_runs_dialer_as_root_with_only_first_argument_and_a_clean_environment)
{
    install();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> kept{"DISPLAY=:7", "LANG=de_DE.UTF-8", "LANGUAGE=de:en", "LC_ALL=C.UTF-8"};
    std::vector<std::string> env = kept;
    for (const char *hostile : {"GTK_MODULES=evil", "GTK2_RC_FILES=/tmp/evil/gtkrc", "GTK_PATH=/tmp/evil",
             "GDK_PIXBUF_MODULE_FILE=/tmp/evil/loaders.cache", "GDK_PIXBUF_MODULEDIR=/tmp/evil",
             "GIO_EXTRA_MODULES=/tmp/evil", "GIO_USE_VFS=evil", "XDG_DATA_DIRS=/tmp/evil", "XDG_CONFIG_HOME=/tmp/evil",
             "LD_LIBRARY_PATH=/tmp/evil", "GCONV_PATH=/tmp/evil", "LOCPATH=/tmp/evil", "NLSPATH=/tmp/evil/%N",
             "PATH=/tmp/evil:/usr/bin", "HOME=/tmp/evil", "IFS=x", "NO_EQUALS_SIGN"})
        env.push_back(hostile);

    run r = start(as_nobody({link_path, "on", "second"}), env);

    ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    EXPECT_TRUE(r.returned_first) << "the launcher waited for the dialer";
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex(proc_line_nobody))) << r.out;
    EXPECT_EQ(std::stoi(m[1]), r.pid);
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex(be_euid_root))) << r.out;
    EXPECT_NE(std::stoi(m[1]), r.pid) << "the parent itself became root";
    EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");

    auto rec = dialer_record();
    ASSERT_TRUE(rec) << "the dialer was not started; stderr: " << r.err;
    EXPECT_EQ(rec->uids, "0 0 0");
    EXPECT_EQ(rec->sigchld, "ignored");
    EXPECT_EQ(rec->args, (std::vector<std::string>{"corvane", "on"}));
    std::vector<std::string> want = kept;
    want.push_back(nobody_xauthority());
    for (const auto &e : fixed_env())
        want.push_back(e);
    EXPECT_EQ(rec->env, sorted(want));
}

TEST_F(launcher, caller_environment_is_filtered_case_by_case)
{
    struct env_case {
        const char *what;
        std::vector<std::string> given;
        std::vector<std::string> passed;   // besides PATH and HOME
    };
    const env_case cases[] = {
        {"caller's own XAUTHORITY is kept", {"DISPLAY=:3", "XAUTHORITY=/home/u/.Xauthority"},
            {"DISPLAY=:3", "XAUTHORITY=/home/u/.Xauthority"}},
        {"locale names naming files are dropped",
            {"LANG=C.UTF-8", "LANGUAGE=../../../tmp/evil", "LC_MESSAGES=/tmp/evil", "LC_CTYPE=C.UTF-8"},
            {"LANG=C.UTF-8", "LC_CTYPE=C.UTF-8", nobody_xauthority()}},
        {"an empty environment still gets the display cookie's place", {}, {nobody_xauthority()}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        install();
        ASSERT_FALSE(HasFatalFailure());
        run r = start(as_nobody({link_path}), c.given);
        auto rec = dialer_record();
        ASSERT_TRUE(rec) << r.err;
        std::vector<std::string> want = c.passed;
        for (const auto &e : fixed_env())
            want.push_back(e);
        EXPECT_EQ(rec->env, sorted(want));
    }
}

TEST_F(launcher, dialer_never_gets_a_looser_file_creation_mask_than_022)
{
    const struct {
        mode_t caller;
        const char *dialer;
    } cases[] = {{0, "022"}, {002, "022"}, {027, "027"}, {077, "077"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.caller);
        install();
        ASSERT_FALSE(HasFatalFailure());
        start(as_nobody({link_path}), {}, {.mask = c.caller});
        auto rec = dialer_record();
        ASSERT_TRUE(rec);
        EXPECT_EQ(rec->umask, c.dialer);
    }
}

// The dialer hands its command line to the toolkit, which reads options of
// its own from it ("--gtk-module=" loads a library): as root, only the four
// start keywords may reach it.
TEST_F(launcher, only_a_start_keyword_reaches_the_dialer)
{
    const std::string module = "--gtk-module=/tmp/evil/x.so";
    const std::string very_long(100000, 'x');
    const struct {
        const char *what;
        bool setuid;
        std::vector<std::string> given;
        std::vector<std::string> args;   // the dialer's whole argument vector
        std::string err;
    } cases[] = {
        {"a toolkit module", true, {module}, {"corvane"}, dropped(module)},
        {"another display", true, {"--display=:9"}, {"corvane"}, dropped("--display=:9")},
        {"a toolkit flag", true, {"--sync"}, {"corvane"}, dropped("--sync")},
        {"a very long argument, shown cut", true, {very_long}, {"corvane"}, dropped(very_long.substr(0, 100), true)},
        {"line breaks and terminal controls, shown escaped", true, {"hide\n\x1b[2J\"\\\xff"}, {"corvane"},
            dropped(R"(hide\n\033[2J\"\\\377)")},
        {"an empty argument", true, {""}, {"corvane"}, dropped("")},
        {"a keyword in another letter case", true, {"ON"}, {"corvane"}, dropped("ON")},
        {"a keyword, then a module", true, {"on", module}, {"corvane", "on"}, ""},
        {"help", true, {"help"}, {"corvane", "help"}, ""},
        {"a module, without the setuid bit", false, {module}, {"corvane"}, dropped(module)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        install({.setuid = c.setuid});
        ASSERT_FALSE(HasFatalFailure());
        std::vector<std::string> command{link_path};
        command.insert(command.end(), c.given.begin(), c.given.end());
        run r = start(as_nobody(command), {"DISPLAY=:1"});
        ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
        EXPECT_EQ(WEXITSTATUS(r.status), 0);
        EXPECT_EQ(r.err, c.err);
        auto rec = dialer_record();
        ASSERT_TRUE(rec) << r.err;
        EXPECT_EQ(rec->args, c.args);
    }
}

// A member of dip hands the launcher its groups, directory, terminal, an open
// file, blocked and ignored signals and lowered limits (a root write that
// hits a lowered file-size limit stops half-way). The root dialer gets none of
// it; without the setuid bit the dialer is the caller's and keeps it all,
// which shows that each part of the state really reached the launcher.
TEST_F(launcher, root_dialer_starts_from_a_clean_process_state)
{
    ASSERT_NE(dip_gid(), static_cast<gid_t>(-1)) << "the system has no group dip";
    // Soft limits only: a lowered hard limit is the next test's.
    const struct {
        int resource;
        rlim_t caller;   // the caller's soft limit
        rlim_t root;     // the root dialer's
    } limits[] = {
        {RLIMIT_FSIZE, 65536, RLIM_INFINITY},
        {RLIMIT_CPU, 600, RLIM_INFINITY},
        {RLIMIT_NOFILE, 32, 1024},
        {RLIMIT_STACK, 1 << 20, 8 << 20},
        {RLIMIT_CORE, core_files_off_by_the_runtime ? 0 : std::min<rlim_t>(1 << 20, own_limit(RLIMIT_CORE).rlim_max),
            0},
        {RLIMIT_NPROC, 64, own_limit(RLIMIT_NPROC).rlim_max},
    };
    caller_state caller{
        .cwd = work_dir,
        .extra_fd = 9,
        .blocked = {SIGTERM, SIGALRM},
        .ignored = {SIGXFSZ, SIGHUP, SIGINT},
        .terminal = true,
    };
    std::string caller_limits, root_limits;
    for (const auto &l : limits) {
        rlim_t hard = own_limit(l.resource).rlim_max;
        caller.limits.push_back({l.resource, {l.caller, hard}});
        caller_limits += limit_text(l.resource, {l.caller, hard});
        root_limits += limit_text(l.resource, {l.root, std::max(hard, l.root)});
    }
    auto limits_seen = [&limits](const record &r) {
        std::string text;
        for (const auto &l : limits)
            text += r.limits.count(l.resource) ? limit_text(l.resource, r.limits.at(l.resource)) : "none";
        return text;
    };
    const std::string nobody_id = std::to_string(nobody);
    const struct {
        const char *what;
        std::function<std::string(const record &)> seen;
        std::string root;      // what the setuid launcher's dialer sees
        std::string caller;    // what the caller's own dialer sees
    } facts[] = {
        {"user ids", [](const record &r) { return r.uids; }, "0 0 0", nobody_id + " " + nobody_id + " " + nobody_id},
        {"group ids", [](const record &r) { return r.gids; }, "0 0 0 0",
            nobody_id + " " + nobody_id + " " + nobody_id + " " + nobody_id},
        {"supplementary groups", [](const record &r) { return r.groups; }, "", std::to_string(dip_gid())},
        {"working directory", [](const record &r) { return r.cwd; }, "/", work_dir},
        {"session", [](const record &r) { return r.sid == r.pid ? "its own" : "the caller's"; }, "its own",
            "the caller's"},
        {"terminal number", [](const record &r) { return r.tty_nr == 0 ? "none" : "a terminal"; }, "none",
            "a terminal"},
        {"controlling terminal", [](const record &r) { return r.dev_tty; }, strerror(ENXIO), "opened"},
        {"standard input", [](const record &r) { return r.fds.count(0) ? r.fds.at(0).substr(0, 9) : "closed"; },
            "/dev/null", "/dev/pts/"},
        {"standard output and error",
            [](const record &r) {
                return r.fds.count(1) && r.fds.count(2) ? r.fds.at(1).substr(0, 5) + r.fds.at(2).substr(0, 5)
                                                        : "closed";
            },
            "pipe:pipe:", "pipe:pipe:"},
        {"descriptors above 2", descriptors_above_2, "", "9 " + work_dir + "/caller-file\n"},
        {"blocked signals", [](const record &r) { return r.sigblk; }, signal_mask({}),
            signal_mask({SIGTERM, SIGALRM})},
        {"ignored signals", [](const record &r) { return r.sigign; }, signal_mask({SIGCHLD}),
            signal_mask({SIGCHLD, SIGXFSZ, SIGHUP, SIGINT})},
        {"limits", limits_seen, root_limits, caller_limits},
    };
    for (bool setuid : {true, false}) {
        SCOPED_TRACE(setuid ? "setuid root" : "without the setuid bit");
        install({.setuid = setuid, .dip_only = true});
        ASSERT_FALSE(HasFatalFailure());
        run r = start(as_dip_member({link_path, "hide"}), {"DISPLAY=:1"}, caller);
        ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
        EXPECT_EQ(WEXITSTATUS(r.status), 0);
        EXPECT_EQ(r.err, "");
        auto rec = dialer_record();
        ASSERT_TRUE(rec) << "the dialer was not started; stderr: " << r.err;
        for (const auto &f : facts)
            EXPECT_EQ(f.seen(*rec), setuid ? f.root : f.caller) << f.what;
    }
}

// A hard limit the caller lowered can only be raised again with a right the
// system may withhold from root (as a container does): then, as whenever the
// caller's state cannot be left behind, nothing is started.
TEST_F(launcher, state_that_cannot_be_cleaned_refuses_the_start)
{
    const bool can_raise = prctl(PR_CAPBSET_READ, CAP_SYS_RESOURCE) == 1;
    const struct {
        const char *what;
        layout l;
        int resource;          // lowered to soft and hard `lowered` by the caller, or -1
        rlim_t lowered, put_back;
        bool refused;
        const char *call;      // the one that fails
        // LeakSanitizer ends a process setuid to a user other than root
        // with an error of its own: it may not stop that process with
        // ptrace, nor read its options from its /proc entry.
        bool sanitizer_breaks_it = false;
    } cases[] = {
        {"file size", {}, RLIMIT_FSIZE, 65536, RLIM_INFINITY, !can_raise, "setrlimit(RLIMIT_FSIZE)"},
        {"descriptors", {}, RLIMIT_NOFILE, 64, 1024, !can_raise, "setrlimit(RLIMIT_NOFILE)"},
        {"stack", {}, RLIMIT_STACK, 1 << 20, 8 << 20, !can_raise, "setrlimit(RLIMIT_STACK)"},
        {"processor time", {}, RLIMIT_CPU, 600, RLIM_INFINITY, !can_raise, "setrlimit(RLIMIT_CPU)"},
        {"a launcher made setuid to a user, who cannot drop the caller's groups", {.launcher_owner = 1}, -1, 0,
            0, true, "setgroups()", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (sanitized && c.sanitizer_breaks_it)
            continue;
        install(c.l);
        ASSERT_FALSE(HasFatalFailure());
        caller_state caller;
        if (c.resource >= 0)
            caller.limits.push_back({c.resource, {c.lowered, c.lowered}});
        run r = start(as_nobody({link_path, "on"}), {}, caller);
        ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
        EXPECT_EQ(WEXITSTATUS(r.status), 0);
        EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(be_euid:I think I done\.Real uid = \d+)"))) << r.out;
        auto rec = dialer_record();
        if (c.refused) {
            EXPECT_EQ(r.err, std::string("corvane-launch :") + c.call + ":Operation not permitted ! corvane is not started.\n");
            EXPECT_FALSE(rec);
            continue;
        }
        EXPECT_EQ(r.err, "");
        ASSERT_TRUE(rec);
        EXPECT_EQ(limit_text(c.resource, rec->limits[c.resource]), limit_text(c.resource, {c.put_back, c.put_back}));
    }
}

TEST_F(launcher, without_argument_the_dialer_gets_no_keyword)
{
    install();
    ASSERT_FALSE(HasFatalFailure());
    run r = start(as_nobody({link_path}), {"DISPLAY=:1"});
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
    auto rec = dialer_record();
    ASSERT_TRUE(rec) << r.err;
    EXPECT_EQ(rec->args, std::vector<std::string>{"corvane"});
}

TEST_F(launcher, without_setuid_bit_warns_and_starts_dialer_as_caller)
{
    install({.setuid = false});
    ASSERT_FALSE(HasFatalFailure());
    run r = start(as_nobody({link_path, "hide"}), {"DISPLAY=:1"});

    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(Proc pid = (\d+) euid = 65534 ,ruid = 65534 \n)"))) << r.out;
    EXPECT_EQ(std::stoi(m[1]), r.pid);
    EXPECT_NE(r.out.find(warning), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("be_euid:"), std::string::npos) << r.out;
    auto rec = dialer_record();
    ASSERT_TRUE(rec) << r.err;
    EXPECT_EQ(rec->uids, "65534 65534 65534");
    EXPECT_EQ(rec->args, (std::vector<std::string>{"corvane", "hide"}));
}

// A dialer that cannot be run, or that someone but root could have put or
// changed beside a setuid launcher, is reported and not started.
TEST_F(launcher, only_a_dialer_that_can_run_safely_is_started)
{
    const struct {
        const char *what;
        layout l;
        const char *error;   // none: the dialer runs
    } cases[] = {
        {"missing", {.d = dialer::missing}, "No such file or directory"},
        {"not executable", {.d = dialer::not_executable}, "Permission denied"},
        {"writable by others", {.d = dialer::writable_by_others}, "Operation not permitted"},
        {"in a directory of the caller's, as through a hard link", {.dir_owner = nobody}, "Operation not permitted"},
        {"caller's own, without the setuid bit", {.setuid = false, .dir_owner = nobody}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        install(c.l);
        ASSERT_FALSE(HasFatalFailure());
        run r = start(as_nobody({link_path, "on"}), {});
        ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
        EXPECT_EQ(WEXITSTATUS(r.status), 0);
        EXPECT_TRUE(std::regex_search(r.out, std::regex(R"((^|\n)Proc pid = \d+ euid = )"))) << r.out;
        if (c.error == nullptr) {
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(dialer_record());
            continue;
        }
        EXPECT_EQ(r.err, link_path + " :execl():" + c.error + " !\n");
        EXPECT_TRUE(std::regex_search(r.out, std::regex(be_euid_root))) << r.out;
        EXPECT_FALSE(dialer_record());
    }
}

TEST_F(launcher, dialer_is_found_beside_a_launcher_whose_path_exceeds_1024_bytes)
{
    std::string dir = work_dir + "/deep";
    for (int i = 0; i < 6; ++i)
        dir += "/" + std::string(200, static_cast<char>('a' + i));
    ASSERT_GT(dir.size(), 1024u);
    install({.dir = dir});
    ASSERT_FALSE(HasFatalFailure());
    run r = start(as_nobody({link_path, "off"}), {});
    EXPECT_EQ(r.err, "");
    auto rec = dialer_record();
    ASSERT_TRUE(rec) << r.err;
    EXPECT_EQ(rec->uids, "0 0 0");
    EXPECT_EQ(rec->args, (std::vector<std::string>{"corvane", "off"}));
}

TEST_F(launcher, unknown_own_directory_is_reported_and_nothing_is_started)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer runtime in the launcher reads its options and its threads from /proc, "
                    "which this case hides";
#endif
    install();
    ASSERT_FALSE(HasFatalFailure());
    // With an empty /proc the launcher cannot read its own executable's link.
    run r = start({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                      "mount -t tmpfs none /proc && exec \"$0\" \"$@\"", install_dir + "/corvane-launch", "on"},
        {});
    ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
    EXPECT_EQ(r.err, "readlink():: No such file or directory\n");
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(^Proc pid = \d+ euid = 0 ,ruid = 0 \n$)"))) << r.out;
    EXPECT_FALSE(dialer_record());
}
