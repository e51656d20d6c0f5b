// Start-up benchmark: time from process start to the window's first paint event, to the
// window being mapped, and to its first pixels on the screen (the X server's damage report
// on it), and the peak resident memory of the process up to a moment after that, for the
// program with a 36-line configuration loaded and for a bare Qt window (one QMainWindow with
// a label), built alike and started alternately. Without a display the benchmark runs
// itself under xvfb-run, so both probes use the xcb platform as on a desktop; without
// xvfb-run it falls back to the offscreen platform, where only the paint event is seen.

#include "../on_path.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>

#ifdef TAVIRON_SCREEN_WATCH
#include <xcb/damage.h>
#include <xcb/xcb.h>
#endif

// main builds a temporary folder holding the configuration, settings and runtime directory, then
// has runOnce launch two sibling executables in turn, each launch giving one Sample. runOnce
// learns of the paint from a line the child writes to its standard output, and of the mapping and
// the pixels from a ScreenWatch. That watch keeps one X connection for the whole benchmark; open
// must succeed before it is used, and begin resets it for each child. Where it cannot be opened
// main passes a null pointer, and the screen times stay at -1. The samples kept after the warm-up
// are reduced by summarise and printed as two rows and their ratio.
extern char **environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Rounds whose samples are thrown away. A round starts both probes, so 3 + 30 rounds make 66
// launches.
constexpr int kWarmUpRuns = 3;
constexpr int kRuns = 30;
// Counted from the start of the process. One probe that exceeds it ends the whole benchmark, not
// just its own run.
constexpr int kShowTimeoutMs = 20000;
// After its first pixels a probe runs on this long before it is ended, so that the peak
// memory also holds what the program does just after showing its window.
constexpr auto kSettle = std::chrono::milliseconds(500);

struct Sample {
    double paintMs;  // process start to the end of the first paint event
    double mappedMs; // to the window mapped on the screen (-1: not watched)
    double pixelsMs; // to the first pixels drawn into it (-1: not watched)
    // Read when the probe has been ended, so it also holds the work done during kSettle.
    double cpuMs;    // user and system time of the whole process, all threads
    // Linux gives ru_maxrss in KiB; summarise turns it into MiB.
    long peakKiB;    // peak resident memory
};

double msSince(Clock::time_point start, Clock::time_point at)
{
    return std::chrono::duration<double, std::milli>(at - start).count();
}

#ifdef TAVIRON_SCREEN_WATCH
// Watches the X server: the top-level windows a given process maps, and the first damage
// (pixels drawn) in any of them.
class ScreenWatch {
public:
    // Needed after a failed open too: xcb_connect returns an object even when it cannot connect,
    // and that object still has to be released.
    ~ScreenWatch()
    {
        if (connection_)
            xcb_disconnect(connection_);
    }

    // Gives false when there is no server or no damage extension. The object must then not be used
    // for watching, only destroyed.
    bool open()
    {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_))
            return false;
        // This reply belongs to the connection's cache and must not be freed, unlike the replies
        // below.
        const xcb_query_extension_reply_t *damage =
            xcb_get_extension_data(connection_, &xcb_damage_id);
        if (!damage || !damage->present)
            return false;
        // The server assigns extension event numbers when it runs, so the code to compare with is
        // known only now.
        damageEvent_ = damage->first_event + XCB_DAMAGE_NOTIFY;
        // The damage extension wants its version negotiated before any other request of it.
        xcb_damage_query_version_reply_t *version = xcb_damage_query_version_reply(
            connection_, xcb_damage_query_version(connection_, 1, 1), nullptr);
        if (!version)
            return false;
        std::free(version);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        // Selected on the root window, this mask brings the create and map events of its direct
        // children, the top-level windows.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        // The length passed is sizeof name - 1, 12 - 1 = 11, because the protocol takes the name
        // without its terminating zero.
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr);
        if (!atom)
            return false;
        pidAtom_ = atom->atom;
        std::free(atom);
        xcb_flush(connection_);
        return true;
    }

    int descriptor() const { return xcb_get_file_descriptor(connection_); }

    // Called once the child's pid is known. The events left over are read while pid_ is still the
    // former one, and whatever they set is cleared afterwards.
    void begin(pid_t pid)
    {
        drain(); // what an earlier probe left
        pid_ = pid;
        ours_.clear();
        mapped_.reset();
        pixels_.reset();
    }

    // Reads every event that has come.
    void drain()
    {
        // The events of one drain are stamped as they are read, not as they happened, so callers
        // must drain promptly for the times to be worth anything. Each event is allocated by xcb
        // and freed here.
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
            handle(event, Clock::now());
            std::free(event);
        }
        // handle may have queued damage requests that wait for no reply; without the flush they
        // could stay in the buffer while the probe draws.
        xcb_flush(connection_);
    }

    const std::optional<Clock::time_point> &mapped() const { return mapped_; }
    const std::optional<Clock::time_point> &pixels() const { return pixels_; }

