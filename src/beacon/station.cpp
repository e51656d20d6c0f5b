#include "station.h"

#include "config/config_file.h"
#include "device/programming.h"
#include "feedback.h"
#include "frame_checks.h"

#include <QFileInfo>

namespace {

QString withPath(const QString &what, const QString &path, const QString &reason)
{
    return what + QStringLiteral("\n") + path + QStringLiteral("\n") + reason;
}

QString frameText(const Frame &frame)
{
    return QString::fromUtf8(lineText(frame));
}

// Line `index` of a send as it went out, without its line end; the frame itself when the
// send never got as far as making the line.
QString sentText(const ChannelResult &result, qsizetype index, const Frame &frame)
{
    if (index >= result.lines.size())
        return frameText(frame);
    QByteArray line = result.lines[index];
    while (line.endsWith('\r') || line.endsWith('\n'))
        line.chop(1);
    return QString::fromUtf8(line);
}

QString entryTitle(int entry)
{
    return entry == 0 ? QStringLiteral("bikon") : QStringLiteral("obiekt %1").arg(entry);
}

// Object reports get the current time as they are handed to the channel, so a send that
// waited in the queue still carries the time it went out.
ChannelResult sendStamped(const ChannelRequest &request, bool stamp,
                          const std::function<QDateTime()> &clock, const Interrupt &interrupt,
                          const ChannelSeams &seams)
{
    if (!stamp)
        return sendFrames(request, interrupt, seams);
    ChannelRequest stamped = request;
    const QByteArray now = objectTimeStamp(clock());
    for (Frame &frame : stamped.frames)
        frame = withObjectTime(frame, now);
    return sendFrames(stamped, interrupt, seams);
}

QString groupsText(const QList<int> &groups)
{
    QStringList numbers;
    for (const int group : groups)
        numbers.append(QString::number(group));
    return (groups.size() == 1 ? QStringLiteral("Grupa %1 min") : QStringLiteral("Grupy %1 min"))
        .arg(numbers.join(QStringLiteral(", ")));
}

} // namespace

const QString &Station::noFileText()
{
    static const QString text = QStringLiteral(
        "Masz nie zapisane zmiany zapisz zmiany do pliku i powtórz próbę wysłania bikonu.");
    return text;
}

const QString &Station::noFileObjectsText()
{
    static const QString text = noFileText().chopped(1);
    return text;
}

const QString &Station::noChannelText()
{
    static const QString text = QStringLiteral("Nie wybrano trybu pracy nie mogę kontunuować.");
    return text;
}

const QString &Station::notSavedForProgrammingText()
{
    static const QString text = QStringLiteral(
        "Masz nie zapisane zmiany zapisz zmiany do pliku i powtórz próbę programowania");
    return text;
}

const QString &Station::noDevicePortText()
{
    static const QString text = QStringLiteral("Nie wybrano własciwego portu COM ?");
    return text;
}

const QString &Station::programmedText()
{
    static const QString text = QStringLiteral(
        "Dane wysłane do urządzenia kliknij Czytaj Urządzenie by zweryfikować dane.");
    return text;
}

Station::Station(OperatorDialogs &dialogs, Setup setup, QObject *parent)
    : QObject(parent)
    , dialogs_(dialogs)
    , settings_(std::move(setup.settingsPath))
    , serialPorts_(std::move(setup.serialPorts))
    , writeSettings_(setup.writeSettings)
    , seams_(std::move(setup.seams))
    , worker_(std::make_unique<ChannelWorker>(setup.workerMode))
    , schedulerLock_(QFileInfo(settings_.path()).absolutePath())
{
    clock_ = std::move(setup.clock);
    connect(worker_.get(), &ChannelWorker::busyChanged, this, &Station::busyChanged);
    connect(worker_.get(), &ChannelWorker::progressReported, this, &Station::progressChanged);
    connect(worker_.get(), &ChannelWorker::logReported, this,
            [this](const QString &text) { appendLog(text); });
    connect(worker_.get(), &ChannelWorker::jobFailed, this,
            [this](const QString &text) { appendLog(text, LogLevel::Error); });
}

