// SPDX-License-Identifier: GPL-2.0-or-later
#include "split_helpers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "corvane_paths.h"
#include "support/sandbox_pids.h"
#include "support/support.h"
#include "wire/wire.h"
#include "common/resources.h"

namespace fs = std::filesystem;

namespace split {

// Starts the programs the split tests run and observes them from outside. Children go through
// spawn, which fixes their arguments, environment and output files, and are collected by reap;
// process queries rest on running, which matches the exe link of the sandbox's processes.
// install_launcher has to come before launch, which executes the copy made under bin_dir. Sockets
// are traced through netlink and /proc, and file activity through inotify. What takes time is
// polled against a limit, so a condition that never comes ends as a test failure instead of a
// hang.
const std::string bin_dir = "/usr/local/bin";
// Built from bin_dir, so it must stay below it: objects of one file are initialised in the order
// of their definition.
const std::string windows_exe = bin_dir + "/corvane";

namespace {

const std::string caller_home = "/tmp/caller-home";
const std::string attacker_dir = "/tmp/attacker";

// In a child about to become another program: its output and error go to
// the files named, its input is empty and nothing else of the test's stays
// open.
void child_descriptors(const std::string &out, const std::string &err)
{
    int null = open("/dev/null", O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit skips the exit handlers inherited from the test process. The parent sees 126 for a
    // failure here and 127 when the exec itself failed.
    if (null < 0 || o < 0 || e < 0 || dup2(null, 0) != 0 || dup2(o, 1) != 1 || dup2(e, 2) != 2)
        _exit(126);
    // Comes after the dup2 calls, because the three descriptors just opened are normally among
    // those closed here.
    close_range(3, ~0u, 0);
    // An ignored signal stays ignored across an exec; with SIGCHLD ignored, the new program could
    // not collect its own children's statuses.
    signal(SIGCHLD, SIG_DFL);
}

// Returns the child's pid, or -1 when fork fails. execve does not search PATH, so the command's
// first word must be a path, and the environment given is the whole of what the program gets.
int spawn(std::vector<std::string> command, const std::vector<std::string> &env, const std::string &out,
          const std::string &err)
{
    std::vector<std::string> envs = env;
    std::vector<char *> argv = c_pointers(command), envp = c_pointers(envs);
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        child_descriptors(out, err);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// The wait status of a child, once it has ended; -1 (reported) when it
// has not within 30 s.
int reap(int pid, const std::string &what)
{
    // The status is the raw one from waitpid: an exit code of 127 arrives as 127 * 256 = 32512 and
    // needs WIFEXITED and WEXITSTATUS. WNOHANG gives 0 while the child runs, which keeps the wait
    // going.
    int status = -1;
    if (!wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30000)) {
        ADD_FAILURE() << what << " did not end within 30 s";
        return -1;
    }
    return status;
}

std::string exe_of(const fs::path &proc_entry)
{
    // With an error code, a process that has just ended gives an empty path, which equals no
    // program's path, instead of an exception.
    std::error_code ec;
    return fs::read_symlink(proc_entry / "exe", ec);
}

int the_one(const std::vector<int> &pids)
{
    // 0 stands for none as well as for several, so a caller that gets a pid also knows there is no
    // second such process.
    return pids.size() == 1 ? pids[0] : 0;
}

std::vector<std::string> split_words(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

std::string name_of(const std::string &entry)
{
    // "LANG=C" gives "LANG"; an entry without '=' is returned whole, since substr accepts npos as
    // a length.
    return entry.substr(0, entry.find('='));
}

} // namespace

void install_launcher()
{
    // Checked before anything is written, as the steps below replace programs in a system
    // directory. The ASSERT macros only return from this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(in_sandbox()) << "the split tests run only inside tests/support/sandbox";
    const char *launcher = getenv("CORVANE_LAUNCH_BIN");
    const char *windows = getenv("CORVANE_BIN");
    ASSERT_TRUE(launcher != nullptr && windows != nullptr) << "CORVANE_LAUNCH_BIN or CORVANE_BIN is not set";
    fs::create_directories(bin_dir);
    ASSERT_EQ(chmod(bin_dir.c_str(), 0755), 0);
    ASSERT_NO_FATAL_FAILURE(copy_owned(windows, windows_exe, 0755));
    // Mode 04754 is setuid for the owner, root, with read and execute for the dip group and read
    // alone for others: a user outside dip cannot execute it.
    ASSERT_NO_FATAL_FAILURE(copy_owned(launcher, bin_dir + "/corvane-launch", 04754, 0, dip_gid()));
    ASSERT_TRUE(file_exists(HELPER_PATH)) << "the sandbox installs the built helper at " << HELPER_PATH;
    fs::create_directories(caller_home);
    ASSERT_EQ(chown(caller_home.c_str(), nobody, nogroup), 0);
    ASSERT_EQ(chmod(caller_home.c_str(), 0700), 0);
}

std::string launched::out() const { return read_file(out_path); }
std::string launched::err() const { return read_file(err_path); }

// Blocks until the launcher itself ends, or reap gives up. The serial number gives each run of
// this process its own pair of files, split-run.1.out, then split-run.2.out, so earlier results
// stay readable.
launched launch(caller who, const std::string &keyword, const std::vector<std::string> &env)
{
    static int serial = 0;
    launched run;
    std::string stem = "/tmp/split-run." + std::to_string(++serial);
    run.out_path = stem + ".out";
    run.err_path = stem + ".err";
    std::vector<std::string> command{bin_dir + "/corvane-launch"};
    // An empty keyword means no argument at all, not an empty one.
    if (!keyword.empty())
        command.push_back(keyword);
    if (who == caller::dip_member)
        command = as_dip_member(command);
    int pid = spawn(command, env, run.out_path, run.err_path);
    run.status = reap(pid, "the launcher");
    return run;
}

// Unlike launch, passes on the test's own environment, discards the output and does not wait; the
// pid is to be handed to finish, or the ended child stays a zombie.
int start(const std::vector<std::string> &command)
{
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    return spawn(command, env, "/dev/null", "/dev/null");
}

int finish(int pid, const std::string &what)
{
    return reap(pid, what);
}

std::vector<std::string> caller_env(const std::vector<std::string> &extra)
{
    const char *display = getenv("DISPLAY");
    std::vector<std::string> env{"DISPLAY=" + std::string(display ? display : ""), "HOME=" + caller_home,
                                 "PATH=/usr/bin:/bin", "LANG=C", "LC_ALL=C"};
    // The sanitizer build's settings reach the windows as any caller's would.
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char *value = getenv(name))
            env.push_back(std::string(name) + "=" + value);
    for (const auto &e : extra) {
        // Dropping the old entry first keeps each name single: an extra "LANG=de" replaces
        // "LANG=C". If extra itself repeats a name, the last one stands.
        std::erase_if(env, [&](const std::string &old) { return name_of(old) == name_of(e); });
        env.push_back(e);
    }
    return env;
}

std::vector<int> running(const std::string &exe)
{
    // The whole path must match. A process that has ended but is not yet reaped has no readable
    // exe link, so it does not count as running.
    return sandbox_pids([&](const fs::path &entry) { return exe_of(entry) == exe; });
}

int windows_pid()
{
    return the_one(running(windows_exe));
}

int helper_pid()
{
    return the_one(running(HELPER_PATH));
}

int tails()
{
    return static_cast<int>(running("/usr/bin/tail").size());
}

testing::AssertionResult all_gone()
{
    auto left = [] {
        std::string text;
        if (!running(windows_exe).empty())
            text += " the windows";
        if (!running(HELPER_PATH).empty())
            text += " the helper";
        if (tails() > 0)
            text += " tail";
        return text;
    };
    // The text is worked out anew at each poll, and once more for the failure message, which
    // therefore tells what is left at that moment.
    if (wait_until([&] { return left().empty(); }, 30000))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "still running after 30 s:" << left();
}

void end_leftovers()
{
    // Sends SIGKILL and returns without waiting for the processes to disappear.
    for (const std::string &exe : {windows_exe, std::string(HELPER_PATH), std::string("/usr/bin/tail")})
        for (int pid : running(exe))
            kill(pid, SIGKILL);
}

testing::AssertionResult awaited(const std::function<bool()> &pred, const std::string &what, int timeout_ms)
{
    if (wait_until(pred, timeout_ms))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "waited " << timeout_ms / 1000 << " s in vain for " << what;
}

std::vector<std::string> status_words(int pid, const std::string &field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    // For field "Uid" the line "Uid:", tab, "0", tab, "0" loses its first 3 + 1 characters and
    // splits into "0" and "0". A missing field or process yields one word that says so, which then
    // shows in a failed comparison.
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field + ":"))
            return split_words(line.substr(field.size() + 1));
    return {"(no " + field + ")"};
}

