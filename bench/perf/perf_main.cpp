// SPDX-License-Identifier: GPL-2.0-or-later
// corvane_perf: the real dialer measured from outside against small programs
// of our own, run inside tests/support/sandbox (see bench/run-bench).
//
//   corvane_perf [--quick] FIGURES dialer BIN        status latency, syslog flood, pppd burst
//   corvane_perf [--quick] FIGURES journal BIN       status latency through the journal
//   corvane_perf [--quick] FIGURES startup BIN BARE_WINDOW WIDGETS_WINDOW
//   corvane_perf [--quick] FIGURES idle BIN BARE_TIMER
//   corvane_perf [--quick] FIGURES stall BIN BARE_WINDOW   main-loop stalls in connects
//   corvane_perf [--quick] FIGURES report JSON       the table, and the JSON file
//
// Each measuring mode appends its rows to FIGURES (one tab-separated row per
// figure). --quick runs tiny sizes so that the modes can be run as tests.
#include "perf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool quick = false;
std::string figures_file;

const std::string SYSLOG = "/var/log/syslog";
const std::string MAIN_TITLE = "ADSL network connecting";
const std::string STATUS_TITLE = "connection status";
const std::string TAIL = "/usr/bin/tail";
// The dialer's count log, which its offline tick tries every time.
const std::string COUNT_LOG = "/home/.pppoe.log";
const std::string PRINTED = "ADSL Dialer: STDOUT: ";
// journald's socket for the system logger's messages, and its reader.
const std::string JOURNAL_SOCKET = "/run/systemd/journal/dev-log";
const std::string JOURNALCTL = "/usr/bin/journalctl";
const std::string THE_JOURNAL = "the journal";

// A message as pppd writes it into its own log file: bare, one line.
std::string pppd_line(const std::string &message)
{
    return message + "\n";
}

// A line as a system logger writes it into /var/log/syslog.
std::string syslog_line(const std::string &program, const std::string &message)
{
    return "Dec 17 04:12:01 host " + program + ": " + message + "\n";
}

void write_all(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            fail("cannot write the log: " + std::string(strerror(errno)));
        done += put;
    }
}

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// ---------------------------------------------------------------- the dialer

// The dialer connecting (keyword "on") with the stub pppd, following pppd's
// log through the helper's follower; a bare follower of the same log runs
// beside it. The bench plays pppd: it appends pppd's messages to the log
// file the helper follows for the profile, as root, as pppd does, or sends
// them to the journal as root's pppd does.
struct session {
    child dialer;
    std::string said;         // the dialer's standard output
    std::string pppd_log;     // the log the helper follows, as the dialer said
    bool journal = false;     // that log is the journal
    int journal_fd = -1;      // journald's socket, for pppd's messages
    pid_t helper = -1;        // the dialer's root helper
    pid_t its_tail = -1;      // the helper's follower of pppd_log
    child bare_tail;
    std::string tail_said;
    Display *dpy = nullptr;
    Window status = None;
    damage_watch damage;
    int log_fd = -1;          // pppd_log, appended to as pppd does
};

void read_outputs(session &s)
{
    read_available(s.dialer.out_fd, s.said);
    read_available(s.bare_tail.out_fd, s.tail_said);
}

// The dialer's processes: the windows, the root helper and its follower.
long long dialer_cpu_ns(const session &s)
{
    return cpu_ns(s.dialer.pid) + cpu_ns(s.helper) + cpu_ns(s.its_tail);
}

// Sends messages to the journal as root's pppd does through syslog(3): one
// datagram each, tagged "pppd[PID]".
void send_to_journal(int fd, const std::string &message)
{
    std::string datagram = "<30>pppd[4242]: " + message;
    if (send(fd, datagram.data(), datagram.size(), 0) != ssize_t(datagram.size()))
        fail("cannot send to " + JOURNAL_SOCKET + ": " + std::string(strerror(errno)));
}

// pppd's messages, each one line with its terminator, where the dialer's
// follower reads them: appended to the log file in one write, or sent to
// the journal one by one.
void play(const session &s, const std::vector<std::string> &lines)
{
    if (s.journal) {
        for (const auto &line : lines)
            send_to_journal(s.journal_fd, line.substr(0, line.size() - 1));
        return;
    }
    std::string text;
    for (const auto &line : lines)
        text += line;
    write_all(s.log_fd, text);
}

// The dialer's follower of the journal starts at the connect; it and a bare
// journalctl are ready once both have passed on a line sent after them.
void await_journal_followers(session &s)
{
    int n = 0;
    double sent = -1e9;
    await("the dialer and the bare journalctl to follow the journal", 30000, [&] {
        read_outputs(s);
        std::string probe = "Plugin rp-pppoe.so loaded. #probe";
        if (n > 0 && s.said.find(PRINTED + probe + std::to_string(n) + "\n") != std::string::npos &&
            s.tail_said.find(probe + std::to_string(n) + "\n") != std::string::npos)
            return true;
        if (now_ms() - sent > 1000) {
            send_to_journal(s.journal_fd, probe + std::to_string(++n));
            sent = now_ms();
        }
        return false;
    });
}

// Connects journald's socket, as a process of root's.
int journal_socket()
{
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    strncpy(to.sun_path, JOURNAL_SOCKET.c_str(), sizeof to.sun_path - 1);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0)
        fail("cannot connect to " + JOURNAL_SOCKET + ": " + std::string(strerror(errno)));
    return fd;
}

