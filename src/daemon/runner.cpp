#include "runner.h"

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

QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u <= 0x9f))
            out += QStringLiteral("\\x") +
                   QString::number(unsigned(u), 16).toUpper().rightJustified(2, u'0');
        else
            out += c;
    }
    return out;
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

} // namespace

Runner::Parsed Runner::parseArguments(const QStringList &arguments, const Setup &setup)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Taviron bez okna: bikon i obiekty APRS według pliku konfiguracyjnego, "
                       "wysyłane jak po włączeniu START w oknie programu."));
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
    const QCommandLineOption kill(
        QStringLiteral("kill"),
        QStringLiteral("Usuwa obiekt NAZWA z map: wysyła jego raport „usunięty” trzy razy co "
                       "31 s i kończy pracę; statusy jak przy --once. Pliku nie zmienia."),
        QStringLiteral("NAZWA"));
    parser.addOption(config);
    parser.addOption(once);
    parser.addOption(dryRun);
    parser.addOption(kill);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();

    Parsed parsed;
    const auto refuse = [&](const QString &reason) {
        emitTo(setup.writeLog, STDERR_FILENO,
               logLine(QDateTime::currentDateTimeUtc(),
                       reason + QStringLiteral(" (tavirond --help pokazuje opcje)")));
        parsed.status = kCannotStart;
        return parsed;
    };
    if (!parser.parse(arguments))
        return refuse(parser.errorText());
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        emitTo(setup.writeOutput, STDOUT_FILENO, parser.helpText().toUtf8());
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
    QString flat = text;
    flat.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QStringList parts;
    for (const QString &part : flat.split(u'\n')) {
        if (!part.isEmpty())
            parts.append(escaped(part));
    }
    if (parts.isEmpty())
        return {};
    return (when.toUTC().toString(Qt::ISODate) + u' ' + parts.join(QStringLiteral(" | ")))
               .toUtf8() +
           '\n';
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

void Runner::log(const QString &text)
{
    emitTo(setup_.writeLog, STDERR_FILENO, logLine(QDateTime::currentDateTimeUtc(), text));
}

void Runner::showMessage(const QString &text)
{
    log(text);
}

void Runner::reportError(const QString &text)
{
    // The session reports errors of sending (a serial speed it refuses) here, not through a
    // result: for --once that is a send that failed as well.
    sendFailed_ = true;
    log(QStringLiteral("Błąd: ") + text);
}

std::optional<QString> Runner::configurationPath()
{
    if (!options_.configPath.isEmpty())
        return options_.configPath;
    const SettingsFile settings(setup_.settingsPath);
    SettingsFile::Values values;
    QString error;
    if (!settings.read(values, &error)) {
        log(QStringLiteral("Nie można odczytać pliku ustawień %1: %2").arg(settings.path(), error));
        return std::nullopt;
    }
    if (values.lastfile.isEmpty()) {
        log(QStringLiteral("Nie podano pliku konfiguracyjnego: użyj --config PLIK (plik ustawień "
                           "%1 nie wskazuje ostatniego pliku).")
                .arg(settings.path()));
        return std::nullopt;
    }
    return values.lastfile;
}

QString Runner::channelText() const
{
    const Configuration &c = station_->configuration();
    const Channel channel = Channel::fromSettings(c.connection, c.station.CallSign);
    if (channel.kind == Channel::Kind::AprsIs)
        return QStringLiteral("serwer APRS-IS %1, znak %2")
            .arg(channel.target(), c.station.CallSign);
    if (channel.kind == Channel::Kind::AprsIsHttp)
        return QStringLiteral("serwer APRS-IS HTTP %1, znak %2")
            .arg(channel.target(), c.station.CallSign);
    return QStringLiteral("port %1, %2 bit/s").arg(channel.target(), channel.speed);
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
    const QString sent =
        frames.isEmpty() ? QStringLiteral("brak ramek") : frames.join(QStringLiteral(" | "));
    if (result.ok()) {
        log(frames.isEmpty() ? QStringLiteral("%1: nic do wysłania przez %2").arg(what, target)
                             : QStringLiteral("%1: wysłano przez %2: %3").arg(what, target, sent));
        return;
    }
    if (options_.once || !options_.kill.isEmpty())
        sendFailed_ = true;
    log(QStringLiteral("%1: nie wysłano przez %2 (przekazano %3 z %4 ramek): %5")
            .arg(what, target, QString::number(result.linesHandedOver),
                 QString::number(frames.size()), sent));
}

