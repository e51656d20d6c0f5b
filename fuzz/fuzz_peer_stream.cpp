// Bounded peer I/O on any bytes from a peer that never reads: over a real connection on
// 127.0.0.1, the peer sends the input again and again (the first byte chooses the telnet
// layer and how much input the reader takes before it looks), while the reader takes what
// comes. Whatever the bytes, the stream never holds more than its limits each way, and
// once the peer reads at last, it finds each telnet option answered at most once and the
// terminal type sent at most once.
#include "fuzz_check.h"
#include "transport/interrupt.h"
#include "transport/peer_stream.h"

#include <QTcpSocket>
#include <map>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr PeerLimits kLimits{4 * 1024, 2 * 1024, std::chrono::milliseconds(0)};
constexpr qsizetype kFlood = 256 * 1024;

int listener()
{
    static int descriptor = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(fd, 4);
        return fd;
    }();
    return descriptor;
}

// The answers a client wrote: per answered verb kind and option, and terminal types.
void checkAnswers(const QByteArray &wire)
{
    static const QByteArray terminalType =
        QByteArray("\xff\xfa\x18\x00", 4) + "SYNAPSE" + QByteArray("\xff\xf0", 2);
    std::map<std::pair<int, int>, int> perOption;
    int terminalTypes = 0;
    for (qsizetype at = 0; at < wire.size();) {
        if (wire.mid(at, terminalType.size()) == terminalType) {
            FUZZ_CHECK(++terminalTypes <= 1);
            at += terminalType.size();
            continue;
        }
        // The close may cut the last answer short; what stands before it counts.
        if (at + 2 >= wire.size() || terminalType.startsWith(wire.mid(at)))
            break;
        FUZZ_CHECK(uchar(wire[at]) == 255);
        const int verb = uchar(wire[at + 1]);
        FUZZ_CHECK(verb >= 251 && verb <= 254);
        const std::pair<int, int> answered(verb <= 252 ? 251 : 253, uchar(wire[at + 2]));
        FUZZ_CHECK(++perOption[answered] <= 1);
        at += 3;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const bool telnet = data[0] & 1;
    const QByteArray once(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    // Sent in pieces of some kilobytes, so that a short input floods as fast as a long one.
    const QByteArray input = once.repeated(qMax<qsizetype>(1, 4096 / once.size()));

    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(listener(), reinterpret_cast<sockaddr *>(&address), &length);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(client, reinterpret_cast<sockaddr *>(&address), length) != 0) {
        ::close(client);
        return 0;
    }
    const int peer = ::accept4(listener(), nullptr, nullptr, SOCK_CLOEXEC);

    Interrupt interrupt;
    {
        QTcpSocket socket;
        FUZZ_CHECK(socket.setSocketDescriptor(client));
        PeerStream stream(socket, interrupt,
                          telnet ? PeerStream::Telnet::On : PeerStream::Telnet::Off,
                          QStringLiteral("serwer"), kLimits);
        qsizetype sent = 0;
        qsizetype at = 0;
        while (sent < kFlood && stream.failure().isEmpty()) {
            const ssize_t put = ::send(peer, input.constData() + at, size_t(input.size() - at),
                                       MSG_DONTWAIT | MSG_NOSIGNAL);
            if (put > 0) {
                sent += put;
                at = (at + put) % input.size();
            } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
                break;
            }
            stream.waitForInput(QDeadlineTimer(0));
            FUZZ_CHECK(socket.bytesToWrite() <= kLimits.writeBuffer);
            FUZZ_CHECK(socket.bytesAvailable() <= kLimits.readBuffer);
            FUZZ_CHECK(stream.pending() <= kLimits.readBuffer);
            if (data[0] & 2)
                stream.take();
            else
                while (stream.takeLine()) {
                }
        }
        stream.closeNow();
    }

    // The peer reads at last: what the reader answered, all of it there by now.
    QByteArray wire;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(peer, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got <= 0)
            break;
        wire.append(buffer, got);
    }
    ::close(peer);
    if (telnet)
        checkAnswers(wire);
    else
        FUZZ_CHECK(wire.isEmpty());
    return 0;
}