void start_session(session &s, const std::string &bin, bool journal)
{
    // Line-buffered, so that each line the dialer prints can be seen at once.
    s.dialer = start_child({"/usr/bin/stdbuf", "-oL", bin, "on"}, true, "/tmp/bench/dialer.err");
    // The connect's answer names what the helper follows for the profile.
    const std::string watch = "my_io_watch():I try to watch ";
    await("the dialer to start following pppd's log", 30000, [&] {
        read_available(s.dialer.out_fd, s.said);
        size_t at = s.said.find(watch);
        size_t end = at == std::string::npos ? at : s.said.find(".\n", at);
        if (end == std::string::npos)
            return false;
        s.pppd_log = s.said.substr(at + watch.size(), end - at - watch.size());
        return true;
    });
    s.journal = s.pppd_log == THE_JOURNAL;
    if (s.journal != journal || (!journal && (!s.pppd_log.starts_with('/') || s.pppd_log == SYSLOG)))
        fail("the helper follows " + s.pppd_log + ", not " +
             (journal ? THE_JOURNAL : "a log file of pppd's own"));
    await("the dialer's root helper", 30000, [&] {
        auto ids = sandbox_processes("corvane-helper");
        if (ids.size() != 1)
            return false;
        s.helper = ids[0];
        return true;
    });
    if (journal) {
        s.journal_fd = journal_socket();
        s.bare_tail = start_child({JOURNALCTL, "-f", "-q", "-n", "0", "-o", "cat", "_UID=0",
                                   "SYSLOG_IDENTIFIER=pppd"},
                                  true);
        await_journal_followers(s);
    } else {
        // The follower starts at the log's size when pppd was spawned.
        std::string tail_cmd = TAIL + " -s1 -c +* -F " + s.pppd_log;
        await("the dialer's follower to reach the log's end", 30000, [&] {
            auto ids = sandbox_processes(tail_cmd);
            if (ids.size() != 1 || !follows_to_end(ids[0], s.pppd_log))
                return false;
            s.its_tail = ids[0];
            return true;
        });
        s.bare_tail = start_child({TAIL, "-s1", "-n0", "-F", s.pppd_log}, true);
        await("the bare tail to reach the log's end", 30000,
              [&] { return follows_to_end(s.bare_tail.pid, s.pppd_log); });
        s.log_fd = open(s.pppd_log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (s.log_fd < 0)
            fail("cannot open " + s.pppd_log);
    }
    s.dpy = open_display();
    await("the status window", 30000, [&] {
        s.status = find_window(s.dpy, STATUS_TITLE);
        return s.status != None;
    });
    s.damage = watch_damage(s.dpy, s.status);
}

// Waits until the status window has not been drawn for a while.
void settle(session &s)
{
    double quiet_since = now_ms();
    while (now_ms() - quiet_since < 30) {
        sleep_ms(3);
        if (take_damage(s.damage))
            quiet_since = now_ms();
        read_outputs(s);
    }
}

struct phase {
    const char *message;
    const char *status;
};
// Two phases that set different texts, written in turns: each sample changes
// what the label shows.
const phase TURNS[] = {{"Using interface ppp0", "Connecting..."},
                       {"PAP authentication succeeded", "Authentication succeeded"}};

struct latency_samples {
    std::vector<double> label, tail, printed;
};

// The label must show each of the two texts as one picture, and the two
// pictures must differ. The first sample of each text sets its picture; a
// slow machine may take a while to draw the later ones.
void check_picture(session &s, int turn, std::map<int, unsigned long long> &shown)
{
    settle(s);
    unsigned long long now = window_hash(s.dpy, s.status);
    if (!shown.count(turn)) {
        if (shown.count(1 - turn) && shown[1 - turn] == now)
            fail("the status window looked the same after both phase lines");
        shown[turn] = now;
        return;
    }
    await("the status window to show its phase's text again", 20000,
          [&] { return window_hash(s.dpy, s.status) == shown[turn]; });
}

// One phase line, alone or behind another line in the same write: when it
// reaches the bare tail, and when the status window is repainted.
void sample(session &s, int i, bool burst, latency_samples &out,
            std::map<int, unsigned long long> &shown)
{
    const phase &p = TURNS[i % 2];
    std::string id = " #" + std::to_string(i) + (burst ? "b" : "a");
    std::string line = pppd_line(p.message + id);
    std::vector<std::string> lines{line};
    if (burst)
        lines.insert(lines.begin(), pppd_line("Connect: ppp0 <--> eth0" + id));
    settle(s);
    s.tail_said.clear();
    // journald tells its readers of new entries on a clock of its own: a
    // line comes at any point of it, not just after the last one was seen.
    sleep_ms(5 + rand() % (s.journal ? 600 : 10));

    std::string printed = PRINTED + line;
    double t0 = now_ms(), t_label = -1, t_tail = -1, t_printed = -1;
    play(s, lines);
    pollfd fds[3] = {{ConnectionNumber(s.dpy), POLLIN, 0},
                     {s.bare_tail.out_fd, POLLIN, 0},
                     {s.dialer.out_fd, POLLIN, 0}};
    while (t_label < 0 || t_tail < 0 || t_printed < 0) {
        if (now_ms() - t0 > 20000)
            fail("the phase line \"" + line + "\" was not seen everywhere within 20 s");
        poll(fds, 3, 5);
        if (t_label < 0 && take_damage(s.damage))
            t_label = now_ms();
        // Both pipes are read on every wake, also once their line has come:
        // output left unread would keep poll from sleeping, and this loop
        // would spin on the CPU the dialer and the X server need.
        read_available(s.bare_tail.out_fd, s.tail_said);
        read_available(s.dialer.out_fd, s.said);
        if (t_tail < 0 && s.tail_said.find(line) != std::string::npos)
            t_tail = now_ms();
        if (t_printed < 0 && s.said.find(printed) != std::string::npos)
            t_printed = now_ms();
    }
    out.label.push_back(t_label - t0);
    out.tail.push_back(t_tail - t0);
    out.printed.push_back(t_printed - t0);
    check_picture(s, i % 2, shown);
}

void measure_latency(session &s, bool burst, int n)
{
    latency_samples got;
    std::map<int, unsigned long long> shown;
    for (int i = 0; i < n; ++i)
        sample(s, i, burst, got, shown);
    std::string what = std::string("latency") + (s.journal ? " through the journal" : "") +
                       (burst ? ", phase line in a burst" : ", phase line alone");
    const std::string bare = s.journal ? "journalctl -f" : "tail -F";
    record(figures_file, {what + ", p50", "ms", percentile(got.label, 50), percentile(got.tail, 50),
                          bare, "none"});
    record(figures_file, {what + ", p99", "ms", percentile(got.label, 99), percentile(got.tail, 99),
                          bare, "plus<=2"});
    // Where the time goes: the dialer has handled the line when it prints it.
    record(figures_file, {what + ", printed by the dialer, p50", "ms", percentile(got.printed, 50),
                          percentile(got.tail, 50), bare, "none"});
    record(figures_file, {what + ", printed by the dialer, p99", "ms", percentile(got.printed, 99),
                          percentile(got.tail, 99), bare, "none"});
}

// ---- a flood of the system log

// Other programs' lines as a busy system logs them, and among them lines
// that anyone can send under pppd's name (logger -t pppd): none of it is
// pppd's own.
std::vector<std::string> syslog_flood_lines(int count)
{
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        switch (i % 5) {
        case 0:
            lines.push_back(syslog_line("systemd[1]", "Started session-" + n + ".scope - Session " +
                                                          n + " of user admin."));
            break;
        case 1:
            lines.push_back(syslog_line("kernel", "[ " + n + ".123456] audit: type=1400 apparmor="
                                                  "\"ALLOWED\" operation=\"open\" profile=\"snap." +
                                                  n + "\" name=\"/usr/lib/x86_64-linux-gnu/\""));
            break;
        case 2:
            lines.push_back(syslog_line("CRON[" + n + "]", "(root) CMD (command -v debian-sa1 > "
                                                          "/dev/null && debian-sa1 1 1)"));
            break;
        case 3:
            lines.push_back(syslog_line("dhclient[812]", "DHCPREQUEST for 192.168.1.7 on eth0 to "
                                                         "192.168.1.1 port 67 (xid=0x" + n + ")"));
            break;
        default:
            lines.push_back(syslog_line(i % 2 ? "pppd[4242]" : "pppd",
                                        i % 3 ? "remote IP address 10.6.6." + std::to_string(i % 250)
                                              : "Using interface ppp" + n));
        }
    }
    return lines;
}

