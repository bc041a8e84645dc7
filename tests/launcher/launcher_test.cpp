// SPDX-License-Identifier: GPL-2.0-or-later
// The real corvane-launch, installed setuid root beside a recording
// stand-in for the windows, with a recording stand-in for the helper at the
// helper's fixed place, run by the nobody user through a symbolic link in
// another directory.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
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

#include "corvane_paths.h"
#include "launch_helpers.h"
#include "wire/wire.h"

using namespace launch;

namespace {

const std::string proc_line_nobody = R"(Proc pid = (\d+) euid = 0 ,ruid = 65534 \n)";
const std::string be_euid_root = R"(be_euid:I think I done\.Real uid = 0, effective uid = 0 pid = (\d+)\n)";
const std::string warning = "Warning: This program wasn't marked setuid in the filesystem.\n";
const std::string nobody_ids = "65534 65534 65534";
const std::string no_capabilities = "0000000000000000";
const std::string helper_dir = std::filesystem::path(HELPER_PATH).parent_path();

std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The one line a first argument that is no start keyword leaves on
// standard error, showing the argument as SHOWN (marked when cut).
std::string dropped(const std::string &shown, bool cut = false)
{
    return "corvane-launch: dropped \"" + shown + "\"" + (cut ? "..." : "") + ": not a start keyword (hide, on, off, help)\n";
}

// The one line a helper that is not started leaves on standard error.
std::string helper_refused(const std::string &why)
{
    return "corvane-launch: " + why + ": corvane is not started\n";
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

// The ignored signals as a program can choose them: the C library keeps 32
// and 33 for itself (no sigaction reaches them, and it sets its own handlers
// where it uses them), so what a parent such as make left there is not the
// launcher's to clear.
std::string ignored_by_choice(const record &r)
{
    unsigned long long mask = std::stoull(r.sigign, nullptr, 16);
    mask &= ~((1ULL << (32 - 1)) | (1ULL << (33 - 1)));
    char text[17];
    snprintf(text, sizeof text, "%016llx", mask);
    return text;
}

// A field of the test's own /proc/self/status.
std::string own_status(const std::string &field)
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field + ":"))
            return line.substr(line.find_first_not_of(" \t", field.size() + 1));
    return "";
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

std::string mask_text(mode_t mask)
{
    char text[8];
    snprintf(text, sizeof text, "%03o", static_cast<unsigned>(mask));
    return text;
}

// The windows' end of the socket pair, or -1.
int helper_fd_of(const record &rec)
{
    return rec.helper_fd.empty() || rec.helper_fd == "none" ? -1 : std::stoi(rec.helper_fd);
}

// The descriptors above 2 and what they name, a socket without its inode
// number; the windows' end of the pair to the helper is left out.
std::string descriptors_above_2(const record &rec)
{
    std::string text;
    for (const auto &[fd, target] : rec.fds)
        if (fd > 2 && fd != helper_fd_of(rec))
            text += std::to_string(fd) + " " + (target.starts_with("socket:") ? "socket" : target) + "\n";
    return text;
}