std::vector<std::string> environment_of(int pid)
{
    std::string all = read_file("/proc/" + std::to_string(pid) + "/environ");
    std::vector<std::string> entries;
    // Entries are separated by NUL bytes: for "A=1", NUL, "B=2", NUL the entries start at 0 and 4,
    // and the loop ends at 8, the size. A last entry without its NUL is taken up to the end.
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\0', at);
        if (end == std::string::npos)
            end = all.size();
        entries.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return entries;
}

bool maps_file(int pid, const std::string &part)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(in, line);) {
        // The search starts at the first slash, so the part cannot match the addresses or
        // permissions before the path; mappings without a path are passed over.
        size_t path = line.find('/');
        if (path != std::string::npos && line.find(part, path) != std::string::npos)
            return true;
    }
    return false;
}

namespace {

struct unix_socket {
    std::string name;    // an abstract name begins with '@'
    // Stays 0 when the kernel reports no peer, as for a listening socket.
    unsigned peer = 0;   // the inode of the socket at the other end
};

unix_socket socket_of(const unix_diag_msg *msg, int length)
{
    unix_socket s;
    // The attributes follow the fixed message directly; length counts their bytes alone, and
    // RTA_NEXT reduces it until RTA_OK ends the loop.
    for (auto *a = reinterpret_cast<const rtattr *>(msg + 1); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        if (a->rta_type == UNIX_DIAG_NAME) {
            // Copied by length, not as a C string: an abstract name begins with a NUL byte and
            // would otherwise come out empty.
            s.name.assign(static_cast<const char *>(RTA_DATA(a)), RTA_PAYLOAD(a));
            if (!s.name.empty() && s.name[0] == '\0')
                s.name[0] = '@';
        } else if (a->rta_type == UNIX_DIAG_PEER) {
            s.peer = *static_cast<const unsigned *>(RTA_DATA(a));
        }
    }
    return s;
}

// Every unix socket of this network namespace, by inode. /proc/net/unix
// names only the listening socket and those the server accepted; the
// client's end of an X connection shows no name there, only its peer does,
// so the peers come from the kernel's socket diagnostics.
std::map<unsigned, unix_socket> unix_sockets()
{
    std::map<unsigned, unix_socket> found;
    int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return found;
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // NLM_F_DUMP asks for every matching socket instead of one, and the state mask below, with all
    // bits set, leaves no state out.
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = AF_UNIX;
    ask.request.udiag_states = ~0u;
    ask.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER;
    if (send(fd, &ask, sizeof ask, 0) != static_cast<ssize_t>(sizeof ask)) {
        close(fd);
        return found;
    }
    std::vector<char> buffer(64 * 1024);
    // A dump can span several datagrams, so receiving goes on until the kernel's closing message.
    // The flag is needed because the inner break leaves only the loop over one datagram. An error
    // ends it too, with what was gathered so far.
    for (bool done = false; !done;) {
        ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            break;
        int left = static_cast<int>(got);
        for (auto *h = reinterpret_cast<nlmsghdr *>(buffer.data()); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            auto *msg = static_cast<const unix_diag_msg *>(NLMSG_DATA(h));
            // What remains after the netlink header and the fixed message, 16 bytes each: a
            // message of 60 bytes has 28 bytes of attributes.
            int length = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *msg));
            found[msg->udiag_ino] = socket_of(msg, length);
        }
    }
    close(fd);
    return found;
}