private:
    void handle(xcb_generic_event_t *event, Clock::time_point at)
    {
        // The top bit only marks events sent by another client. For example 0x93 & 0x7f = 0x13, a
        // map notification.
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            // Every new top-level window reports its first drawing from now on; windows
            // that cannot be drawn into refuse, which is no matter.
            const auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
            if (created->parent == root_) {
                // Asked for at creation, whoever owns the window, so that the request is in place
                // before the window is mapped and drawn. The non-empty level reports when damage
                // goes from none to some, and as it is never subtracted here, a window reports
                // once.
                xcb_damage_create(connection_, xcb_generate_id(connection_), created->window,
                                  XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            }
        } else if (type == XCB_MAP_NOTIFY) {
            const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
            // The root test comes first because ownerPid costs a round trip to the server. A
            // window without the pid property is not counted as the probe's.
            if (map->event == root_ && ownerPid(map->window) == pid_) {
                ours_.push_back(map->window);
                // Only the first mapping sets the time, yet later windows still join ours_, so
                // pixels in any of them count.
                if (!mapped_)
                    mapped_ = at;
            }
        } else if (type == damageEvent_) {
            const auto *damage = reinterpret_cast<xcb_damage_notify_event_t *>(event);
            // Damage counts only for a window already seen mapped by this probe, so pixels_ is
            // never set while mapped_ is empty.
            if (!pixels_ && std::find(ours_.begin(), ours_.end(), damage->drawable) != ours_.end())
                pixels_ = at;
        }
    }

    // Asks the server and waits for the answer. Gives -1 when the window has gone, or the property
    // is missing or is not one 32-bit value; freeing a null reply is harmless.
    pid_t ownerPid(xcb_window_t window)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        pid_t pid = -1;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = pid_t(*static_cast<uint32_t *>(xcb_get_property_value(reply)));
        std::free(reply);
        return pid;
    }

    xcb_connection_t *connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t pidAtom_ = 0;
    uint8_t damageEvent_ = 0;
    pid_t pid_ = -1;
    std::vector<xcb_window_t> ours_;
    std::optional<Clock::time_point> mapped_;
    std::optional<Clock::time_point> pixels_;
};
#else
// Built without the X damage headers: only the paint event is seen.
class ScreenWatch {
public:
    // The false makes main keep its screen pointer null, so the other methods here only have to
    // compile.
    bool open() { return false; }
    int descriptor() const { return -1; }
    void begin(pid_t) {}
    void drain() {}
    std::optional<Clock::time_point> mapped() const { return std::nullopt; }
    std::optional<Clock::time_point> pixels() const { return std::nullopt; }
};
#endif