Station::~Station()
{
    worker_->quit();
}

void Station::formCreate()
{
    SettingsFile::Values settings;
    QString error;
    if (!settings_.read(settings, &error)) {
        // Start-up stops here: the window keeps its design caption and lists, nothing is
        // current and nothing is unsaved. This box is the one the settings file gets.
        settingsFailureShown_ = true;
        dialogs_.reportError(withPath(QStringLiteral("Nie można odczytać pliku ustawień:"),
                                      settings_.path(), error));
        return;
    }

    unsavedChanges_ = true;
    currentFile_.clear();
    objectTime_ = settings.objecttime.compare(QLatin1String("utc"), Qt::CaseInsensitive) == 0
                      ? ObjectTime::Utc
                      : ObjectTime::Fixed;
    emit objectTimeChanged(objectTime_ == ObjectTime::Utc);
    emit captionChanged(Caption::Start, QString());
    emit titleShown();

    fillPortLists(serialPorts_ ? serialPorts_() : QStringList());

    if (settings.lastfile.isEmpty())
        return;
    // The file that fails to load stays current, but "Zapisz" asks where to save as if none
    // were: the entries shown were never read from it, and it may hold data all the same.
    currentFile_ = settings.lastfile;
    if (!load(settings.lastfile)) {
        saveAsks_ = true;
        return;
    }
    unsavedChanges_ = false;
    emit captionChanged(Caption::Standard, currentFile_);

    // "false" would switch off a toggle that is off at start-up anyway.
    if (settings.active == QStringLiteral("true")) {
        emit startToggleChanged(true);
        setStart(true);
    }
}

void Station::serialPortsFound(const QStringList &ports)
{
    if (portListsFilled_)
        fillPortLists(ports);
}

void Station::fillPortLists(const QStringList &ports)
{
    portListsFilled_ = true;
    const QStringList rsoptionItems = QStringList{QString()} + ports;
    // A soundcard modem's KISS port listens on 8001 by custom; a TNC in KISS mode sits on
    // one of the serial ports.
    QStringList connoptionItems =
        rsoptionItems + QStringList{QStringLiteral("APRSIS"), QStringLiteral("APRS-IS HTTP"),
                                    QStringLiteral("KISS-TCP 127.0.0.1:8001")};
    for (const QString &port : ports)
        connoptionItems.append(QStringLiteral("KISS ") + port);
    emit portListsChanged(rsoptionItems, connoptionItems);
}

void Station::open()
{
    const std::optional<QString> chosen = dialogs_.askOpenFile();
    if (!chosen)
        return;
    openFile(*chosen);
}

bool Station::openFile(const QString &path)
{
    // A settings file that cannot be written is reported, and the file is opened anyway.
    writeSetting(SettingsFile::kLastFile, path);
    if (!load(path))
        return false;
    currentFile_ = path;
    saveAsks_ = false;
    unsavedChanges_ = false;
    emit captionChanged(Caption::Standard, path);
    lockFollowsFile();
    return true;
}

bool Station::reload()
{
    if (currentFile_.isEmpty() || !load(currentFile_))
        return false;
    unsavedChanges_ = false;
    composeFrames();
    return true;
}

void Station::save()
{
    if (!currentFile_.isEmpty() && !saveAsks_) {
        const QString path = currentFile_;
        unsavedChanges_ = false;
        emit captionChanged(Caption::Standard, path);
        store(path);
        return;
    }
    const std::optional<QString> chosen = dialogs_.askSaveFile(QString());
    if (!chosen)
        return;
    storeAs(*chosen, Caption::Title);
}

void Station::saveAs()
{
    const std::optional<QString> chosen = dialogs_.askSaveFile(currentFile_);
    if (!chosen)
        return;
    storeAs(*chosen, Caption::Standard);
}

void Station::storeAs(const QString &path, Caption caption)
{
    currentFile_ = path;
    saveAsks_ = false;
    writeSetting(SettingsFile::kLastFile, path);
    unsavedChanges_ = false;
    emit captionChanged(caption, path);
    store(path);
    lockFollowsFile();
}

