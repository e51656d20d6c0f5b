#include "runner.h"

#include "beacon/feedback.h"
#include "config/qt_translations.h"
#include "log_format.h"
#include "log_writer.h"
#include "signal_pipe.h"
#include "version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

constexpr char kMinuteVariable[] = "TAVIROND_MINUTE_MS";

// The whole of `bytes` to a file descriptor, as one write where the system allows it, so
// that lines from one process never interleave mid-line.
void writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        left -= written;
    }
}

void emitTo(const std::function<void(const QByteArray &)> &sink, int fd, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (sink)
        sink(bytes);
    else
        writeAll(fd, bytes);
}

// A line as it went out, without its line end.
QString withoutLineEnd(QByteArray line)
{
    while (line.endsWith('\r') || line.endsWith('\n'))
        line.chop(1);
    return QString::fromUtf8(line);
}

QString senderText(Station::Sender sender, int group)
{
    switch (sender) {
    case Station::Sender::Beacon:
        return QStringLiteral("bikon (F9)");
    case Station::Sender::Objects:
        return QStringLiteral("obiekty (F10)");
    case Station::Sender::Kill:
        return QStringLiteral("usunięcie obiektu (raport %1 z %2)")
            .arg(group)
            .arg(Station::kKillReports);
    case Station::Sender::Scheduler:
        break;
    }
    return QStringLiteral("grupa %1 min").arg(group);
}

QString signalName(int number)
{
    switch (number) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    }
    return QStringLiteral("sygnał %1").arg(number);
}

