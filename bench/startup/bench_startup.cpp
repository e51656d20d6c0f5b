// Start-up benchmark: time from process start to the first painted window, and the peak
// resident memory of the process, for the program with a 36-line configuration loaded and
// for a bare Qt window (one QMainWindow with a label), built alike and run alternately.
// Without a display the benchmark runs itself under xvfb-run, so both probes use the xcb
// platform as on a desktop; without xvfb-run it falls back to the offscreen platform.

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

extern char **environ;

namespace fs = std::filesystem;

namespace {

constexpr int kWarmUpRuns = 3;
constexpr int kRuns = 30;
constexpr int kShowTimeoutMs = 20000;

struct Sample {
    double ms;    // process start to the first painted window
    double cpuMs; // user and system time of the whole process, all threads
    long peakKiB; // peak resident memory
};

bool onPath(const char *program)
{
    const char *path = std::getenv("PATH");
    if (!path)
        return false;
    std::string all = path;
    size_t start = 0;
    while (start <= all.size()) {
        const size_t end = std::min(all.find(':', start), all.size());
        const fs::path candidate = fs::path(all.substr(start, end - start)) / program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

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

std::optional<Sample> runOnce(const fs::path &probe, std::vector<char *> &env)
{
    int fds[2];
    if (pipe(fds) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::string name = probe.string();
    char *argv[] = {name.data(), nullptr};
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, name.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        std::fprintf(stderr, "cannot start %s: %s\n", name.c_str(), std::strerror(spawned));
        return std::nullopt;
    }

    std::string received;
    bool shown = false;
    auto shownAt = started;
    while (!shown) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, kShowTimeoutMs) <= 0)
            break;
        char buffer[64];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        received.append(buffer, size_t(n));
        if (received.find("shown\n") != std::string::npos) {
            shownAt = std::chrono::steady_clock::now();
            shown = true;
        }
    }
    close(fds[0]);
    if (!shown)
        kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!shown) {
        std::fprintf(stderr, "%s did not report its window\n", name.c_str());
        return std::nullopt;
    }
    const auto ms = [](const timeval &t) {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    return Sample{std::chrono::duration<double, std::milli>(shownAt - started).count(),
                  ms(usage.ru_utime) + ms(usage.ru_stime), usage.ru_maxrss};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

struct Summary {
    double medianMs, minMs, p90Ms, medianCpuMs, medianMiB, maxMiB;
};

Summary summarise(const std::vector<Sample> &samples)
{
    std::vector<double> ms, cpu, mib;
    for (const Sample &s : samples) {
        ms.push_back(s.ms);
        cpu.push_back(s.cpuMs);
        mib.push_back(double(s.peakKiB) / 1024.0);
    }
    return {median(ms),  *std::min_element(ms.begin(), ms.end()),  percentile(ms, 0.9), median(cpu),
            median(mib), *std::max_element(mib.begin(), mib.end())};
}

} // namespace

int main(int argc, char **argv)
{
    (void)argc;
    const char *display = std::getenv("DISPLAY");
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    if ((!display || !*display) && !platform) {
        if (onPath("xvfb-run")) {
            execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", argv[0],
                   static_cast<char *>(nullptr));
            std::perror("xvfb-run");
        }
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        platform = std::getenv("QT_QPA_PLATFORM");
    }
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
    std::ofstream(dir / "config" / "taviron" / "taviron.ini")
        << "[MAIN]\nlastfile=" << configuration.string() << "\nactive=false\n";
    fs::create_directories(dir / "runtime");
    fs::permissions(dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);

    // The probes see this environment with their own settings and runtime folders.
    std::vector<std::string> settings = {"XDG_CONFIG_HOME=" + (dir / "config").string(),
                                         "XDG_RUNTIME_DIR=" + (dir / "runtime").string()};
    std::vector<char *> env;
    for (char **e = environ; *e; ++e) {
        if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) && std::strncmp(*e, "XDG_RUNTIME_DIR=", 16))
            env.push_back(*e);
    }
    for (std::string &s : settings)
        env.push_back(s.data());
    env.push_back(nullptr);

    int status = 0;
    std::vector<Sample> bareSamples, tavironSamples;
    for (int round = 0; round < kWarmUpRuns + kRuns && status == 0; ++round) {
        // Alternate the order so that neither probe always runs on a warmer system.
        const bool bareFirst = round % 2 == 0;
        for (int i = 0; i < 2; ++i) {
            const bool isBare = (i == 0) == bareFirst;
            const std::optional<Sample> s = runOnce(isBare ? bare : taviron, env);
            if (!s) {
                status = 1;
                break;
            }
            if (round >= kWarmUpRuns)
                (isBare ? bareSamples : tavironSamples).push_back(*s);
        }
    }
    fs::remove_all(dir);
    if (status != 0)
        return status;

    const Summary b = summarise(bareSamples);
    const Summary t = summarise(tavironSamples);
    std::printf("start-up: process start to first painted window, %d runs each after %d "
                "warm-up runs, %s\n",
                kRuns, kWarmUpRuns, where.c_str());
    std::printf("%-32s %10s %8s %8s %12s %14s %9s\n", "", "median ms", "min ms", "p90 ms",
                "CPU ms (med)", "peak RSS MiB", "max MiB");
    const auto row = [](const char *name, const Summary &s) {
        std::printf("%-32s %10.1f %8.1f %8.1f %12.1f %14.1f %9.1f\n", name, s.medianMs, s.minMs,
                    s.p90Ms, s.medianCpuMs, s.medianMiB, s.maxMiB);
    };
    row("bare QMainWindow with a label", b);
    row("taviron, 36-line file loaded", t);
    std::printf("%-32s %10.2f %8.2f %8.2f %12.2f %14.2f\n", "ratio taviron / bare",
                t.medianMs / b.medianMs, t.minMs / b.minMs, t.p90Ms / b.p90Ms,
                t.medianCpuMs / b.medianCpuMs, t.medianMiB / b.medianMiB);
    std::printf("%-32s %10s %8s %8s %12s %14s\n", "aim", "<= 1.50", "", "", "", "<= 1.30");
    return 0;
}
