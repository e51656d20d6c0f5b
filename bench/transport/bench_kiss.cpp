// Time of one beacon over KISS TCP: `tavirond --once` against a bare KISS client (kiss_bare:
// connect, write the same frame bytes, close) and the same client written with Qt and
// linked as tavirond is (kiss_bare_qt), each a process started and waited for, in turn. The
// Qt one is the aim's yardstick: what loading Qt costs any program is not the send's. The modem is
// a loopback one that, like a soundcard modem looking at its clients only now and then, closes its
// side of a connection 0.75 s after the client closed; and, where it is installed, Dire Wolf itself
// (audio in from a UDP port, out to ALSA's null device, so that no sound card is needed).

#include "../on_path.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numeric>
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
#include <poll.h>
#include <sys/socket.h>

extern char **environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 20;
// Dire Wolf takes a new client only when a slot is free, and looks for freed ones about once
// a second: meanwhile a connection waits, or is not even answered (its SYN tried again a
// second later). Its runs are spaced, and fewer.
constexpr int kDireWolfRounds = 10;
constexpr auto kDireWolfPause = 1200ms;
constexpr int kWarmUp = 2;
constexpr auto kLateClose = 750ms;

int listenOnLoopback(uint16_t &port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(s, 16) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(s);
        return -1;
    }
    port = ntohs(address.sin_port);
    return s;
}

// A free TCP or UDP port on this machine for Dire Wolf (its KISS port and audio input),
// below the ephemeral range, which its configuration does not take (it falls back to its
// default port then).
int freePort(int type)
{
    const int first = 20'000 + int(getpid() % 1000) * 20;
    for (int port = first; port < first + 20; ++port) {
        const int s = ::socket(AF_INET, type, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(uint16_t(port));
        const bool free = ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::close(s);
        if (free)
            return port;
    }
    return -1;
}

bool accepts(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(s);
    return ok;
}

// The loopback modem: each client on a thread of its own, read to its end, then the late
// close. What each connection brought is kept.
class LoopbackModem {
public:
    LoopbackModem()
    {
        listener_ = listenOnLoopback(port_);
        if (listener_ >= 0)
            acceptor_ = std::thread([this] { serve(); });
    }
    ~LoopbackModem()
    {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        if (acceptor_.joinable())
            acceptor_.join();
        for (std::thread &client : clients_)
            client.join();
        ::close(listener_);
    }

    bool ok() const { return listener_ >= 0; }
    uint16_t port() const { return port_; }
    std::vector<std::string> received()
    {
        const std::lock_guard lock(mutex_);
        return received_;
    }

private:
    void serve()
    {
        while (!stop_) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                break;
            clients_.emplace_back([this, client] {
                std::string bytes;
                char buffer[4096];
                for (;;) {
                    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                    if (n <= 0)
                        break;
                    bytes.append(buffer, size_t(n));
                }
                {
                    const std::lock_guard lock(mutex_);
                    received_.push_back(bytes);
                }
                std::this_thread::sleep_for(kLateClose);
                ::close(client);
            });
        }
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_ = false;
    std::thread acceptor_;
    std::vector<std::thread> clients_; // only the acceptor adds to it
    std::mutex mutex_;
    std::vector<std::string> received_;
};

// A station with its beacon on and every object off, sending to the modem at `port`.
void writeConfiguration(const fs::path &file, int port)
{
    const std::string modem = "KISS-TCP 127.0.0.1:" + std::to_string(port);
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
                           modem.c_str(),
                           "127.0.0.1",
                           "14580",
                           "12345",
                           "9600"};
    std::ofstream out(file, std::ios::binary);
    for (const char *line : lines)
        out << line << "\r\n";
}

std::optional<pid_t> spawn(const std::string &program, const std::vector<std::string> &args,
                           const fs::path &errFile, std::vector<char *> &env)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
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

// Milliseconds from start to exit; nothing when it did not end with status 0.
std::optional<double> timed(const std::string &program, const std::vector<std::string> &args,
                            const fs::path &errFile, std::vector<char *> &env)
{
    const Clock::time_point start = Clock::now();
    const std::optional<pid_t> pid = spawn(program, args, errFile, env);
    if (!pid)
        return std::nullopt;
    int status = 0;
    waitpid(*pid, &status, 0);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return ms;
}

std::string hexOf(const std::string &bytes)
{
    std::string hex;
    char pair[3];
    for (const char c : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", unsigned(static_cast<unsigned char>(c)));
        hex += pair;
    }
    return hex;
}

struct Figures {
    double median = 0;
    double mean = 0;
    double low = 0;
    double high = 0;
};

Figures figures(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const size_t n = ms.size();
    const double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
    return {median, std::accumulate(ms.begin(), ms.end(), 0.0) / double(n), ms.front(), ms.back()};
}

