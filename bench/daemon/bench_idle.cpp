// Idle cost of tavirond: peak resident memory and wake-ups of the program while it runs
// with START on and nothing falls due, against a bare QCoreApplication with one 60 s timer
// (idle_probe), all started at the same moment and measured over the same window. The same
// probe linked with tavirond's libraries (idle_probe_linked: QtNetwork and QtSerialPort
// loaded, not used) shows how much of the difference the libraries bring by themselves.
// Where Dire Wolf is installed, the soundcard modem the program drives idles beside them,
// configured as on a station: a position beacon (not due within the window), audio in from
// a UDP port and out to ALSA's null device, so no sound card is needed.
//
// Wake-ups are the voluntary and involuntary context switches of every thread of the
// process (/proc/PID/task/*/status), counted from the end of start-up to the end of the
// window; the window holds the first minute tick of both. Peak memory is VmHWM from
// /proc/PID/status at the end of the window. What a process owns is read at the same moment
// from /proc/PID/smaps_rollup: its proportional share (PSS: each shared page divided among
// the processes that map it) and its private dirty pages (what no other process could
// share, and what the kernel cannot drop); resident memory is mostly shared, clean library
// code, which the first Qt program on a machine already brings in.

#include "../on_path.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

extern char **environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Start-up is over by then; the window ends after the first minute tick (60 s, which a
// coarse timer may move by up to 5 %).
constexpr auto kSettle = 3s;
constexpr auto kWindow = 66s;
// Copies of each program: a handful of wake-ups a minute is too few to compare alone.
constexpr int kCopies = 3;

// A station whose beacon is due every 60 minutes and whose objects are off, over a serial
// port that does not exist: with the real minute, the first group (5 minutes) falls due
// long after the window.
void writeConfiguration(const fs::path &file)
{
    const char *lines[] = {"N0CALL-1",
                           "OBJ1",
                           "OBJ2",
                           "OBJ3",
                           "OBJ4",
                           "OBJ5",
                           "-Home station",
                           "r145.600MHz",
                           "r145.600MHz",
                           "r145.600MHz",
                           "r145.600MHz",
                           "r145.600MHz",
                           "5215.01N/02055.60E",
                           "5217.14N\\02056.32E",
                           "5217.14N\\02056.32E",
                           "5217.14N\\02056.32E",
                           "5217.14N\\02056.32E",
                           "5217.14N\\02056.32E",
                           "WIDE2-1",
                           "WIDE1-1",
                           "WIDE1-1",
                           "WIDE1-1",
                           "WIDE1-1",
                           "WIDE1-1",
                           "60",
                           "00",
                           "00",
                           "00",
                           "00",
                           "00",
                           "?",
                           "ttyTAVIRONIDLE",
                           "127.0.0.1",
                           "14580",
                           "12345",
                           "9600"};
    std::ofstream out(file, std::ios::binary);
    for (const char *line : lines)
        out << line << "\r\n";
}

// A free UDP port on this machine, for one Dire Wolf's audio input.
int freeUdpPort()
{
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(s);
    return port;
}

// Dire Wolf as a station runs it for a program like this one, without a sound card and
// without network clients: its beacon every hour, the first one 30 minutes after start.
bool writeDireWolfConfiguration(const fs::path &file)
{
    const int port = freeUdpPort();
    if (port < 0)
        return false;
    std::ofstream out(file);
    out << "ADEVICE UDP:" << port << " null\n"
        << "ACHANNELS 1\nCHANNEL 0\nMYCALL N0CALL-1\nMODEM 1200\n"
        << "AGWPORT 0\nKISSPORT 0\n"
        << "PBEACON delay=30 every=60 symbol=\"home\" lat=52^15.01N long=020^55.60E "
           "comment=\"idle\"\n";
    return bool(out);
}

std::optional<pid_t> spawn(const std::string &program, const std::vector<std::string> &args,
                           const fs::path &errFile, std::vector<char *> &env)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), std::strerror(failed));
        return std::nullopt;
    }
    return pid;
}

// The number after "key:" in a /proc status file, or -1.
long statusField(const fs::path &file, const std::string &key)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0)
            return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
    }
    return -1;
}

// The owned memory of a running process, in KiB, from /proc/PID/smaps_rollup.
struct Owned {
    long rss = -1;
    long pss = -1;
    long privateDirty = -1;
};

Owned ownedBy(pid_t pid)
{
    const fs::path file = fs::path("/proc") / std::to_string(pid) / "smaps_rollup";
    return {statusField(file, "Rss"), statusField(file, "Pss"), statusField(file, "Private_Dirty")};
}

struct Figures {
    long voluntary = 0; // context switches of all threads
    long involuntary = 0;
    int threads = 0;
    double cpuMs = 0; // user and system time of the whole process
};

