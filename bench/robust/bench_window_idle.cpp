// Idle cost with START on: the program, its minute and second timers running and nothing
// due, next to a bare Qt window whose label one 1 s timer updates. Both run at once for a
// minute (BENCH_IDLE_SECONDS to change it); for each, the wake-ups (context switches of
// all its threads) and the CPU time (all threads, from the scheduler's own accounting)
// over that minute, and the program's figures as ratios to the bare window's. Without a
// display the benchmark runs itself under xvfb-run, as bench_startup does.

#include "../on_path.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// start() copies this list to build the environment of each probe.
extern char **environ;

namespace fs = std::filesystem;

namespace {

// A child process and the read end of its output pipe. Both fields stay at -1 when start() fails
// before setting them, and waitShown() and stop() test for that.
struct Probe {
    const char *name;
    pid_t pid = -1;
    int out = -1;
};

// Totals since the threads began, so one reading says little. main takes two and subtracts.
struct Usage {
    long long switches = 0; // voluntary and involuntary, all threads
    long long cpuNs = 0;    // time on a CPU, all threads
};

// Adds up the counters of the threads alive at this moment, one directory under /proc/PID/task for
// each.
Usage usageOf(pid_t pid)
{
    Usage usage;
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    std::error_code error;
    // With the error_code argument a missing directory gives an empty loop and zero totals, not an
    // exception.
    for (const auto &task : fs::directory_iterator(tasks, error)) {
        std::ifstream status(task.path() / "status");
        std::string key;
        long long value = 0;
        std::string line;
        while (std::getline(status, line)) {
            // sscanf matches from the start of the line, so the first pattern cannot match the
            // "nonvoluntary" line and each kind needs its own. Counts of 150 and 7 add 157.
            if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %lld", &value) == 1 ||
                std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %lld", &value) == 1)
                usage.switches += value;
        }
        // The first number in schedstat is the time spent on a CPU in nanoseconds; the rest is
        // left unread. If it cannot be read, the thread adds nothing.
        std::ifstream schedstat(task.path() / "schedstat");
        long long ns = 0;
        if (schedstat >> ns)
            usage.cpuNs += ns;
    }
    return usage;
}

Probe start(const char *name, const fs::path &program, const std::vector<std::string> &extraEnv)
{
    Probe probe{name};
    int fds[2];
    if (pipe(fds) != 0)
        return probe;
    // The extra settings go first because getenv in glibc returns the first entry of a name, so
    // they win over inherited ones.
    std::vector<std::string> envText(extraEnv);
    for (char **e = environ; *e; ++e)
        envText.emplace_back(*e);
    // Pointers are taken only once envText is complete: growing the vector moves its strings and
    // would leave earlier pointers dangling.
    std::vector<char *> env;
    for (std::string &text : envText)
        env.push_back(text.data());
    env.push_back(nullptr);
    std::string path = program.string();
    char *argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end has to be duplicated onto standard output before the original descriptors are
    // closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // posix_spawn returns an error number and may leave the pid undefined on failure, so it is set
    // back to -1.
    if (posix_spawn(&probe.pid, path.c_str(), &actions, nullptr, argv, env.data()) != 0)
        probe.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a probe that dies early gives end of file instead of a
    // silent pipe.
    close(fds[1]);
    probe.out = fds[0];
    return probe;
}

// Waits up to 20 s for any output; the text itself is not checked. If the probe exits without
// printing, poll reports the hang-up, read returns 0 and the result is false.
bool waitShown(const Probe &probe)
{
    pollfd p{probe.out, POLLIN, 0};
    char buffer[64];
    return probe.pid > 0 && poll(&p, 1, 20'000) == 1 && read(probe.out, buffer, sizeof buffer) > 0;
}

void stop(Probe &probe)
{
    // The test matters: kill with pid -1 would signal every process the user may signal. waitpid
    // then reaps the child.
    if (probe.pid > 0) {
        kill(probe.pid, SIGTERM);
        waitpid(probe.pid, nullptr, 0);
    }
    if (probe.out >= 0)
        close(probe.out);
}

void writeFile(const fs::path &file, const std::string &text)
{
    // The temporary stream is closed at the end of the statement, so the text is written out
    // before a probe starts.
    std::ofstream(file, std::ios::binary) << text;
}

} // namespace

int main(int argc, char **argv)
{
    (void)argc;
    // The marker variable stops the copy started by xvfb-run from starting xvfb-run again. execlp
    // returns only on failure, and then the run goes on here.
    if (!std::getenv("DISPLAY") && !std::getenv("BENCH_IDLE_UNDER_XVFB") &&
        !onPath("xvfb-run").empty()) {
        setenv("BENCH_IDLE_UNDER_XVFB", "1", 1);
        execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", argv[0],
               static_cast<char *>(nullptr));
        std::perror("xvfb-run");
    }
    if (!std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int seconds =
        std::getenv("BENCH_IDLE_SECONDS") ? std::atoi(std::getenv("BENCH_IDLE_SECONDS")) : 60;
    // The probes are looked up beside this executable, whatever the current directory is.
    const fs::path here = fs::canonical("/proc/self/exe").parent_path();

    // START restored at start-up, the server on a port where nothing listens: nothing is
    // due within the minute, so what is measured is the timers and the window.
    char pattern[] = "/tmp/bench_window_idle_XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    fs::create_directories(dir / "config" / "taviron");
    fs::create_directories(dir / "runtime");
    // Qt expects the runtime folder to be open to its owner only.
    fs::permissions(dir / "runtime", fs::perms::owner_all);
    // Six lines here and thirty below make 36, each ended by CR LF.
    std::string conf = "N0CALL-1\r\n";
    for (int n = 1; n <= 5; ++n)
        conf += "OBJ" + std::to_string(n) + "\r\n";
    for (const char *line : {"-Home",
                             "r145.6",
                             "r145.6",
                             "r145.6",
                             "r145.6",
                             "r145.6",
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
                             "05",
                             "10",
                             "15",
                             "20",
                             "30",
                             "60",
                             "?",
                             "APRSIS",
                             "127.0.0.1",
                             "9",
                             "12345",
                             "9600"})
        conf += std::string(line) + "\r\n";
    writeFile(dir / "week.conf", conf);
    writeFile(dir / "config" / "taviron" / "taviron.ini",
              "[MAIN]\nlastfile=" + (dir / "week.conf").string() + "\nactive=true\n");

    // Both probes are started before either is waited for, so they run side by side.
    Probe taviron = start("Taviron, START on", here / "idle_taviron",
                          {"XDG_CONFIG_HOME=" + (dir / "config").string(),
                           "XDG_RUNTIME_DIR=" + (dir / "runtime").string()});
    Probe bare = start("bare window, one 1 s timer", here / "idle_bare",
                       {"XDG_RUNTIME_DIR=" + (dir / "runtime").string()});
    int status = 0;
    if (!waitShown(taviron) || !waitShown(bare)) {
        std::fprintf(stderr, "a probe did not show its window\n");
        status = 1;
    } else {
        std::this_thread::sleep_for(std::chrono::seconds(3)); // past the start-up work
        // The readings are taken in the same order before and after the sleep, so both spans are
        // nearly equal.
        const Usage t0 = usageOf(taviron.pid);
        const Usage b0 = usageOf(bare.pid);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const Usage t1 = usageOf(taviron.pid);
        const Usage b1 = usageOf(bare.pid);
        // Scales to one minute: over 30 s the factor is 2, so 150 switches are reported as 300.
        const double perMinute = 60.0 / seconds;
        const double tw = (t1.switches - t0.switches) * perMinute;
        const double bw = (b1.switches - b0.switches) * perMinute;
        const double tc = (t1.cpuNs - t0.cpuNs) / 1e6 * perMinute;
        const double bc = (b1.cpuNs - b0.cpuNs) / 1e6 * perMinute;
        std::printf("idle over %d s, %s\n", seconds,
                    std::getenv("DISPLAY") ? "X11 (xcb) under Xvfb" : "offscreen platform");
        std::printf("| %-28s | %16s | %14s |\n", "process", "wake-ups / min", "CPU ms / min");
        std::printf("|%s|%s|%s|\n", std::string(30, '-').c_str(), std::string(18, '-').c_str(),
                    std::string(16, '-').c_str());
        std::printf("| %-28s | %16.0f | %14.1f |\n", taviron.name, tw, tc);
        std::printf("| %-28s | %16.0f | %14.1f |\n", bare.name, bw, bc);
        // A zero count for the bare window gives a ratio of 0.00 instead of a division by zero.
        // The aim is only printed and does not change the exit status.
        std::printf("| %-28s | %16.2f | %14.2f |\n", "ratio (aim: at most 1.1)",
                    bw > 0 ? tw / bw : 0.0, bc > 0 ? tc / bc : 0.0);
    }
    // Reached after a failed start too. The probes are ended first, so that neither still uses the
    // folder when it is removed.
    stop(taviron);
    stop(bare);
    fs::remove_all(dir);
    return status;
}
