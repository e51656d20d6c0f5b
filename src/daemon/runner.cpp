/*
 * Drives one Station from the command line to an exit status. start() reads the settings, builds
 * the Station, connects its signals and opens the configuration, then prints the frames, sends
 * once, removes an object or switches the scheduler on. A status it returns means the run is over;
 * an empty result leaves the run to the event loop, and finished() brings the status later.
 * logSend() feeds the results of sends into outcome_, which onceStatus() and stop() turn into that
 * status. station_ is null before start() builds it and after stop() releases it.
 */
#include "runner.h"

#include "version.h"

#include <QFileInfo>
#include <algorithm>
#include <csignal>

namespace {

// A line as it went out, without its line end.
QString withoutLineEnd(QByteArray line)
{
    // Strips every CR and LF at the end, not just one pair: "abc\r\n" becomes "abc". logSend()
    // joins frames with a line feed, so a leftover one would look like another boundary between
    // frames.
    while (line.endsWith('\r') || line.endsWith('\n'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// `group` changes its meaning with the sender: minutes for the scheduler, the number of the report
// for Kill, unused for the beacon and the objects. So 2 is the second report in one case and
// "grupa 2 min" in the other.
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
    return parseCommandLine(arguments, setup.writeOutput, setup.writeLog, setup.journal);
}

QByteArray Runner::logLine(const QDateTime &when, const QString &text)
{
    return formatLogLine(LogPriority::Info, when, text, false);
}

// outcome_ is built from the member options_, because the parameter has been moved from by then.
// This holds only while the class declares options_ before outcome_.
Runner::Runner(Options options, Setup setup, QObject *parent)
    : QObject(parent)
    , options_(std::move(options))
    , setup_(std::move(setup))
    , outcome_(options_)
{
    // From here on setup_.settingsPath is the one path in force, for configurationPath() and for
    // the Station alike.
    if (!options_.settingsPath.isEmpty())
        setup_.settingsPath = options_.settingsPath;
    minuteTimer_.setInterval(setup_.minute);
    connect(&minuteTimer_, &QTimer::timeout, this, [this] {
        if (station_)
            station_->minuteTick();
    });
}

// Members are destroyed in reverse order of declaration, so without the explicit reset
// minuteTimer_ and outcome_ would be gone before the Station whose signals still use them.
Runner::~Runner()
{
    // The Station goes first: its worker may still hold a job that reports to this log.
    station_.reset();
}

void Runner::log(const QString &text, LogPriority priority)
{
    logTo(setup_.writeLog, setup_.journal, priority, text);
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
    outcome_.errorReported();
    log(QStringLiteral("Błąd: ") + text, LogPriority::Error);
}

// The settings read and the Station's file reads both get this bound, so a stop request can cut
// either short.
ReadBound Runner::fileReads() const
{
    ReadBound bound = setup_.fileReads;
    bound.giveUp = setup_.stopRequested;
    return bound;
}

// Empty when no stop is pending. Callers add value_or(kCannotStart), because a read given up for a
// signal fails just like a bad file; only this check tells the two apart.
std::optional<int> Runner::stoppedWhileStarting()
{
    if (!setup_.stopRequested || !setup_.stopRequested())
        return std::nullopt;
    log(QStringLiteral("Zatrzymano przed rozpoczęciem pracy; nic nie wysłano."));
    return outcome_.stoppedWhileStarting();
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
    // A settings file named on the command line that is not there is no mistake (the
    // service's unit names one that may be missing), but the log tells.
    if (read && !options_.settingsPath.isEmpty() && !QFileInfo::exists(settings.path()))
        log(QStringLiteral("Brak pliku ustawień %1: ustawienia domyślne.").arg(settings.path()));
    // --config wins over the last file, and with it a failed settings read does not end the run:
    // the caller simply keeps its default values.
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
        // Entry 0 is the beacon and entry n the object at index n - 1: entries 0 and 3 give
        // "bikon" and the name of objects[2].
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
    // Recorded for scheduled sends too, where outcome_ ignores it. It has to be there before
    // onceStatus() or stop() asks for the exit status.
    outcome_.sendEnded(result);
    if (result.complete()) {
        // One arg() call fills all the markers in a single pass, so a "%3" that happens to stand
        // in the target or in a frame stays plain text.
        log(frames.isEmpty() ? QStringLiteral("%1: nic do wysłania przez %2").arg(what, target)
                             : QStringLiteral("%1: wysłano przez %2: %3").arg(what, target, sent));
        return;
    }
    // `sent` lists all the lines of the result, not only those handed over: when 1 of 3 went out,
    // the counts say so and all three frames are shown.
    log(QStringLiteral("%1: nie wysłano przez %2 (przekazano %3): %4")
            .arg(what, target, framesPartText(result.linesHandedOver, frames.size()), sent),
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
    stationSetup.lockFolder = setup_.lockFolder;
    stationSetup.fileReads = fileReads();
    stationSetup.writeSettings = false;
    stationSetup.editable = false;
    stationSetup.serialPorts = [] {
        return QStringList();
    };
    stationSetup.watch = setup_.watch;
    stationSetup.clock = setup_.clock;
    stationSetup.seams = setup_.seams;
    // OperatorDialogs is a private base, so the conversion has to be made here, inside the class;
    // make_unique() has no access to it.
    station_ = std::make_unique<Station>(static_cast<OperatorDialogs &>(*this), stationSetup);
    station_->setObjectTime(Station::objectTimeOf(settings));
    station_->applyWatchSettings(settings);
    station_->applySpacingSetting(settings);
    // Comes after the watch keys of the settings file, so that --confirm has the last word over
    // them.
    if (options_.confirm)
        station_->forceWatching();
    // The signals are connected before openFile(), so that what the Station logs while loading is
    // not lost.
    connect(station_.get(), &Station::logEntry, this,
            [this](const QString &text, Station::LogLevel level) {
                log(text, level == Station::LogLevel::Error     ? LogPriority::Error
                          : level == Station::LogLevel::Warning ? LogPriority::Warning
                                                                : LogPriority::Info);
            });
    connect(station_.get(), &Station::sendFinished, this, &Runner::logSend);
    // The minute timer follows the Station and is not started anywhere else. A repeated `true`
    // would begin the current minute anew, since QTimer::start() restarts a running timer.
    connect(station_.get(), &Station::timersRunning, this, [this](bool running) {
        if (running)
            minuteTimer_.start();
        else
            minuteTimer_.stop();
    });

    if (!station_->openFile(*path))
        return stoppedWhileStarting().value_or(kCannotStart);
    const QString &connoption = station_->configuration().connection.connoption;
    // A file may load well and still name no channel. The check stands before all the modes, so
    // even --dry-run needs a channel chosen.
    if (!Channel::isChosen(connoption)) {
        log(QStringLiteral("Plik %1: nie wybrano trybu pracy (kanału), nie można kontynuować.")
                .arg(*path),
            LogPriority::Error);
        return kCannotStart;
    }
    log(QStringLiteral("tavirond %1: plik %2, kanał: %3")
            .arg(QLatin1String(kTavironVersion), *path, channelText()));
    // What a settings file named on the command line changed (the service has no other).
    if (!options_.settingsPath.isEmpty() && QFileInfo::exists(options_.settingsPath))
        log(QStringLiteral("Ustawienia z pliku %1: czas w obiektach %2, sprawdzanie w sieci %3.")
                .arg(options_.settingsPath,
                     station_->objectTime() == ObjectTime::Utc ? QStringLiteral("UTC")
                                                               : QStringLiteral("stały 111111z"),
                     station_->watching() ? QStringLiteral("włączone")
                                          : QStringLiteral("wyłączone")));

    // The order of these tests settles which mode wins if several are set: the dry run, then
    // --once, then --kill, and the scheduler when none is.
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
    // The length is shown in seconds: 60000 ms reads as 60 and 1500 ms as 1.5.
    log(QStringLiteral("START: minuta trwa %1 s; %2")
            .arg(QString::number(double(setup_.minute.count()) / 1000.0), scheduleText()));
    return std::nullopt;
}

void Runner::printFrames()
{
    // Has to come first: the frames dereferenced below are the ones composed here.
    station_->composeFrames();
    QByteArray out = lineText(*station_->beaconFrame()) + '\n';
    // The objects with the time stamp they would go out with now.
    const bool stamp = station_->objectTime() == ObjectTime::Utc;
    for (int n = 0; n < kObjectCount; ++n) {
        if (!objectIsActive(station_->configuration().objects[n]))
            continue;
        // The composed frame itself is not changed; the time stamp goes into the copy that is
        // printed. With the fixed object time the frame is printed as composed.
        const Frame &frame = *station_->objectFrames()[n];
        out +=
            lineText(stamp ? withObjectTime(frame, objectTimeStamp(setup_.clock())) : frame) + '\n';
    }
    log(QStringLiteral("Próba na sucho: ramki bikonu i aktywnych obiektów wypisane, nic nie "
                       "zostało wysłane."));
    emitTo(setup_.writeOutput, STDOUT_FILENO, out);
}

int Runner::onceStatus(const QString &what)
{
    // Frames sent without a watch count as sent but can never be heard. With 3 watched, 1
    // unwatched and 3 confirmed, closing() gets 4 sent and 3 heard, so a --once run with --confirm
    // ends with kNotHeard.
    const OneShotOutcome::Closing closing = outcome_.closing(
        what, station_->framesWatched() + station_->framesUnwatched(), station_->framesConfirmed());
    log(closing.text, closing.priority);
    return closing.status;
}

std::optional<int> Runner::sendOnce()
{
    // Both sends are requested before finishWhenSent() first looks, so the run cannot pass for
    // finished between the beacon and the objects.
    station_->sendBeacon();
    station_->sendObjects();
    return finishWhenSent(QStringLiteral("Wysyłanie jednorazowe"));
}

std::optional<int> Runner::killOnce()
{
    const QString name = options_.kill.trimmed();
    const auto &objects = station_->configuration().objects;
    // Spaces around either name do not matter, but letter case does. When two objects share a
    // name, the first is taken. killObject() counts from 1, so a match at index 2 is passed as 3.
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
        // Sending has to be over on both paths, the worker and the fallback, before the watch
        // windows are considered at all.
        if (station_->worker().busy() || station_->fallbackBusy())
            return false;
        if (!options_.confirm || !station_->watchOpen())
            return true;
        if (options_.wholeWindow || !station_->everythingHeard())
            return false;
        // over() is more than a question: once everything was heard, it closes the windows early
        // instead of letting them run out.
        station_->closeWatchWindows();
        return true;
    };
    // The run may be over already, for instance with nothing to send. The status is then returned
    // by start() and finished() is not emitted.
    if (over())
        return onceStatus(what);
    const auto finish = [this, over, what] {
        // Several signals can announce the same end, and onceOver_ lets only the first emit
        // finished(). stopping_ must be tested before over(), which uses station_, and stop() has
        // released that.
        if (!stopping_ && !onceOver_ && over()) {
            onceOver_ = true;
            emit finished(onceStatus(what));
        }
    };
    // Queued, so that over() looks after the Station has completed the change it announces, not in
    // the middle of it. Each state over() depends on needs its signal here; without one the run
    // could wait on after its last change.
    connect(station_.get(), &Station::busyChanged, this, finish, Qt::QueuedConnection);
    connect(station_.get(), &Station::watchOpenChanged, this, finish, Qt::QueuedConnection);
    connect(station_.get(), &Station::heardChanged, this, finish, Qt::QueuedConnection);
    connect(station_.get(), &Station::fallbackBusyChanged, this, finish, Qt::QueuedConnection);
    return std::nullopt;
}

void Runner::reload()
{
    if (!station_)
        return;
    QString why;
    // On failure the run goes on with what it had, and `why` is added in brackets only when the
    // Station gave a reason.
    if (!station_->reload(&why)) {
        log(QStringLiteral("SIGHUP: pliku %1 nie wczytano ponownie%2; wysyłane są dotychczasowe "
                           "ramki.")
                .arg(station_->currentFile(),
                     why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why)),
            LogPriority::Error);
        return;
    }
    // channelText() and scheduleText() are called after the reload, so the line describes the new
    // configuration, while the counter shows the minute the scheduler has reached.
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
    // Every signal but SIGHUP ends the run, including one that signalName() knows only by its
    // number.
    stop(signalName(signalNumber));
}

void Runner::stop(const QString &signalName)
{
    if (stopping_)
        return;
    // Set before the Station is released, so that a finish() call still queued does nothing. A
    // second signal finds it set and returns above.
    stopping_ = true;
    minuteTimer_.stop();
    // These four values are taken now because the Station that holds them is gone by the time
    // stopped() needs them.
    const bool busy = station_ && station_->worker().busy();
    const bool watchOpen = station_ && station_->watchOpen();
    const int sent = station_ ? station_->framesWatched() + station_->framesUnwatched() : 0;
    const int heard = station_ ? station_->framesConfirmed() : 0;
    log(busy ? QStringLiteral("%1: przerywam wysyłanie w toku i kończę pracę.").arg(signalName)
             : QStringLiteral("%1: kończę pracę.").arg(signalName));
    // Interrupts the job under way and waits for it: its port or connection is closed.
    station_.reset();
    // Example for --once with --confirm, no send under way or failed, a window open and 3 frames
    // sent: 2 heard gives kNotHeard, 3 heard kSuccess. Under the scheduler the status is kSuccess.
    emit finished(outcome_.stopped(busy, watchOpen, sent, heard));
}
