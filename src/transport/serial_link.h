#pragma once

#include <QByteArray>
#include <QSerialPort>
#include <QString>
#include <chrono>
#include <memory>

class Interrupt;

// A write that the port has not taken within this time is given up.
inline constexpr std::chrono::milliseconds kSerialWriteLimit{30'000};

// The stop-bit setting as the callers give it: 0 = one, 1 = one and a half, 2 = two.
enum class StopBits { One = 0, OneAndHalf = 1, Two = 2 };

// What the port is set to. Sending always uses 8 data bits, no parity and no flow control.
struct SerialLineSettings {
    qint32 speed = 9600;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    StopBits stopBits = StopBits::One;
    QSerialPort::FlowControl flowControl = QSerialPort::NoFlowControl;
};

// One and a half stop bits go only with 5 data bits (and POSIX has no setting for them at
// all), so with more data bits the port gets two: a receiver set for one or one and a half
// still reads every character.
QSerialPort::StopBits portStopBits(StopBits stopBits, QSerialPort::DataBits dataBits);

// Why a port did not open, for the operator: the system's reason, and where the user may
// not write to the device (`accessDenied`), that he must be in the group "dialout" (the
// group of the serial ports on Debian) to use it.
QString serialOpenFailure(QSerialPort::SerialPortError error, const QString &reason,
                          bool accessDenied);

// A serial port as a send uses it. Every operation after a failed one is safe: a link
// that could not be opened refuses configure and write, and release always works.
class SerialLink {
public:
    virtual ~SerialLink() = default;

    // Opens the port for this program alone with DTR and RTS on and its input emptied.
    // `name` is a name from the system's port list ("ttyUSB0") or a full device path.
    virtual bool open(const QString &name) = 0;
    virtual bool configure(const SerialLineSettings &settings) = 0;
    // Returns once every byte has been handed to the port; false when the port fails,
    // the write limit passes or the job is interrupted (the rest is then dropped).
    virtual bool write(const QByteArray &bytes) = 0;
    // Lets what was written leave the port (for up to the write limit, unless the job is
    // quitting), empties its input, drops RTS and DTR and closes it. Does nothing when no
    // port is open.
    virtual void release() = 0;

    // The system's reason for the last operation that failed.
    virtual QString errorString() const = 0;
};

// Releases the link however the scope that uses it ends.
class ReleaseOnExit {
public:
    explicit ReleaseOnExit(SerialLink &link)
        : link_(link)
    {}
    ~ReleaseOnExit() { link_.release(); }
    ReleaseOnExit(const ReleaseOnExit &) = delete;
    ReleaseOnExit &operator=(const ReleaseOnExit &) = delete;

private:
    SerialLink &link_;
};

// The real port. Create it on the thread that uses it (the channel worker's).
class SerialPortLink : public SerialLink {
public:
    explicit SerialPortLink(const Interrupt &interrupt,
                            std::chrono::milliseconds writeLimit = kSerialWriteLimit);
    ~SerialPortLink() override;

    bool open(const QString &name) override;
    bool configure(const SerialLineSettings &settings) override;
    bool write(const QByteArray &bytes) override;
    void release() override;
    QString errorString() const override { return error_; }

private:
    bool fail(const QString &reason);
    bool waitForOutputToLeave();

    const Interrupt &interrupt_;
    const std::chrono::milliseconds writeLimit_;
    std::unique_ptr<QSerialPort> port_;
    QString error_;
};
