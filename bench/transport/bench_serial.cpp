// Per-line cost of a serial send with no pauses, on a pseudo-terminal whose master is
// drained by a reader thread, next to plain write(2) calls on the same pseudo-terminal.
#include "transport/interrupt.h"
#include "transport/send_serial.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {
constexpr int kLines = 20'000;
// One job of 20,000 lines spreads a single open over all of them; 300 one-line jobs pay for an
// open each.
constexpr int kJobs = 300;
constexpr int kRuns = 5;

// Both ends stay open until main() finishes. On Linux a master whose last slave has closed fails
// its reads with EIO, so the slave kept here lets drain() go on between two jobs.
struct Pty {
    int master = -1;
    int slave = -1;
    QString path;
};

// Raw mode is set at creation so that bytes pass unchanged; output processing could otherwise
// alter the byte count drain() waits for. Ends the program when no pair can be opened.
Pty openPty()
{
    Pty pty;
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (::openpty(&pty.master, &pty.slave, name, &raw, nullptr) != 0) {
        std::perror("openpty");
        std::exit(1);
    }
    pty.path = QString::fromLocal8Bit(name);
    return pty;
}

// Reads `count` bytes from the master; the clock stops when the last one has arrived.
std::thread drain(int master, qint64 count)
{
    return std::thread([master, count] {
        std::vector<char> buffer(1 << 16);
        qint64 got = 0;
        while (got < count) {
            pollfd p{master, POLLIN, 0};
            // Five seconds without data end the wait, so the join() in medianSeconds() returns
            // even when bytes are missing.
            if (::poll(&p, 1, 5000) <= 0)
                break;
            const ssize_t n = ::read(master, buffer.data(), buffer.size());
            if (n <= 0)
                break;
            got += n;
        }
        if (got < count)
            std::fprintf(stderr, "reader got %lld of %lld bytes\n", (long long)got,
                         (long long)count);
    });
}

// The reference: what the send comes down to, with nothing but system calls.
void plainSend(const Pty &pty, const QList<QByteArray> &lines)
{
    const QByteArray path = pty.path.toLocal8Bit();
    // Opened by path on each call, so the reference too pays for an open and a close per job.
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal.
    const int fd = ::open(path.constData(), O_WRONLY | O_NOCTTY);
    termios t{};
    ::tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B115200);
    t.c_cflag |= CSTOPB;
    ::tcsetattr(fd, TCSANOW, &t);
    ::tcflush(fd, TCIFLUSH);
    for (const QByteArray &line : lines) {
        qsizetype done = 0;
        while (done < line.size()) {
            // write() may take only part of a line: after 50 of 71 bytes, the next call starts at
            // offset 50 with 21 left.
            const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
            if (n <= 0) {
                std::perror("write");
                std::exit(1);
            }
            done += n;
        }
    }
    ::close(fd);
}

// `bytesPerRun * repeats` must equal what the sends write: a smaller count leaves bytes for the
// next run, a larger one adds the reader's five-second wait. The reader starts before the sends
// because a write blocks once the terminal's buffer is full and nobody reads.
template <typename Send>
double medianSeconds(const Pty &pty, qint64 bytesPerRun, int repeats, Send send)
{
    std::vector<double> runs;
    for (int run = 0; run < kRuns; ++run) {
        std::thread reader = drain(pty.master, bytesPerRun * repeats);
        const auto start = Clock::now();
        for (int i = 0; i < repeats; ++i)
            send();
        reader.join();
        runs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(runs.begin(), runs.end());
    // With five runs this is index 2, the third smallest, so a single very slow run does not set
    // the result.
    return runs[runs.size() / 2];
}

// Both times cover all `lines`: 20,000 lines in 0.5 s print as 40,000 lines/s and 25 us per line.
// A ratio above 1 means slower than the reference.
void row(const char *what, int lines, double seconds, double referenceSeconds)
{
    std::printf("%-34s %8d %12.0f %10.2f %14.2f %7.2f\n", what, lines, lines / seconds,
                seconds * 1e6 / lines, referenceSeconds * 1e6 / lines, seconds / referenceSeconds);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Pty pty = openPty();
    Interrupt interrupt;

    const QByteArray frame =
        "SP5XYZ-9>APZTAV,WIDE1-1:;OBJECT1  *111111z5213.00N/02100.00E-Komentarz\r";
    SerialSend many{pty.path,
                    "115200",
                    QList<QByteArray>(kLines, frame),
                    StopBits::OneAndHalf,
                    std::chrono::milliseconds(0),
                    false};
    SerialSend one = many;
    one.lines = {frame};

    auto job = [&](const SerialSend &send) {
        const SerialSendResult result = sendSerial(send, interrupt);
        if (!result.ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(result.error));
            std::exit(1);
        }
    };

    // The frame is 71 bytes with its carriage return, so the reader waits for 1,420,000 bytes.
    const qint64 manyBytes = qint64(frame.size()) * kLines;
    const double manySeconds = medianSeconds(pty, manyBytes, 1, [&] { job(many); });
    const double manyReference =
        medianSeconds(pty, manyBytes, 1, [&] { plainSend(pty, many.lines); });
    const double oneSeconds = medianSeconds(pty, frame.size(), kJobs, [&] { job(one); });
    const double oneReference =
        medianSeconds(pty, frame.size(), kJobs, [&] { plainSend(pty, one.lines); });

    std::printf("serial send on a pseudo-terminal, %lld-byte lines, no pauses, median of %d runs\n",
                (long long)frame.size(), kRuns);
    std::printf("%-34s %8s %12s %10s %14s %7s\n", "case", "lines", "lines/s", "us/line",
                "write(2) us/line", "ratio");
    row("one job, many lines", kLines, manySeconds, manyReference);
    row("one line per job (open..release)", kJobs, oneSeconds, oneReference);
    std::printf("(a job's open takes the port's lock file, written and synced to disk each time;\n"
                " the reference takes no lock)\n");
    ::close(pty.slave);
    ::close(pty.master);
    return 0;
}