std::string logOf(const fs::path &file)
{
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `rounds` of tavirond --once, kiss_bare and kiss_bare_qt against the modem at `port`,
// in turn.
// `pause` before each run, outside the time: a modem that looks for new clients only now and
// then would otherwise leave one run's connection waiting for the last run's to be noticed.
bool measure(const char *modem, int port, const std::string &frameHex, const fs::path &dir,
             std::vector<char *> &env, int rounds, std::chrono::milliseconds pause)
{
    const fs::path config = dir / ("station-" + std::to_string(port) + ".conf");
    writeConfiguration(config, port);
    const fs::path log = dir / "run.log";
    struct Client {
        const char *name;
        std::string program;
        std::vector<std::string> arguments;
        std::vector<double> ms;
    };
    std::vector<Client> clients = {
        {"tavirond --once", TAVIROND_PATH, {"--once", "--config", config.string()}, {}},
        {"bare KISS client", KISS_BARE_PATH, {std::to_string(port), frameHex}, {}},
        {"  the same in Qt", KISS_BARE_QT_PATH, {std::to_string(port), frameHex}, {}},
    };
    for (int run = 0; run < kWarmUp + rounds; ++run) {
        for (Client &client : clients) {
            std::this_thread::sleep_for(pause);
            const std::optional<double> ms = timed(client.program, client.arguments, log, env);
            if (!ms) {
                std::fprintf(stderr, "%s failed; its output:\n%s", client.name, logOf(log).c_str());
                return false;
            }
            if (run >= kWarmUp)
                client.ms.push_back(*ms);
        }
    }
    std::printf("%s\n", modem);
    std::vector<Figures> f;
    for (const Client &client : clients) {
        f.push_back(figures(client.ms));
        std::printf("  %-20s %10.1f %10.1f   [%.1f-%.1f]\n", client.name, f.back().median,
                    f.back().mean, f.back().low, f.back().high);
    }
    std::printf("  %-20s %10.2f %10.2f\n", "ratio to the bare", f[0].median / f[1].median,
                f[0].mean / f[1].mean);
    std::printf("  %-20s %10.2f %10.2f   (aim: at most 1.10)\n", "ratio to the Qt one",
                f[0].median / f[2].median, f[0].mean / f[2].mean);
    return true;
}

} // namespace

int main()
{
    char pattern[] = "/tmp/bench_kiss-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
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

    std::printf("One beacon over KISS TCP, start of the process to its end, ms (%d rounds, "
                "%d to Dire Wolf, the three in turn)\n",
                kRounds, kDireWolfRounds);
    std::printf("  %-20s %10s %10s   %s\n", "", "median", "mean", "[fastest-slowest]");
    bool ok = true;
    std::string frameHex;
    {
        LoopbackModem modem;
        if (!modem.ok()) {
            std::perror("loopback modem");
            return 1;
        }
        // The frame tavirond sends is the one the bare client sends too.
        writeConfiguration(dir / "first.conf", modem.port());
        if (!timed(TAVIROND_PATH, {"--once", "--config", (dir / "first.conf").string()},
                   dir / "run.log", env)) {
            std::fprintf(stderr, "tavirond --once failed; its log:\n%s",
                         logOf(dir / "run.log").c_str());
            ok = false;
        }
        const std::vector<std::string> first = modem.received();
        if (ok && (first.size() != 1 || first[0].empty())) {
            std::fprintf(stderr, "the loopback modem got no frame from tavirond\n");
            ok = false;
        }
        if (ok) {
            frameHex = hexOf(first[0]);
            ok = measure("loopback modem (closes 0.75 s after the client)", modem.port(), frameHex,
                         dir, env, kRounds, 0ms);
        }
        if (ok) {
            // Every connection of either program brought the whole frame.
            for (const std::string &bytes : modem.received())
                ok = ok && bytes == first[0];
            if (!ok)
                std::fprintf(stderr, "a connection did not bring the whole frame\n");
        }
    }

    const std::string direWolf = onPath("direwolf");
    if (ok && direWolf.empty()) {
        std::printf("Dire Wolf: not installed, its row is left out\n");
    } else if (ok) {
        const int kissPort = freePort(SOCK_STREAM);
        const int audioPort = freePort(SOCK_DGRAM);
        if (kissPort < 0 || audioPort < 0) {
            std::fprintf(stderr, "no free port for Dire Wolf\n");
            fs::remove_all(dir);
            return 1;
        }
        const fs::path config = dir / "direwolf.conf";
        {
            std::ofstream out(config);
            out << "ADEVICE UDP:" << audioPort << " null\n"
                << "ACHANNELS 1\nCHANNEL 0\nMYCALL N0CALL-1\nMODEM 1200\n"
                << "AGWPORT 0\nKISSPORT " << kissPort << "\n";
        }
        const std::optional<pid_t> modem =
            spawn(direWolf, {"-c", config.string(), "-t", "0"}, dir / "direwolf.log", env);
        bool ready = false;
        for (int i = 0; modem && i < 200 && !ready; ++i) {
            std::this_thread::sleep_for(50ms);
            ready = accepts(kissPort);
        }
        if (ready)
            ok = measure("Dire Wolf (1.2 s between runs)", kissPort, frameHex, dir, env,
                         kDireWolfRounds, kDireWolfPause);
        else
            std::printf("Dire Wolf: its KISS port did not open; its log:\n%s",
                        logOf(dir / "direwolf.log").c_str());
        if (modem) {
            kill(*modem, SIGTERM);
            int status = 0;
            waitpid(*modem, &status, 0);
        }
    }
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