// What the helper answers the windows when both ends are one pair.
std::string answer_between(const record &helper, const record &windows)
{
    return "helper " + std::to_string(helper.pid) + " got windows " + std::to_string(windows.pid);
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

// The caller's own choices (a toolkit module among them) reach the windows,
// which run with nothing but the caller's rights; only the language reaches
// the root helper. The two hold the ends of one socket pair.
TEST_F(launcher, setuid_copy_starts_a_root_helper_and_the_windows_as_the_caller_joined_by_one_socket_pair)
{
    install({.dip_only = true});
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> language{"LANG=de_DE.UTF-8", "LANGUAGE=de:en", "LC_ALL=C.UTF-8"};
    const std::vector<std::string> callers_own{"DISPLAY=:7", "XAUTHORITY=/tmp/u/.Xauthority", "GTK_MODULES=/tmp/x",
        "GTK2_RC_FILES=/tmp/x/gtkrc", "GTK_PATH=/tmp/x", "GDK_PIXBUF_MODULE_FILE=/tmp/x/loaders.cache",
        "GIO_EXTRA_MODULES=/tmp/x", "XDG_DATA_DIRS=/tmp/x", "LC_MESSAGES=/tmp/x", "PATH=/tmp/x:/usr/bin",
        "HOME=/tmp/x", "IFS=x", "NO_EQUALS_SIGN"};
    // The C library drops these from the environment of every setuid
    // program: the launcher never sees them.
    const std::vector<std::string> dropped_by_libc{"LD_LIBRARY_PATH=/tmp/x", "GCONV_PATH=/tmp/x", "LOCPATH=/tmp/x",
        "NLSPATH=/tmp/x/%N"};

    run r = start(as_dip_member({link_path, "on", "second"}), joined(joined(language, callers_own), dropped_by_libc));

    ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    EXPECT_TRUE(r.returned_first) << "the launcher waited for the windows";
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex(proc_line_nobody))) << r.out;
    EXPECT_EQ(std::stoi(m[1]), r.pid);
    auto helper = helper_record();
    auto windows = windows_record();
    ASSERT_TRUE(helper) << "the helper was not started; stderr: " << r.err;
    ASSERT_TRUE(windows) << "the windows were not started; stderr: " << r.err;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex(be_euid_root))) << r.out;
    EXPECT_EQ(std::stol(m[1]), helper->pid) << "be_euid's line is the helper's";

    EXPECT_EQ(helper->uids, "0 0 0");
    EXPECT_NE(helper->capeff, no_capabilities);
    EXPECT_EQ(helper->args, std::vector<std::string>{"corvane-helper"});
    EXPECT_EQ(helper->env, sorted(joined(language, helper_fixed_env())));
    EXPECT_EQ(helper->fd3, "unix seqpacket");
    EXPECT_EQ(helper->sigchld, "ignored");

    EXPECT_EQ(windows->uids, nobody_ids);
    EXPECT_EQ(windows->gids, "65534 65534 65534 65534");
    EXPECT_EQ(windows->groups, std::to_string(dip_gid()));
    EXPECT_EQ(windows->capprm + " " + windows->capeff + " " + windows->capamb,
        no_capabilities + " " + no_capabilities + " " + no_capabilities);
    EXPECT_EQ(windows->args, (std::vector<std::string>{"corvane", "on"}));
    EXPECT_EQ(windows->env,
        sorted(joined(joined(language, callers_own), {std::string(HELPER_FD_VARIABLE) + "=" + windows->helper_fd})));
    EXPECT_EQ(windows->helper_socket, "unix seqpacket");
    EXPECT_EQ(windows->helper_answer, answer_between(*helper, *windows));
    EXPECT_EQ(windows->sigchld, "ignored");
}