// One configuration file as an operator would keep it: 36 lines, CR LF.
void writeConfiguration(const fs::path &file)
{
    const char *lines[] = {"SP5XYZ-9",
                           "ISS-NET",
                           "PRZEMIENN",
                           "KLUB",
                           "ZAWODY",
                           "SZPITAL",
                           "-Stacja domowa, Łódź",
                           "r434.075MHz T127 R07k op. Marek",
                           "/Zbiórka",
                           "kKlub",
                           "aPunkt medyczny",
                           "hSzpital",
                           "5215.01N/02055.60E",
                           "5216.00N/02056.00E",
                           "5217.14N\\02056.32E",
                           "5218.00N/02057.00E",
                           "5219.00N/02058.00E",
                           "5220.00N/02059.00E",
                           "WIDE2-1",
                           "WIDE1-1",
                           "WIDE2-2",
                           "NOGATE",
                           "WIDE2-1,NOGATE",
                           "WIDE1-1,NOGATE",
                           "10",
                           "30",
                           "60",
                           "00",
                           "15",
                           "00",
                           "ttyUSB0",
                           "APRSIS",
                           "euro.aprs2.net",
                           "14580",
                           "12345",
                           "9600"};
    std::ofstream out(file, std::ios::binary);
    for (const char *line : lines)
        out << line << "\r\n";
}

// Starts one probe, waits for it to show, lets it settle, ends it and collects its usage. `env`
// must end with a null pointer; `screen` may be null. Gives nothing if the pipe or the start
// fails, or the window is not seen in time. Once started, a child is ended and waited for on both
// outcomes.
std::optional<Sample> runOnce(const fs::path &probe, std::vector<char *> &env, ScreenWatch *screen)
{
    int fds[2];
    if (pipe(fds) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries these out in order: the pipe's write end must become standard output
    // before its original descriptor is closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::string name = probe.string();
    char *argv[] = {name.data(), nullptr};
    // Done before the clock starts, so that old events do not add to this probe's time.
    if (screen)
        screen->drain();
    const auto started = Clock::now();
    pid_t pid = 0;
    // posix_spawn returns the error number itself, hence strerror(spawned) below and not errno.
    const int spawned = posix_spawn(&pid, name.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, a probe that died early would give no end of file, and
    // the loop would wait for the full timeout.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        std::fprintf(stderr, "cannot start %s: %s\n", name.c_str(), std::strerror(spawned));
        return std::nullopt;
    }
    if (screen)
        screen->begin(pid);

    std::string received;
    std::optional<Clock::time_point> paintedAt;
    // With a screen watched the pixels are needed as well as the paint line. The mapping needs no
    // test, since pixels are recorded only for mapped windows.
    const auto seen = [&] {
        return paintedAt && (!screen || screen->pixels());
    };
    const auto deadline = started + std::chrono::milliseconds(kShowTimeoutMs);
    bool outputOpen = true;
    while (!seen() && Clock::now() < deadline) {
        // poll skips an entry whose descriptor is negative and leaves its revents 0, which serves
        // for a closed output and for no screen alike.
        pollfd p[2] = {{outputOpen ? fds[0] : -1, POLLIN, 0},
                       {screen ? screen->descriptor() : -1, POLLIN, 0}};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // At least 1 ms: a remainder below a millisecond would round to 0 and spin, and a negative
        // one would make poll wait without limit.
        if (poll(p, 2, int(std::max<long>(1, left.count()))) < 0 && errno != EINTR)
            break;
        // Drained on every wake, whatever poll reports: xcb may already have read events into its
        // own queue while waiting for a reply.
        if (screen)
            screen->drain();
        if (p[0].revents) {
            char buffer[64];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) {
                // End of file stays readable, so the descriptor is taken out of the poll, while
                // the pixels may still be waited for.
                outputOpen = false;
                if (!paintedAt)
                    break; // ended before painting
            } else {
                // Text is gathered across reads because the line may arrive in pieces, such as
                // "pain" and then "ted\n".
                received.append(buffer, size_t(n));
                if (!paintedAt && received.find("painted\n") != std::string::npos)
                    paintedAt = Clock::now();
            }
        }
    }
    const bool shown = seen();
    if (shown) {
        // What the program does right after showing its window counts for its memory too.
        const auto settleUntil = Clock::now() + kSettle;
        while (Clock::now() < settleUntil) {
            pollfd p{screen ? screen->descriptor() : -1, POLLIN, 0};
            // Serves as a sleep of at most 50 ms that screen events cut short; draining them keeps
            // the next poll from returning at once.
            poll(&p, 1, 50);
            if (screen)
                screen->drain();
        }
    }
    close(fds[0]);
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child; getrusage for children would mix in the earlier
    // runs.
    wait4(pid, &status, 0, &usage);
    if (!shown) {
        std::fprintf(stderr, "%s did not show its window\n", name.c_str());
        return std::nullopt;
    }
    const auto ms = [](const timeval &t) {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    const auto at = [&](const std::optional<Clock::time_point> &t) {
        return t ? msSince(started, *t) : -1.0;
    };
    return Sample{msSince(started, *paintedAt), screen ? at(screen->mapped()) : -1.0,
                  screen ? at(screen->pixels()) : -1.0, ms(usage.ru_utime) + ms(usage.ru_stime),
                  usage.ru_maxrss};
}

// Takes a copy, so the caller's order is kept. `v` must not be empty. With 30 values it is the
// mean of v[14] and v[15].
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Picks the nearest actual sample, without interpolating: for 30 values and p = 0.9, 0.9 * 29 +
// 0.5 = 26.6, so index 26, the 27th smallest. `v` must not be empty.
double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

struct Figure {
    double median, min, p90;
};

Figure figure(std::vector<double> v)
{
    return {median(v), *std::min_element(v.begin(), v.end()), percentile(v, 0.9)};
}

struct Summary {
    Figure paint, mapped, pixels;
    double medianCpuMs, medianMiB, maxMiB;
};

// Needs at least one sample. Unwatched runs carry -1 through the mapped and pixels figures, which
// main then does not print.
Summary summarise(const std::vector<Sample> &samples)
{
    std::vector<double> paint, mapped, pixels, cpu, mib;
    for (const Sample &s : samples) {
        paint.push_back(s.paintMs);
        mapped.push_back(s.mappedMs);
        pixels.push_back(s.pixelsMs);
        cpu.push_back(s.cpuMs);
        mib.push_back(double(s.peakKiB) / 1024.0);
    }
    return {figure(paint), figure(mapped), figure(pixels),
            median(cpu),   median(mib),    *std::max_element(mib.begin(), mib.end())};
}

} // namespace

