// Time from starting an APRS-IS exchange to the last frame byte reaching a loopback server
// that answers at once, for sendAprsIs and for a minimal client on plain blocking sockets
// doing the same exchange and nothing else. The two run in turn, many times each.

#include "transport/aprs_is.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 500;
// Runs made first and left out of the figures, so each client does 520 exchanges and 500 count.
constexpr int kWarmUp = 20;
// Both reference clients take the "#" as the sign to go on, so this line and the login answer each
// need exactly one.
const std::string kGreeting = "# bench server 1.0\r\n";
const std::string kLogresp = "# logresp N0CALL-1 unverified, server BENCH\r\n";
const std::string kCallSign = "N0CALL-1";

const std::vector<std::string> kLines{
    "N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Home station\r\n",
    "N0CALL-1>APZTAV,WIDE1-1:;TESTREP  *111111z5217.14N\\02056.32Er145.600MHz test\r\n",
    "N0CALL-1>APZTAV,WIDE1-1:;OBJ2     *111111z5218.00N/02057.00E-\r\n",
    "N0CALL-1>APZTAV,WIDE1-1:;OBJ3     *111111z5219.00N/02058.00E-\r\n",
};

// The reference clients send this text and the server counts its length. sendAprsIs has to send a
// login of the same size, or its runs count as incomplete.
std::string loginText()
{
    return loginLine(QString::fromStdString(kCallSign), QString()).toStdString();
}

size_t framesSize()
{
    size_t size = 0;
    for (const std::string &line : kLines)
        size += line.size();
    return size;
}

// send may accept only part of the text, so the loop goes on from what was taken. MSG_NOSIGNAL
// turns a closed peer into an error return instead of a signal that would end the benchmark.
bool sendAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// A loopback server that greets at once, answers the login at once and notes the moment
// the last byte of the frames arrives.
class Server {
public:
    Server()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port is left at 0, so the kernel picks a free one and getsockname reads it back.
        if (::bind(listener_, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            std::perror("bench server");
            std::exit(1);
        }
        port_ = ntohs(address.sin_port);
        // Started last, when the socket is listening. A client may connect at once: the kernel
        // queues it until serve() accepts it.
        thread_ = std::thread([this] { serve(); });
    }
    ~Server()
    {
        // The flag is set first, then the shutdown wakes a blocked accept4, and the thread is
        // joined before the descriptor is closed, so it never works on a closed one.
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }

    quint16 port() const { return port_; }

    // Waits until the current client has closed; returns when its frames were complete.
    Clock::time_point finishRun()
    {
        std::unique_lock lock(mutex_);
        // The predicate also covers a run that ended before this call. Clearing the flag makes the
        // next call wait for its own run, so there must be one call for each client.
        done_.wait(lock, [this] { return runFinished_; });
        runFinished_ = false;
        return lastFrameByte_;
    }

    // Meant to be read after finishRun() for the last client, when the server thread has finished
    // counting.
    bool allComplete() const { return incomplete_ == 0; }

private:
    // Serves one client at a time and tells login from frames by byte counts alone, without
    // looking at the text.
    void serve()
    {
        const std::string login = loginText();
        const size_t expected = login.size() + framesSize();
        std::vector<char> buffer(4096);
        while (!stop_) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                break;
            // Stays at the clock's zero point if the expected total is never reached.
            Clock::time_point last{};
            size_t received = 0;
            bool loggedIn = false;
            sendAll(client, kGreeting);
            for (;;) {
                const ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
                // Zero means that the client has closed, which ends the run; a client that stayed
                // connected would hold up finishRun().
                if (n <= 0)
                    break;
                received += size_t(n);
                // The login may come in several pieces, so the answer goes out once enough bytes
                // are in, and only once.
                if (!loggedIn && received >= login.size()) {
                    loggedIn = true;
                    sendAll(client, kLogresp);
                }
                // Only the exact total sets the time. A client that sends too much is caught by
                // the comparison below.
                if (received == expected)
                    last = Clock::now();
            }
            ::close(client);
            {
                // Time and flag change under one lock, so finishRun() cannot see the flag with the
                // time of an earlier run.
                std::lock_guard lock(mutex_);
                if (received != expected)
                    ++incomplete_;
                lastFrameByte_ = last;
                runFinished_ = true;
            }
            done_.notify_all();
        }
    }

    int listener_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    std::condition_variable done_;
    bool runFinished_ = false;
    Clock::time_point lastFrameByte_;
    int incomplete_ = 0;
};