// The help in Polish, whatever translations Qt finds: the usage, the description and the
// options with their texts, as `--help` shows it.
QString helpText(const QString &description, const QList<QCommandLineOption> &options)
{
    QStringList names;
    for (const QCommandLineOption &option : options) {
        if (option.flags() & QCommandLineOption::HiddenFromHelp) {
            names.append(QString());
            continue;
        }
        QStringList forms;
        for (const QString &name : option.names())
            forms.append((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
        QString shown = forms.join(QStringLiteral(", "));
        if (!option.valueName().isEmpty())
            shown += QStringLiteral(" <%1>").arg(option.valueName());
        names.append(shown);
    }
    qsizetype width = 0;
    for (const QString &name : names)
        width = std::max(width, name.size());
    QString text = QStringLiteral("Użycie: tavirond [opcje]\n%1\n\nOpcje:\n").arg(description);
    for (qsizetype i = 0; i < options.size(); ++i) {
        if (names[i].isEmpty())
            continue;
        text += QStringLiteral("  %1  %2\n")
                    .arg(names[i].leftJustified(width), options[i].description());
    }
    return text;
}

} // namespace

Runner::Parsed Runner::parseArguments(const QStringList &arguments, const Setup &setup)
{
    QCommandLineParser parser;
    const QString description =
        QStringLiteral("Taviron bez okna: bikon i obiekty APRS według pliku konfiguracyjnego, "
                       "wysyłane jak po włączeniu START w oknie programu.");
    const QCommandLineOption config(
        QStringLiteral("config"),
        QStringLiteral("Plik konfiguracyjny (domyślnie plik lastfile z pliku ustawień okna)."),
        QStringLiteral("PLIK"));
    const QCommandLineOption once(
        QStringLiteral("once"),
        QStringLiteral("Wysyła raz bikon (jak F9) i aktywne obiekty (jak F10) i kończy pracę: "
                       "status 0, gdy każde wysłanie się udało, 1, gdy któreś nie."));
    const QCommandLineOption dryRun(
        QStringLiteral("dry-run"),
        QStringLiteral("Wypisuje ramki bikonu i aktywnych obiektów, niczego nie wysyła."));
    const QCommandLineOption confirm(
        QStringLiteral("confirm"),
        QStringLiteral("Sprawdza w sieci (APRS-IS, modem KISS-TCP), czy wysłane ramki zostały "
                       "usłyszane, niezależnie od pliku ustawień; z --once czeka, aż "
                       "wszystko zostanie usłyszane, najwyżej do końca nasłuchu: status 3, "
                       "gdy wysłano, ale nie wszystko usłyszano."));
    const QCommandLineOption wholeWindow(
        QStringLiteral("whole-window"),
        QStringLiteral("Z --once --confirm czeka do końca nasłuchu także wtedy, gdy wszystko "
                       "już usłyszano (by zobaczyć każdą kopię)."));
    const QCommandLineOption kill(
        QStringLiteral("kill"),
        QStringLiteral("Usuwa obiekt NAZWA z map: wysyła jego raport „usunięty” trzy razy co "
                       "31 s i kończy pracę; statusy jak przy --once. Pliku nie zmienia."),
        QStringLiteral("NAZWA"));
    // Help and version as Qt's own options behave, with texts of this program.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Pokazuje tę pomoc."));
    QCommandLineOption helpAll(QStringLiteral("help-all"), QStringLiteral("Pokazuje tę pomoc."));
    helpAll.setFlags(QCommandLineOption::HiddenFromHelp);
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Pokazuje wersję programu."));
    const QList<QCommandLineOption> known{config, once, dryRun,  confirm, wholeWindow,
                                          kill,   help, helpAll, version};
    parser.addOptions(known);

    Parsed parsed;
    const auto refuse = [&](const QString &reason) {
        emitTo(setup.writeLog, STDERR_FILENO,
               formatLogLine(LogPriority::Error, QDateTime::currentDateTimeUtc(),
                             reason + QStringLiteral(" (tavirond --help pokazuje opcje)"),
                             setup.journal));
        parsed.status = kCannotStart;
        return parsed;
    };
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        // Otherwise an option that takes a value came last without one.
        if (unknown.isEmpty())
            return refuse(arguments.last() == QLatin1String("--kill")
                              ? QStringLiteral("Opcja --kill wymaga nazwy obiektu.")
                              : QStringLiteral("Opcja --config wymaga nazwy pliku."));
        QStringList shown;
        for (const QString &name : unknown)
            shown.append((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
        return refuse((shown.size() == 1 ? QStringLiteral("Nieznana opcja: %1")
                                         : QStringLiteral("Nieznane opcje: %1"))
                          .arg(shown.join(QStringLiteral(", "))));
    }
    if (parser.isSet(help) || parser.isSet(helpAll)) {
        emitTo(setup.writeOutput, STDOUT_FILENO, helpText(description, known).toUtf8());
        return parsed;
    }
    if (parser.isSet(version)) {
        emitTo(setup.writeOutput, STDOUT_FILENO, QByteArray("tavirond ") + kTavironVersion + '\n');
        return parsed;
    }
    if (!parser.positionalArguments().isEmpty())
        return refuse(
            QStringLiteral("Nieznany argument: %1").arg(parser.positionalArguments().join(u' ')));
    if (parser.isSet(config) && parser.value(config).isEmpty())
        return refuse(QStringLiteral("Opcja --config wymaga nazwy pliku."));

    if (parser.isSet(kill) && parser.value(kill).trimmed().isEmpty())
        return refuse(QStringLiteral("Opcja --kill wymaga nazwy obiektu."));
    if (parser.isSet(kill) && (parser.isSet(once) || parser.isSet(dryRun)))
        return refuse(QStringLiteral("Opcji --kill nie łączy się z --once ani z --dry-run."));

    Options options;
    if (parser.isSet(config))
        options.configPath = QFileInfo(parser.value(config)).absoluteFilePath();
    options.once = parser.isSet(once);
    options.dryRun = parser.isSet(dryRun);
    options.confirm = parser.isSet(confirm);
    options.wholeWindow = parser.isSet(wholeWindow);
    options.kill = parser.value(kill);
    parsed.options = options;
    return parsed;
}

std::optional<std::chrono::milliseconds> Runner::minuteFromEnvironment(QString *error)
{
    if (!qEnvironmentVariableIsSet(kMinuteVariable))
        return std::nullopt;
    const QString text = qEnvironmentVariable(kMinuteVariable);
    bool ok = false;
    const int ms = text.toInt(&ok);
    if (!ok || ms <= 0) {
        if (error)
            *error = QStringLiteral("%1=\"%2\" nie jest dodatnią liczbą milisekund.")
                         .arg(QLatin1String(kMinuteVariable), text);
        return std::nullopt;
    }
    return std::chrono::milliseconds(ms);
}

QByteArray Runner::logLine(const QDateTime &when, const QString &text)
{
    return formatLogLine(LogPriority::Info, when, text, false);
}

Runner::Runner(Options options, Setup setup, QObject *parent)
    : QObject(parent)
    , options_(std::move(options))
    , setup_(std::move(setup))
{
    minuteTimer_.setInterval(setup_.minute);
    connect(&minuteTimer_, &QTimer::timeout, this, [this] {
        if (station_)
            station_->minuteTick();
    });
}

Runner::~Runner()
{
    // The Station goes first: its worker may still hold a job that reports to this log.
    station_.reset();
}

void Runner::log(const QString &text, LogPriority priority)
{
    emitTo(setup_.writeLog, STDERR_FILENO,
           formatLogLine(priority, QDateTime::currentDateTimeUtc(), text, setup_.journal));
}

void Runner::showMessage(const QString &text)
{
    // What the window shows in a box: a refusal or something the operator must know.
    log(text, LogPriority::Warning);
}

void Runner::reportError(const QString &text)
{
    // The session reports errors of sending (a serial speed it refuses) here, not through a
    // result: for --once that is a send that failed as well.
    sendFailed_ = true;
    log(QStringLiteral("Błąd: ") + text, LogPriority::Error);
}

ReadBound Runner::fileReads() const
{
    ReadBound bound = setup_.fileReads;
    bound.giveUp = setup_.stopRequested;
    return bound;
}

std::optional<int> Runner::stoppedWhileStarting()
{
    if (!setup_.stopRequested || !setup_.stopRequested())
        return std::nullopt;
    log(QStringLiteral("Zatrzymano przed rozpoczęciem pracy; nic nie wysłano."));
    return options_.once ? kSendFailed : kSuccess;
}

// One read of the settings file gives both the last file (without --config) and the
// watch keys, which `settings` receives as far as the file could be read.
std::optional<QString> Runner::configurationPath(SettingsFile::Values &settingsRead)
{
    const SettingsFile settings(setup_.settingsPath, fileReads());
    SettingsFile::Values values;
    QString error;
    const bool read = settings.read(values, &error);
    if (read)
        settingsRead = values;
    if (!options_.configPath.isEmpty())
        return options_.configPath;
    if (!read) {
        log(QStringLiteral("Nie można odczytać pliku ustawień %1: %2").arg(settings.path(), error),
            LogPriority::Error);
        return std::nullopt;
    }
    if (values.lastfile.isEmpty()) {
        log(QStringLiteral("Nie podano pliku konfiguracyjnego: użyj --config PLIK (plik ustawień "
                           "%1 nie wskazuje ostatniego pliku).")
                .arg(settings.path()),
            LogPriority::Error);
        return std::nullopt;
    }
    return values.lastfile;
}

QString Runner::channelText() const
{
    const Configuration &c = station_->configuration();
    const Channel channel = Channel::fromSettings(c.connection, c.station.CallSign);
    QString text = channel.name();
    if (channel.isAprsIs())
        text += QStringLiteral(", znak %1").arg(c.station.CallSign);
    if (channel.usesSerialPort())
        text += QStringLiteral(", %1 bit/s").arg(channel.speed);
    return text;
}

QString Runner::scheduleText() const
{
    const Configuration &c = station_->configuration();
    QStringList groups;
    for (const int group : Scheduler::kGroups) {
        QStringList names;
        for (const int entry : Scheduler::dueEntries(c, group))
            names.append(entry == 0 ? QStringLiteral("bikon") : c.objects[entry - 1].O);
        if (!names.isEmpty())
            groups.append(QStringLiteral("co %1 min: %2")
                              .arg(QString::number(group), names.join(QStringLiteral(", "))));
    }
    if (groups.isEmpty())
        return QStringLiteral("harmonogram: nic do wysłania");
    return QStringLiteral("harmonogram: ") + groups.join(QStringLiteral("; "));
}

void Runner::logSend(Station::Sender sender, int group, const QString &target,
                     const ChannelResult &result)
{
    // The reason of a failure is the session's own entry, logged just before.
    QStringList frames;
    for (const QByteArray &line : result.lines)
        frames.append(withoutLineEnd(line));
    const QString what = senderText(sender, group);
    // One part of the log line per frame (the log joins them with " | "), each bounded on
    // its own.
    const QString sent = frames.isEmpty() ? QStringLiteral("brak ramek") : frames.join(u'\n');
    if (result.complete()) {
        // The server took the frames but will not pass them on: for --once that is no send.
        if (options_.once && loginVerdict(result.receivedText) == LoginVerdict::Unverified)
            sendFailed_ = true;
        log(frames.isEmpty() ? QStringLiteral("%1: nic do wysłania przez %2").arg(what, target)
                             : QStringLiteral("%1: wysłano przez %2: %3").arg(what, target, sent));
        return;
    }
    // A frame refused for what it holds is a send that did not work as well.
    if (options_.once || !options_.kill.isEmpty())
        sendFailed_ = true;
    log(QStringLiteral("%1: nie wysłano przez %2 (przekazano %3 z %4 ramek): %5")
            .arg(what, target, QString::number(result.linesHandedOver),
                 QString::number(frames.size()), sent),
        LogPriority::Error);
}

std::optional<int> Runner::start()
{
    SettingsFile::Values settings;
    const std::optional<QString> path = configurationPath(settings);
    if (!path)
        return stoppedWhileStarting().value_or(kCannotStart);

    Station::Setup stationSetup;
    stationSetup.settingsPath = setup_.settingsPath;
    stationSetup.fileReads = fileReads();
    stationSetup.writeSettings = false;
    stationSetup.serialPorts = [] {
        return QStringList();
    };
    stationSetup.watch = setup_.watch;
    stationSetup.seams = setup_.seams;
    station_ = std::make_unique<Station>(static_cast<OperatorDialogs &>(*this), stationSetup);
    station_->applyWatchSettings(settings);
    if (options_.confirm)
        station_->forceWatching();
    connect(station_.get(), &Station::logEntry, this,
            [this](const QString &text, Station::LogLevel level) {
                log(text, level == Station::LogLevel::Error     ? LogPriority::Error
                          : level == Station::LogLevel::Warning ? LogPriority::Warning
                                                                : LogPriority::Info);
            });
    connect(station_.get(), &Station::sendFinished, this, &Runner::logSend);
    connect(station_.get(), &Station::timersRunning, this, [this](bool running) {
        if (running)
            minuteTimer_.start();
        else
            minuteTimer_.stop();
    });

    if (!station_->openFile(*path))
        return stoppedWhileStarting().value_or(kCannotStart);
    const QString &connoption = station_->configuration().connection.connoption;
    if (!Channel::isChosen(connoption)) {
        log(QStringLiteral("Plik %1: %2").arg(*path, Station::noChannelText()), LogPriority::Error);
        return kCannotStart;
    }
    log(QStringLiteral("tavirond %1: plik %2, kanał: %3")
            .arg(QLatin1String(kTavironVersion), *path, channelText()));

    if (options_.dryRun) {
        printFrames();
        return kSuccess;
    }
    if (options_.once)
        return sendOnce();
    if (!options_.kill.isEmpty())
        return killOnce();

    station_->setStart(true);
    // Another process runs the scheduler for this file (the reason is logged).
    if (!station_->started())
        return kCannotStart;
    log(QStringLiteral("START: minuta trwa %1 s; %2")
            .arg(QString::number(double(setup_.minute.count()) / 1000.0), scheduleText()));
    return std::nullopt;
}

void Runner::printFrames()
{
    station_->composeFrames();
    QByteArray out = lineText(*station_->beaconFrame()) + '\n';
    for (int n = 0; n < kObjectCount; ++n) {
        if (objectIsActive(station_->configuration().objects[n]))
            out += lineText(*station_->objectFrames()[n]) + '\n';
    }
    log(QStringLiteral("Próba na sucho: ramki bikonu i aktywnych obiektów wypisane, nic nie "
                       "zostało wysłane."));
    emitTo(setup_.writeOutput, STDOUT_FILENO, out);
}

int Runner::onceStatus(const QString &what)
{
    if (sendFailed_) {
        log(QStringLiteral("%1 zakończone: nie wszystko wysłano.").arg(what), LogPriority::Error);
        return kSendFailed;
    }
    if (options_.confirm) {
        const int sent = station_->framesWatched() + station_->framesUnwatched();
        const int heard = station_->framesHeard();
        if (heard < sent) {
            log(QStringLiteral("%1 zakończone: wszystko wysłano, usłyszano %2 z %3 ramek.")
                    .arg(what)
                    .arg(heard)
                    .arg(sent),
                LogPriority::Warning);
            return kNotHeard;
        }
        log(QStringLiteral("%1 zakończone: wszystko wysłano i usłyszano.").arg(what));
        return kSuccess;
    }
    log(QStringLiteral("%1 zakończone: wszystko wysłano.").arg(what));
    return kSuccess;
}

std::optional<int> Runner::sendOnce()
{
    station_->sendBeacon();
    station_->sendObjects();
    return finishWhenSent(QStringLiteral("Wysyłanie jednorazowe"));
}

std::optional<int> Runner::killOnce()
{
    const QString name = options_.kill.trimmed();
    const auto &objects = station_->configuration().objects;
    const auto found = std::find_if(objects.begin(), objects.end(), [&name](const ObjectEntry &o) {
        return o.O.trimmed() == name;
    });
    if (found == objects.end()) {
        log(QStringLiteral("Plik %1 nie ma obiektu „%2”.").arg(station_->currentFile(), name),
            LogPriority::Error);
        return kCannotStart;
    }
    // The refusal itself is logged as the window would show it.
    if (!station_->killObject(int(found - objects.begin()) + 1))
        return kCannotStart;
    // The runner never writes the file: the object stays active in it.
    log(QStringLiteral("Plik %1 pozostaje bez zmian: by START nie wysyłał już obiektu %2, "
                       "ustaw jego interwał na 00.")
            .arg(station_->currentFile(), name));
    return finishWhenSent(QStringLiteral("Usuwanie obiektu"));
}

std::optional<int> Runner::finishWhenSent(const QString &what)
{
    // With --confirm the run also waits for the watch windows: until every frame was heard,
    // or (--whole-window) to their end.
    const auto over = [this] {
        if (station_->worker().busy())
            return false;
        if (!options_.confirm || !station_->watchOpen())
            return true;
        if (options_.wholeWindow || !station_->everythingHeard())
            return false;
        station_->closeWatchWindows();
        return true;
    };
    if (over())
        return onceStatus(what);
    const auto finish = [this, over, what] {
        if (!stopping_ && !onceOver_ && over()) {
            onceOver_ = true;
            emit finished(onceStatus(what));
        }
    };
    connect(station_.get(), &Station::busyChanged, this, finish, Qt::QueuedConnection);
    connect(station_.get(), &Station::watchOpenChanged, this, finish, Qt::QueuedConnection);
    connect(station_.get(), &Station::heardChanged, this, finish, Qt::QueuedConnection);
    return std::nullopt;
}

void Runner::reload()
{
    if (!station_)
        return;
    QString why;
    if (!station_->reload(&why)) {
        log(QStringLiteral("SIGHUP: pliku %1 nie wczytano ponownie%2; wysyłane są dotychczasowe "
                           "ramki.")
                .arg(station_->currentFile(),
                     why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why)),
            LogPriority::Error);
        return;
    }
    log(QStringLiteral("SIGHUP: plik %1 wczytany ponownie, ramki złożone od nowa (minuta %2); "
                       "kanał: %3; %4")
            .arg(station_->currentFile(), QString::number(station_->scheduler().counter(60)),
                 channelText(), scheduleText()));
}

void Runner::handleSignal(int signalNumber)
{
    if (signalNumber == SIGHUP) {
        reload();
        return;
    }
    stop(signalName(signalNumber));
}

void Runner::stop(const QString &signalName)
{
    if (stopping_)
        return;
    stopping_ = true;
    minuteTimer_.stop();
    const bool busy = station_ && station_->worker().busy();
    const bool unconfirmed = options_.confirm && station_ && station_->watchOpen();
    log(busy ? QStringLiteral("%1: przerywam wysyłanie w toku i kończę pracę.").arg(signalName)
             : QStringLiteral("%1: kończę pracę.").arg(signalName));
    // Interrupts the job under way and waits for it: its port or connection is closed.
    station_.reset();
    const bool once = options_.once || !options_.kill.isEmpty();
    if (once && (busy || sendFailed_))
        emit finished(kSendFailed);
    else
        emit finished(once && unconfirmed ? kNotHeard : kSuccess);
}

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
        emitTo(setup.writeLog, STDERR_FILENO,
               formatLogLine(LogPriority::Error, QDateTime::currentDateTimeUtc(), error,
                             setup.journal));
        return Runner::kCannotStart;
    }

    // A log reader that went away must not end the program; the write just fails.
    std::signal(SIGPIPE, SIG_IGN);
    SignalPipe signalPipe({SIGTERM, SIGINT, SIGHUP});
    if (!signalPipe.isValid()) {
        emitTo(setup.writeLog, STDERR_FILENO,
               formatLogLine(LogPriority::Error, QDateTime::currentDateTimeUtc(),
                             QStringLiteral("Nie można obsłużyć sygnałów: ") + signalPipe.error(),
                             setup.journal));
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