void Station::setLine(int line, const QString &text)
{
    const QString value = Configuration::normalised(line, text);
    QString &held = configuration_.line(line);
    if (held == value)
        return;
    held = value;
    emit lineChanged(line, value);
    emit configurationChanged();
    if (started_)
        showNextSend();
    switch (line) {
    case kRsoptionLine:
        // Another programming port: the configuration must be saved again. Without a file
        // the ticks send nothing, so the file's lock goes.
        currentFile_.clear();
        schedulerLock_.release();
        return;
    case kPortoptionLine:
    case kPasscodeLine:
    case kPspeedLine:
        return;
    default:
        unsavedChanges_ = true;
        showRowColours();
    }
}

bool Station::load(const QString &path)
{
    Configuration entries = configuration_;
    const FileResult result = readConfigurationFile(path, entries);
    if (result.lines > 0) {
        for (int line = 1; line <= kConfigurationLines; ++line)
            entries.line(line) = Configuration::normalised(line, entries.line(line));
        configuration_ = entries;
        emit entriesReplaced(configuration_);
        emit configurationChanged();
        showRowColours();
    }
    if (!result.ok()) {
        // Entries of another file now stand beside the current one's name.
        if (result.lines > 0)
            saveAsks_ = true;
        dialogs_.reportError(withPath(QStringLiteral("Nie można wczytać pliku konfiguracyjnego:"),
                                      path, result.error));
        return false;
    }
    tellAlteredLines(path, result);
    return true;
}

void Station::tellAlteredLines(const QString &path, const FileResult &result)
{
    const auto numbers = [](const QList<int> &lines) {
        QStringList texts;
        for (const int line : lines)
            texts.append(QString::number(line));
        return (lines.size() == 1 ? QStringLiteral("wiersz ") : QStringLiteral("wiersze ")) +
               texts.join(QStringLiteral(", "));
    };
    QStringList told;
    if (!result.convertedLines.isEmpty())
        told.append(numbers(result.convertedLines) +
                    QStringLiteral(" nie w UTF-8, odczytano jako Windows-1250"));
    if (!result.cutLines.isEmpty())
        told.append(numbers(result.cutLines) +
                    (result.cutLines.size() == 1 ? QStringLiteral(" dłuższy")
                                                 : QStringLiteral(" dłuższe")) +
                    QStringLiteral(" niż %1 znaków, skrócono").arg(kLineCharacterLimit));
    if (told.isEmpty())
        return;
    dialogs_.showMessage(withPath(QStringLiteral("Plik konfiguracyjny wczytano ze zmianami:"), path,
                                  told.join(QStringLiteral(";\n")) + u'.'));
}

void Station::store(const QString &path)
{
    const FileResult result = writeConfigurationFile(path, configuration_);
    if (!result.ok()) {
        // The entries are not in any file, so programming the device must wait for a save.
        unsavedChanges_ = true;
        dialogs_.reportError(withPath(QStringLiteral("Nie można zapisać pliku konfiguracyjnego:"),
                                      path, result.error));
    }
}

bool Station::writeSetting(const char *key, const QString &value)
{
    if (!writeSettings_)
        return true;
    QString error;
    if (settings_.write(QString::fromLatin1(key), value, &error)) {
        settingsFailureShown_ = false;
        return true;
    }
    // The settings file only remembers things: one box until it can be written again.
    if (!settingsFailureShown_) {
        settingsFailureShown_ = true;
        dialogs_.reportError(
            withPath(QStringLiteral("Nie można zapisać pliku ustawień:"), settings_.path(), error));
    }
    return false;
}

void Station::showRowColours()
{
    for (int row = 1; row <= kObjectCount; ++row)
        emit objectRowGreyed(row, !objectIsActive(configuration_.objects[row - 1]));
}

void Station::appendLog(const QString &text, LogLevel level)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    if (shown.endsWith(u'\n'))
        shown.chop(1);
    emit logAppended(shown);
    emit logEntry(shown, level);
}