// The CPU the dialer's processes spend over span_ms from the call, with
// work() run at its start; its output is read meanwhile.
double dialer_cpu_over(session &s, double span_ms, const std::function<void()> &work)
{
    settle(s);
    long long before = dialer_cpu_ns(s);
    double t0 = now_ms();
    work();
    if (now_ms() - t0 > span_ms)
        fail("the work took longer than the " + std::to_string(int(span_ms)) + " ms it is measured over");
    while (now_ms() - t0 < span_ms) {
        pollfd fd = {s.dialer.out_fd, POLLIN, 0};
        poll(&fd, 1, int(std::clamp(span_ms - (now_ms() - t0), 1.0, 10.0)));
        read_outputs(s);
    }
    return (dialer_cpu_ns(s) - before) / 1e6;
}

// The system log flooded as a logger under load writes it (whole lines
// from a 4 KiB buffer, as fast as it can), against as long a span without
// it. The dialer never reads the system log: the flood must cost it
// nothing, and no line of it may reach the windows.
void measure_syslog_flood(session &s)
{
    std::vector<std::string> lines = syslog_flood_lines(quick ? 2000 : 100000);
    int syslog_fd = open(SYSLOG.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (syslog_fd < 0)
        fail("cannot open " + SYSLOG);
    // Two whole periods of the dialer's 2 s tick: both spans hold as many ticks.
    double span_ms = quick ? 2000 : 4000;
    double quiet_ms = dialer_cpu_over(s, span_ms, [] {});
    s.said.clear();
    double flood_ms = dialer_cpu_over(s, span_ms, [&] {
        std::string batch;
        for (size_t i = 0; i < lines.size(); ++i) {
            batch += lines[i];
            if (i + 1 == lines.size() || batch.size() + lines[i + 1].size() > 4096) {
                write_all(syslog_fd, batch);
                batch.clear();
            }
        }
    });
    close(syslog_fd);
    std::string n = std::to_string(lines.size());
    std::string over = std::to_string(int(span_ms / 1000)) + " s";
    record(figures_file, {"syslog flood of " + n + " lines: CPU of the dialer's processes over " +
                              over, "ms", flood_ms, quiet_ms, "no flood", "plus<=1"});
    record(figures_file, {"syslog flood: its lines the dialer took, pppd-tagged ones included",
                          "lines", double(count_of(s.said, PRINTED)), 0, "pppd's own in it",
                          "equal"});
}

// ---- a burst of pppd's own lines

// What pppd with "debug" logs while the peer sends LCP echo requests as
// fast as it likes (one pair of lines a packet), with phase lines now and
// then; the last line marks the end.
std::vector<std::string> pppd_burst_lines(int count)
{
    const int every = count / 20 + 1;
    std::vector<std::string> lines;
    int next = 0;
    char id[8];
    for (int i = 0; i < count; ++i) {
        snprintf(id, sizeof id, "0x%x", i % 256);
        lines.push_back(pppd_line(i % 2 ? std::string("sent [LCP EchoRep id=") + id + " magic=0x1a2b3c4d]"
                                        : std::string("rcvd [LCP EchoReq id=") + id + " magic=0x5e1c2f3d]"));
        if (i % every == every / 2)
            lines.push_back(pppd_line(TURNS[next++ % 2].message + std::string(" #burst")));
    }
    lines.push_back(pppd_line("rcvd [LCP EchoReq id=0x0 magic=0x5e1c2f3d] burst end"));
    return lines;
}

// The least a follower that prints each of pppd's lines as it comes needs,
// as the dialer prints them (line-buffered): tail's output through sed.
// Its tail is named apart from the session's bare tail by its options.
struct printing_follower {
    child pipeline;
    pid_t tail = -1, sed = -1;
    std::string said;
};

const std::string PRINTING_TAIL = TAIL + " -n0 -s1 -F ";
const std::string PRINTING_SED = "/usr/bin/sed s/^/" + PRINTED + "/";

printing_follower start_printing_follower(const std::string &log)
{
    printing_follower f;
    f.pipeline = start_child({"/bin/sh", "-c",
                              "exec " + PRINTING_TAIL + log + " | exec /usr/bin/stdbuf -oL " +
                                  PRINTING_SED.substr(0, PRINTING_SED.find(' ')) + " 's/^/" +
                                  PRINTED + "/'"},
                             true);
    await("the printing follower to reach the log's end", 30000, [&] {
        auto tails = sandbox_processes(PRINTING_TAIL + log);
        auto seds = sandbox_processes(PRINTING_SED);
        if (tails.size() != 1 || seds.size() != 1 || !follows_to_end(tails[0], log))
            return false;
        f.tail = tails[0];
        f.sed = seds[0];
        return true;
    });
    return f;
}

void stop_printing_follower(printing_follower &f)
{
    kill(f.tail, SIGKILL);
    kill(f.sed, SIGKILL);
    stop_child(f.pipeline);
}

long long printing_cpu_ns(const printing_follower &f)
{
    return cpu_ns(f.tail) + cpu_ns(f.sed);
}

struct burst_result {
    double cpu_ms, windows_cpu_ms, base_cpu_ms, sed_cpu_ms, write_ms, last_ms, base_last_ms,
        longest_stall_ms;
    size_t handled;
};

// The lines appended one write each, as pppd writes its messages, as fast
// as they go; the main loop pinged all along.
burst_result run_burst(session &s, const std::vector<std::string> &lines)
{
    printing_follower base = start_printing_follower(s.pppd_log);
    pinger ping = make_pinger(s.status);
    settle(s);
    s.said.clear();
    s.tail_said.clear();
    burst_result r{};
    const std::string last = PRINTED + lines.back();
    long long dialer0 = dialer_cpu_ns(s), windows0 = cpu_ns(s.dialer.pid);
    long long base0 = printing_cpu_ns(base), sed0 = cpu_ns(base.sed);
    double t0 = now_ms(), t_base = -1;
    long long base_at_end = 0, sed_at_end = 0;
    auto service = [&] {
        double rtt = take_pong(ping);
        if (rtt >= 0)
            r.longest_stall_ms = std::max(r.longest_stall_ms, rtt);
        if (!ping.waiting)
            send_ping(ping);
        read_outputs(s);
        read_available(base.pipeline.out_fd, base.said);
        if (t_base < 0 && base.said.find(last) != std::string::npos) {
            t_base = now_ms();
            base_at_end = printing_cpu_ns(base);
            sed_at_end = cpu_ns(base.sed);
        }
    };
    double serviced = now_ms();
    for (const auto &line : lines) {
        write_all(s.log_fd, line);
        if (now_ms() - serviced >= 1) {
            service();
            serviced = now_ms();
        }
    }
    double written = now_ms();
    r.write_ms = written - t0;
    while (s.said.find(last) == std::string::npos) {
        if (now_ms() - written > 120000)
            fail("the dialer had not handled the burst's last line after 120 s");
        pollfd fds[2] = {{s.dialer.out_fd, POLLIN, 0}, {ConnectionNumber(ping.dpy), POLLIN, 0}};
        poll(fds, 2, 1);
        service();
    }
    r.last_ms = now_ms() - written;
    r.cpu_ms = (dialer_cpu_ns(s) - dialer0) / 1e6;
    r.windows_cpu_ms = (cpu_ns(s.dialer.pid) - windows0) / 1e6;
    await("the printing follower to pass the burst's last line", 120000, [&] {
        service();
        return t_base >= 0;
    });
    r.base_last_ms = t_base - written;
    r.base_cpu_ms = (base_at_end - base0) / 1e6;
    r.sed_cpu_ms = (sed_at_end - sed0) / 1e6;
    if (ping.waiting)
        r.longest_stall_ms = std::max(r.longest_stall_ms, now_ms() - ping.sent_at);
    r.handled = count_of(s.said, PRINTED);
    if (count_of(base.said, PRINTED) != lines.size())
        fail("the printing follower did not print every line of the burst");
    XCloseDisplay(ping.dpy);
    stop_printing_follower(base);
    return r;
}

void measure_pppd_burst(session &s)
{
    std::vector<std::string> lines = pppd_burst_lines(quick ? 200 : 20000);
    burst_result r = run_burst(s, lines);
    std::string n = std::to_string(lines.size());
    const std::string base = "tail -F | sed";
    record(figures_file, {"burst of " + n + " pppd lines: CPU of the dialer's processes", "ms",
                          r.cpu_ms, r.base_cpu_ms, base, "ratio<=2"});
    record(figures_file, {"burst: of which the windows", "ms", r.windows_cpu_ms, r.sed_cpu_ms,
                          "its sed", "none"});
    record(figures_file, {"burst: CPU of the dialer's processes per line", "us",
                          r.cpu_ms * 1000 / double(lines.size()), NAN, "", "none"});
    record(figures_file, {"burst: time to write it, one write a line", "ms", r.write_ms, NAN, "",
                          "none"});
    record(figures_file, {"burst: last line, from its write to the dialer's print", "ms",
                          r.last_ms, r.base_last_ms, base, "plus<=100"});
    record(figures_file, {"burst: longest main-loop stall", "ms", r.longest_stall_ms, NAN, "",
                          "max<=50"});
    record(figures_file, {"burst: pppd lines handled", "lines", double(r.handled),
                          double(lines.size()), "lines written", "equal"});
}

void end_session(session &s)
{
    if (kill(s.dialer.pid, 0) != 0)
        fail("the dialer ended during the run");
    stop_child(s.bare_tail);
    stop_child(s.dialer);
    if (s.its_tail > 0)
        kill(s.its_tail, SIGTERM);
}

int run_dialer(const std::string &bin)
{
    session s;
    start_session(s, bin, false);
    measure_latency(s, false, quick ? 6 : 200);
    measure_latency(s, true, quick ? 6 : 200);
    measure_syslog_flood(s);
    measure_pppd_burst(s);
    end_session(s);
    return 0;
}

// A profile that names no log of its own, on a system whose log is the
// journal: the helper follows root's pppd entries through journalctl.
int run_journal(const std::string &bin)
{
    session s;
    start_session(s, bin, true);
    // journald tells its readers of new entries a while after they come:
    // each sample takes a good part of a second.
    measure_latency(s, false, quick ? 4 : 100);
    measure_latency(s, true, quick ? 4 : 100);
    end_session(s);
    return 0;
}

// ---------------------------------------------------------------- start-up

struct start_figures {
    double map_ms;
    long rss_kib;
};

// From the start of the program to its main window mapped, and what it
// holds resident once it has drawn itself.
start_figures time_to_map(Display *dpy, const std::vector<std::string> &argv)
{
    while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
    }
    double t0 = now_ms();
    child c = start_child(argv, false, "/tmp/bench/startup.err");
    double mapped = -1;
    while (mapped < 0) {
        if (now_ms() - t0 > 30000)
            fail("no main window from " + argv[0] + " within 30 s");
        if (!XPending(dpy)) {
            pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
            poll(&fd, 1, 10);
            continue;
        }
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == MapNotify && window_title(dpy, ev.xmap.window) == MAIN_TITLE)
            mapped = now_ms();
    }
    sleep_ms(quick ? 100 : 500);
    start_figures f{mapped - t0, rss_kib(c.pid)};
    stop_child(c);
    return f;
}