// The exit status tells whether the measuring worked, not whether the aims were met.
int main(int argc, char **argv)
{
    (void)argc;
    const char *display = std::getenv("DISPLAY");
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    // An empty DISPLAY counts as none, but a platform chosen by the caller is respected even
    // without a display.
    if ((!display || !*display) && !platform) {
        if (!onPath("xvfb-run").empty()) {
            // On success this replaces the process and does not return. The new run finds DISPLAY
            // set by xvfb-run, so it does not come here again.
            execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", argv[0],
                   static_cast<char *>(nullptr));
            std::perror("xvfb-run");
        }
        // Must come before environ is copied below, since the probes get the platform from that
        // copy.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        platform = std::getenv("QT_QPA_PLATFORM");
    }
    // `display` is not null where it is used: with neither variable set, the block above has set
    // the platform.
    const std::string where =
        platform ? std::string("platform ") + platform : std::string("xcb on display ") + display;

    const fs::path here = fs::canonical("/proc/self/exe").parent_path();
    const fs::path taviron = here / "startup_taviron";
    const fs::path bare = here / "startup_bare";

    char pattern[] = "/tmp/bench_startup.XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    const fs::path configuration = dir / "beacon.conf";
    writeConfiguration(configuration);
    fs::create_directories(dir / "config" / "taviron");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before a probe reads it.
    std::ofstream(dir / "config" / "taviron" / "taviron.ini")
        << "[MAIN]\nlastfile=" << configuration.string() << "\nactive=false\n";
    fs::create_directories(dir / "runtime");
    // The XDG rules ask for a runtime directory that only its owner can access.
    fs::permissions(dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);

    // The probes see this environment with their own settings and runtime folders.
    std::vector<std::string> settings = {"XDG_CONFIG_HOME=" + (dir / "config").string(),
                                         "XDG_RUNTIME_DIR=" + (dir / "runtime").string()};
    std::vector<char *> env;
    for (char **e = environ; *e; ++e) {
        // Both prefixes are 16 characters long, and a nonzero strncmp means a different variable.
        // Leaving the inherited entries out avoids having each name twice.
        if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) && std::strncmp(*e, "XDG_RUNTIME_DIR=", 16))
            env.push_back(*e);
    }
    // `env` points into these strings, so `settings` must neither change nor go away while probes
    // are being started.
    for (std::string &s : settings)
        env.push_back(s.data());
    env.push_back(nullptr);

    ScreenWatch watch;
    ScreenWatch *screen = nullptr;
    if (!platform || std::strcmp(platform, "xcb") == 0) {
        if (watch.open())
            screen = &watch;
        else
            std::fprintf(stderr, "no X damage reports on this display: the paint event only\n");
    }

    int status = 0;
    std::vector<Sample> bareSamples, tavironSamples;
    for (int round = 0; round < kWarmUpRuns + kRuns && status == 0; ++round) {
        // Alternate the order so that neither probe always runs on a warmer system.
        const bool bareFirst = round % 2 == 0;
        for (int i = 0; i < 2; ++i) {
            // Round 0 gives bare then taviron, round 1 gives taviron then bare, as (i == 0) is
            // compared with false there.
            const bool isBare = (i == 0) == bareFirst;
            const std::optional<Sample> s = runOnce(isBare ? bare : taviron, env, screen);
            if (!s) {
                status = 1;
                break;
            }
            if (round >= kWarmUpRuns)
                (isBare ? bareSamples : tavironSamples).push_back(*s);
        }
    }
    // Placed before the status test so that the folder also goes after a failed run.
    fs::remove_all(dir);
    if (status != 0)
        return status;

    const Summary b = summarise(bareSamples);
    const Summary t = summarise(tavironSamples);
    std::printf("start-up: from process start, median of %d runs each after %d warm-up runs, "
                "alternating, %s\n",
                kRuns, kWarmUpRuns, where.c_str());
    std::printf("%-30s %9s %9s %9s %9s %9s %9s %12s\n", "", "paint ms", "mapped ms", "pixels ms",
                "(min)", "(p90)", "CPU ms", "peak RSS MiB");
    // The (min) and (p90) columns belong to the pixels when the screen is watched, and to the
    // paint otherwise.
    const auto row = [screen](const char *name, const Summary &s) {
        if (screen)
            std::printf("%-30s %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %12.1f\n", name, s.paint.median,
                        s.mapped.median, s.pixels.median, s.pixels.min, s.pixels.p90, s.medianCpuMs,
                        s.medianMiB);
        else
            std::printf("%-30s %9.1f %9s %9s %9.1f %9.1f %9.1f %12.1f\n", name, s.paint.median, "-",
                        "-", s.paint.min, s.paint.p90, s.medianCpuMs, s.medianMiB);
    };
    row("bare QMainWindow with a label", b);
    row("taviron, 36-line file loaded", t);
    // Each value is a ratio of two summary figures, not a summary of ratios taken round by round.
    if (screen)
        std::printf("%-30s %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %12.2f\n", "ratio taviron / bare",
                    t.paint.median / b.paint.median, t.mapped.median / b.mapped.median,
                    t.pixels.median / b.pixels.median, t.pixels.min / b.pixels.min,
                    t.pixels.p90 / b.pixels.p90, t.medianCpuMs / b.medianCpuMs,
                    t.medianMiB / b.medianMiB);
    else
        std::printf("%-30s %9.2f %9s %9s %9.2f %9.2f %9.2f %12.2f\n", "ratio taviron / bare",
                    t.paint.median / b.paint.median, "-", "-", t.paint.min / b.paint.min,
                    t.paint.p90 / b.paint.p90, t.medianCpuMs / b.medianCpuMs,
                    t.medianMiB / b.medianMiB);
    // Printed for the reader to compare: 1.30 stands under the pixels column and 1.25 under the
    // memory one.
    std::printf("%-30s %9s %9s %9s %9s %9s %9s %12s\n", "aim", "", "", "<= 1.30", "", "", "",
                "<= 1.25");
    std::printf("(pixels: the X server's first damage report on the window; the peak RSS is "
                "taken %lld ms after it, the program running on)\n",
                static_cast<long long>(kSettle.count()));
    return 0;
}