TEST_F(launcher, caller_environment_reaches_the_windows_whole_and_the_helper_only_as_language)
{
    const struct {
        const char *what;
        std::vector<std::string> given;
        std::vector<std::string> helper;    // besides PATH and HOME
        std::vector<std::string> windows;   // besides the helper's descriptor
    } cases[] = {
        {"the display and its cookie", {"DISPLAY=:3", "XAUTHORITY=/home/u/.Xauthority"}, {},
            {"DISPLAY=:3", "XAUTHORITY=/home/u/.Xauthority"}},
        {"locale names naming files",
            {"LANG=C.UTF-8", "LANGUAGE=../../../tmp/evil", "LC_MESSAGES=/tmp/evil", "LC_CTYPE=C.UTF-8"},
            {"LANG=C.UTF-8", "LC_CTYPE=C.UTF-8"},
            {"LANG=C.UTF-8", "LANGUAGE=../../../tmp/evil", "LC_MESSAGES=/tmp/evil", "LC_CTYPE=C.UTF-8"}},
        {"a helper descriptor the caller names", {"CORVANE_HELPER_FD=0", "CORVANE_HELPER_FD=1"}, {}, {}},
        {"an empty environment", {}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        install();
        ASSERT_FALSE(HasFatalFailure());
        run r = start(as_nobody({link_path}), c.given);
        auto helper = helper_record();
        auto windows = windows_record();
        ASSERT_TRUE(helper && windows) << r.err;
        EXPECT_EQ(helper->env, sorted(joined(c.helper, helper_fixed_env())));
        EXPECT_EQ(windows->env, sorted(joined(c.windows, {std::string(HELPER_FD_VARIABLE) + "=" + windows->helper_fd})));
        EXPECT_EQ(windows->helper_answer, answer_between(*helper, *windows));
    }
}

TEST_F(launcher, helper_never_gets_a_looser_file_creation_mask_than_022_and_the_windows_keep_the_callers)
{
    const struct {
        mode_t caller;
        const char *helper;
    } cases[] = {{0, "022"}, {002, "022"}, {027, "027"}, {077, "077"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.caller);
        install();
        ASSERT_FALSE(HasFatalFailure());
        start(as_nobody({link_path}), {}, {.mask = c.caller});
        auto helper = helper_record();
        auto windows = windows_record();
        ASSERT_TRUE(helper && windows);
        EXPECT_EQ(helper->umask, c.helper);
        EXPECT_EQ(windows->umask, mask_text(c.caller));
    }
}

// The launcher's command line is a start keyword and nothing else: a
// toolkit option ("--gtk-module=" loads a library) never reaches the
// windows through it. "help" needs no helper, and none is started for it.
TEST_F(launcher, only_a_start_keyword_reaches_the_dialer)
{
    const std::string module = "--gtk-module=/tmp/evil/x.so";
    const std::string very_long(100000, 'x');
    const struct {
        const char *what;
        bool setuid;
        std::vector<std::string> given;
        std::vector<std::string> args;   // the windows' whole argument vector
        std::string err;
        bool helper = true;              // started, when the launcher is setuid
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
        {"help", true, {"help"}, {"corvane", "help"}, "", false},
        {"a module, without the setuid bit", false, {module}, {"corvane"}, dropped(module), false},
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
        auto windows = windows_record();
        ASSERT_TRUE(windows) << r.err;
        EXPECT_EQ(windows->args, c.args);
        EXPECT_EQ(windows->uids, nobody_ids);
        EXPECT_EQ(helper_record().has_value(), c.helper);
        EXPECT_EQ(windows->helper_fd == "none", !c.helper) << windows->helper_fd;
    }
}

TEST_F(launcher, help_starts_the_windows_even_without_a_helper)
{
    install({.helper = {.present = false}});
    ASSERT_FALSE(HasFatalFailure());
    run r = start(as_nobody({link_path, "help"}), {"DISPLAY=:1"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("be_euid:"), std::string::npos) << r.out;
    auto windows = windows_record();
    ASSERT_TRUE(windows) << r.err;
    EXPECT_EQ(windows->args, (std::vector<std::string>{"corvane", "help"}));
    EXPECT_EQ(windows->uids, nobody_ids);
    EXPECT_EQ(windows->helper_fd, "none");
}

// A member of dip hands the launcher its groups, directory, terminal, an open
// file, blocked and ignored signals and lowered limits (a root write that
// hits a lowered file-size limit stops half-way). The root helper gets none
// of it. The windows are the caller's, with or without the setuid bit, and
// keep it all but the caller's session (its terminal stays their input),
// which shows that each part of the state really reached the launcher.
TEST_F(launcher, root_helper_starts_from_a_clean_process_state_and_the_windows_keep_the_callers)
{
    ASSERT_NE(dip_gid(), static_cast<gid_t>(-1)) << "the system has no group dip";
    // Soft limits only: a lowered hard limit is the next test's.
    const struct {
        int resource;
        rlim_t caller;   // the caller's soft limit
        rlim_t root;     // the root helper's
    } limits[] = {
        {RLIMIT_FSIZE, 65536, RLIM_INFINITY},
        {RLIMIT_CPU, 600, RLIM_INFINITY},
        {RLIMIT_NOFILE, 32, 1024},
        {RLIMIT_STACK, 1 << 20, 8 << 20},
        {RLIMIT_CORE, core_files_off_by_the_runtime ? 0 : std::min<rlim_t>(1 << 20, own_limit(RLIMIT_CORE).rlim_max),
            0},
        // The process count is nobody's over the whole machine, where
        // other runs may have many: low, but not so low it stops the exec.
        {RLIMIT_NPROC, std::min<rlim_t>(4096, own_limit(RLIMIT_NPROC).rlim_max / 2), own_limit(RLIMIT_NPROC).rlim_max},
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
    const std::string root_capabilities = own_status("CapBnd");
    const struct {
        const char *what;
        std::function<std::string(const record &)> seen;
        std::string helper;    // what the setuid launcher's helper sees
        std::string caller;    // what the windows see, with or without the setuid bit
    } facts[] = {
        {"user ids", [](const record &r) { return r.uids; }, "0 0 0", nobody_ids},
        {"group ids", [](const record &r) { return r.gids; }, "0 0 0 0",
            nobody_id + " " + nobody_id + " " + nobody_id + " " + nobody_id},
        {"supplementary groups", [](const record &r) { return r.groups; }, "", std::to_string(dip_gid())},
        {"permitted, effective and ambient capabilities",
            [](const record &r) { return r.capprm + " " + r.capeff + " " + r.capamb; },
            root_capabilities + " " + root_capabilities + " " + no_capabilities,
            no_capabilities + " " + no_capabilities + " " + no_capabilities},
        {"working directory", [](const record &r) { return r.cwd; }, "/", work_dir},
        // The windows leave the caller's session as well, so that a hang-up
        // of the caller's terminal reaches neither.
        {"session", [](const record &r) { return r.sid == r.pid ? "its own" : "the caller's"; }, "its own",
            "its own"},
        {"terminal number", [](const record &r) { return r.tty_nr == 0 ? "none" : "a terminal"; }, "none", "none"},
        {"controlling terminal", [](const record &r) { return r.dev_tty; }, strerror(ENXIO), strerror(ENXIO)},
        {"standard input", [](const record &r) { return r.fds.count(0) ? r.fds.at(0).substr(0, 9) : "closed"; },
            "/dev/null", "/dev/pts/"},
        {"standard output and error",
            [](const record &r) {
                return r.fds.count(1) && r.fds.count(2) ? r.fds.at(1).substr(0, 5) + r.fds.at(2).substr(0, 5)
                                                        : "closed";
            },
            "pipe:pipe:", "pipe:pipe:"},
        {"descriptors above 2 (but the windows' end to the helper)", descriptors_above_2, "3 socket\n",
            "9 " + work_dir + "/caller-file\n"},
        {"blocked signals", [](const record &r) { return r.sigblk; }, signal_mask({}),
            signal_mask({SIGTERM, SIGALRM})},
        {"ignored signals", ignored_by_choice, signal_mask({SIGCHLD}),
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
        auto windows = windows_record();
        ASSERT_TRUE(windows) << "the windows were not started; stderr: " << r.err;
        auto helper = helper_record();
        ASSERT_EQ(helper.has_value(), setuid);
        for (const auto &f : facts) {
            EXPECT_EQ(f.seen(*windows), f.caller) << "the windows' " << f.what;
            if (helper) {
                EXPECT_EQ(f.seen(*helper), f.helper) << "the helper's " << f.what;
            }
        }
        if (helper) {
            EXPECT_EQ(windows->helper_answer, answer_between(*helper, *windows));
        }
    }
}

// A launcher installed setgid root as well raises the effective group id
// too: the windows give it up with the user id.
TEST_F(launcher, a_launcher_setgid_as_well_leaves_the_windows_only_the_callers_groups)
{
    install({.setgid = true});
    ASSERT_FALSE(HasFatalFailure());
    run r = start(as_dip_member({link_path}), {});
    EXPECT_EQ(r.err, "");
    auto helper = helper_record();
    auto windows = windows_record();
    ASSERT_TRUE(helper && windows) << r.err;
    EXPECT_EQ(windows->gids, "65534 65534 65534 65534");
    EXPECT_EQ(windows->groups, std::to_string(dip_gid()));
    EXPECT_EQ(windows->uids, nobody_ids);
    EXPECT_EQ(helper->gids, "0 0 0 0");
}

// Descriptors 0 to 2 the caller left closed are the C library's to fill in
// a setuid program: the socket pair never lands there, where the helper or
// the windows would take it for their input or output.
TEST_F(launcher, a_caller_without_standard_descriptors_never_gets_the_socket_pair_there)
{
    install();
    ASSERT_FALSE(HasFatalFailure());
    start(as_nobody({link_path}), {}, {.closed = {0, 1, 2}});
    auto windows = await_windows_record();
    auto helper = helper_record();
    ASSERT_TRUE(helper && windows);
    for (const auto *rec : {&*helper, &*windows})
        for (int fd = 0; fd <= 2; ++fd) {
            ASSERT_TRUE(rec->fds.count(fd)) << fd;
            EXPECT_FALSE(rec->fds.at(fd).starts_with("socket:")) << fd << " " << rec->fds.at(fd);
        }
    EXPECT_EQ(descriptors_above_2(*helper), "3 socket\n");
    EXPECT_EQ(helper->fd3, "unix seqpacket");
    EXPECT_GT(helper_fd_of(*windows), 2);
    EXPECT_EQ(windows->helper_answer, answer_between(*helper, *windows));
}

// A hard limit the caller lowered can only be raised again with a right the
// system may withhold from root (as a container does): then, as whenever the
// caller's state cannot be left behind, neither the helper nor the windows
// are started. The windows keep the caller's limits.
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
        auto helper = helper_record();
        auto windows = windows_record();
        if (c.refused) {
            EXPECT_EQ(r.err, std::string("corvane-launch :") + c.call + ":Operation not permitted ! corvane is not started.\n");
            EXPECT_FALSE(helper);
            EXPECT_FALSE(windows);
            continue;
        }
        EXPECT_EQ(r.err, "");
        ASSERT_TRUE(helper && windows);
        EXPECT_EQ(limit_text(c.resource, helper->limits[c.resource]), limit_text(c.resource, {c.put_back, c.put_back}));
        EXPECT_EQ(limit_text(c.resource, windows->limits[c.resource]), limit_text(c.resource, {c.lowered, c.lowered}));
    }
}

TEST_F(launcher, without_argument_the_dialer_gets_no_keyword)
{
    install();
    ASSERT_FALSE(HasFatalFailure());
    run r = start(as_nobody({link_path}), {"DISPLAY=:1"});
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
    auto windows = windows_record();
    ASSERT_TRUE(windows) << r.err;
    EXPECT_EQ(windows->args, std::vector<std::string>{"corvane"});
}

// Without the setuid bit the windows start a helper of their own: the
// launcher starts none and names none, not even one the caller named.
TEST_F(launcher, without_setuid_bit_warns_and_starts_only_the_windows_as_caller)
{
    install({.setuid = false});
    ASSERT_FALSE(HasFatalFailure());
    run r = start(as_nobody({link_path, "hide"}), {"DISPLAY=:1", "GTK_MODULES=/tmp/x", "CORVANE_HELPER_FD=1"});

    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
    EXPECT_EQ(r.err, "");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(Proc pid = (\d+) euid = 65534 ,ruid = 65534 \n)"))) << r.out;
    EXPECT_EQ(std::stoi(m[1]), r.pid);
    EXPECT_NE(r.out.find(warning), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("be_euid:"), std::string::npos) << r.out;
    auto windows = windows_record();
    ASSERT_TRUE(windows) << r.err;
    EXPECT_EQ(windows->uids, nobody_ids);
    EXPECT_EQ(windows->args, (std::vector<std::string>{"corvane", "hide"}));
    EXPECT_EQ(windows->env, (std::vector<std::string>{"DISPLAY=:1", "GTK_MODULES=/tmp/x"}));
    EXPECT_EQ(windows->helper_fd, "none");
    EXPECT_FALSE(helper_record());
}

// The warning tells of the file, not of the ids: root running the setuid
// launcher has equal ids too, and its file is marked all the same.
TEST_F(launcher, setuid_warning_is_given_only_when_the_file_lacks_the_bit)
{
    const struct {
        const char *what;
        bool setuid;
        bool by_root;
        bool warned;
    } cases[] = {
        {"nobody, setuid file", true, false, false},
        {"nobody, plain file", false, false, true},
        {"root, setuid file", true, true, false},
        {"root, plain file", false, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        install({.setuid = c.setuid});
        ASSERT_FALSE(HasFatalFailure());
        std::vector<std::string> command{link_path, "hide"};
        run r = start(c.by_root ? command : as_nobody(command), {"DISPLAY=:1"});
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
        EXPECT_EQ(r.out.find(warning) != std::string::npos, c.warned) << r.out;
        auto windows = windows_record();
        ASSERT_TRUE(windows) << r.err;
        EXPECT_EQ(windows->uids, c.by_root ? "0 0 0" : nobody_ids);
    }
}

// Windows that cannot be run, or that someone but root could have put or
// changed beside a setuid launcher (and so be handed each caller's end to
// the helper), are reported; neither they nor the helper are started.
TEST_F(launcher, only_a_dialer_that_can_run_safely_is_started)
{
    const struct {
        const char *what;
        layout l;
        const char *error;   // none: the dialer runs
        std::string named;   // the line that names an unsafe place and why
    } cases[] = {
        {"missing", {.d = dialer::missing}, "No such file or directory", ""},
        {"not executable", {.d = dialer::not_executable}, "Permission denied", ""},
        {"writable by others", {.d = dialer::writable_by_others}, "Operation not permitted",
         "corvane-launch: " + install_dir + "/corvane is writable by others .\n"},
        {"in a directory of the caller's, as through a hard link", {.dir_owner = nobody},
         "Operation not permitted", "corvane-launch: " + install_dir + " is not owned by root .\n"},
        {"caller's own, without the setuid bit", {.setuid = false, .dir_owner = nobody}, nullptr, ""},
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
            EXPECT_TRUE(windows_record());
            continue;
        }
        EXPECT_EQ(r.err, c.named + link_path + " :execl():" + c.error + " !\n");
        EXPECT_EQ(r.out.find("be_euid:"), std::string::npos) << r.out;
        EXPECT_FALSE(windows_record());
        EXPECT_FALSE(helper_record());
    }
}

// The helper runs as root whatever its place holds: a place someone but
// root could change, or a helper that cannot run, is named with the reason
// in one line, and neither the helper nor the windows are started (the
// windows would otherwise hold an end nobody answers).
TEST_F(launcher, only_a_helper_that_only_root_can_change_is_started)
{
    const gid_t dip = dip_gid();
    ASSERT_NE(dip, static_cast<gid_t>(-1)) << "the system has no group dip";
    const std::string path = HELPER_PATH;
    const struct {
        const char *what;
        helper_layout h;
        std::string refusal;   // empty: both start
    } cases[] = {
        {"missing", {.present = false}, path + ": No such file or directory"},
        {"its directory missing", {.dir_present = false}, helper_dir + ": No such file or directory"},
        {"in a directory writable by others", {.dir_mode = 0777}, helper_dir + " is writable by others"},
        {"in a sticky directory writable by others", {.dir_mode = 01777}, helper_dir + " is writable by others"},
        {"in a directory writable by dip", {.dir_group = dip, .dir_mode = 0775},
            helper_dir + " is writable by a group other than root's"},
        {"in a directory of the caller's", {.dir_owner = nobody}, helper_dir + " is not owned by root"},
        {"the caller's", {.owner = nobody}, path + " is not owned by root"},
        {"writable by others", {.mode = 0757}, path + " is writable by others"},
        {"writable by dip", {.group = dip, .mode = 0775}, path + " is writable by a group other than root's"},
        {"not executable", {.mode = 0644}, path + ": Permission denied"},
        {"it and its directory writable by root's group", {.dir_mode = 0775, .mode = 0775}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        install({.helper = c.h});
        ASSERT_FALSE(HasFatalFailure());
        run r = start(as_nobody({link_path, "on"}), {});
        ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
        EXPECT_EQ(WEXITSTATUS(r.status), 0);
        EXPECT_TRUE(std::regex_search(r.out, std::regex(be_euid_root))) << r.out;
        auto helper = helper_record();
        auto windows = windows_record();
        if (c.refusal.empty()) {
            EXPECT_EQ(r.err, "");
            ASSERT_TRUE(helper && windows) << r.err;
            EXPECT_EQ(windows->helper_answer, answer_between(*helper, *windows));
            continue;
        }
        EXPECT_EQ(r.err, helper_refused(c.refusal));
        EXPECT_FALSE(helper);
        EXPECT_FALSE(windows);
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
    auto windows = windows_record();
    ASSERT_TRUE(windows) << r.err;
    EXPECT_EQ(windows->uids, nobody_ids);
    EXPECT_EQ(windows->args, (std::vector<std::string>{"corvane", "off"}));
    EXPECT_TRUE(helper_record());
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
    EXPECT_FALSE(windows_record());
    EXPECT_FALSE(helper_record());
}
