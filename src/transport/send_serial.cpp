/*
 * Sends a list of ready lines through a serial port, one at a time, and reports how many went out
 * and what went wrong first. The first sendSerial() holds the whole sequence and works on any
 * SerialLink; the second supplies the real port and an interruptible pause, then corrects the
 * outcome when an interrupt was the cause.
 */
#include "send_serial.h"

#include "interrupt.h"

#include <limits>

std::optional<qint32> serialSpeedFromText(const QString &text, bool trim)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    if (trim) {
        while (begin < end && text.at(begin).unicode() <= 32)
            ++begin;
        while (end > begin && text.at(end - 1).unicode() <= 32)
            --end;
    }
    if (begin == end)
        return std::nullopt;

    qint64 value = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        // Tested after each digit, so value never gets past ten times the qint32 limit plus nine
        // and the qint64 cannot overflow, however long the text is.
        if (value > std::numeric_limits<qint32>::max())
            return std::nullopt;
    }
    // Catches "000" as well as "0"; leading zeros are otherwise harmless, so "0300" gives 300.
    if (value == 0)
        return std::nullopt;
    return qint32(value);
}

QString invalidSerialSpeedMessage(const QString &text)
{
    return QStringLiteral("Prędkość portu \"%1\" nie jest dodatnią liczbą całkowitą.").arg(text);
}

namespace {

SerialSendResult failure(SerialSendResult::Outcome outcome, int linesWritten, QString error)
{
    return {outcome, linesWritten, std::move(error)};
}
} // namespace

SerialSendResult sendSerial(const SerialSend &send, SerialLink &link, const SerialPause &pause)
{
    using Outcome = SerialSendResult::Outcome;

    // Checked before the port is opened, so that a command that cannot run does not
    // toggle DTR and RTS on the modem.
    const std::optional<qint32> speed = serialSpeedFromText(send.speed, send.trimSpeed);
    if (!speed)
        return failure(Outcome::InvalidSpeed, 0, invalidSerialSpeedMessage(send.speed));

    // Stands before open() so that each return below, early or not, leaves the port released.
    ReleaseOnExit releaseOnExit(link);
    if (!link.open(send.port)) {
        return failure(Outcome::OpenFailed, 0,
                       QStringLiteral("Nie można otworzyć portu \"%1\": %2")
                           .arg(send.port, link.errorString()));
    }

    SerialLineSettings settings;
    settings.speed = *speed;
    settings.stopBits = send.stopBits;
    if (!link.configure(settings)) {
        return failure(Outcome::ConfigureFailed, 0,
                       QStringLiteral("Nie można ustawić parametrów portu \"%1\": %2")
                           .arg(send.port, link.errorString()));
    }

    // A line the port does not take is abandoned and the next one follows as usual; the
    // first failure is what the result reports.
    int written = 0;
    QString firstWriteError;
    for (qsizetype index = 0; index < send.lines.size(); ++index) {
        const QByteArray &line = send.lines[index];
        // A zero pause skips the callback, so a stop is then noticed only through link.write(). A
        // stop during a pause returns at once and takes precedence over an earlier write error.
        if (send.pauseBeforeEachLine.count() > 0 && !pause(send.pauseBeforeEachLine)) {
            return failure(Outcome::Interrupted, written,
                           QStringLiteral("Wysyłanie przez port \"%1\" przerwane.").arg(send.port));
        }
        if (send.lineGoesOut)
            send.lineGoesOut(index);
        // The error text is read right after the failed write, before the next line can replace
        // it. With three lines and only the second refused, the result is WriteFailed with
        // linesWritten 2.
        if (link.write(line))
            ++written;
        else if (firstWriteError.isEmpty())
            firstWriteError = QStringLiteral("Błąd zapisu do portu \"%1\": %2")
                                  .arg(send.port, link.errorString());
    }
    if (!firstWriteError.isEmpty())
        return failure(Outcome::WriteFailed, written, firstWriteError);
    return {Outcome::Sent, written, {}};
}

SerialSendResult sendSerial(const SerialSend &send, const Interrupt &interrupt,
                            std::chrono::milliseconds writeLimit, const SerialPause &pause)
{
    SerialPortLink link(interrupt, writeLimit);
    SerialSendResult result = sendSerial(
        send, link, pause ? pause : [&interrupt](std::chrono::milliseconds duration) {
            return interrupt.sleep(duration);
        });
    // The link reports a write cut short by the interrupt as an ordinary write failure, so the
    // outcome is changed here; linesWritten stays as counted.
    if (result.outcome == SerialSendResult::Outcome::WriteFailed && interrupt.requested()) {
        result.outcome = SerialSendResult::Outcome::Interrupted;
        result.error = QStringLiteral("Wysyłanie przez port \"%1\" przerwane.").arg(send.port);
    }
    return result;
}