std::optional<int> Runner::start()
{
    const std::optional<QString> path = configurationPath();
    if (!path)
        return kCannotStart;

    Station::Setup stationSetup;
    stationSetup.settingsPath = setup_.settingsPath;
    stationSetup.writeSettings = false;
    stationSetup.serialPorts = [] {
        return QStringList();
    };
    stationSetup.seams = setup_.seams;
    station_ = std::make_unique<Station>(static_cast<OperatorDialogs &>(*this), stationSetup);
    connect(station_.get(), &Station::logAppended, this, &Runner::log);
    connect(station_.get(), &Station::sendFinished, this, &Runner::logSend);
    connect(station_.get(), &Station::timersRunning, this, [this](bool running) {
        if (running)
            minuteTimer_.start();
        else
            minuteTimer_.stop();
    });

    if (!station_->openFile(*path))
        return kCannotStart;
    const QString &connoption = station_->configuration().connection.connoption;
    if (!Channel::isChosen(connoption)) {
        log(QStringLiteral("Plik %1: %2").arg(*path, Station::noChannelText()));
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
        log(QStringLiteral("Plik %1 nie ma obiektu „%2”.").arg(station_->currentFile(), name));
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
    const auto done = [this, what] {
        log(sendFailed_ ? QStringLiteral("%1 zakończone: nie wszystko wysłano.").arg(what)
                        : QStringLiteral("%1 zakończone: wszystko wysłano.").arg(what));
        return sendFailed_ ? kSendFailed : kSuccess;
    };
    if (!station_->worker().busy())
        return done();
    connect(station_.get(), &Station::busyChanged, this, [this, done](bool busy) {
        if (!busy && !stopping_)
            emit finished(done());
    });
    return std::nullopt;
}

void Runner::reload()
{
    if (!station_)
        return;
    if (!station_->reload()) {
        log(QStringLiteral("SIGHUP: pliku %1 nie wczytano ponownie; wysyłane są dotychczasowe "
                           "ramki.")
                .arg(station_->currentFile()));
        return;
    }
    log(QStringLiteral("SIGHUP: plik %1 wczytany ponownie, ramki złożone od nowa (minuta %2); "
                       "kanał: %3; %4")
            .arg(station_->currentFile(), QString::number(station_->scheduler().counter(60)),
                 channelText(), scheduleText()));
    if (!Channel::isChosen(station_->configuration().connection.connoption))
        log(Station::noChannelText());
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
    log(busy ? QStringLiteral("%1: przerywam wysyłanie w toku i kończę pracę.").arg(signalName)
             : QStringLiteral("%1: kończę pracę.").arg(signalName));
    // Interrupts the job under way and waits for it: its port or connection is closed.
    station_.reset();
    const bool once = options_.once || !options_.kill.isEmpty();
    emit finished(once && (busy || sendFailed_) ? kSendFailed : kSuccess);
}

int runDaemon(QCoreApplication &application)
{
    QCoreApplication::setApplicationName(QStringLiteral("tavirond"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kTavironVersion));

    Runner::Setup setup;
    const Runner::Parsed parsed = Runner::parseArguments(application.arguments(), setup);
    if (!parsed.options)
        return parsed.status;
    QString error;
    if (const auto minute = Runner::minuteFromEnvironment(&error))
        setup.minute = *minute;
    if (!error.isEmpty()) {
        emitTo(setup.writeLog, STDERR_FILENO,
               Runner::logLine(QDateTime::currentDateTimeUtc(), error));
        return Runner::kCannotStart;
    }

    // A log reader that went away must not end the program; the write just fails.
    std::signal(SIGPIPE, SIG_IGN);
    SignalPipe signalPipe({SIGTERM, SIGINT, SIGHUP});
    if (!signalPipe.isValid()) {
        emitTo(
            setup.writeLog, STDERR_FILENO,
            Runner::logLine(QDateTime::currentDateTimeUtc(),
                            QStringLiteral("Nie można obsłużyć sygnałów: ") + signalPipe.error()));
        return Runner::kCannotStart;
    }
    Runner runner(*parsed.options, setup);
    QObject::connect(&signalPipe, &SignalPipe::received, &runner, &Runner::handleSignal);
    QObject::connect(&runner, &Runner::finished, &application, &QCoreApplication::exit);
    if (const std::optional<int> status = runner.start())
        return *status;
    return QCoreApplication::exec();
}
