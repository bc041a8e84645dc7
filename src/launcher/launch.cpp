// SPDX-License-Identifier: GPL-2.0-or-later
// corvane-launch: installed setuid root beside corvane. Returns to the
// caller at once while a child splits the dialer in two. corvane-helper,
// the root side, which does the work that needs root, starts fully root
// from a clean process state with an environment built from scratch. The
// windows, corvane from the launcher's own directory, run with nothing but
// the caller's own ids, groups and environment: whatever a toolkit loads
// into them runs with the caller's rights. The two talk over a socket pair,
// the helper's end on its descriptor HELPER_SOCKET_FD, the windows' end
// named in their environment. The windows are given the first argument as
// their start keyword when it is one.
//
// Only process, user-id and file-system calls: no toolkit, no dialer code;
// the message header is read for its fixed names only.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/root_environment.h"
#include "corvane_paths.h"
#include "wire/wire.h"

namespace {

struct c_freer {
    void operator()(void *p) const { std::free(p); }
};
using unique_cbuf = std::unique_ptr<char, c_freer>;

// Closing keeps errno: the caller reports why the exec did not happen.
struct unique_fd {
    int fd;
    explicit unique_fd(int f) : fd(f) {}
    ~unique_fd()
    {
        int saved = errno;
        if (fd >= 0)
            close(fd);
        errno = saved;
    }
    unique_fd(const unique_fd &) = delete;
    unique_fd &operator=(const unique_fd &) = delete;
    int release()
    {
        int f = fd;
        fd = -1;
        return f;
    }
};

// The caller's real ids, which the windows run with.
struct caller_ids {
    uid_t uid = 0;
    gid_t gid = 0;
};
caller_ids caller;

// In the helper's branch: its end of the socket pair, and the write end of
// the pipe on which it tells the windows' branch that it could not become
// the helper. Its exec closes the pipe unwritten.
struct helper_descriptors {
    int socket = -1;
    int report = -1;
};
helper_descriptors helper;

// The directory of the launcher's own file, as the kernel names it: a link
// in another directory resolves to the real file. The buffer grows until the
// whole target fits, so the directory never comes from a cut path.
std::optional<std::string> own_dir()
{
    const std::string link = std::string(PROC_DIR) + "/" + std::to_string(getpid()) + "/exe";
    std::string target(1024, '\0');
    for (;;) {
        ssize_t n = readlink(link.c_str(), target.data(), target.size());
        if (n < 0) {
            perror("readlink():");
            return std::nullopt;
        }
        if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            break;
        }
        target.resize(target.size() * 2);
    }
    size_t slash = target.rfind('/');
    if (slash == std::string::npos) {
        fprintf(stderr, "own_dir():no directory in %s !\n", target.c_str());
        return std::nullopt;
    }
    target.resize(slash);
    return target;
}

// "%s/corvane" in a buffer of the directory's length plus 256 bytes; an
// allocation that fails is reported and tried again until it succeeds.
unique_cbuf dialer_path(const std::string &dir)
{
    const size_t size = dir.size() + 256;
    void *p;
    while ((p = std::malloc(size)) == nullptr)
        fprintf(stderr, "malloc():%s .\n", strerror(errno));
    unique_cbuf buf(static_cast<char *>(p));
    snprintf(buf.get(), size, "%s/corvane", dir.c_str());
    return buf;
}

// The launcher's own file is setuid root. The ids cannot tell: root
// running the setuid file has equal ids as well.
bool marked_setuid_root()
{
    struct stat st;
    const std::string self = std::string(PROC_DIR) + "/self/exe";
    return stat(self.c_str(), &st) == 0 && (st.st_mode & S_ISUID) != 0 && st.st_uid == 0;
}

// Makes the real user id equal to the effective one. Run by the root-owned
// setuid file this leaves real, effective and saved id all root.
void be_euid()
{
    uid_t ruid = getuid();
    uid_t euid = geteuid();
    if (ruid == euid) {
        if (!marked_setuid_root())
            printf("Warning: This program wasn't marked setuid in the filesystem.\n");
        return;
    }
    if (setuid(euid) != 0) {
        printf("Failed to be euid -> %d !!\n", static_cast<int>(euid));
        return;
    }
    printf("be_euid:I think I done.Real uid = %d, effective uid = %d pid = %d\n",
        static_cast<int>(getuid()), static_cast<int>(geteuid()), static_cast<int>(getpid()));
}

