// corvane-launch: installed setuid root beside corvane. Returns to the
// caller at once while a child makes itself fully root and becomes the
// dialer from the launcher's own directory, handing on the first argument
// as the dialer's start keyword when it is one.
//
// Only process, user-id and file-system calls: no toolkit, no dialer code.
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
#include <pwd.h>
#include <sys/auxv.h>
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
    if (getauxval(AT_SECURE) == 0) {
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
