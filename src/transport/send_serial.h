#pragma once

#include "serial_link.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class Interrupt;

// The object command and the scheduler wait this long before each serial line.
inline constexpr std::chrono::milliseconds kSerialLinePause{10'000};

// The speed text as a whole decimal number of bit/s. With `trim`, bytes 0 to 32 at both
// ends are dropped first. Anything else (blanks left in, letters, a sign, zero, a number
// too big) gives no speed.
std::optional<qint32> serialSpeedFromText(const QString &text, bool trim);
// The error shown for a speed text that gives no speed.
QString invalidSerialSpeedMessage(const QString &text);

// One serial send: every line already ends in its terminator.
struct SerialSend {
    QString port;  // the connoption text, used unchanged as the port name
    QString speed; // the pspeed text
    QList<QByteArray> lines;
    StopBits stopBits = StopBits::One;
    std::chrono::milliseconds pauseBeforeEachLine{0};
    bool trimSpeed = false;
    // Called just before line `index` is written (after its pause), when it is set.
    std::function<void(qsizetype index)> lineGoesOut = {};
};

struct SerialSendResult {
    enum class Outcome {
        Sent,
        InvalidSpeed,
        OpenFailed,
        ConfigureFailed,
        WriteFailed,
        Interrupted
    };

    Outcome outcome = Outcome::Sent;
    int linesWritten = 0;
    // For anything but Sent: one line naming the port (or the speed text) and the reason.
    QString error;

    bool ok() const { return outcome == Outcome::Sent; }
};

// Waits before a line; returns false when the job has been told to stop.
using SerialPause = std::function<bool(std::chrono::milliseconds)>;

// Converts the speed, opens and configures the port, writes each line after its pause and
// releases the port on every path. A bad speed text is found before the port is touched;
// a port that cannot be opened or configured gets nothing written and no pauses. A line
// the port does not take is abandoned, the next one follows, and the result reports the
// first failure.
SerialSendResult sendSerial(const SerialSend &send, SerialLink &link, const SerialPause &pause);

// The same on the real port, with pauses and writes cut short by `interrupt`; for a job
// on the channel worker. Without `pause` the pauses are the interrupt's own sleep.
SerialSendResult sendSerial(const SerialSend &send, const Interrupt &interrupt,
                            std::chrono::milliseconds writeLimit = kSerialWriteLimit,
                            const SerialPause &pause = {});