int run_startup(const std::string &bin, const std::string &bare, const std::string &widgets)
{
    Display *dpy = open_display();
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, False);
    const std::vector<std::string> dialer{bin}, baseline{bare}, widgets_only{widgets};
    // Once each first, so that neither pays for a cold page cache.
    time_to_map(dpy, dialer);
    time_to_map(dpy, baseline);
    time_to_map(dpy, widgets_only);
    int pairs = quick ? 2 : 16;
    std::vector<double> ratios, dialer_ms, bare_ms, dialer_rss, bare_rss, widgets_ms, widgets_rss;
    for (int i = 0; i < pairs; ++i) {
        // Alternating which goes first evens out a drift of the machine.
        start_figures d, b;
        if (i % 2 == 0) {
            d = time_to_map(dpy, dialer);
            b = time_to_map(dpy, baseline);
        } else {
            b = time_to_map(dpy, baseline);
            d = time_to_map(dpy, dialer);
        }
        ratios.push_back(d.map_ms / b.map_ms);
        dialer_ms.push_back(d.map_ms);
        bare_ms.push_back(b.map_ms);
        dialer_rss.push_back(d.rss_kib);
        bare_rss.push_back(b.rss_kib);
        // After the pair, so that it stays out of the pair's ratio.
        start_figures w = time_to_map(dpy, widgets_only);
        widgets_ms.push_back(w.map_ms);
        widgets_rss.push_back(w.rss_kib);
    }
    record(figures_file, {"start-up to the main window mapped, median", "ms", median(dialer_ms),
                          median(bare_ms), "bare window", "none"});
    record(figures_file, {"start-up, median of the " + std::to_string(pairs) + " pairs' ratios",
                          "x", median(ratios), NAN, "bare window", "max<=1.1"});
    record(figures_file, {"start-up to the main window mapped, the same widgets without the dialer",
                          "ms", median(dialer_ms), median(widgets_ms), "widgets window", "none"});
    record(figures_file, {"start-up resident memory, median", "KiB", median(dialer_rss),
                          median(bare_rss), "bare window", "plus<=1024"});
    record(figures_file, {"start-up resident memory, against the same widgets without the dialer",
                          "KiB", median(dialer_rss), median(widgets_rss), "widgets window", "none"});
    XCloseDisplay(dpy);
    return 0;
}