// Inodes of the sockets among the process's descriptors.
std::vector<unsigned> socket_inodes(int pid)
{
    std::vector<unsigned> inodes;
    std::error_code ec;
    for (const auto &fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code gone;
        std::string target = fs::read_symlink(fd.path(), gone);
        // In "socket:[12345]" the number starts at index 8, and stoul stops at the closing
        // bracket.
        if (!gone && target.starts_with("socket:["))
            inodes.push_back(static_cast<unsigned>(std::stoul(target.substr(8))));
    }
    return inodes;
}

bool names_x_server(const std::string &name)
{
    return name.find("/tmp/.X11-unix") != std::string::npos;
}

} // namespace

bool has_x_connection(int pid)
{
    // The table is taken before the process's descriptors are listed; a socket opened in between
    // is not in it and is skipped.
    auto sockets = unix_sockets();
    for (unsigned inode : socket_inodes(pid)) {
        auto own = sockets.find(inode);
        if (own == sockets.end())
            continue;
        auto peer = sockets.find(own->second.peer);
        if (names_x_server(own->second.name) || (peer != sockets.end() && names_x_server(peer->second.name)))
            return true;
    }
    return false;
}

namespace {

// Reads the inotify events there are and counts those with a bit of MASK.
int count_events(int fd, uint32_t mask)
{
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    // Ends when read finds nothing more, which relies on the descriptor being non-blocking;
    // otherwise the last read would hang.
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return count;
        for (char *p = buffer; p < buffer + got;) {
            auto *event = reinterpret_cast<inotify_event *>(p);
            if (event->mask & mask)
                ++count;
            // Events vary in size: the name after the fixed part takes len bytes, padding
            // included, and none when len is 0.
            p += sizeof(inotify_event) + event->len;
        }
    }
}