void Station::tellOnce(const QString &text)
{
    // A message box runs its own event loop, so ticks keep coming while one is open.
    if (openMessages_.contains(text))
        return;
    openMessages_.insert(text);
    dialogs_.showMessage(text);
    openMessages_.remove(text);
}

Channel Station::channel() const
{
    return Channel::fromSettings(configuration_.connection, configuration_.station.CallSign);
}

bool Station::speedAccepted(const Channel &channel, const SendRules &rules)
{
    if (!channel.usesSerialPort() || serialSpeedFromText(channel.speed, rules.trimSpeed))
        return true;
    const QString message = invalidSerialSpeedMessage(channel.speed);
    if (openMessages_.contains(message))
        return false;
    openMessages_.insert(message);
    dialogs_.reportError(message);
    openMessages_.remove(message);
    return false;
}

void Station::logProblems(const ChannelResult &result)
{
    for (const QString &refusal : result.refusals)
        appendLog(refusal, LogLevel::Error);
    if (!result.ok() && !result.error.isEmpty())
        appendLog(result.error, LogLevel::Error);
}

void Station::logVerdicts(const ChannelResult &result)
{
    for (qsizetype i = 0; i < result.lines.size(); ++i)
        appendLog(QStringLiteral("Ramka „%1”: %2.")
                      .arg(QString::fromUtf8(result.lines[i]),
                           i < result.verdicts.size() ? result.verdicts[i]
                                                      : QStringLiteral("nie wysłano")));
}

void Station::post(ChannelRequest request, std::function<void(const ChannelResult &)> done)
{
    const bool stamp = objectTime_ == ObjectTime::Utc;
    worker_->post([request = std::move(request), seams = seams_, stamp, clock = clock_](
                      JobContext &job) { return sendStamped(request, stamp, clock, job, seams); },
                  this, [done = std::move(done)](const ChannelResult &result) { done(result); });
}

void Station::warnBeforeSending(const Channel &channel, const QList<std::pair<int, Frame>> &frames,
                                bool repeated)
{
    if (channel.isAprsIs()) {
        const QString warning =
            passcodeWarning(configuration_.station.CallSign, configuration_.connection.passcode);
        if (!warning.isEmpty() && (!repeated || warning != passcodeWarned_))
            appendLog(warning, LogLevel::Warning);
        passcodeWarned_ = warning;
    }
    for (const auto &[entry, frame] : frames) {
        const QStringList warnings = checkFrame(frame, channel.kind);
        const QByteArray told = QByteArray::number(int(channel.kind)) + ' ' + frame.tnc2();
        if (!warnings.isEmpty() && (!repeated || framesWarned_[entry] != told))
            appendLog(QStringLiteral("Uwaga – %1: %2")
                          .arg(entryTitle(entry), warnings.join(QStringLiteral(" "))),
                      LogLevel::Warning);
        framesWarned_[entry] = told;
    }
}

void Station::tellOutcome(const Channel &channel, const ChannelResult &result)
{
    if (channel.kind == Channel::Kind::AprsIs) {
        if (const QString verdict = loginVerdictText(loginVerdict(result.receivedText));
            !verdict.isEmpty())
            appendLog(verdict, loginVerdict(result.receivedText) == LoginVerdict::Unverified
                                   ? LogLevel::Warning
                                   : LogLevel::Info);
    }
    const OutcomeSummary summary =
        outcomeSummary(channel.kind, result, clock_().toLocalTime().time());
    emit channelOutcome(summary.text, summary.problem);
}

void Station::setObjectTime(ObjectTime objectTime)
{
    if (objectTime == objectTime_)
        return;
    objectTime_ = objectTime;
    writeSetting(SettingsFile::kObjectTime,
                 objectTime == ObjectTime::Utc ? QStringLiteral("utc") : QStringLiteral("fixed"));
    emit objectTimeChanged(objectTime == ObjectTime::Utc);
    emit configurationChanged();
}

FramePreview Station::preview() const
{
    return framePreview(configuration_, objectTime_, clock_());
}