// ---------------------------------------------------------------- idle

int run_idle(const std::string &bin, const std::string &bare)
{
    child dialer = start_child({bin, "hide"}, false, "/tmp/bench/idle.err");
    child timer = start_child({bare}, false);
    // The same timer with the dialer's offline work on top: the
    // count log tried, and the error said, on every tick.
    child counting = start_child({bare, COUNT_LOG}, false, "/tmp/bench/idle-counting.err");
    sleep_ms(quick ? 1000 : 5000);
    double seconds = quick ? 2 : 120;
    long long d0 = cpu_ns(dialer.pid), b0 = cpu_ns(timer.pid), c0 = cpu_ns(counting.pid);
    long r0 = rss_kib(dialer.pid);
    double t0 = now_ms();
    sleep_ms(seconds * 1000);
    double wall = now_ms() - t0;
    long long d1 = cpu_ns(dialer.pid), b1 = cpu_ns(timer.pid), c1 = cpu_ns(counting.pid);
    long r1 = rss_kib(dialer.pid);
    if (kill(dialer.pid, 0) != 0 || kill(timer.pid, 0) != 0 || kill(counting.pid, 0) != 0)
        fail("a program ended during the idle run");
    auto pct = [&](long long from, long long to) { return (to - from) / 1e6 / wall * 100; };
    double dialer_pct = pct(d0, d1);
    std::string span = " over " + std::to_string(int(seconds)) + " s";
    record(figures_file, {"idle in the tray: CPU, % of one core" + span, "%", dialer_pct,
                          pct(b0, b1), "bare 2 s timer", "ratio<=1.2"});
    record(figures_file, {"idle in the tray: CPU, against a timer that also tries the count log",
                          "%", dialer_pct, pct(c0, c1), "bare timer + count log", "none"});
    record(figures_file, {"idle in the tray: CPU, % of one core (absolute)", "%", dialer_pct, NAN,
                          "", "max<=0.1"});
    record(figures_file, {"idle in the tray: resident growth" + span, "KiB", double(r1 - r0), NAN,
                          "", "none"});
    stop_child(dialer);
    stop_child(timer);
    stop_child(counting);
    return 0;
}