int watch(int fd, const std::string &path, uint32_t mask)
{
    // A failure is reported but the descriptor is still returned, which lets a constructor's
    // initialiser call this and the destructor close it.
    if (fd < 0 || inotify_add_watch(fd, path.c_str(), mask) < 0)
        ADD_FAILURE() << "no inotify watch on " << path << ": " << strerror(errno);
    return fd;
}

} // namespace

event_count::event_count(const std::string &path, uint32_t mask)
    : fd_(watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC), path, mask)), mask_(mask)
{
}

event_count::~event_count()
{
    if (fd_ >= 0)
        close(fd_);
}

int event_count::seen()
{
    // Reading removes events from the queue, so the total is kept here; it covers everything since
    // construction.
    seen_ += count_events(fd_, mask_);
    return seen_;
}

file_events::file_events(const std::vector<std::string> &dirs) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    for (const auto &dir : dirs)
        watch(fd_, dir, IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE);
}

file_events::~file_events()
{
    if (fd_ >= 0)
        close(fd_);
}

testing::AssertionResult file_events::await(const std::function<bool()> &pred, const std::string &what)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return testing::AssertionFailure() << "waited 30 s in vain for " << what;
        // Events only cut the sleep short: the condition is tested again after at most about a
        // millisecond, so changes that raise no event are noticed too.
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 1) > 0)
            count_events(fd_, ~0u);
    }
    return testing::AssertionSuccess();
}

settings_manager::settings_manager(const std::string &name, const std::string &value) : name_(name)
{
    fs::create_directories(attacker_dir);
    EXPECT_EQ(chown(attacker_dir.c_str(), nobody, nogroup), 0);
    // The file must exist before the manager starts, since its path is on the command line.
    write_config(value);
    const char *display = getenv("DISPLAY");
    pid_ = spawn(as_nobody({"/usr/bin/xsettingsd", "-c", attacker_dir + "/xsettingsd.conf"}),
                 {"DISPLAY=" + std::string(display ? display : ""), "HOME=" + caller_home},
                 attacker_dir + "/xsettingsd.out", attacker_dir + "/xsettingsd.log");
    // Waits for the log to say that the manager owns the settings selection of screen 0; clients
    // started before that would find no settings. The outcome is kept in serving_.
    serving_ = wait_until([&] { return log().find("Took ownership of selection _XSETTINGS_S0") != std::string::npos; },
                          30000);
}

settings_manager::~settings_manager()
{
    // A pid of -1 or 0 must not reach kill, where it means every process that may be signalled, or
    // the caller's own process group.
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    reap(pid_, "xsettingsd");
}

std::string settings_manager::log() const
{
    return read_file(attacker_dir + "/xsettingsd.log");
}

void settings_manager::write_config(const std::string &value)
{
    // Written whole under another name and renamed: the manager reads it
    // again at any SIGHUP.
    const std::string path = attacker_dir + "/xsettingsd.conf";
    // The value goes in as it stands, so any quotes the manager's syntax needs must already be in
    // it.
    write_file(path + ".new", name_ + " " + value + "\n");
    fs::rename(path + ".new", path);
}

void settings_manager::change(const std::string &value)
{
    write_config(value);
    // Sent after the rename, so the manager reads the new value; this returns before it has done
    // so.
    kill(pid_, SIGHUP);
}

} // namespace split