// The same exchange with nothing but blocking POSIX calls: connect, read up to "#", log
// in, read up to the next "#", send the lines, close.
void referenceClient(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        std::string received;
        char buffer[4096];
        // Keeps the second wait from finding the first "#" again. The greeting is 20 bytes long,
        // so its "#" at 0 moves the search to 1 and the next one is found at 20.
        size_t searchFrom = 0;
        auto waitForHash = [&] {
            for (;;) {
                const size_t at = received.find('#', searchFrom);
                if (at != std::string::npos) {
                    searchFrom = at + 1;
                    return;
                }
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                // On a close or an error the client simply goes on; the server then counts the run
                // as incomplete.
                if (n <= 0)
                    return;
                received.append(buffer, size_t(n));
            }
        };
        waitForHash();
        sendAll(fd, loginText());
        waitForHash();
        // The frames are joined so that they go out in one call and not line by line.
        std::string frames;
        for (const std::string &line : kLines)
            frames += line;
        sendAll(fd, frames);
    }
    ::close(fd);
}

// The same exchange on a bare QTcpSocket, to tell the socket's own cost from ours.
void qtSocketClient(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (socket.waitForConnected(5000)) {
        QByteArray received;
        qsizetype searchFrom = 0;
        auto waitForHash = [&] {
            for (;;) {
                const qsizetype at = received.indexOf('#', searchFrom);
                if (at >= 0) {
                    searchFrom = at + 1;
                    return;
                }
                // Blocks until data comes, for at most 5 s, so no running event loop is needed.
                if (!socket.waitForReadyRead(5000))
                    return;
                received += socket.readAll();
            }
        };
        waitForHash();
        socket.write(QByteArray::fromStdString(loginText()));
        // write() only fills Qt's buffer; flush() hands the bytes to the system at once.
        socket.flush();
        waitForHash();
        std::string frames;
        for (const std::string &line : kLines)
            frames += line;
        socket.write(QByteArray::fromStdString(frames));
        socket.flush();
        // Has to finish before the abort below, which throws away whatever is still buffered.
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {
        }
    }
    // Closes at once, which the server needs to see to end the run.
    socket.abort();
}

void taviron(quint16 port, const QList<QByteArray> &lines, const Interrupt &interrupt)
{
    const AprsIsTarget target{QStringLiteral("127.0.0.1"), QString::number(port),
                              QString::fromStdString(kCallSign), QString()};
    sendAprsIs(target, lines, interrupt);
}

struct Figures {
    double median;
    double mean;
};

// Sorts its own copy, which must not be empty. With 500 values the median is the mean of us[249]
// and us[250].
Figures figures(std::vector<double> us)
{
    std::sort(us.begin(), us.end());
    const size_t n = us.size();
    const double median = n % 2 ? us[n / 2] : (us[n / 2 - 1] + us[n / 2]) / 2;
    return {median, std::accumulate(us.begin(), us.end(), 0.0) / double(n)};
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<QByteArray> lines;
    for (const std::string &line : kLines)
        lines << QByteArray::fromStdString(line);
    Interrupt interrupt;
    Server server;

    std::vector<double> ours, reference, bareQt;
    // The start is taken here and the end in the server's thread, both on the same steady clock.
    // The wait for the client to close is not part of the result, as the time was noted at the
    // last byte.
    auto measure = [&server](auto &&client) {
        const Clock::time_point start = Clock::now();
        client();
        const Clock::time_point last = server.finishRun();
        return std::chrono::duration<double, std::micro>(last - start).count();
    };
    // All three clients run in every round, so slow changes in the machine's load touch them
    // alike.
    for (int run = 0; run < kWarmUp + kRuns; ++run) {
        const double a = measure([&] { taviron(server.port(), lines, interrupt); });
        const double b = measure([&] { referenceClient(server.port()); });
        const double c = measure([&] { qtSocketClient(server.port()); });
        if (run >= kWarmUp) {
            ours.push_back(a);
            reference.push_back(b);
            bareQt.push_back(c);
        }
    }
    // Checked before any figure is printed: a short run has no valid end time and would spoil the
    // mean.
    if (!server.allComplete()) {
        std::fprintf(stderr, "bench_aprs_is: some exchanges did not deliver every frame byte\n");
        return 1;
    }

    const Figures t = figures(ours);
    const Figures r = figures(reference);
    const Figures q = figures(bareQt);
    std::printf("APRS-IS exchange, start to last frame byte at a loopback server (%d runs, %zu "
                "lines)\n",
                kRuns, kLines.size());
    std::printf("%-24s %12s %12s\n", "client", "median us", "mean us");
    std::printf("%-24s %12.1f %12.1f\n", "sendAprsIs", t.median, t.mean);
    std::printf("%-24s %12.1f %12.1f\n", "blocking sockets", r.median, r.mean);
    std::printf("%-24s %12.1f %12.1f\n", "bare QTcpSocket", q.median, q.mean);
    // Below 1 means that sendAprsIs was faster. The aim is only printed; the exit status does not
    // depend on it.
    std::printf("%-24s %12.3f %12.3f   (aim: at most 1.10)\n", "ratio to blocking",
                t.median / r.median, t.mean / r.mean);
    std::printf("%-24s %12.3f %12.3f\n", "ratio to bare QTcpSocket", t.median / q.median,
                t.mean / q.mean);
    return 0;
}