// ---------------------------------------------------------------- stall

const std::string DIALER_CLASS = "Corvane";
const std::string STUBS = "/tmp/stubs/";
const std::string STUB_PPPD = "/bin/sh /usr/sbin/pppd call bench";
const std::string XDOTOOL = "/usr/bin/xdotool";
// A pppd waiting for the answers to its terminate requests takes this long
// to end after poff.
const char *const SLOW_END_SECONDS = "1.5";
constexpr double PING_EVERY_MS = 20;
constexpr double PHASE_LIMIT_MS = 30000;

// Pings to one window on a clock, every 20 ms whether or not the last ones
// were answered. The longest wait is the longest time the main loop did
// not run (to within the 20 ms).
struct stall_watch {
    pinger ping;
    std::map<long, double> unanswered;   // serial, sent at
    long last_answered = 0;
    double next_send = 0;
    double longest = 0;
};

void keep_pinging(stall_watch &w)
{
    take_pongs(w.ping, [&](long serial) {
        auto at = w.unanswered.find(serial);
        if (at == w.unanswered.end())
            return;
        w.longest = std::max(w.longest, now_ms() - at->second);
        w.last_answered = std::max(w.last_answered, serial);
        w.unanswered.erase(at);
    });
    if (now_ms() >= w.next_send) {
        send_ping(w.ping);
        w.unanswered[w.ping.serial] = w.ping.sent_at;
        w.next_send = w.ping.sent_at + PING_EVERY_MS;
    }
}

// Pings on until done() holds, waking for each answer and each ping due.
void ping_until(stall_watch &w, const char *what, const std::function<bool()> &done)
{
    double t0 = now_ms();
    for (;;) {
        keep_pinging(w);
        if (done())
            return;
        if (now_ms() - t0 > PHASE_LIMIT_MS)
            fail(std::string("gave up waiting for ") + what + " after 30 s");
        pollfd fd = {ConnectionNumber(w.ping.dpy), POLLIN, 0};
        poll(&fd, 1, int(std::clamp(w.next_send - now_ms(), 1.0, PING_EVERY_MS)));
    }
}

// The longest wait of the phase: the answers taken, and the pings still
// unanswered at its end.
double phase_stall(stall_watch &w)
{
    double longest = w.longest;
    for (const auto &[serial, sent] : w.unanswered)
        longest = std::max(longest, now_ms() - sent);
    return longest;
}

// A ping sent before the phase and answered in it counts in full: the main
// loop had not run since it was sent.
void start_phase(stall_watch &w)
{
    w.longest = 0;
}

// Waits for an answer to a ping sent from now on.
void await_answer(stall_watch &w, const char *what)
{
    long since = w.ping.serial;
    ping_until(w, what, [&] { return w.last_answered > since; });
}

size_t stub_pppd_calls()
{
    std::ifstream in(STUBS + "pppd.calls");
    size_t n = 0;
    for (std::string line; std::getline(in, line);)
        ++n;
    return n;
}

void write_text(const std::string &path, const std::string &text)
{
    std::ofstream out(path);
    out << text;
    if (!(out << std::flush))
        fail("cannot write " + path);
}

// The stand-in pppds left by a mode before, or by a round: they end at
// once, whatever their end delay.
void end_stub_pppds()
{
    for (pid_t pid : sandbox_processes(STUB_PPPD))
        kill(pid, SIGKILL);
}

// A key pressed into one window: focused as a click would (there is no
// window manager here), then pressed with XTest as from the keyboard.
void press_key(Window w, const std::string &key, stall_watch &watch)
{
    child c = start_child({XDOTOOL, "windowfocus", "--sync", std::to_string(w), "key",
                           "--clearmodifiers", key},
                          false, "/tmp/bench/xdotool.err");
    int status = -1;
    ping_until(watch, "xdotool to press a key",
               [&] { return waitpid(c.pid, &status, WNOHANG) == c.pid; });
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("xdotool could not press " + key + " in window " + std::to_string(w) +
             " (see /tmp/bench/xdotool.err)");
}

// A fresh dialer showing its form, pinged through its main window. The
// main window stays known to GDK while hidden and answers from the same
// main loop: one target for the whole round.
struct stall_session {
    child dialer;
    Display *dpy = nullptr;
    Window main_window = None;
    stall_watch watch;
};

