#include "beacon/qt_translations.h"
#include "log_writer.h"
#include "runner.h"
#include "signal_pipe.h"
#include "version.h"

#include <QCoreApplication>
#include <csignal>

#include <unistd.h>

namespace {

// The whole program over the application object: the command line, the signals and the
// event loop. Returns the exit status.
int runDaemon(QCoreApplication &application)
{
    QCoreApplication::setApplicationName(QStringLiteral("tavirond"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kTavironVersion));
    // The reasons Qt gives (a connection refused, a port that cannot be opened) in Polish,
    // as in the window.
    installQtTranslations(application);

    // The log never holds the program: a reader that stops reading costs lines, which are
    // counted and reported once it reads again.
    const bool journal = standardErrorIsJournal();
    LogWriter logWriter(STDERR_FILENO, [journal](quint64 dropped) {
        return formatLogLine(
            LogPriority::Warning, QDateTime::currentDateTimeUtc(),
            QStringLiteral("Pominięte wiersze dziennika: %1 (odbiorca dziennika nie nadążał).")
                .arg(dropped),
            journal);
    });
    Runner::Setup setup;
    setup.journal = journal;
    setup.writeLog = [&logWriter](const QByteArray &line) {
        logWriter.write(line);
    };
    const Runner::Parsed parsed = Runner::parseArguments(application.arguments(), setup);
    if (!parsed.options)
        return parsed.status;
    QString error;
    if (const auto minute = Runner::minuteFromEnvironment(&error))
        setup.minute = *minute;
    if (!error.isEmpty()) {
        logTo(setup.writeLog, setup.journal, LogPriority::Error, error);
        return Runner::kCannotStart;
    }

    // A log reader that went away must not end the program; the write just fails.
    std::signal(SIGPIPE, SIG_IGN);
    SignalPipe signalPipe({SIGTERM, SIGINT, SIGHUP});
    if (!signalPipe.isValid()) {
        logTo(setup.writeLog, setup.journal, LogPriority::Error,
              QStringLiteral("Nie można obsłużyć sygnałów: ") + signalPipe.error());
        return Runner::kCannotStart;
    }
    setup.stopRequested = [&signalPipe] {
        return signalPipe.terminationPending();
    };
    Runner runner(*parsed.options, setup);
    QObject::connect(&signalPipe, &SignalPipe::received, &runner, &Runner::handleSignal);
    QObject::connect(&runner, &Runner::finished, &application, &QCoreApplication::exit);
    if (const std::optional<int> status = runner.start())
        return *status;
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    return runDaemon(application);
}