Figures figuresOf(pid_t pid)
{
    Figures f;
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    std::error_code error;
    for (const auto &task : fs::directory_iterator(proc / "task", error)) {
        const long voluntary = statusField(task.path() / "status", "voluntary_ctxt_switches");
        const long involuntary = statusField(task.path() / "status", "nonvoluntary_ctxt_switches");
        if (voluntary < 0 || involuntary < 0)
            continue;
        f.voluntary += voluntary;
        f.involuntary += involuntary;
        ++f.threads;
    }
    // utime and stime are fields 14 and 15 of /proc/PID/stat, after the command in parentheses.
    std::ifstream stat(proc / "stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    if (close != std::string::npos) {
        std::vector<std::string> fields;
        size_t at = close + 2;
        while (at < all.size()) {
            const size_t end = all.find(' ', at);
            fields.push_back(all.substr(at, end - at));
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
        // fields[0] is the state (field 3), so field n is fields[n - 3].
        if (fields.size() > 12)
            f.cpuMs = double(std::stol(fields[11]) + std::stol(fields[12])) * 1000.0 /
                      double(sysconf(_SC_CLK_TCK));
    }
    return f;
}

bool alive(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, &status, WNOHANG) != 0)
            return;
        std::this_thread::sleep_for(100ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

std::string ratio(double a, double b)
{
    if (b <= 0)
        return a <= 0 ? "1.00 (both 0)" : "n/a (yardstick 0)";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", a / b);
    return text;
}

// Several copies of one program, measured alike.
struct Kind {
    Kind(const char *name, std::string program,
         std::function<std::vector<std::string>(int copy)> arguments)
        : name(name)
        , program(std::move(program))
        , arguments(std::move(arguments))
    {}

    const char *name;
    std::string program;
    std::function<std::vector<std::string>(int copy)> arguments;
    std::vector<pid_t> pids;
    std::vector<Figures> before;
    std::vector<Figures> after;
    std::vector<long> peakKiB;
    std::vector<Owned> owned;

    static double meanMiB(const std::vector<long> &kib)
    {
        double sum = 0;
        for (const long k : kib)
            sum += double(k) / 1024.0;
        return sum / double(kib.size());
    }
    double meanPeakMiB() const { return meanMiB(peakKiB); }
    double meanOwnedMiB(long Owned::*field) const
    {
        std::vector<long> kib;
        for (const Owned &o : owned)
            kib.push_back(o.*field);
        return meanMiB(kib);
    }
    double rssMiB() const { return meanOwnedMiB(&Owned::rss); }
    double pssMiB() const { return meanOwnedMiB(&Owned::pss); }
    double privateDirtyMiB() const { return meanOwnedMiB(&Owned::privateDirty); }
    long voluntary() const
    {
        long sum = 0;
        for (size_t i = 0; i < pids.size(); ++i)
            sum += after[i].voluntary - before[i].voluntary;
        return sum;
    }
    long involuntary() const
    {
        long sum = 0;
        for (size_t i = 0; i < pids.size(); ++i)
            sum += after[i].involuntary - before[i].involuntary;
        return sum;
    }
    long switches() const { return voluntary() + involuntary(); }
    double cpuMs() const
    {
        double sum = 0;
        for (size_t i = 0; i < pids.size(); ++i)
            sum += after[i].cpuMs - before[i].cpuMs;
        return sum / double(pids.size());
    }
};

} // namespace

