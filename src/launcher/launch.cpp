// corvane-launch: installed setuid root beside corvane. Returns to the
// caller at once while a child makes itself fully root, leaves the caller's
// process state behind and becomes the dialer from the launcher's own
// directory, handing on the first argument as the dialer's start keyword
// when it is one.
//
// Only process, user-id and file-system calls: no toolkit, no dialer code.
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
#include <pwd.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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
};

// A root process must not look up programs where the caller says.
constexpr const char *fixed_path = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// The directory of the launcher's own file, as the kernel names it: a link
// in another directory resolves to the real file. The buffer grows until the
// whole target fits, so the directory never comes from a cut path.
std::optional<std::string> own_dir()
{
    const std::string link = "/proc/" + std::to_string(getpid()) + "/exe";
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

// Makes the real user id equal to the effective one. Run by the root-owned
// setuid file this leaves real, effective and saved id all root.
void be_euid()
{
    uid_t ruid = getuid();
    uid_t euid = geteuid();
    if (ruid == euid) {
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

bool is_locale_variable(std::string_view name)
{
    return name == "LANG" || name == "LANGUAGE" || name.starts_with("LC_");
}

// Only what the dialer needs to open the caller's display and to speak the
// caller's language passes; everything else (toolkit modules, theme and
// loader paths, data directories, ...) could load the caller's code into the
// root process. Locale names holding a slash are file names to the C library
// and to gettext, so a root process would read the caller's own locale data
// and message catalogues: they do not pass either.
bool is_kept(std::string_view entry)
{
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos)
        return false;
    std::string_view name = entry.substr(0, eq);
    std::string_view value = entry.substr(eq + 1);
    if (name == "DISPLAY" || name == "XAUTHORITY")
        return true;
    return is_locale_variable(name) && value.find('/') == std::string_view::npos;
}

std::string home_of(uid_t uid)
{
    const passwd *pw = getpwuid(uid);
    return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
}

// The dialer's environment, built while the real user id is still the
// caller's: without XAUTHORITY the display's cookie is in the caller's home,
// which root's HOME no longer points at.
std::vector<std::string> dialer_environment()
{
    std::vector<std::string> env;
    bool has_xauthority = false;
    for (char **e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        if (!is_kept(entry))
            continue;
        has_xauthority = has_xauthority || entry.starts_with("XAUTHORITY=");
        env.emplace_back(entry);
    }
    if (!has_xauthority) {
        std::string home = home_of(getuid());
        if (!home.empty())
            env.push_back("XAUTHORITY=" + home + "/.Xauthority");
    }
    env.emplace_back(fixed_path);
    std::string root_home = home_of(0);
    env.push_back("HOME=" + (root_home.empty() ? std::string("/root") : root_home));
    return env;
}

// True when the kernel raised this process's rights at its start (the
// setuid bit): the caller is then someone else, whose hand must not reach
// the dialer.
bool rights_raised()
{
    return getauxval(AT_SECURE) != 0;
}

// True when only root can change what the descriptor names.
bool only_root_can_change(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_uid == 0 && (st.st_mode & S_IWOTH) == 0 &&
        ((st.st_mode & S_IWGRP) == 0 || st.st_gid == 0);
}

// Executes the dialer at PATH in DIR. When the caller's rights were raised,
// the directory and the file are opened once and checked: a hard link to the
// launcher in a directory of the caller's would otherwise run the caller's
// own program as root. Returns with errno set when nothing was executed.
void exec_dialer(const std::string &dir, const char *path, char **args, char **envp)
{
    if (!rights_raised()) {
        execve(path, args, envp);
        return;
    }
    unique_fd d(open(dir.empty() ? "/" : dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (d.fd < 0)
        return;
    if (!only_root_can_change(d.fd)) {
        errno = EPERM;
        return;
    }
    unique_fd f(openat(d.fd, "corvane", O_PATH | O_CLOEXEC));
    if (f.fd < 0)
        return;
    if (!only_root_can_change(f.fd)) {
        errno = EPERM;
        return;
    }
    fexecve(f.fd, args, envp);
}

// The only words the dialer may be given. Anything else would reach the
// toolkit's own option parser in a root process ("--gtk-module=" loads a
// library of the caller's choice).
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

// Reports a call that failed while the root child's state was cleaned, and
// that the dialer is therefore not started.
bool refuse(const char *call)
{
    fprintf(stderr, "corvane-launch :%s:%s ! corvane is not started.\n", call, strerror(errno));
    return false;
}

// The caller's supplementary groups (dip among them) are not root's: a
// program the dialer starts that gives up root would still hold them.
bool drop_supplementary_groups()
{
    return setgroups(0, nullptr) == 0 || refuse("setgroups()");
}

// The setuid bit raised only the user id: every group id is still the
// caller's, so the files the root dialer creates (peer and secrets files
// among them) would belong to the caller's group.
bool become_root_group()
{
    return setresgid(0, 0, 0) == 0 || refuse("setresgid()");
}

// Relative paths in the dialer and its children must not resolve in a
// directory the caller chose (and may change).
bool leave_callers_directory()
{
    return chdir("/") == 0 || refuse("chdir()");
}

// A session of its own, without a controlling terminal: the caller's
// terminal can neither stop nor hang up the dialer, and nothing the dialer
// runs can read from it.
bool leave_callers_session()
{
    return setsid() >= 0 || refuse("setsid()");
}

// Standard input is the caller's terminal or file; the dialer reads nothing
// from it. Output and error stay the caller's: the dialer's diagnostics are
// meant for the caller.
bool stdin_from_null()
{
    int fd = open("/dev/null", O_RDONLY);
    if (fd < 0)
        return refuse("open(/dev/null)");
    if (fd == 0)
        return true;
    bool ok = dup2(fd, 0) == 0 || refuse("dup2()");
    if (fd > 2)
        close(fd);
    return ok;
}

// Files, sockets and pipes the caller left open would be the root
// dialer's, and reach everything it runs.
bool close_inherited_descriptors()
{
    return close_range(3, ~0u, 0) == 0 || refuse("close_range()");
}

// The soft limits a Linux login session starts with, for the limits that
// bear on the dialer's work: no cap on file size, time or memory, the usual
// stack, no core files (a root dialer's core would hold passwords) and as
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
// which the launcher ignores for the dialer: a caller that ignores or blocks
// SIGTERM would otherwise have the dialer's children (tail, pppd) outlive
// every attempt to stop them.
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
        // actions for them and sets them up itself in the dialer.
        if (signal(sig, SIG_DFL) == SIG_ERR && errno != EINVAL)
            return refuse("signal()");
    }
    return true;
}

// What the root child must not keep of the caller's process, one rule each,
// applied in this order; the first that fails stops the start.
constexpr bool (*clean_state_rules[])() = {
    drop_supplementary_groups,
    become_root_group,
    leave_callers_directory,
    leave_callers_session,
    stdin_from_null,
    close_inherited_descriptors,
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

std::vector<char *> pointers_to(std::vector<std::string> &texts)
{
    std::vector<char *> v;
    for (auto &t : texts)
        v.push_back(t.data());
    v.push_back(nullptr);
    return v;
}

// The child's whole work: it either becomes the dialer or returns.
void start_dialer(int argc, char **argv)
{
    const char *keyword = start_keyword(argc, argv);
    std::optional<std::string> dir = own_dir();
    if (!dir)
        return;
    unique_cbuf path = dialer_path(*dir);
    std::vector<std::string> env = dialer_environment();
    // Files the root dialer creates before it sets its own mask must not
    // become writable by others because the caller cleared its mask.
    umask(umask(0) | 022);
    be_euid();
    if (rights_raised() && !clean_process_state())
        return;

    std::vector<std::string> words{"corvane"};
    if (keyword != nullptr)
        words.emplace_back(keyword);
    std::vector<char *> args = pointers_to(words);
    std::vector<char *> envp = pointers_to(env);
    fflush(stdout);
    exec_dialer(*dir, path.get(), args.data(), envp.data());
    int err = errno;
    fprintf(stderr, "%s :execl():%s !\n", argc > 0 ? argv[0] : "corvane-launch", strerror(err));
}

} // namespace

int main(int argc, char **argv)
{
    // Ignored SIGCHLD survives the exec: the dialer's children never linger.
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
