/*
 * Sends a configuration file to a device over a serial port, line by line. Each step that fails
 * returns at once with its own outcome, a message and the count of lines the port had taken, which
 * can be above zero only once the write loop runs. Within that loop a stop is noticed in the pause
 * after a line, not in the middle of one.
 */
#include "programming.h"

#include "config/config_file.h"
#include "transport/send_serial.h"

namespace {

using Outcome = ProgrammingResult::Outcome;

ProgrammingResult failure(Outcome outcome, int linesWritten, QString error)
{
    return {outcome, linesWritten, std::move(error)};
}

} // namespace

ProgrammingResult programDevice(const ProgrammingRequest &request, SerialLink &link,
                                const ProgrammingSteps &steps)
{
    const std::optional<qint32> speed = serialSpeedFromText(request.speed, false);
    if (!speed)
        return failure(Outcome::InvalidSpeed, 0, invalidSerialSpeedMessage(request.speed));

    // Read whole before the port is touched: a file that cannot be read sends nothing.
    QList<QByteArray> lines;
    const FileResult read = readConfigurationLines(request.file, kDeviceLines, lines, steps.read);
    if (!read.ok()) {
        return failure(Outcome::ReadFailed, 0,
                       QStringLiteral("Nie można odczytać pliku konfiguracyjnego:\n%1\n%2")
                           .arg(request.file, read.error));
    }

    // Declared before open(), so it also covers a failed open. Each return below builds its
    // message from link.errorString() before this object's destructor runs.
    ReleaseOnExit releaseOnExit(link);
    if (!link.open(request.port)) {
        return failure(Outcome::OpenFailed, 0,
                       QStringLiteral("Nie można otworzyć portu \"%1\": %2")
                           .arg(request.port, link.errorString()));
    }
    SerialLineSettings settings;
    settings.speed = *speed;
    settings.stopBits = StopBits::OneAndHalf;
    if (!link.configure(settings)) {
        return failure(Outcome::ConfigureFailed, 0,
                       QStringLiteral("Nie można ustawić parametrów portu \"%1\": %2")
                           .arg(request.port, link.errorString()));
    }

    for (int i = 1; i <= kDeviceLines; ++i) {
        // i counts from 1 and the list from 0. value() gives an empty array past the end, so a
        // short list would send a bare CR instead of reading out of bounds.
        if (!link.write(lines.value(i - 1) + '\r')) {
            return failure(Outcome::WriteFailed, i - 1,
                           QStringLiteral("Programowanie przerwane: port \"%1\" nie przyjął "
                                          "linii %2 (wysłano %3 z %4): %5")
                               .arg(request.port)
                               .arg(i)
                               .arg(i - 1)
                               .arg(kDeviceLines)
                               .arg(link.errorString()));
        }
        if (!steps.pause(kProgrammingLinePause))
            return failure(
                Outcome::Interrupted, i,
                QStringLiteral("Programowanie przez port \"%1\" przerwane.").arg(request.port));
        steps.progress(3 * i);
    }
    return {Outcome::Done, kDeviceLines, {}};
}