void Station::showNextSend()
{
    emit nextSendShown(
        started_ ? nextSendText(scheduler_, configuration_, scheduler_.secondsIntoMinute())
                 : QString());
}

void Station::sendBeacon()
{
    if (currentFile_.isEmpty()) {
        dialogs_.showMessage(noFileText());
        return;
    }
    if (!Channel::isChosen(configuration_.connection.connoption)) {
        dialogs_.showMessage(noChannelText());
        return;
    }
    beaconFrame_ = composeBeaconFrame(configuration_.station);
    const Channel channel = this->channel();
    const SendRules rules = SendRules::beacon();
    if (!speedAccepted(channel, rules))
        return;

    const Frame beacon = *beaconFrame_;
    warnBeforeSending(channel, {{0, beacon}}, false);
    post({channel, {beacon}, rules}, [this, beacon, channel](const ChannelResult &result) {
        if (channel.kind == Channel::Kind::AprsIs)
            appendLog(QString::fromUtf8(result.receivedText));
        if (channel.kind == Channel::Kind::AprsIsHttp)
            logVerdicts(result);
        else
            appendLog(frameText(beacon));
        logProblems(result);
        tellOutcome(channel, result);
        emit sendFinished(Sender::Beacon, 0, channel.name(), result);
    });
}

void Station::sendObjects()
{
    if (currentFile_.isEmpty()) {
        dialogs_.showMessage(noFileObjectsText());
        return;
    }
    // Without a channel the send would run its pauses against no port at all.
    if (!Channel::isChosen(configuration_.connection.connoption)) {
        dialogs_.showMessage(noChannelText());
        return;
    }
    composeObjects();
    QList<Frame> reports;
    QList<Frame> active;
    QList<std::pair<int, Frame>> checked;
    QList<int> sentAs; // per report, its line in the send; -1 when it is not sent
    for (int n = 0; n < kObjectCount; ++n) {
        reports.append(*objectFrames_[n]);
        sentAs.append(-1);
        if (objectIsActive(configuration_.objects[n])) {
            sentAs.last() = int(active.size());
            active.append(*objectFrames_[n]);
            checked.append({n + 1, *objectFrames_[n]});
        }
    }
    // No channel is opened (no login made) for nothing at all.
    if (active.isEmpty()) {
        appendLog(QStringLiteral("Brak aktywnych obiektów: nic do wysłania, kanał nie został "
                                 "otwarty."));
        return;
    }
    const Channel channel = this->channel();
    const SendRules rules = SendRules::objects();
    if (!speedAccepted(channel, rules))
        return;

    warnBeforeSending(channel, checked, false);
    post({channel, active, rules}, [this, reports, sentAs, channel](const ChannelResult &result) {
        if (channel.kind == Channel::Kind::AprsIs) {
            for (int n = 0; n < reports.size(); ++n)
                appendLog(sentAs[n] < 0 ? frameText(reports[n])
                                        : sentText(result, sentAs[n], reports[n]));
            appendLog(QString::fromUtf8(result.receivedText));
        }
        if (channel.kind == Channel::Kind::AprsIsHttp)
            logVerdicts(result);
        logProblems(result);
        tellOutcome(channel, result);
        emit sendFinished(Sender::Objects, 0, channel.name(), result);
    });
}

void Station::composeFrames()
{
    beaconFrame_ = composeBeaconFrame(configuration_.station);
    composeObjects();
}

void Station::composeObjects()
{
    for (int n = 0; n < kObjectCount; ++n)
        objectFrames_[n] =
            composeObjectFrame(configuration_.station.CallSign, configuration_.objects[n]);
}

