/*
 * Opens a raw pseudo-terminal pair and plays the device on its master side. If opening fails, both
 * descriptors are -1, which reading, writing and closing take as no device.
 */
#include "pty_pair.h"

#include <QSerialPort>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

PtyPair::PtyPair()
{
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
        master_ = slave_ = -1;
        return;
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    slavePath_ = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair()
{
    if (slave_ >= 0)
        ::close(slave_);
    closeMaster();
}

QByteArray PtyPair::read(qsizetype count, std::chrono::milliseconds timeout)
{
    QByteArray bytes;
    // The timeout starts anew for each chunk, and a chunk may bring more bytes than were still
    // asked for.
    while (master_ >= 0 && bytes.size() < count) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, int(timeout.count())) <= 0)
            break;
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    return bytes;
}

bool PtyPair::write(const QByteArray &bytes)
{
    // The master does not block, so a full buffer gives a short count or an error, and both return
    // false.
    return master_ >= 0 &&
           ::write(master_, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

QByteArray PtyPair::readAvailable(std::chrono::milliseconds quiet)
{
    return read(std::numeric_limits<qsizetype>::max(), quiet);
}

termios PtyPair::lineSettings() const
{
    termios settings{};
    ::tcgetattr(master_, &settings);
    return settings;
}

void PtyPair::closeMaster()
{
    if (master_ >= 0)
        ::close(master_);
    // Makes a second call, such as the destructor's, do nothing.
    master_ = -1;
}

bool serialPortIsFree(const QString &name)
{
    QSerialPort port(name);
    const bool opened = port.open(QIODevice::WriteOnly);
    port.close();
    return opened;
}