// Only the caller's language reaches the root helper, with root's own PATH
// and HOME (common/root_environment.h).
std::vector<std::string> helper_environment()
{
    return root_environment(environ);
}

// The windows run with the caller's rights, so they get the caller's
// environment as it is, but for the name of their end of the socket pair,
// which only the launcher sets (and drops when there is no helper, so the
// windows never take a descriptor of the caller's for theirs).
std::vector<std::string> windows_environment(int windows_end)
{
    const std::string prefix = std::string(HELPER_FD_VARIABLE) + "=";
    std::vector<std::string> env;
    for (char **e = environ; e != nullptr && *e != nullptr; ++e)
        if (!std::string_view(*e).starts_with(prefix))
            env.emplace_back(*e);
    if (windows_end >= 0)
        env.push_back(prefix + std::to_string(windows_end));
    return env;
}

// True when the kernel raised this process's rights at its start (the
// setuid bit): the caller is then someone else, whose hand must not reach
// what the launcher starts.
bool rights_raised()
{
    return getauxval(AT_SECURE) != 0;
}

bool owned_by_root(const struct stat &st)
{
    return st.st_uid == 0;
}

bool not_writable_by_others(const struct stat &st)
{
    return (st.st_mode & S_IWOTH) == 0;
}

bool writable_by_no_group_but_roots(const struct stat &st)
{
    return (st.st_mode & S_IWGRP) == 0 || st.st_gid == 0;
}

// What it takes for only root to be able to change a file or directory,
// one rule each, and what a refusal says when one does not hold.
struct change_rule {
    bool (*holds)(const struct stat &);
    const char *broken;
};
constexpr change_rule only_root_rules[] = {
    {owned_by_root, "is not owned by root"},
    {not_writable_by_others, "is writable by others"},
    {writable_by_no_group_but_roots, "is writable by a group other than root's"},
};

// Why someone but root could change what the descriptor names; none when
// only root can.
std::optional<std::string> why_not_only_root(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return std::string("cannot be examined (") + strerror(errno) + ")";
    for (const auto &rule : only_root_rules)
        if (!rule.holds(st))
            return rule.broken;
    return std::nullopt;
}

// How a place someone but root could change is reported: the place, why.
using unsafe_report = void (*)(const std::string &place, const std::string &why);

// True when the place could not be opened (failed names it, errno says
// why) or someone but root could change it (unsafe is told, errno EPERM).
bool refused_place(int fd, const std::string &place, unsafe_report unsafe, std::string &failed)
{
    if (fd < 0) {
        failed = place;
        return true;
    }
    auto why = why_not_only_root(fd);
    if (!why)
        return false;
    unsafe(place, *why);
    errno = EPERM;
    return true;
}