void start_stall_session(stall_session &s, const std::string &bin)
{
    s.dialer = start_child({bin}, false, "/tmp/bench/stall.err");
    s.dpy = open_display();
    await("the main window", 30000,
          [&] { return (s.main_window = find_window(s.dpy, MAIN_TITLE)) != None; });
    s.watch.ping = make_pinger(s.main_window);
    await_answer(s.watch, "the main window to answer a ping");
}

struct phase_figures {
    double span_ms, stall_ms;
};

// From Return pressed in the form until the status window shows and the
// stand-in pppd has been started.
phase_figures time_connect(stall_session &s, const char *what)
{
    size_t calls = stub_pppd_calls();
    start_phase(s.watch);
    double t0 = now_ms();
    press_key(s.main_window, "Return", s.watch);
    ping_until(s.watch, what, [&] {
        return stub_pppd_calls() > calls && find_window(s.dpy, STATUS_TITLE) != None;
    });
    return {now_ms() - t0, phase_stall(s.watch)};
}

Window message_dialog(stall_session &s)
{
    return find_other_window(s.dpy, DIALER_CLASS, {MAIN_TITLE, STATUS_TITLE});
}

// The link's end told, its dialog answered: the form is back, and the
// attempt's pppd still runs.
void answer_failure(stall_session &s)
{
    Window dialog = None;
    ping_until(s.watch, "the failure dialog", [&] { return (dialog = message_dialog(s)) != None; });
    // The first pppd has played its log; the next one says nothing.
    unlink((STUBS + "pppd.playback").c_str());
    press_key(dialog, "Return", s.watch);
    ping_until(s.watch, "the form back after the dialog", [&] {
        return find_window(s.dpy, MAIN_TITLE) != None &&
               find_window(s.dpy, STATUS_TITLE) == None && message_dialog(s) == None;
    });
    if (sandbox_processes(STUB_PPPD).empty())
        fail("the first attempt's pppd ended before the reconnect");
}

void end_stall_session(stall_session &s)
{
    if (kill(s.dialer.pid, 0) != 0)
        fail("the dialer ended during the run");
    stop_child(s.dialer);
    XCloseDisplay(s.watch.ping.dpy);
    XCloseDisplay(s.dpy);
}

// One connect, and one reconnect over a pppd slow to end.
struct stall_round {
    phase_figures connect, reconnect;
};

stall_round run_stall_round(const std::string &bin)
{
    end_stub_pppds();
    // The first attempt's pppd tells of the link's end and stays, redialing.
    write_text(STUBS + "pppd.playback", "Plugin rp-pppoe.so loaded.\nUsing interface ppp0\n"
                                        "Connect: ppp0 <--> eth0\nLCP terminated by peer\n"
                                        "Connection terminated.\n");
    write_text(STUBS + "playback.delay", "0.05\n");
    write_text(STUBS + "pppd.end_delay", std::string(SLOW_END_SECONDS) + "\n");
    stall_session s;
    start_stall_session(s, bin);
    stall_round r;
    r.connect = time_connect(s, "the status window after connect");
    // The figures hold only if the hidden window answers as the shown one.
    if (find_window(s.dpy, MAIN_TITLE) != None)
        fail("the main window stayed up after connect");
    await_answer(s.watch, "the hidden main window to answer a ping");
    answer_failure(s);
    r.reconnect = time_connect(s, "the status window after the reconnect");
    end_stall_session(s);
    end_stub_pppds();
    unlink((STUBS + "pppd.end_delay").c_str());
    unlink((STUBS + "playback.delay").c_str());
    return r;
}

// The same pings to a bare GTK window that does nothing, for as long: what
// the measurement reads where nothing stalls.
double idle_stall(const std::string &bare, double span_ms)
{
    child c = start_child({bare}, false);
    Display *dpy = open_display();
    Window win = None;
    await("the bare window", 30000, [&] { return (win = find_window(dpy, MAIN_TITLE)) != None; });
    stall_watch w;
    w.ping = make_pinger(win);
    await_answer(w, "the bare window to answer a ping");
    start_phase(w);
    double t0 = now_ms();
    ping_until(w, "the span to pass", [&] { return now_ms() - t0 >= span_ms; });
    double stall = phase_stall(w);
    stop_child(c);
    XCloseDisplay(w.ping.dpy);
    XCloseDisplay(dpy);
    return stall;
}

int run_stall(const std::string &bin, const std::string &bare)
{
    int rounds = quick ? 1 : 5;
    std::vector<double> connect, reconnect, bare_connect, bare_reconnect;
    for (int i = 0; i < rounds; ++i) {
        stall_round r = run_stall_round(bin);
        connect.push_back(r.connect.stall_ms);
        reconnect.push_back(r.reconnect.stall_ms);
        bare_connect.push_back(idle_stall(bare, r.connect.span_ms));
        bare_reconnect.push_back(idle_stall(bare, r.reconnect.span_ms));
    }
    auto worst = [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); };
    std::string of = ", worst of " + std::to_string(rounds);
    std::string slow = std::string("stall during reconnect over a pppd that takes ") +
                       SLOW_END_SECONDS + " s to end";
    record(figures_file, {"stall during connect" + of, "ms", worst(connect), worst(bare_connect),
                          "bare window", "max<=100"});
    record(figures_file, {"stall during connect, median", "ms", median(connect),
                          median(bare_connect), "bare window", "none"});
    record(figures_file, {slow + of, "ms", worst(reconnect), worst(bare_reconnect), "bare window",
                          "max<=100"});
    record(figures_file, {slow + ", median", "ms", median(reconnect), median(bare_reconnect),
                          "bare window", "none"});
    return 0;
}

// ---------------------------------------------------------------- report