int main()
{
    char pattern[] = "/tmp/bench_idle-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    // A file for each copy: one file has one scheduler, and a second copy's START on the
    // same file would be refused.
    const auto configFor = [&dir](int copy) {
        return dir / ("station" + std::to_string(copy) + ".conf");
    };
    for (int copy = 0; copy < kCopies; ++copy)
        writeConfiguration(configFor(copy));

    // No display, and a settings folder of its own so that no real settings file is read.
    std::vector<std::string> envText;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            entry.rfind("XDG_CONFIG_HOME=", 0) == 0 || entry.rfind("TAVIROND_MINUTE_MS=", 0) == 0)
            continue;
        envText.push_back(entry);
    }
    envText.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
    std::vector<char *> env;
    for (std::string &e : envText)
        env.push_back(e.data());
    env.push_back(nullptr);

    const auto none = [](int) {
        return std::vector<std::string>();
    };
    std::vector<Kind> kinds = {
        {"QCoreApplication + 60 s timer", IDLE_PROBE_PATH, none},
        {"  the same, linked as tavirond", IDLE_PROBE_LINKED_PATH, none},
        {"tavirond (START on)", TAVIROND_PATH,
         [&configFor](int copy) {
             return std::vector<std::string>{"--config", configFor(copy).string()};
         }},
    };
    // Dire Wolf's column only where it is installed.
    const std::string direWolf = onPath("direwolf");
    bool direWolfReady = !direWolf.empty();
    for (int copy = 0; copy < kCopies && direWolfReady; ++copy)
        direWolfReady =
            writeDireWolfConfiguration(dir / ("direwolf" + std::to_string(copy) + ".conf"));
    if (direWolfReady) {
        kinds.push_back({"Dire Wolf (beacon, UDP audio)", direWolf, [&dir](int copy) {
                             return std::vector<std::string>{
                                 "-c",
                                 (dir / ("direwolf" + std::to_string(copy) + ".conf")).string(),
                                 "-t", "0"};
                         }});
    }
    // All copies start together, so that every one of them sees the same load.
    bool started = true;
    for (int copy = 0; copy < kCopies; ++copy) {
        for (Kind &kind : kinds) {
            const fs::path log =
                dir / (fs::path(kind.program).filename().string() + std::to_string(copy) + ".log");
            const std::optional<pid_t> pid = spawn(kind.program, kind.arguments(copy), log, env);
            if (!pid) {
                started = false;
                continue;
            }
            kind.pids.push_back(*pid);
        }
    }

    bool measured = started;
    fs::path failedLog = dir / "tavirond0.log"; // the log shown when something went wrong
    if (started) {
        std::this_thread::sleep_for(kSettle);
        for (Kind &kind : kinds) {
            for (const pid_t pid : kind.pids)
                kind.before.push_back(figuresOf(pid));
        }
        std::this_thread::sleep_for(kWindow);
        for (Kind &kind : kinds) {
            for (size_t copy = 0; copy < kind.pids.size(); ++copy) {
                const pid_t pid = kind.pids[copy];
                kind.after.push_back(figuresOf(pid));
                kind.peakKiB.push_back(
                    statusField(fs::path("/proc") / std::to_string(pid) / "status", "VmHWM"));
                kind.owned.push_back(ownedBy(pid));
                if (measured &&
                    !(alive(pid) && kind.peakKiB.back() > 0 && kind.owned.back().pss > 0 &&
                      kind.owned.back().privateDirty >= 0)) {
                    measured = false;
                    failedLog = dir / (fs::path(kind.program).filename().string() +
                                       std::to_string(copy) + ".log");
                }
            }
        }
    }
    for (Kind &kind : kinds) {
        for (const pid_t pid : kind.pids)
            stop(pid);
    }

    std::ifstream logFile(failedLog);
    std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    fs::remove_all(dir);
    if (!measured) {
        std::fprintf(stderr,
                     "a process did not start or ended during the measurement; its log "
                     "(%s):\n%s",
                     failedLog.filename().c_str(), log.c_str());
        return 1;
    }

    const double windowS = std::chrono::duration<double>(kWindow).count();
    const auto wakeupsPerMinute = [windowS](const Kind &kind) {
        return double(kind.switches()) * 60.0 / windowS / double(kind.pids.size());
    };
    std::printf("Idle: %d copies of each, started together; %.0f s window after %.0f s of "
                "start-up; minute timer 60 s, nothing due\n",
                kCopies, windowS, std::chrono::duration<double>(kSettle).count());
    std::printf("%-32s %10s %12s %14s %8s %8s\n", "", "peak RSS", "switches", "wake-ups/min",
                "threads", "CPU ms");
    for (const Kind &kind : kinds)
        std::printf("%-32s %6.1f MiB %5ld (%ld+%ld) %14.2f %8d %8.1f\n", kind.name,
                    kind.meanPeakMiB(), kind.switches(), kind.voluntary(), kind.involuntary(),
                    wakeupsPerMinute(kind), kind.after.front().threads, kind.cpuMs());
    std::printf("(peak RSS: mean VmHWM of the copies; switches: voluntary+involuntary of all "
                "threads of all copies; wake-ups/min and CPU ms: per copy)\n");
    std::printf("%-32s %10s %10s %10s %14s\n", "", "peak RSS", "RSS", "PSS", "private dirty");
    for (const Kind &kind : kinds)
        std::printf("%-32s %6.1f MiB %6.1f MiB %6.2f MiB %10.2f MiB\n", kind.name,
                    kind.meanPeakMiB(), kind.rssMiB(), kind.pssMiB(), kind.privateDirtyMiB());
    std::printf("(at the end of the window, mean of the copies, from /proc/PID/smaps_rollup)\n");

    const Kind &bare = kinds[0];
    const Kind &linked = kinds[1];
    const Kind &daemon = kinds[2];
    std::printf("%-32s %14s %14s %14s %14s\n", "ratios", "peak RSS", "PSS", "private dirty",
                "wake-ups/min");
    const auto row = [&](const char *name, const Kind &yardstick, const std::string &peakAim,
                         const std::string &pssAim, const std::string &wakeAim) {
        std::printf(
            "%-32s %14s %14s %14s %14s\n", name,
            (ratio(daemon.meanPeakMiB(), yardstick.meanPeakMiB()) + peakAim).c_str(),
            (ratio(daemon.pssMiB(), yardstick.pssMiB()) + pssAim).c_str(),
            ratio(daemon.privateDirtyMiB(), yardstick.privateDirtyMiB()).c_str(),
            (ratio(wakeupsPerMinute(daemon), wakeupsPerMinute(yardstick)) + wakeAim).c_str());
    };
    row("tavirond / bare", bare, "", "", " (1.1)");
    row("tavirond / linked alike", linked, "", " (1.2)", "");
    if (direWolfReady)
        row("tavirond / Dire Wolf", kinds[3], " (1.25)", "", "");
    else
        std::printf("Dire Wolf: not installed, its column is left out\n");
    std::printf("(in brackets: the aim, at most)\n");
    return 0;
}