bool Station::killObject(int row)
{
    Q_ASSERT(row >= 1 && row <= kObjectCount);
    if (currentFile_.isEmpty()) {
        dialogs_.showMessage(noFileObjectsText());
        return false;
    }
    if (!Channel::isChosen(configuration_.connection.connoption)) {
        dialogs_.showMessage(noChannelText());
        return false;
    }
    if (killUnderWay()) {
        dialogs_.showMessage(QStringLiteral("Usuwanie obiektu %1 z mapy jeszcze trwa.")
                                 .arg(configuration_.objects[killRow_ - 1].O.trimmed()));
        return false;
    }
    const ObjectEntry &object = configuration_.objects[row - 1];
    const QString name = object.O.trimmed();
    if (name.isEmpty()) {
        dialogs_.showMessage(
            QStringLiteral("Obiekt %1 nie ma nazwy – nie ma czego usuwać z mapy.").arg(row));
        return false;
    }
    // Such a row was never anybody's object on a map.
    if (object.O == initialObjectName(row) || object.Pos == QLatin1String(kPositionPlaceholder)) {
        dialogs_.showMessage(QStringLiteral("Obiekt %1 ma teksty początkowe (nazwa lub pozycja) – "
                                            "nie ma czego usuwać z mapy.")
                                 .arg(row));
        return false;
    }
    const Channel channel = this->channel();
    const SendRules rules = SendRules::objects();
    if (!speedAccepted(channel, rules))
        return false;

    const Frame killed = composeKilledObjectFrame(configuration_.station.CallSign, object);
    warnBeforeSending(channel, {{row, killed}}, false);
    killRow_ = row;
    killCancel_ = std::make_shared<Interrupt>();
    appendLog(QStringLiteral("Usuwanie obiektu %1 z mapy: %2 raporty co %3 s.")
                  .arg(name)
                  .arg(kKillReports)
                  .arg(kKillSpacing.count() / 1000));
    emit killStatusChanged(
        QStringLiteral("Usuwanie obiektu %1: raport 1 z %2").arg(name).arg(kKillReports));

    struct Outcome {
        int sent = 0;
        bool cancelled = false;
    };
    const ChannelRequest request{channel, {killed}, rules};
    worker_->post(
        [this, request, name, cancel = killCancel_, seams = seams_,
         stamp = objectTime_ == ObjectTime::Utc, clock = clock_](JobContext &job) {
            // Quitting the program and the operator's cancel both stop it.
            Interrupt stop;
            const auto stopNow = [&stop] {
                stop.request();
            };
            const std::stop_callback byJob(job.token(), stopNow);
            const std::stop_callback byOperator(cancel->token(), stopNow);
            Outcome outcome;
            for (int number = 1; number <= kKillReports; ++number) {
                const bool waited = number == 1 || (seams.pause ? seams.pause(stop, kKillSpacing)
                                                                : stop.sleep(kKillSpacing));
                if (!waited || stop.requested()) {
                    outcome.cancelled = true;
                    break;
                }
                const ChannelResult result = sendStamped(request, stamp, clock, stop, seams);
                if (result.ok())
                    ++outcome.sent;
                job.deliver([this, name, request, number, result] {
                    killSendEnded(name, request.channel, request.frames[0], number, result);
                });
                if (result.outcome == ChannelResult::Outcome::Interrupted) {
                    outcome.cancelled = true;
                    break;
                }
            }
            return outcome;
        },
        this,
        [this, row, name](const Outcome &outcome) {
            killEnded(row, name, outcome.sent, outcome.cancelled);
        });
    return true;
}

void Station::cancelKill()
{
    if (killCancel_)
        killCancel_->request();
}

void Station::killSendEnded(const QString &name, const Channel &channel, const Frame &killed,
                            int number, const ChannelResult &result)
{
    // As F10 tells its send.
    if (channel.kind == Channel::Kind::AprsIs) {
        appendLog(sentText(result, 0, killed));
        appendLog(QString::fromUtf8(result.receivedText));
    }
    if (channel.kind == Channel::Kind::AprsIsHttp)
        logVerdicts(result);
    logProblems(result);
    tellOutcome(channel, result);
    emit sendFinished(Sender::Kill, number, channel.name(), result);
    appendLog(QStringLiteral("Usuwanie obiektu %1: raport %2 z %3 %4.")
                  .arg(name)
                  .arg(number)
                  .arg(kKillReports)
                  .arg(result.ok() ? QStringLiteral("wysłany") : QStringLiteral("niewysłany")));
    if (number < kKillReports && result.outcome != ChannelResult::Outcome::Interrupted)
        emit killStatusChanged(QStringLiteral("Usuwanie obiektu %1: raport %2 z %3 za %4 s")
                                   .arg(name)
                                   .arg(number + 1)
                                   .arg(kKillReports)
                                   .arg(kKillSpacing.count() / 1000));
}