struct row {
    figure f;
    double ratio;
    int met;   // 1 met, 0 missed, -1 no goal or not checked
};

int goal_met(const figure &f)
{
    double limit = 0;
    size_t at = f.goal.find("<=");
    if (at != std::string::npos)
        limit = atof(f.goal.c_str() + at + 2);
    if (f.goal.rfind("ratio", 0) == 0)
        return f.corvane <= f.baseline * limit;
    if (f.goal.rfind("plus", 0) == 0)
        return f.corvane <= f.baseline + limit;
    if (f.goal.rfind("max", 0) == 0)
        return f.corvane <= limit;
    if (f.goal == "equal")
        return f.corvane == f.baseline;
    return -1;
}

std::string goal_text(const figure &f)
{
    size_t at = f.goal.find("<=");
    std::string limit = at == std::string::npos ? "" : f.goal.substr(at + 2);
    if (f.goal.rfind("ratio", 0) == 0)
        return "<= " + limit + "x base";
    if (f.goal.rfind("plus", 0) == 0)
        return "<= base + " + limit;
    if (f.goal.rfind("max", 0) == 0)
        return "<= " + limit;
    if (f.goal == "equal")
        return "= base";
    return "-";
}

std::vector<row> read_rows()
{
    std::vector<row> rows;
    std::ifstream in(figures_file);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::stringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');)
            cells.push_back(cell);
        if (cells.size() < 6)
            continue;
        row r{{cells[0], cells[1], atof(cells[2].c_str()), atof(cells[3].c_str()), cells[4],
               cells[5]},
              NAN, -1};
        if (std::isfinite(r.f.baseline) && r.f.baseline > 0)
            r.ratio = r.f.corvane / r.f.baseline;
        if (!quick)
            r.met = goal_met(r.f);
        rows.push_back(r);
    }
    return rows;
}

std::string number(double v)
{
    if (!std::isfinite(v))
        return "-";
    char text[32];
    snprintf(text, sizeof text, std::fabs(v) >= 100 ? "%.0f" : std::fabs(v) >= 1 ? "%.2f" : "%.3f", v);
    return text;
}

std::string json_number(double v)
{
    return std::isfinite(v) ? number(v) : "null";
}

std::string json_text(const std::string &s)
{
    std::string out = "\"";
    for (char c : s)
        out += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    return out + "\"";
}

int run_report(const std::string &json_path)
{
    std::vector<row> rows = read_rows();
    printf("\n%-62s %-5s %10s %10s %-15s %7s  %-14s %s\n", "figure", "unit", "corvane", "baseline",
           "(baseline)", "ratio", "goal", quick ? "" : "met");
    int missed = 0, checked = 0;
    for (const auto &r : rows) {
        printf("%-62s %-5s %10s %10s %-15s %7s  %-14s %s\n", r.f.name.c_str(), r.f.unit.c_str(),
               number(r.f.corvane).c_str(), number(r.f.baseline).c_str(),
               r.f.baseline_name.empty() ? "-" : r.f.baseline_name.c_str(), number(r.ratio).c_str(),
               goal_text(r.f).c_str(), r.met < 0 ? "" : r.met ? "yes" : "NO");
        checked += r.met >= 0;
        missed += r.met == 0;
    }
    if (quick)
        printf("\nquick run: tiny sizes, goals not checked\n");
    else
        printf("\ngoals met: %d of %d\n", checked - missed, checked);

    std::ofstream json(json_path);
    json << "{\n  \"quick\": " << (quick ? "true" : "false") << ",\n  \"figures\": [\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        const row &r = rows[i];
        json << "    {\"figure\": " << json_text(r.f.name) << ", \"unit\": " << json_text(r.f.unit)
             << ", \"corvane\": " << json_number(r.f.corvane)
             << ", \"baseline\": " << json_number(r.f.baseline)
             << ", \"baseline_name\": " << json_text(r.f.baseline_name)
             << ", \"ratio\": " << json_number(r.ratio) << ", \"goal\": " << json_text(goal_text(r.f))
             << ", \"met\": " << (r.met < 0 ? "null" : r.met ? "true" : "false") << "}"
             << (i + 1 < rows.size() ? "," : "") << "\n";
    }
    json << "  ]\n}\n";
    if (!json)
        fail("cannot write " + json_path);
    printf("results: %s\n", json_path.c_str());
    return 0;
}

[[noreturn]] void usage()
{
    fprintf(stderr, "usage: corvane_perf [--quick] FIGURES dialer BIN\n"
                    "       corvane_perf [--quick] FIGURES journal BIN\n"
                    "       corvane_perf [--quick] FIGURES startup BIN BARE_WINDOW WIDGETS_WINDOW\n"
                    "       corvane_perf [--quick] FIGURES idle BIN BARE_TIMER\n"
                    "       corvane_perf [--quick] FIGURES stall BIN BARE_WINDOW\n"
                    "       corvane_perf [--quick] FIGURES report JSON\n");
    exit(2);
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--quick") {
        quick = true;
        args.erase(args.begin());
    }
    if (args.size() < 3)
        usage();
    figures_file = args[0];
    const std::string &mode = args[1];
    signal(SIGPIPE, SIG_IGN);
    if (mode == "dialer" && args.size() == 3)
        return run_dialer(args[2]);
    if (mode == "journal" && args.size() == 3)
        return run_journal(args[2]);
    if (mode == "startup" && args.size() == 5)
        return run_startup(args[2], args[3], args[4]);
    if (mode == "idle" && args.size() == 4)
        return run_idle(args[2], args[3]);
    if (mode == "stall" && args.size() == 4)
        return run_stall(args[2], args[3]);
    if (mode == "report" && args.size() == 3)
        return run_report(args[2]);
    usage();
}