// NAME in the directory DIR, opened (O_PATH) once, when only root can
// change the directory and the file; SHOWN is the file as a report names
// it. -1 otherwise, refused as refused_place says.
int open_only_roots(const std::string &dir, const char *name, const std::string &shown,
                    unsafe_report unsafe, std::string &failed)
{
    unique_fd d(open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (refused_place(d.fd, dir, unsafe, failed))
        return -1;
    unique_fd f(openat(d.fd, name, O_PATH | O_CLOEXEC));
    if (refused_place(f.fd, shown, unsafe, failed))
        return -1;
    return f.release();
}

// Names the place someone but root could change, and why, on standard
// error.
void report_unsafe(const std::string &place, const std::string &why)
{
    fprintf(stderr, "corvane-launch: %s %s .\n", place.c_str(), why.c_str());
}

// The windows' program, opened once, or -1 with errno set. When the
// caller's rights were raised, its directory and the file must be such
// that only root can change them: another user's program put there (or a
// hard link to the launcher in a directory of the caller's beside a program
// of the caller's) would be handed each caller's end of the socket pair to
// the root helper. The caller must be allowed to execute it: it is checked
// now, with the caller's real ids, so nothing is started for a program the
// windows could not become.
int open_dialer(const std::string &dir, const char *path)
{
    if (!rights_raised())
        return open(path, O_PATH | O_CLOEXEC);
    std::string failed;
    unique_fd f(open_only_roots(dir.empty() ? "/" : dir, "corvane", path, report_unsafe, failed));
    if (f.fd < 0)
        return -1;
    if (faccessat(f.fd, "", X_OK, AT_EMPTY_PATH) != 0)
        return -1;
    return f.release();
}

// The only words the dialer may be given: the launcher's command line is a
// start keyword and nothing else. A toolkit option ("--gtk-module=") belongs
// on the caller's own command line of corvane.
constexpr const char *start_keywords[] = {"hide", "on", "off", "help"};

// How much of a dropped argument its report shows.
constexpr size_t shown_argument_bytes = 100;

// C's own short escapes, or none.
const char *short_escape(unsigned char c)
{
    switch (c) {
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    case '\v':
        return "\\v";
    case '\\':
        return "\\\\";
    case '"':
        return "\\\"";
    default:
        return nullptr;
    }
}

// The text as the body of a C string literal: quotes, backslashes, control
// and non-ASCII bytes escaped (these as three octal digits), so a report
// never carries line breaks or terminal controls of the caller's choosing.
std::string escaped(std::string_view text)
{
    std::string out;
    for (unsigned char c : text) {
        if (const char *e = short_escape(c)) {
            out += e;
        } else if (c < 0x20 || c >= 0x7f) {
            out += '\\';
            out += static_cast<char>('0' + (c >> 6));
            out += static_cast<char>('0' + ((c >> 3) & 7));
            out += static_cast<char>('0' + (c & 7));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void report_dropped_argument(std::string_view arg)
{
    bool cut = arg.size() > shown_argument_bytes;
    std::string shown = escaped(arg.substr(0, shown_argument_bytes));
    fprintf(stderr, "corvane-launch: dropped \"%s\"%s: not a start keyword (hide, on, off, help)\n", shown.c_str(),
        cut ? "..." : "");
}

// The keyword for the dialer: the launcher's own copy of the first argument
// when it is one, else none (and the argument is reported). Further
// arguments are never looked at.
const char *start_keyword(int argc, char **argv)
{
    if (argc < 2)
        return nullptr;
    for (const char *keyword : start_keywords)
        if (std::strcmp(argv[1], keyword) == 0)
            return keyword;
    report_dropped_argument(argv[1]);
    return nullptr;
}

// Reports a call that failed while the dialer was being started, and that
// it is therefore not started.
bool refuse(const char *call)
{
    fprintf(stderr, "corvane-launch :%s:%s ! corvane is not started.\n", call, strerror(errno));
    return false;
}

// The caller's supplementary groups (dip among them) are not root's: a
// program the helper starts that gives up root would still hold them.
bool drop_supplementary_groups()
{
    return setgroups(0, nullptr) == 0 || refuse("setgroups()");
}

// The setuid bit raised only the user id: every group id is still the
// caller's, so the files the helper creates (peer and secrets files among
// them) would belong to the caller's group.
bool become_root_group()
{
    return setresgid(0, 0, 0) == 0 || refuse("setresgid()");
}

// Relative paths in the helper and its children must not resolve in a
// directory the caller chose (and may change).
bool leave_callers_directory()
{
    return chdir("/") == 0 || refuse("chdir()");
}

// A session of its own, without a controlling terminal: the caller's
// terminal can neither stop nor hang up the helper, and nothing the helper
// runs can read from it.
bool leave_callers_session()
{
    return setsid() >= 0 || refuse("setsid()");
}

// Standard input is the caller's terminal or file; the helper reads nothing
// from it. Output and error stay the caller's: the helper's diagnostics are
// meant for the caller.
bool stdin_from_null()
{
    int fd = open(NULL_DEVICE, O_RDONLY);
    if (fd < 0)
        return refuse("open(/dev/null)");
    if (fd == 0)
        return true;
    bool ok = dup2(fd, 0) == 0 || refuse("dup2()");
    if (fd > 2)
        close(fd);
    return ok;
}

// Files, sockets and pipes the caller left open would be the root helper's,
// and reach everything it runs. It keeps its end of the socket pair, on the
// descriptor it looks for it on, and the report pipe just above, which its
// exec closes. Both are first moved above the two places, so neither
// overwrites the other.
bool keep_only_helper_descriptors()
{
    constexpr int report_fd = HELPER_SOCKET_FD + 1;
    int socket = fcntl(helper.socket, F_DUPFD_CLOEXEC, report_fd + 1);
    if (socket < 0)
        return refuse("fcntl()");
    int report = fcntl(helper.report, F_DUPFD_CLOEXEC, report_fd + 1);
    if (report < 0)
        return refuse("fcntl()");
    // dup2 leaves close-on-exec off: the helper inherits its socket.
    if (dup2(socket, HELPER_SOCKET_FD) != HELPER_SOCKET_FD || dup3(report, report_fd, O_CLOEXEC) != report_fd)
        return refuse("dup2()");
    helper = {HELPER_SOCKET_FD, report_fd};
    return close_range(report_fd + 1, ~0u, 0) == 0 || refuse("close_range()");
}

// The soft limits a Linux login session starts with, for the limits that
// bear on the helper's work: no cap on file size, time or memory, the usual
// stack, no core files (a root helper's core would hold passwords) and as
// many descriptors as select() can watch. Root is not held to the process
// count, so that soft limit only goes up to its hard one.
constexpr rlim_t stack_default = 8 * 1024 * 1024;
struct limit_default {
    int resource;
    const char *name;
    std::optional<rlim_t> soft;   // none: up to the hard limit
};
constexpr limit_default limit_defaults[] = {
    {RLIMIT_CPU, "RLIMIT_CPU", RLIM_INFINITY},
    {RLIMIT_FSIZE, "RLIMIT_FSIZE", RLIM_INFINITY},
    {RLIMIT_DATA, "RLIMIT_DATA", RLIM_INFINITY},
    {RLIMIT_AS, "RLIMIT_AS", RLIM_INFINITY},
    {RLIMIT_STACK, "RLIMIT_STACK", stack_default},
    {RLIMIT_CORE, "RLIMIT_CORE", 0},
    {RLIMIT_NOFILE, "RLIMIT_NOFILE", 1024},
    {RLIMIT_NPROC, "RLIMIT_NPROC", std::nullopt},
};

// A limit the caller lowered would make a root write of the secrets files
// stop half-way. Each soft limit is set to the default; a hard limit is
// raised only where it is below that, which needs a right the system may
// withhold: then the start is refused.
bool put_back_default_limits()
{
    for (const auto &l : limit_defaults) {
        rlimit lim;
        if (getrlimit(l.resource, &lim) != 0)
            return refuse((std::string("getrlimit(") + l.name + ")").c_str());
        lim.rlim_cur = l.soft.value_or(lim.rlim_max);
        // RLIM_INFINITY is the greatest value a limit can have.
        lim.rlim_max = std::max(lim.rlim_max, lim.rlim_cur);
        if (setrlimit(l.resource, &lim) != 0)
            return refuse((std::string("setrlimit(") + l.name + ")").c_str());
    }
    return true;
}

// Every signal's action back to the default and none blocked, but SIGCHLD,
// which the launcher ignores: a caller that ignores or blocks SIGTERM would
// otherwise have the helper's children (tail, pppd) outlive every attempt
// to stop them.
bool reset_signals()
{
    sigset_t none;
    sigemptyset(&none);
    if (sigprocmask(SIG_SETMASK, &none, nullptr) != 0)
        return refuse("sigprocmask()");
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP || sig == SIGCHLD)
            continue;
        // The C library keeps two real-time signals for itself, refuses
        // actions for them and sets them up itself in the helper.
        if (signal(sig, SIG_DFL) == SIG_ERR && errno != EINVAL)
            return refuse("signal()");
    }
    return true;
}

// What the root helper must not keep of the caller's process, one rule
// each, applied in this order; the first that fails stops the start.
constexpr bool (*clean_state_rules[])() = {
    drop_supplementary_groups,
    become_root_group,
    leave_callers_directory,
    leave_callers_session,
    stdin_from_null,
    keep_only_helper_descriptors,
    put_back_default_limits,
    reset_signals,
};

bool clean_process_state()
{
    for (auto rule : clean_state_rules)
        if (!rule())
            return false;
    return true;
}

// The windows keep the caller's supplementary groups: no step of their
// branch changes them.
bool give_up_root_group()
{
    return setresgid(caller.gid, caller.gid, caller.gid) == 0 || refuse("setresgid()");
}

bool give_up_root_user()
{
    return setresuid(caller.uid, caller.uid, caller.uid) == 0 || refuse("setresuid()");
}

// Every id is the caller's and root cannot be had back.
bool rights_are_gone()
{
    uid_t ruid, euid, suid;
    gid_t rgid, egid, sgid;
    if (getresuid(&ruid, &euid, &suid) != 0 || getresgid(&rgid, &egid, &sgid) != 0)
        return refuse("getresuid()");
    bool ids_are_callers = ruid == caller.uid && euid == caller.uid && suid == caller.uid &&
        rgid == caller.gid && egid == caller.gid && sgid == caller.gid && geteuid() == getuid();
    if (ids_are_callers && (caller.uid == 0 || setuid(0) != 0))
        return true;
    fprintf(stderr, "corvane-launch: the windows' process could still become root: corvane is not started\n");
    return false;
}

// How the windows' process gives up the setuid rights for good before it
// executes anything, one step each, in this order.
constexpr bool (*drop_rights_rules[])() = {
    give_up_root_group,
    give_up_root_user,
    rights_are_gone,
};

bool drop_rights()
{
    for (auto rule : drop_rights_rules)
        if (!rule())
            return false;
    return true;
}

// A start refused because of what PATH is (WHY, as " is writable by
// others"), or because of the call's error (as ": No such file or
// directory").
void refuse_helper(const std::string &path, const std::string &why)
{
    fprintf(stderr, "corvane-launch: %s%s: corvane is not started\n", path.c_str(), why.c_str());
}

// The null-terminated vector an exec takes, over the strings, which must
// outlive it.
std::vector<char *> pointers_to(std::vector<std::string> &texts)
{
    std::vector<char *> v;
    for (auto &t : texts)
        v.push_back(t.data());
    v.push_back(nullptr);
    return v;
}

void refuse_helper_error(const std::string &path)
{
    refuse_helper(path, std::string(": ") + strerror(errno));
}

void refuse_unsafe_helper(const std::string &place, const std::string &why)
{
    refuse_helper(place, " " + why);
}

// Executes the helper from its fixed place. Its directory and its file are
// opened once and checked: only root may be able to change them, as a root
// process runs what they hold. Returns, reported, when nothing was executed.
void exec_helper(std::vector<std::string> &env)
{
    const std::string path = HELPER_PATH;
    const size_t slash = path.rfind('/');
    std::string failed;
    unique_fd f(open_only_roots(path.substr(0, slash), path.c_str() + slash + 1, path,
                                refuse_unsafe_helper, failed));
    if (f.fd < 0) {
        if (!failed.empty())
            refuse_helper_error(failed);
        return;
    }
    std::vector<std::string> words{path.substr(slash + 1)};
    std::vector<char *> args = pointers_to(words);
    std::vector<char *> envp = pointers_to(env);
    fflush(stdout);
    fexecve(f.fd, args.data(), envp.data());
    refuse_helper_error(path);
}

// The helper's branch: it becomes fully root, leaves the caller's process
// state behind and executes the helper; or it tells the windows' branch
// that it did not, and ends.
[[noreturn]] void become_helper()
{
    try {
        be_euid();
        // Files the helper creates before it sets its own mask must not
        // become writable by others because the caller cleared its mask.
        umask(umask(0) | 022);
        std::vector<std::string> env = helper_environment();
        if (clean_process_state())
            exec_helper(env);
    } catch (const std::bad_alloc &) {
        fprintf(stderr, "malloc():%s .\n", strerror(ENOMEM));
    }
    const char failed = 1;
    if (write(helper.report, &failed, 1) != 1)
        perror("corvane-launch: write()");
    std::exit(0);
}

// Starts the helper in a child of its own and waits until it has executed
// the helper's program. Returns the windows' end of the socket pair, or -1
// when the helper was not started, which has been reported. The pair never
// takes descriptor 0, 1 or 2: where the caller left one closed, the C
// library of a setuid program has opened /dev/full or /dev/null there.
int start_helper()
{
    int pair[2], report[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        refuse("socketpair()");
        return -1;
    }
    unique_fd windows_end(pair[0]), helper_end(pair[1]);
    if (pipe2(report, O_CLOEXEC) != 0) {
        refuse("pipe2()");
        return -1;
    }
    unique_fd report_read(report[0]), report_write(report[1]);
    fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) {
        refuse("fork()");
        return -1;
    }
    if (pid == 0) {
        close(windows_end.release());
        close(report_read.release());
        helper = {helper_end.release(), report_write.release()};
        become_helper();
    }
    close(report_write.release());
    close(helper_end.release());
    char failed;
    ssize_t n;
    while ((n = read(report_read.fd, &failed, 1)) < 0 && errno == EINTR) {
    }
    if (n < 0) {
        refuse("read()");
        return -1;
    }
    // A byte written: the helper's branch has said why it did not start.
    return n == 0 ? windows_end.release() : -1;
}

// Becomes the windows, with their end of the socket pair open across the
// exec when there is a helper. Returns, reported, when nothing was executed.
void exec_windows(int dialer, const char *keyword, int windows_end, const char *launcher_name)
{
    if (windows_end >= 0 && fcntl(windows_end, F_SETFD, 0) != 0) {
        refuse("fcntl()");
        return;
    }
    std::vector<std::string> words{"corvane"};
    if (keyword != nullptr)
        words.emplace_back(keyword);
    std::vector<std::string> env = windows_environment(windows_end);
    std::vector<char *> args = pointers_to(words);
    std::vector<char *> envp = pointers_to(env);
    fflush(stdout);
    fexecve(dialer, args.data(), envp.data());
    fprintf(stderr, "%s :execl():%s !\n", launcher_name, strerror(errno));
}

// The child's whole work: it starts the helper, when the launcher's rights
// were raised, and then becomes the windows with the caller's own rights;
// or it returns.
void start_dialer(int argc, char **argv)
{
    const char *keyword = start_keyword(argc, argv);
    const char *launcher_name = argc > 0 ? argv[0] : "corvane-launch";
    std::optional<std::string> dir = own_dir();
    if (!dir)
        return;
    unique_cbuf path = dialer_path(*dir);
    caller = {getuid(), getgid()};
    const bool setuid_run = caller.uid != geteuid();
    if (!setuid_run)
        be_euid();
    unique_fd dialer(open_dialer(*dir, path.get()));
    if (dialer.fd < 0) {
        fprintf(stderr, "%s :execl():%s !\n", launcher_name, strerror(errno));
        return;
    }
    // Without the setuid bit the windows start a helper of their own, with
    // the caller's rights; the usage text needs none.
    const bool with_helper = setuid_run && (keyword == nullptr || std::strcmp(keyword, "help") != 0);
    unique_fd windows_end(with_helper ? start_helper() : -1);
    if (with_helper && windows_end.fd < 0)
        return;
    if (!drop_rights())
        return;
    // The windows leave the caller's session too: closing the terminal they
    // were started from (an su -c on it signals its whole session) must end
    // neither them nor, through them, the link. Their output and error stay
    // where the caller pointed them.
    if (!leave_callers_session())
        return;
    exec_windows(dialer.fd, keyword, windows_end.fd, launcher_name);
}

} // namespace

int main(int argc, char **argv)
{
    // Ignored SIGCHLD survives the exec: the windows this process becomes
    // never wait for the helper forked beside them, and it leaves no zombie
    // when it ends. The helper sets SIGCHLD back to the default at its start
    // and reaps its own children itself.
    signal(SIGCHLD, SIG_IGN);
    pid_t pid = fork();
    if (pid != 0) {
        printf("Proc pid = %d euid = %d ,ruid = %d \n",
            static_cast<int>(getpid()), static_cast<int>(geteuid()), static_cast<int>(getuid()));
        return 0;
    }
    try {
        start_dialer(argc, argv);
    } catch (const std::bad_alloc &) {
        fprintf(stderr, "malloc():%s .\n", strerror(ENOMEM));
    }
    return 0;
}