void Station::killEnded(int row, const QString &name, int sent, bool cancelled)
{
    killRow_ = 0;
    killCancel_.reset();
    emit killStatusChanged(QString());
    const QString count = QStringLiteral("wysłano %1 z %2 raportów").arg(sent).arg(kKillReports);
    if (cancelled) {
        appendLog(QStringLiteral("Usuwanie obiektu %1 przerwane (%2); interwał bez zmian.")
                      .arg(name, count));
        return;
    }
    if (sent == 0) {
        appendLog(QStringLiteral("Obiektu %1 nie usunięto z mapy: żaden raport nie został "
                                 "wysłany; interwał bez zmian.")
                      .arg(name));
        return;
    }
    setLine(configurationLine(EntryField::Interval, row), QStringLiteral("00"));
    appendLog(QStringLiteral("Obiekt %1 usunięty z mapy (%2); interwał ustawiony na 00, zmiana "
                             "niezapisana.")
                  .arg(name, count));
}

void Station::programDevice()
{
    // An empty text names no port either.
    const QString &port = configuration_.rsoption;
    if (port == QLatin1String("?") || port.isEmpty()) {
        dialogs_.showMessage(noDevicePortText());
        return;
    }
    if (unsavedChanges_ || currentFile_.isEmpty()) {
        dialogs_.showMessage(notSavedForProgrammingText());
        return;
    }
    const QString &speed = configuration_.connection.pspeed;
    if (!serialSpeedFromText(speed, false)) {
        dialogs_.reportError(invalidSerialSpeedMessage(speed));
        return;
    }

    const ProgrammingRequest request{port, speed, currentFile_};
    worker_->post(
        [request, seams = seams_](JobContext &job) {
            SerialPortLink link(job, seams.serialWriteLimit);
            ProgrammingSteps steps;
            steps.pause = [&](std::chrono::milliseconds pause) {
                return seams.pause ? seams.pause(job, pause) : job.sleep(pause);
            };
            steps.progress = [&job](int value) {
                job.progress(value);
            };
            return ::programDevice(request, link, steps);
        },
        this,
        [this](const ProgrammingResult &result) {
            if (!result.ok()) {
                emit progressChanged(0);
                dialogs_.reportError(result.error);
                return;
            }
            emit progressChanged(100);
            dialogs_.showMessage(programmedText());
            emit progressChanged(0);
        });
}

void Station::setStart(bool on)
{
    if (!on)
        schedulerLock_.release();
    if (on && !currentFile_.isEmpty()) {
        const SchedulerLock::Result lock = schedulerLock_.acquire(currentFile_);
        if (lock.outcome == SchedulerLock::Outcome::HeldElsewhere) {
            started_ = false;
            refuseStart(lock.text);
            return;
        }
        if (lock.outcome == SchedulerLock::Outcome::Unavailable)
            appendLog(QStringLiteral("Uwaga: %1 – drugi program na tym samym pliku nie zostanie "
                                     "powstrzymany od wysyłania.")
                          .arg(lock.text),
                      LogLevel::Warning);
    }
    started_ = on;
    scheduler_.reset();
    emit timersRunning(on);
    if (on) {
        emit minutesShown(QStringLiteral("0"));
        emit secondsShown(QStringLiteral("0"));
    }
    if (on && currentFile_.isEmpty()) {
        dialogs_.showMessage(notSavedForProgrammingText());
        // Switching the toggle back off is a change of its own, handled in full first.
        emit startToggleChanged(false);
        setStart(false);
    }
    writeSetting(SettingsFile::kActive,
                 started_ ? QStringLiteral("true") : QStringLiteral("false"));
    showNextSend();
}

