#include "serial_link.h"

#include "interrupt.h"

#include <QDeadlineTimer>
#include <QFile>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

using namespace std::chrono_literals;

namespace {
// How often a blocked write looks at the interrupt; quitting waits at most this long.
constexpr std::chrono::milliseconds kWriteSlice{20};
constexpr std::chrono::milliseconds kDrainPoll{5};
} // namespace

QSerialPort::StopBits portStopBits(StopBits stopBits, QSerialPort::DataBits dataBits)
{
    switch (stopBits) {
    case StopBits::One:
        return QSerialPort::OneStop;
    case StopBits::Two:
        return QSerialPort::TwoStop;
    case StopBits::OneAndHalf:
#ifdef Q_OS_UNIX
        // termios knows one or two stop bits only; QSerialPort would quietly set one.
        Q_UNUSED(dataBits);
        return QSerialPort::TwoStop;
#else
        return dataBits == QSerialPort::Data5 ? QSerialPort::OneAndHalfStop : QSerialPort::TwoStop;
#endif
    }
    return QSerialPort::OneStop;
}

QString serialOpenFailure(QSerialPort::SerialPortError error, const QString &reason,
                          bool accessDenied)
{
    // Qt gives the same error for a port another program has locked, so the device's own
    // permissions tell the two apart.
    if (error == QSerialPort::PermissionError && accessDenied)
        return QStringLiteral("%1 – brak uprawnień do portu: użytkownik musi należeć do grupy "
                              "dialout (sudo adduser $USER dialout, potem zalogować się "
                              "ponownie)")
            .arg(reason);
    if (error == QSerialPort::DeviceNotFoundError)
        return QStringLiteral("%1 – nie ma takiego portu").arg(reason);
    return reason;
}

namespace {

// The device of a port name: a name from the system's list lives under /dev.
bool writeAccessDenied(const QString &name)
{
#ifdef Q_OS_UNIX
    const QString path = name.startsWith(u'/') ? name : QStringLiteral("/dev/") + name;
    return ::access(QFile::encodeName(path).constData(), W_OK) != 0 && errno == EACCES;
#else
    Q_UNUSED(name);
    return false;
#endif
}

} // namespace

SerialPortLink::SerialPortLink(const Interrupt &interrupt, std::chrono::milliseconds writeLimit)
    : interrupt_(interrupt)
    , writeLimit_(writeLimit)
{}

SerialPortLink::~SerialPortLink()
{
    release();
}

bool SerialPortLink::fail(const QString &reason)
{
    error_ = reason;
    return false;
}

bool SerialPortLink::open(const QString &name)
{
    release();
    auto port = std::make_unique<QSerialPort>();
    // Names without a path are looked up under /dev; a full path is taken as it is.
    port->setPortName(name);
    // Nothing is ever read from the modem, so the port is opened for writing only.
    if (!port->open(QIODevice::WriteOnly))
        return fail(serialOpenFailure(port->error(), port->errorString(),
                                      port->error() == QSerialPort::PermissionError &&
                                          writeAccessDenied(name)));

    // A pseudo-terminal or an adapter without modem lines refuses these; the send goes on.
    port->setDataTerminalReady(true);
    port->setRequestToSend(true);
    // Only what came in is thrown away: bytes still leaving from an earlier send are kept.
    port->clear(QSerialPort::Input);
    port->clearError();
    port_ = std::move(port);
    return true;
}

bool SerialPortLink::configure(const SerialLineSettings &settings)
{
    if (!port_)
        return fail(QStringLiteral("port nie jest otwarty"));
    const bool ok = port_->setBaudRate(settings.speed) && port_->setDataBits(settings.dataBits) &&
                    port_->setParity(settings.parity) &&
                    port_->setStopBits(portStopBits(settings.stopBits, settings.dataBits)) &&
                    port_->setFlowControl(settings.flowControl);
    if (!ok) {
        error_ = port_->errorString();
        port_->clearError();
    }
    return ok;
}

bool SerialPortLink::write(const QByteArray &bytes)
{
    if (!port_)
        return fail(QStringLiteral("port nie jest otwarty"));
    if (port_->write(bytes) != bytes.size()) {
        error_ = port_->errorString();
        port_->clear(QSerialPort::Output);
        port_->clearError();
        return false;
    }

    const QDeadlineTimer deadline(writeLimit_);
    while (port_->bytesToWrite() > 0) {
        if (interrupt_.requested()) {
            port_->clear(QSerialPort::Output);
            return fail(QStringLiteral("wysyłanie przerwane"));
        }
        if (deadline.hasExpired()) {
            port_->clear(QSerialPort::Output);
            return fail(
                QStringLiteral("port nie przyjął danych w ciągu %1 ms").arg(writeLimit_.count()));
        }
        const auto slice = std::min<std::chrono::milliseconds>(
            kWriteSlice,
            std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()));
        if (port_->waitForBytesWritten(int(std::max(slice, 1ms).count())))
            continue;
        if (port_->error() == QSerialPort::TimeoutError || port_->error() == QSerialPort::NoError) {
            port_->clearError();
            continue;
        }
        error_ = port_->errorString();
        port_->clear(QSerialPort::Output);
        port_->clearError();
        return false;
    }
    return true;
}

// A line at 1200 bit/s takes most of a second to leave the UART after write() returned,
// and dropping DTR or emptying the output queue before that would cut it off. The queue
// gets the write limit to empty. Returns false when it did not (or the job is quitting).
bool SerialPortLink::waitForOutputToLeave()
{
#ifdef Q_OS_UNIX
    const QDeadlineTimer deadline(writeLimit_);
    for (;;) {
        if (interrupt_.requested())
            return false;
        int pending = 0;
        if (::ioctl(int(port_->handle()), TIOCOUTQ, &pending) != 0 || pending <= 0)
            return true;
        if (deadline.hasExpired() || !interrupt_.sleep(kDrainPoll))
            return false;
    }
#else
    return !interrupt_.requested();
#endif
}

void SerialPortLink::release()
{
    if (!port_)
        return;
    // What was written is sent; only an abandoned send throws its rest away.
    const bool drained = waitForOutputToLeave();
    port_->clear(drained ? QSerialPort::Input : QSerialPort::AllDirections);
    port_->setRequestToSend(false);
    port_->setDataTerminalReady(false);
    port_->close();
    port_.reset();
}
