// Start-up, the start keyword, the single-instance pid file and the exit
// clean-up of the dialer.
#include "app/app.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtk/gtk.h>
#include <libintl.h>

#include "app/resources.h"
#include "connection/connection.h"
#include "profiles/profiles.h"
#include "ui/ui.h"

const char *const start_options[] = {"hide", "on", "off", "help", nullptr};
int start_keyword = -1;
std::string pid_file;
bool pid_file_owned = false;

namespace {

enum { keyword_hide = 0, keyword_on = 1, keyword_off = 2, keyword_help = 3 };

// The pid file holds one word; only this much of it names the /proc entry.
constexpr int pid_word_max = 25;

bool entry_exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// Opens the pid file for reading without hanging on a fifo planted there.
unique_file open_pid_file()
{
    return stream_of(open(pid_file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), "r");
}

// Creates the pid file fresh and writes this process's id; answers the error
// number of what failed, 0 on success.
int write_pid_file()
{
    unique_file file = create_new_file(pid_file.c_str(), 0666);
    if (!file)
        return errno;
    std::string id = std::to_string(getpid());
    errno = 0;
    bool written = std::fputs(id.c_str(), file.get()) >= 0;
    int error = written ? 0 : (errno != 0 ? errno : EIO);
    if (std::fclose(file.release()) != 0 && error == 0)
        error = errno;
    // A truncated pid file would lock every later start out: leave none.
    if (error != 0)
        unlink(pid_file.c_str());
    return error;
}

void run_start_action(int keyword)
{
    switch (keyword) {
    case keyword_on:
        connect_ppp(nullptr, nullptr);
        break;
    case keyword_off:
        dis_connect();
        gtk_widget_show_all(main_window);
        break;
    case keyword_hide:
        break;
    default:
        gtk_widget_show_all(main_window);
        break;
    }
}

} // namespace

int parse_option(const char *arg)
{
    if (arg == nullptr)
        return -1;
    for (int i = 0; start_options[i] != nullptr; ++i)
        if (strcmp(arg, start_options[i]) == 0)
            return i;
    return -1;
}

void print_usage()
{
    g_print("Usage:\n  corvane [OPTION...]\n\nHelp Options:\n\n"
            "\thelp\t\t\tShow help options\n"
            "\thide\t\t\tHide the main window\n"
            "\ton\t\t\tConnect on starting\n"
            "\toff\t\t\tDisconnect on starting\n\n");
}

// A pid file that exists but cannot be read counts as a running instance,
// unless it vanished in between: refusing is safer than taking over the file
// of a dialer that may still be running.
int pid_alive()
{
    if (!entry_exists(pid_file.c_str()))
        return 0;
    unique_file file = open_pid_file();
    if (!file)
        return errno == ENOENT ? 0 : 1;
    char path[32] = "/proc/";
    // An empty file leaves "/proc/" itself, which exists: such a start is refused.
    if (fscanf(file.get(), "%25s", path + strlen("/proc/")) != 1)
        path[strlen("/proc/")] = '\0';
    static_assert(sizeof path >= sizeof "/proc/" + pid_word_max);
    file.reset();
    return entry_exists(path) ? 1 : 0;
}

void deal_pid_file()
{
    if (pid_alive() == 1) {
        fputs("Corvane is running .\n", stderr);
        exit(1);
    }
    // Whatever stands at the path (a stale file, a link, anything planted
    // there) goes; the new file is created exclusively, never through a link.
    unlink(pid_file.c_str());
    int error = write_pid_file();
    if (error != 0) {
        fprintf(stderr, "deal_pid_file():fopen():%s .\n", strerror(error));
        exit(error);
    }
    pid_file_owned = true;
}

void My_exit()
{
    if (pid_file_owned)
        unlink(pid_file.c_str());
    if (tail_pid > 20 && kill(tail_pid, SIGTERM) != 0)
        fprintf(stderr, "kill():%s .\n", strerror(errno));
    if (pid_file_owned)
        run_poff();
    fputs("corvane: My_exit was runed .\n", stderr);
}

int corvane_main(int argc, char **argv)
{
    bindtextdomain("corvane", "/usr/share/locale");
    bind_textdomain_codeset("corvane", "UTF-8");
    textdomain("corvane");

    // The keyword is read before GTK takes its own options from the line.
    start_keyword = parse_option(argc > 1 ? argv[1] : nullptr);
    if (start_keyword == keyword_help) {
        print_usage();
        return 0;
    }
    pid_file = PID_FILE_PATH;
    atexit(My_exit);
    // Children are reaped by the kernel and never linger as zombies.
    signal(SIGCHLD, SIG_IGN);

    gtk_set_locale();
    gtk_init(&argc, &argv);
    main_window = create_main_window();
    status_icon = gtk_status_icon_new_from_stock("gtk-refresh");
    g_signal_connect(status_icon, "activate", G_CALLBACK(on_tray_activate), nullptr);
    g_signal_connect(status_icon, "popup-menu", G_CALLBACK(on_tray_popup), nullptr);
    show_idle_status();
    list_profiles(profile_combo);
    status_window = create_status_window();

    // The action comes before the single-instance test: "off" hangs up even
    // while another dialer runs, and only then is this start refused.
    run_start_action(start_keyword);
    deal_pid_file();
    gtk_main();
    return 0;
}