void Station::refuseStart(const QString &text)
{
    started_ = false;
    scheduler_.reset();
    emit timersRunning(false);
    emit startToggleChanged(false);
    showNextSend();
    dialogs_.showMessage(text);
}

bool Station::lockFollowsFile()
{
    if (!started_ || currentFile_.isEmpty())
        return true;
    const SchedulerLock::Result lock = schedulerLock_.acquire(currentFile_);
    if (lock.outcome != SchedulerLock::Outcome::HeldElsewhere)
        return true;
    refuseStart(lock.text);
    return false;
}

void Station::minuteTick()
{
    if (currentFile_.isEmpty()) {
        tellOnce(noFileText());
        return;
    }
    if (!Channel::isChosen(configuration_.connection.connoption)) {
        tellOnce(noChannelText());
        return;
    }
    emit minutesShown(QString::number(scheduler_.countMinute()));
    // A group none of whose entries is due opens no channel: a server would see a login
    // that sends nothing.
    QList<int> idle;
    for (const int group : scheduler_.dueGroups()) {
        if (Scheduler::dueEntries(configuration_, group).isEmpty()) {
            idle.append(group);
            scheduler_.groupRan(group);
            continue;
        }
        if (!runGroup(group))
            break;
    }
    if (!idle.isEmpty())
        appendLog(groupsText(idle) +
                  QStringLiteral(": nic do wysłania, kanał nie został otwarty."));
    showNextSend();
}

void Station::secondTick()
{
    emit secondsShown(QString::number(scheduler_.countSecond()));
    showNextSend();
}

const Frame &Station::storedFrame(int entry)
{
    // Never composed since start-up (START restored after a restart): composed now from
    // the entries, and kept from then on like a frame of F9 or F10.
    if (entry == 0) {
        if (!beaconFrame_)
            beaconFrame_ = composeBeaconFrame(configuration_.station);
        return *beaconFrame_;
    }
    std::optional<Frame> &stored = objectFrames_[entry - 1];
    if (!stored)
        stored =
            composeObjectFrame(configuration_.station.CallSign, configuration_.objects[entry - 1]);
    return *stored;
}

bool Station::runGroup(int group)
{
    if (groupsUnderWay_.contains(group)) {
        appendLog(QStringLiteral("Poprzednie wysyłanie grupy %1 min jeszcze trwa; "
                                 "tym razem grupa nie zostanie wysłana.")
                      .arg(group),
                  LogLevel::Warning);
        scheduler_.groupRan(group);
        return true;
    }
    const Channel channel = this->channel();
    const SendRules rules = SendRules::scheduler();
    // The tick ends inside the group: its counter stays, so it is due again at once.
    if (!speedAccepted(channel, rules))
        return false;

    QList<Frame> frames;
    QList<std::pair<int, Frame>> checked;
    for (const int entry : Scheduler::dueEntries(configuration_, group)) {
        frames.append(storedFrame(entry));
        checked.append({entry, frames.last()});
    }
    const bool server = channel.kind == Channel::Kind::AprsIs;
    const bool submit = channel.kind == Channel::Kind::AprsIsHttp;
    // Only the short groups log what they write to the modem.
    const bool logFrames = !server && !submit && group <= 15;

    warnBeforeSending(channel, checked, true);
    groupsUnderWay_.insert(group);
    post({channel, frames, rules},
         [this, group, frames, server, submit, logFrames, channel](const ChannelResult &result) {
             groupsUnderWay_.remove(group);
             if (server)
                 appendLog(QString::fromUtf8(result.receivedText));
             if (submit)
                 logVerdicts(result);
             if (logFrames) {
                 for (int i = 0; i < frames.size(); ++i)
                     appendLog(sentText(result, i, frames[i]));
             }
             logProblems(result);
             tellOutcome(channel, result);
             emit sendFinished(Sender::Scheduler, group, channel.name(), result);
         });
    scheduler_.groupRan(group);
    return true;
}
