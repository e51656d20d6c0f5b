/*
 * Turns what the operator, the minute ticks and the fallback ask for into jobs on one worker, and
 * their results into log lines, signals and dialogs. An ordinary send runs through send():
 * warnings are logged, beginWatch() enters the frames in the ledger, post() queues the job, then
 * report() tells the result and watchHandedOver() starts the listening window. Copies heard
 * meanwhile pass through tellHeard(), and watchWindowEnded() gives the closing verdict. Scheduled
 * groups send stored frames, which manual sends compose anew. Kills and device programming post
 * jobs of their own, outside the watch.
 */
#include "station.h"

#include "aprs/path.h"
#include "device/programming.h"
#include "feedback.h"
#include "frame_checks.h"
#include "heard_texts.h"
#include "shown_text.h"
#include "transport/frame_plan.h"
#include "transport/kiss_tcp.h"
#include "transport/serial_link.h"
#include "transport/tcp_connect.h"

#include <QFileInfo>

namespace {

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
    // Takes off the whole line end whatever its form: both bytes of "\r\n" go, as does a single
    // '\r' or '\n'.
    while (line.endsWith('\r') || line.endsWith('\n'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// Entry numbers mean the same throughout: 0 is the beacon, and n from 1 is
// configuration().objects[n - 1].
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
    // The stamp goes on a copy, so the caller's request stays without a time. A kill hands in the
    // same request for each report, and each one gets the time of its own sending. The clock is
    // read once per call, so the frames of one request share one time.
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
    // The noun follows the number of groups: {5} gives "Grupa 5 min", {5, 10} gives "Grupy 5, 10
    // min".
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
    // The same sentence without its final full stop; a change to noFileText() that ends it
    // differently changes what is cut off here.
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
    , settings_(dialogs, SettingsFile(std::move(setup.settingsPath), setup.fileReads),
                setup.writeSettings)
    , serialPorts_(std::move(setup.serialPorts))
    , editable_(setup.editable)
    , seams_(std::move(setup.seams))
    , worker_(std::make_unique<ChannelWorker>(setup.workerMode))
    , document_(dialogs, settings_, setup.fileReads)
    , schedulerLock_(std::move(setup.lockFolder), setup.fileReads)
    , watchSeams_(setup.watch)
    , fallback_(watchSeams_.second)
{
    // Set before the spacer, which is built from it; makeWatch() and each posted job take their
    // clock from here too.
    clock_ = std::move(setup.clock);
    spacer_ = std::make_shared<FrameSpacer>(clock_);
    // Moved only here, in the body: the initializers of the settings, the document and the lock
    // above still read setup.fileReads, and they run in the order the members are declared, not
    // the order they are written.
    fileReads_ = std::move(setup.fileReads);
    connect(worker_.get(), &ChannelWorker::busyChanged, this, &Station::busyChanged);
    connect(worker_.get(), &ChannelWorker::progressReported, this, &Station::progressChanged);
    connect(worker_.get(), &ChannelWorker::logReported, this,
            [this](const QString &text) { appendLog(text); });
    connect(worker_.get(), &ChannelWorker::jobFailed, this,
            [this](const QString &text) { appendLog(text, LogLevel::Error); });

    // The fallback desk decides what has to be submitted; this object does the sending, and
    // submitFallback() reports the result back to the desk.
    connect(&fallback_, &FallbackDesk::submit, this, &Station::submitFallback);
    connect(&fallback_, &FallbackDesk::told, this, [this](const QString &line, bool warning) {
        appendLog(line, warning ? LogLevel::Warning : LogLevel::Info);
    });
    connect(&fallback_, &FallbackDesk::busyChanged, this, &Station::fallbackBusyChanged);
    connect(&document_, &Document::captionChanged, this, &Station::captionChanged);
    connect(&document_, &Document::entriesReplaced, this, &Station::entriesReplaced);
    connect(&document_, &Document::objectRowGreyed, this, &Station::objectRowGreyed);
    connect(&document_, &Document::lineChanged, this, &Station::lineChanged);
    connect(&document_, &Document::configurationChanged, this, &Station::configurationChanged);
    connect(&document_, &Document::edited, this, [this] {
        if (started_)
            showNextSend();
    });
    // Without a file the ticks send nothing, so the file's lock goes; a file chosen takes it.
    connect(&document_, &Document::fileDropped, this, [this] {
        schedulerLock_.release();
        showHeld();
    });
    // Dropping the file released the lock but left START on, so a file chosen later has to win the
    // lock again. When another process holds it, lockFollowsFile() switches START off, and
    // showHeld() then sees started_ false and clears the held text.
    connect(&document_, &Document::fileChosen, this, [this] {
        lockFollowsFile();
        showHeld();
    });
}

Station::~Station()
{
    // What the jobs and watchers deliver captures this object, so both are stopped here, while the
    // members those callbacks use still exist. The worker goes first, since a job may be waiting
    // at a gate that the watchers open.
    worker_->quit();
    watch_.reset();
}

void Station::formCreate()
{
    SettingsFile::Values settings;
    // Start-up stops here when it cannot be read: the window keeps its design caption and
    // lists, nothing is current and nothing is unsaved.
    if (!settings_.read(settings))
        return;

    // The settings are in place before the document starts and before START can be restored, so
    // the first send already uses the right object time, spacing and watching.
    objectTime_ = objectTimeOf(settings);
    applySpacingSetting(settings);
    emit objectTimeChanged(objectTime_ == ObjectTime::Utc);
    applyWatchSettings(settings);
    document_.startEmpty();
    emit titleShown();
    // Also marks the lists as filled, from which point serialPortsFound() is listened to. Without
    // a port finder the lists hold just their fixed entries.
    fillPortLists(serialPorts_ ? serialPorts_() : QStringList());

    // No last file, or one that does not open, also means that START is not restored, whatever the
    // stored value says.
    if (settings.lastfile.isEmpty() || !document_.openLast(settings.lastfile))
        return;
    // "false" would switch off a toggle that is off at start-up anyway.
    if (settings.active == QStringLiteral("true")) {
        // The toggle is shown on before setStart() runs, because setStart() may refuse and switch
        // it off again; the other way round the toggle would end up on with START off.
        emit startToggleChanged(true);
        setStart(true);
    }
}

void Station::serialPortsFound(const QStringList &ports)
{
    // Ports found before formCreate() has filled the lists are ignored; when the settings could
    // not be read, the lists keep their design contents for good.
    if (portListsFilled_)
        fillPortLists(ports);
}

void Station::fillPortLists(const QStringList &ports)
{
    portListsFilled_ = true;
    // Both lists begin with an empty item, the choice of no port. With one port COM3 the channel
    // list reads: empty, COM3, the three fixed network entries, KISS COM3. A port thus appears
    // twice there, once plain and once for KISS.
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

bool Station::openFile(const QString &path)
{
    return document_.openFile(path);
}

bool Station::reload(QString *why)
{
    if (!document_.reload(why))
        return false;
    // The scheduler sends stored frames, so they are composed again from the entries just read;
    // otherwise storedFrame() would go on handing out the old ones. A failed read leaves both the
    // frames and the return text from the document as they are.
    composeFrames();
    return true;
}

void Station::setLine(int line, const QString &text)
{
    document_.setLine(line, text);
}

void Station::appendLog(const QString &text, LogLevel level)
{
    QString flat = text;
    // "\r\n" is replaced before '\r' alone, or one line end would turn into two. "a\r\nb\r"
    // becomes "a\nb\n", and the single chop below leaves "a\nb". Just one line end is taken off,
    // so text ending in two keeps an empty last line.
    flat.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    if (flat.endsWith(u'\n'))
        flat.chop(1);
    // Each line bounded and with nothing in it that could break, hide or reorder it.
    QStringList lines = flat.split(u'\n');
    // The limit holds for each line by itself, which is why the text is split before logLineText()
    // and not cut as a whole.
    for (QString &line : lines)
        line = logLineText(line);
    const QString shown = lines.join(u'\n');
    // The two signals carry the same text; logEntry adds the level for receivers that tell errors
    // and warnings apart.
    emit logAppended(shown);
    emit logEntry(shown, level);
}

void Station::appendReceived(const ChannelResult &result, const QString &passcode)
{
    // The passcode must be the one of the server this result came from, because it is what
    // maskedPasscode() looks for before the text reaches the log.
    appendLog(maskedPasscode(QString::fromUtf8(result.receivedText), passcode));
}

void Station::tellOnce(const QString &text)
{
    // A message box runs its own event loop, so ticks keep coming while one is open.
    if (openMessages_.contains(text))
        return;
    // The text itself is the key and is taken out once the box is closed, so "once" means one box
    // at a time: the next tick after closing may show the same text again.
    openMessages_.insert(text);
    dialogs_.showMessage(text);
    openMessages_.remove(text);
}

Channel Station::channel() const
{
    return Channel::fromSettings(configuration().connection, configuration().station.CallSign);
}

bool Station::speedAccepted(const Channel &channel, const SendRules &rules)
{
    // Channels without a serial port pass unchecked. The rules decide whether blanks around the
    // speed are forgiven, so the check must be given the same rules as the send that follows.
    if (!channel.usesSerialPort() || serialSpeedFromText(channel.speed, rules.trimSpeed))
        return true;
    const QString message = invalidSerialSpeedMessage(channel.speed);
    // The answer is still no when the box is already open: the caller has to stop whether or not
    // anything was shown this time.
    if (openMessages_.contains(message))
        return false;
    openMessages_.insert(message);
    dialogs_.reportError(message);
    openMessages_.remove(message);
    return false;
}

void Station::logProblems(const ChannelResult &result)
{
    // Refusals of single frames are logged even when the send as a whole succeeded; the general
    // error is logged only for a failed one that carries a text.
    for (const QString &refusal : result.refusals)
        appendLog(refusal, LogLevel::Error);
    if (!result.ok() && !result.error.isEmpty())
        appendLog(result.error, LogLevel::Error);
}

void Station::logVerdicts(const ChannelResult &result)
{
    // There may be fewer verdicts than lines, when the sending stopped part way. With three lines
    // and two verdicts the third is logged as "nie wysłano".
    for (qsizetype i = 0; i < result.lines.size(); ++i)
        appendLog(QStringLiteral("Ramka „%1”: %2.")
                      .arg(QString::fromUtf8(result.lines[i]),
                           i < result.verdicts.size() ? result.verdicts[i]
                                                      : QStringLiteral("nie wysłano")));
}

// Queues one send on the worker. `done` gets the result first, and only then does the watch take
// over, so the log tells of the send before it tells of copies heard. A ticket whose id is 0 is
// unwatched: `done` is then the end of the matter.
void Station::post(ChannelRequest request, std::function<void(const ChannelResult &)> done,
                   WatchTicket ticket)
{
    request.spacer = spacer_;
    const bool stamp = objectTime_ == ObjectTime::Utc;
    struct Sent {
        ChannelResult result;
        // Per frame: whether it went out, as what and when its first byte did.
        QList<HeardLedger::Out> out;
        bool told = false; // already handed to the handler below
    };
    // Taken out first: the handler takes the ticket itself.
    std::shared_ptr<WatchGate> gate = ticket.gate;
    const bool listen = ticket.listenToTnc;
    const QByteArray source = ticket.source;
    // Shared because there are two ways to reach it: delivered early, while the job still listens
    // on the serial port, or on completion of the job. The `told` flag keeps the second from
    // repeating the first.
    const auto handler = std::make_shared<std::function<void(const Sent &)>>(
        [this, done = std::move(done), ticket = std::move(ticket)](const Sent &sent) {
            done(sent.result);
            if (ticket.id != 0)
                watchHandedOver(ticket, sent.result, sent.out);
        });
    // The job works on copies taken now, so a change of settings while it waits in the queue does
    // not affect it: whether to stamp and how long to listen are settled here, and only the time
    // itself is read when the job runs.
    worker_->post(
        [this, request = std::move(request), seams = seams_, stamp, clock = clock_,
         gate = std::move(gate), ready = watchSeams_.ready, listen, source, handler,
         window = watchSeconds_ * watchSeams_.second](JobContext &job) {
            // The watchers listen before the frames go out, so that no copy is missed; a
            // watcher that is slow to connect holds the send back a bounded time only.
            if (gate)
                gate->wait(job, ready);
            // Stamped after the wait for the watchers, so that the wait does not make the reported
            // time older than the sending.
            ChannelRequest stamped = request;
            if (stamp) {
                const QByteArray now = objectTimeStamp(clock());
                for (Frame &frame : stamped.frames)
                    frame = withObjectTime(frame, now);
            }
            // The ledger gets the frames exactly as they go out, and when each one's first
            // byte did.
            QList<HeardLedger::Out> out;
            // Singled out per frame and marked as gone out in advance. That is sound only together
            // with the check in watchHandedOver(), which reads this list for a send that succeeded
            // and drops the others.
            for (qsizetype i = 0; i < stamped.frames.size(); ++i)
                out.append({true, singleLineFrame(stamped.frames[i]), {}});
            ChannelSeams sending = seams;
            // The first call for a frame sets its time, and later ones for the same frame change
            // nothing. The hook refers to `out` and the job's clock, so it may be used only while
            // this job runs.
            sending.frameGoesOut = [&out, &clock](qsizetype frame) {
                if (frame >= 0 && frame < out.size() && !out[frame].firstByte.isValid())
                    out[frame].firstByte = clock();
            };
            // The time to fall back on: a frame the hook was never called for counts as sent when
            // the send began, so that each entry handed to the ledger has a valid time.
            const QDateTime started = clock();
            const auto finish = [&](ChannelResult result) {
                for (HeardLedger::Out &frame : out) {
                    if (!frame.firstByte.isValid())
                        frame.firstByte = started;
                }
                return Sent{std::move(result), out};
            };
            // Without a TNC to listen to, the job is over with the send and the result is told by
            // the completion handler below.
            if (!listen)
                return finish(sendFrames(stamped, job, sending));
            // A serial port cannot be shared: the send keeps it and listens for the window,
            // making way at once for the next send, a cancel or the end of the program.
            SerialPortLink link(job, seams.serialWriteLimit);
            link.setReadable(true);
            Sent sent = finish(sendFrames(stamped, job, sending, link));
            if (sent.result.ok()) {
                // The result is delivered before the listening starts, or the operator would wait
                // the whole window to learn of it. The copy returned at the end is then marked as
                // told. A failed send skips all this: it is not listened for, and the completion
                // handler tells it.
                job.deliver([handler, sent] { (*handler)(sent); });
                sent.told = true;
                job.yieldToNext();
                listenToTnc(link, job, source, window, clock,
                            [this, &job](const Frame &frame, const QDateTime &at) {
                                // The job hands the frame over instead of touching ledger_ itself,
                                // because the ledger is also used by the methods of this object
                                // outside the job.
                                job.deliver([this, frame, at] {
                                    tellHeard(ledger_.heard(Watcher::Radio, frame, at));
                                });
                            });
            }
            link.release();
            return sent;
        },
        this,
        [handler](const Sent &sent) {
            if (!sent.told)
                (*handler)(sent);
        });
}

void Station::makeWatch()
{
    // Made at first need and kept until the destructor, so that its signals are connected just
    // once and open windows outlast a change of settings.
    if (watch_)
        return;
    watch_ = std::make_unique<NetworkWatch>(watchSeams_, clock_);
    connect(watch_.get(), &NetworkWatch::heard, this,
            [this](Watcher watcher, const Frame &frame, const QDateTime &at) {
                tellHeard(ledger_.heard(watcher, frame, at));
            });
    connect(watch_.get(), &NetworkWatch::problem, this,
            [this](const QString &text) { appendLog(text, LogLevel::Warning); });
    connect(watch_.get(), &NetworkWatch::windowEnded, this, &Station::watchWindowEnded);
}

void Station::applyWatchSettings(const SettingsFile::Values &values)
{
    // New settings may bring a server to watch with, so the notice that there is none may be given
    // once more.
    unwatchedTold_ = false;
    watching_ = values.watch == QLatin1String("true");
    bool ok = false;
    const int seconds = values.watchseconds.toInt(&ok);
    // Text that is no number gives the default, while a number outside the range is moved to the
    // nearer limit rather than replaced by the default.
    watchSeconds_ =
        ok ? std::clamp(seconds, kWatchSecondsMin, kWatchSecondsMax) : kWatchSecondsDefault;
    watchServer_ = values.watchserver.trimmed();
    fallback_.setOn(values.fallback == QLatin1String("true"));
    fallback_.setSeconds(FallbackTracker::secondsFrom(values.fallbackseconds));
    // The watchers' thread starts now rather than in the middle of the first send.
    if (watching())
        makeWatch();
    emit watchSettingsChanged();
}

void Station::setWatching(bool on)
{
    if (on == watching_)
        return;
    watching_ = on;
    // Switching off leaves the watchers and any open windows alone; those still run to their
    // verdict.
    if (on)
        makeWatch();
    settings_.setWatch(on);
    emit watchSettingsChanged();
}

void Station::setWatchSeconds(int seconds)
{
    // Limited before it is compared, so a value beyond the range that lands on the current one
    // counts as no change and is not written to the settings.
    seconds = std::clamp(seconds, kWatchSecondsMin, kWatchSecondsMax);
    if (seconds == watchSeconds_)
        return;
    watchSeconds_ = seconds;
    settings_.setWatchSeconds(seconds);
    emit watchSettingsChanged();
}

void Station::setWatchServer(const QString &server)
{
    const QString text = server.trimmed();
    if (text == watchServer_)
        return;
    watchServer_ = text;
    // Another server is another chance to watch, so beginWatch() may again say that there is
    // nothing to watch with.
    unwatchedTold_ = false;
    settings_.setWatchServer(text);
    emit watchSettingsChanged();
}

// Switching the fallback on brings the watching on with it, and that choice is stored too.
// Switching it off leaves the watching as it is. When both change, watchSettingsChanged goes out
// twice, the first time from setWatching().
void Station::setFallback(bool on)
{
    if (on == fallback_.on())
        return;
    fallback_.setOn(on);
    settings_.setFallback(on);
    // What is not watched for cannot be missed: the fallback needs the watchers.
    if (on && !watching_)
        setWatching(true);
    emit watchSettingsChanged();
}

void Station::setFallbackSeconds(int seconds)
{
    const int before = fallback_.seconds();
    fallback_.setSeconds(seconds);
    // Compared and stored as the desk holds it after the call, not as it was passed in, so the
    // settings get the value that is really in use.
    if (fallback_.seconds() == before)
        return;
    settings_.setFallbackSeconds(fallback_.seconds());
    emit watchSettingsChanged();
}

QString Station::fallbackServerText() const
{
    const Configuration &configuration = document_.configuration();
    const QString problem =
        FallbackDesk::problem(configuration.connection, configuration.station.CallSign);
    // One text serves both cases: the reason why the file's connection cannot be used for the
    // fallback, or else the server that would be used.
    if (!problem.isEmpty())
        return problem;
    const AprsIsTarget server =
        FallbackDesk::server(configuration.connection, configuration.station.CallSign);
    return QStringLiteral("Serwer APRS-IS z pliku: %1:%2").arg(server.host, server.port);
}

void Station::forceWatching()
{
    // Kept apart from watching_ and not written to the settings, so the stored choice of the
    // operator stays what it was.
    watchForced_ = true;
    makeWatch();
    emit watchSettingsChanged();
}

// Chooses what listens for the copies of a send. A direct APRS-IS channel is watched on the very
// server it sends to. Other channels use the fallback's server when the fallback covers them, and
// otherwise the watch server from the settings; KISS over TCP adds the modem. Targets left empty
// are no error: beginWatch() deals with having none.
WatchTargets Station::watchTargets(const Channel &channel)
{
    WatchTargets targets;
    targets.callSign = configuration().station.CallSign;
    // A callsign that would add login parameters gets no APRS-IS watcher.
    const bool loginSafe =
        !targets.callSign.isEmpty() && loginFieldProblem(targets.callSign, QString()).isEmpty();
    if (channel.kind == Channel::Kind::AprsIs) {
        if (const std::optional<quint16> port = tcpPortNumber(channel.server.port);
            port && loginSafe && !channel.server.host.isEmpty()) {
            targets.serverHost = channel.server.host;
            targets.serverPort = *port;
        }
        // Returns with empty targets when the port, host or callsign is unusable; the separate
        // watch server is not tried in its place.
        return targets;
    }
    if (fallback_.covers(channel) && loginSafe &&
        FallbackDesk::problem(configuration().connection, targets.callSign).isEmpty()) {
        // The decision and the submission see the same server: the file's own.
        const AprsIsTarget server =
            FallbackDesk::server(configuration().connection, targets.callSign);
        targets.serverHost = server.host;
        // The dereference relies on problem() above having refused a port that is no number; the
        // two checks have to stay in step.
        targets.serverPort = *tcpPortNumber(server.port);
    } else if (!watchServer_.isEmpty() && loginSafe) {
        const HostAndPort server = parseHostAndPort(watchServer_);
        if (server.ok()) {
            targets.serverHost = server.host;
            targets.serverPort = server.port;
        } else if (watchServerWarned_ != watchServer_) {
            // The server text itself is remembered, so a bad one is reported once instead of at
            // every send, and a different bad one is reported again.
            watchServerWarned_ = watchServer_;
            appendLog(QStringLiteral("Obserwacja APRS-IS: %1.").arg(server.error));
        }
    }
    if (channel.kind == Channel::Kind::KissTcp) {
        // An address that cannot be parsed just gives no radio watcher; the send itself is left to
        // tell of the bad address.
        if (const HostAndPort modem = parseHostAndPort(channel.address); modem.ok()) {
            targets.modemHost = modem.host;
            targets.modemPort = modem.port;
        }
    }
    return targets;
}

// Enters the frames of a send in the ledger and starts the watchers, before the send is queued.
// The ticket goes with the job through post() to watchHandedOver(). It keeps an id of 0 when
// watching is off, when no frame would go out, or when there is nothing to watch with.
Station::WatchTicket Station::beginWatch(const Channel &channel,
                                         const QList<std::pair<int, Frame>> &frames)
{
    WatchTicket ticket;
    if (!watching())
        return ticket;
    // A frame the channel will not send is not watched: nothing can come back of it.
    QList<Frame> composed;
    for (const auto &[entry, frame] : frames)
        composed.append(frame);
    const FramePlan plan = planFrames(composed, channel.kind, {});
    QList<HeardLedger::Sent> sent;
    for (qsizetype place = 0; place < frames.size(); ++place) {
        if (!plan.frames[place].goesOut())
            continue;
        const auto &[entry, frame] = frames[place];
        sent.append({entry, frame});
        // The three lists run in parallel, one item for each watched frame, and `places` leads
        // back to the frame's position in the whole send. If the second of three frames is
        // refused, places is {0, 2}, and watchHandedOver() reads positions 0 and 2 of what went
        // out.
        ticket.places.append(place);
        ticket.entries.append(entry);
        ticket.composed.append(frame);
    }
    if (sent.isEmpty())
        return ticket;
    const WatchTargets targets = watchTargets(channel);
    ticket.listenToTnc = channel.kind == Channel::Kind::KissSerial;
    ticket.source = configuration().station.CallSign.toUtf8();
    if (!targets.any() && !ticket.listenToTnc) {
        // Counted at every such send, even though the notice is logged once.
        framesUnwatched_ += int(ticket.places.size());
        // Once, not at every tick of START.
        if (!unwatchedTold_)
            appendLog(QStringLiteral("Nie ma czym sprawdzić, czy ramki dotarły: na tym kanale "
                                     "potrzebny jest serwer APRS-IS do obserwacji."));
        unwatchedTold_ = true;
        return ticket;
    }
    QList<Watcher> watchers;
    // The serial TNC counts as a radio watcher although it is not among the targets: the sending
    // job listens there itself. The gate below therefore waits for the targets alone.
    if (!targets.modemHost.isEmpty() || ticket.listenToTnc)
        watchers.append(Watcher::Radio);
    if (!targets.serverHost.isEmpty())
        watchers.append(Watcher::AprsIs);
    makeWatch();
    // Read before add(), which opens the ledger: the signal goes out only when the first window
    // opens, not for each send that joins.
    const bool wasOpen = ledger_.isOpen();
    ticket.id = ++lastWatchId_;
    ticket.fallback = fallback_.covers(channel) && watchers.contains(Watcher::AprsIs);
    ticket.gate = std::make_shared<WatchGate>(targets.count());
    // The ledger knows the send before the watchers start, so a copy reported at once finds its
    // entry.
    ledger_.add(ticket.id, sent, !channel.isAprsIs(), watchers);
    watch_->begin(ticket.id, targets, ticket.gate);
    if (!wasOpen)
        emit watchOpenChanged(true);
    return ticket;
}

void Station::watchHandedOver(const WatchTicket &ticket, const ChannelResult &result,
                              const QList<HeardLedger::Out> &out)
{
    if (!result.ok()) {
        // Nothing went out (or not all of it): the failure is told, no window follows.
        ledger_.drop(ticket.id);
        watch_->end(ticket.id);
        if (!ledger_.isOpen())
            emit watchOpenChanged(false);
        return;
    }
    // The frames under watch, as they went out; what is shown of each entry from now on is
    // about the frame that just went out.
    QList<HeardLedger::Out> watched;
    for (qsizetype i = 0; i < ticket.places.size(); ++i) {
        const qsizetype place = ticket.places[i];
        // A place beyond the list gives an empty item that did not go out, which keeps `watched`
        // in step with ticket.entries.
        watched.append(place < out.size() ? out[place] : HeardLedger::Out{});
        // Replaces what was shown of the entry, copies and "unheard" note included. The frame is
        // kept as it was composed, not as it went out: preview() compares it with one composed
        // afresh, and an object's sending time would make the two differ.
        if (watched.last().wentOut)
            heardShown_[ticket.entries[i]] = {
                lineText(ticket.composed[i]), watched.last().firstByte, {}, {}};
    }
    int seconds = watchSeconds_;
    if (ticket.fallback) {
        QList<FallbackTracker::OnAir> onAir;
        for (qsizetype i = 0; i < ticket.entries.size(); ++i) {
            onAir.append({ticket.entries[i], watched[i].frame, watched[i].wentOut});
            // A frame whose path keeps it on the air is not expected on APRS-IS, so it is not
            // waited for there.
            if (watched[i].wentOut && !pathKeepsOnAir(watched[i].frame.path))
                awaitingAprsIs_.insert({ticket.id, ticket.entries[i]});
        }
        const bool listening = ticket.gate && ticket.gate->listening(Watcher::AprsIs);
        fallback_.handedOver(
            ticket.id, onAir, listening,
            FallbackDesk::server(configuration().connection, configuration().station.CallSign));
        // The window goes on after the fallback time, for the copy of what is submitted.
        seconds += fallback_.seconds();
        fallbackWindows_.insert(ticket.id);
    }
    watch_->follow(ticket.id, seconds * watchSeams_.second);
    // Copies can come in before the result of the send does, and those that handedOver() gives
    // back are told now. heardShown_ has to hold the new send by this point, because tellHeard()
    // compares sending times with it.
    tellHeard(ledger_.handedOver(ticket.id, watched));
}

void Station::submitFallback(const FallbackTracker::Submission &submission,
                             const AprsIsTarget &server)
{
    Channel channel;
    channel.kind = Channel::Kind::AprsIs;
    channel.server = server;
    ChannelRequest request{channel, submission.frames, SendRules::beacon()};
    // This sender asks for a verified login; the direct sends built in send() leave the flag at
    // its default.
    request.verifiedLoginOnly = true;
    // A copy straight from the login counts for the radio send from now on.
    for (const int entry : submission.entries)
        ledger_.submitted(submission.send, entry);
    post(std::move(request),
         [this, submission, server, channel](const ChannelResult &result) {
             appendReceived(result, server.passcode);
             if (const QString verdict = loginVerdictText(result.loginVerdict); !verdict.isEmpty())
                 appendLog(verdict, result.loginVerdict == LoginVerdict::Unverified
                                        ? LogLevel::Warning
                                        : LogLevel::Info);
             fallback_.submitted(submission, server, result);
         },
         {});
}

void Station::tellHeard(const QList<HeardCopy> &copies)
{
    bool verdict = false;
    for (const HeardCopy &copy : copies) {
        appendLog(heardLine(copy), copy.counts() ? LogLevel::Info : LogLevel::Warning);
        // A copy that does not count is logged as a warning and goes no further: it neither stops
        // the fallback nor changes what is shown of the entry.
        if (!copy.counts())
            continue;
        if (copy.watcher == Watcher::AprsIs) {
            // Once a counting copy was seen on APRS-IS, the fallback learns that this frame needs
            // no submission.
            fallback_.gated(copy.send, copy.entry);
            awaitingAprsIs_.erase({copy.send, copy.entry});
        }
        HeardShown &shown = heardShown_[copy.entry];
        // The sending time tells which send the shown copies belong to. A copy with the same time
        // is added. One of an older send is skipped, so it cannot overwrite the newest state. One
        // of a newer send, or the first for the entry, starts the list afresh.
        if (shown.sentAt != copy.sentAt) {
            // A copy of an older send still in its window: it says nothing of the newest.
            if (shown.sentAt.isValid() && shown.sentAt > copy.sentAt)
                continue;
            shown.sentAt = copy.sentAt;
            shown.copies.clear();
        }
        shown.copies.append(copy);
        shown.unheard.clear();
        verdict = true;
        heardVerdict_ = heardSummary(shown.copies);
        heardVerdictProblem_ = false;
    }
    if (verdict)
        emit heardVerdictShown(heardVerdict_, heardVerdictProblem_);
    // Sent even when the summary stayed as it was, e.g. after a copy of an older send.
    if (!copies.isEmpty())
        emit heardChanged();
}

void Station::watchWindowEnded(int id)
{
    // remove() also answers whether this was a fallback window, which decides both its length in
    // the verdict and how a frame heard only by radio is counted.
    const bool fallback = fallbackWindows_.remove(id);
    fallback_.forget(id);
    std::erase_if(awaitingAprsIs_, [id](const auto &frame) { return frame.first == id; });
    const QList<HeardVerdict> verdicts =
        ledger_.close(id, watchSeconds_ + (fallback ? fallback_.seconds() : 0));
    bool unheard = false;
    for (const HeardVerdict &verdict : verdicts) {
        // With the fallback a frame is through when it reached APRS-IS, one way or the
        // other; one that was to stay on the air, when it was heard there.
        if (fallback && verdict.heard() && verdict.blocking.isEmpty() &&
            std::none_of(verdict.copies.begin(), verdict.copies.end(),
                         [](const HeardCopy &copy) { return copy.watcher == Watcher::AprsIs; }))
            ++framesMissingOnAprsIs_;
        appendLog(closingLine(verdict), verdict.heard() ? LogLevel::Info : LogLevel::Warning);
        if (verdict.heard())
            continue;
        unheard = true;
        HeardShown &shown = heardShown_[verdict.entry];
        // The window of an older send can end after a newer one has gone out; its verdict is
        // logged, but it must not replace what is shown of the newer.
        if (shown.sentAt.isValid() && shown.sentAt > verdict.sentAt)
            continue;
        shown.sentAt = verdict.sentAt;
        shown.copies.clear();
        // section() from 1 keeps everything after the first ": " of the closing line, later ones
        // included: "A: b: c" gives "b: c". The local time in front says when the verdict fell.
        shown.unheard = clock_().toLocalTime().toString(QStringLiteral("HH:mm:ss")) + u' ' +
                        closingLine(verdict).section(QStringLiteral(": "), 1);
        heardVerdict_ = unheardSummary(verdict);
        heardVerdictProblem_ = true;
    }
    if (unheard) {
        emit heardVerdictShown(heardVerdict_, heardVerdictProblem_);
        emit heardChanged();
    }
    if (!ledger_.isOpen())
        emit watchOpenChanged(false);
}

void Station::closeWatchWindows()
{
    for (const int id : ledger_.openSends()) {
        // The watchers are told to stop and the verdict is then given by a direct call, without
        // waiting for the windows to run out. An open send implies watch_, since beginWatch()
        // makes it before adding to the ledger.
        watch_->end(id);
        watchWindowEnded(id);
    }
}

void Station::warnBeforeSending(const SendOrder &order)
{
    const Channel &channel = order.channel;
    const bool repeated = order.repeated;
    if (channel.isAprsIs()) {
        const QString warning =
            passcodeWarning(configuration().station.CallSign, configuration().connection.passcode);
        // A single send always repeats the warning, a scheduled one only when it changed. The last
        // text is kept even if empty, so a warning that went away and comes back is told again.
        if (!warning.isEmpty() && (!repeated || warning != passcodeWarned_))
            appendLog(warning, LogLevel::Warning);
        passcodeWarned_ = warning;
    }
    for (const auto &[entry, frame] : order.frames) {
        const QString &timing = entry == 0 ? configuration().station.CallSignTiming
                                           : configuration().objects[entry - 1].Timing;
        const QStringList warnings = frameWarnings(frame, channel.kind, intervalMinutes(timing));
        // The channel kind is part of the key, because the same frame may be fine on one channel
        // and not on another. Manual sends update it too, so a scheduled repeat of a frame just
        // sent by hand stays quiet.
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
        if (const QString verdict = loginVerdictText(result.loginVerdict); !verdict.isEmpty())
            appendLog(verdict, result.loginVerdict == LoginVerdict::Unverified ? LogLevel::Warning
                                                                               : LogLevel::Info);
    }
    lastOutcome_ = outcomeSummary(channel.kind, result, clock_().toLocalTime().time());
    emit channelOutcome(lastOutcome_.text, lastOutcome_.problem);
}

void Station::send(SendOrder order, std::function<void()> ended)
{
    // Warnings come first in the log, and the watch has to exist before post(), which carries its
    // ticket. The frames are copied in the order's sequence, so one index means the same frame in
    // the request, in the watch plan and in order.frames.
    warnBeforeSending(order);
    WatchTicket ticket = beginWatch(order.channel, order.frames);
    ChannelRequest request{order.channel, {}, order.rules};
    for (const auto &[entry, frame] : order.frames)
        request.frames.append(frame);
    post(
        std::move(request),
        [this, order = std::move(order), ended = std::move(ended)](const ChannelResult &result) {
            // Runs before the report and after a failed send as well. runGroup() relies on that to
            // free its group; otherwise one failure would block the group for good.
            if (ended)
                ended();
            report(order, result);
        },
        std::move(ticket));
}

void Station::report(const SendOrder &order, const ChannelResult &result)
{
    const auto logLines = [&] {
        // A slot below 0 marks a line with a text of its own; any other is an index into
        // order.frames and into the lines that went out, and falls back to the composed frame when
        // that line was never made.
        for (const LoggedLine &line : order.lines)
            appendLog(line.slot < 0 ? line.text
                                    : sentText(result, line.slot, order.frames[line.slot].second));
    };
    if (order.linesFirst)
        logLines();
    if (order.channel.kind == Channel::Kind::AprsIs)
        appendReceived(result, order.channel.server.passcode);
    if (order.channel.kind == Channel::Kind::AprsIsHttp)
        logVerdicts(result);
    if (!order.linesFirst)
        logLines();
    logProblems(result);
    tellOutcome(order.channel, result);
    emit sendFinished(order.sender, order.group, order.channel.name(), result);
}

void Station::setObjectTime(ObjectTime objectTime)
{
    if (objectTime == objectTime_)
        return;
    objectTime_ = objectTime;
    settings_.setObjectTime(objectTime);
    emit objectTimeChanged(objectTime == ObjectTime::Utc);
    // The configuration itself is unchanged, but the preview depends on the object time, so the
    // change is announced in the same way.
    emit configurationChanged();
}

FramePreview Station::preview() const
{
    FramePreview preview = framePreview(configuration(), objectTime_, clock_(), spacer_->spacing());
    // Row and entry number are the same, 0 being the beacon; entries without a record are left as
    // framePreview() made them.
    for (qsizetype row = 0; row < preview.rows.size() && row < qsizetype(heardShown_.size());
         ++row) {
        const HeardShown &shown = heardShown_[row];
        // What was heard of another frame says nothing about this one.
        const Frame now = row == 0 ? composeBeaconFrame(configuration().station)
                                   : composeObjectFrame(configuration().station.CallSign,
                                                        configuration().objects[row - 1]);
        if (shown.frame.isEmpty() || shown.frame != lineText(now))
            continue;
        for (const Watcher watcher : {Watcher::Radio, Watcher::AprsIs}) {
            // Searched from the end, so each watcher contributes its latest copy, at most one note
            // apiece.
            const auto last =
                std::find_if(shown.copies.rbegin(), shown.copies.rend(),
                             [watcher](const HeardCopy &copy) { return copy.watcher == watcher; });
            if (last != shown.copies.rend())
                preview.rows[row].heard.append({heardShort(*last), last->line});
        }
        if (!shown.unheard.isEmpty())
            preview.rows[row].heard.append({shown.unheard, {}});
    }
    if (ledger_.framesWatched() > 0)
        preview.tally = tallyText(ledger_.framesHeard(), ledger_.framesWatched());
    return preview;
}

void Station::applySpacingSetting(const SettingsFile::Values &values)
{
    spacer_->setSpacing(FrameSpacer::fromSetting(values.spacing));
}

std::chrono::seconds Station::frameSpacing() const
{
    const Channel channel =
        Channel::fromSettings(configuration().connection, configuration().station.CallSign);
    // Only KISS channels are spaced out, so for the others the forecast of the next send adds no
    // gap between frames.
    return channel.isKiss() ? spacer_->spacing() : std::chrono::seconds(0);
}

void Station::showNextSend()
{
    // With START off the empty text clears what was shown before.
    emit nextSendShown(started_ ? nextSendText(scheduler_, configuration(),
                                               scheduler_.secondsIntoMinute(), frameSpacing())
                                : QString());
}

void Station::sendBeacon()
{
    if (document_.currentFile().isEmpty()) {
        dialogs_.showMessage(noFileText());
        return;
    }
    if (!Channel::isChosen(configuration().connection.connoption)) {
        dialogs_.showMessage(noChannelText());
        return;
    }
    // Kept as well as sent: scheduled groups send this stored frame until it is composed again, so
    // edits to the entry do not reach them by themselves.
    beaconFrame_ = composeBeaconFrame(configuration().station);
    SendOrder order{Sender::Beacon, 0, channel(), SendRules::beacon(), {{0, *beaconFrame_}}};
    if (!speedAccepted(order.channel, order.rules))
        return;
    // Over HTTP the line is logged together with its verdict by logVerdicts(), and listing it here
    // would log it twice.
    if (order.channel.kind != Channel::Kind::AprsIsHttp)
        order.lines = {{0, {}}};
    send(std::move(order));
}

void Station::sendObjects()
{
    if (document_.currentFile().isEmpty()) {
        dialogs_.showMessage(noFileObjectsText());
        return;
    }
    // Without a channel the send would run its pauses against no port at all.
    if (!Channel::isChosen(configuration().connection.connoption)) {
        dialogs_.showMessage(noChannelText());
        return;
    }
    // Composes the inactive objects too, as their lines are logged below, and refreshes the frames
    // that the scheduler sends.
    composeObjects();
    SendOrder order{Sender::Objects, 0, channel(), SendRules::objects()};
    // The server's log shows every report: those sent as they went, the others as they are.
    for (int n = 0; n < kObjectCount; ++n) {
        if (objectIsActive(configuration().objects[n])) {
            // The slot is the size before the frame is added, which is the index the frame is
            // about to get. With objects 1 and 3 active, the lines get slots 0, -1 and 1. Swapping
            // the two appends would shift each slot by one.
            order.lines.append(LoggedLine{int(order.frames.size()), {}});
            order.frames.append(std::pair{n + 1, *objectFrames_[n]});
        } else {
            order.lines.append(LoggedLine{-1, frameText(*objectFrames_[n])});
        }
    }
    // No channel is opened (no login made) for nothing at all.
    if (order.frames.isEmpty()) {
        appendLog(QStringLiteral("Brak aktywnych obiektów: nic do wysłania, kanał nie został "
                                 "otwarty."));
        return;
    }
    if (!speedAccepted(order.channel, order.rules))
        return;
    // Cleared after the list was built for all channels: the lines are meant for a direct APRS-IS
    // send, and other channels log their own way.
    if (order.channel.kind != Channel::Kind::AprsIs)
        order.lines.clear();
    order.linesFirst = true;
    send(std::move(order));
}

void Station::composeFrames()
{
    beaconFrame_ = composeBeaconFrame(configuration().station);
    composeObjects();
}

void Station::composeObjects()
{
    for (int n = 0; n < kObjectCount; ++n)
        objectFrames_[n] =
            composeObjectFrame(configuration().station.CallSign, configuration().objects[n]);
}

QString Station::killQuestion(const QString &name, const QString &channel)
{
    static_assert(kKillReports == 3, "the question says \"trzy\"");
    // Pauses lie between the reports, so there is one fewer than reports: three reports 10 s apart
    // would take 20 s. The assertion guards the word for three, which is fixed in the question.
    const auto span =
        std::chrono::duration_cast<std::chrono::seconds>(kKillSpacing) * (kKillReports - 1);
    return QStringLiteral("Usunąć obiekt %1 z map APRS?\n\nPrzez %2 pójdą trzy raporty "
                          "„usunięty” w ciągu %3 s (co %4 s).")
        .arg(name, channel)
        .arg(span.count())
        .arg(std::chrono::duration_cast<std::chrono::seconds>(kKillSpacing).count());
}

bool Station::killObject(int row)
{
    // Rows count from 1 here, like entry numbers, so the object is at row - 1. The result says
    // whether a kill was started, not whether it succeeded; that comes with killEnded().
    Q_ASSERT(row >= 1 && row <= kObjectCount);
    if (document_.currentFile().isEmpty()) {
        dialogs_.showMessage(noFileObjectsText());
        return false;
    }
    if (!Channel::isChosen(configuration().connection.connoption)) {
        dialogs_.showMessage(noChannelText());
        return false;
    }
    if (killUnderWay()) {
        dialogs_.showMessage(QStringLiteral("Usuwanie obiektu %1 z mapy jeszcze trwa.")
                                 .arg(configuration().objects[killRow_ - 1].O.trimmed()));
        return false;
    }
    const ObjectEntry &object = configuration().objects[row - 1];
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
    // One click sends: the operator confirms first, knowing what goes out.
    if (!dialogs_.askYesNo(killQuestion(name, channel.name())))
        return false;

    const Frame killed = composeKilledObjectFrame(configuration().station.CallSign, object);
    SendOrder order{Sender::Kill, 0, channel, rules, {{row, killed}}};
    if (channel.kind == Channel::Kind::AprsIs)
        order.lines = {{0, {}}};
    order.linesFirst = true;
    // Called here because a kill does not go through send(); it is not watched for either.
    warnBeforeSending(order);
    killRow_ = row;
    // The load count is what killEnded() compares to see whether the entries still belong to this
    // kill; the file name is kept just for the message.
    killLoads_ = document_.loads();
    killFile_ = currentFile();
    // A fresh one for each kill, as a stop once requested cannot be taken back. The job holds its
    // own share, so it stays valid after killEnded() lets go of this one.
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
    // The reports and the pauses between them form a single job, so the loop can stop in a pause
    // as well as in a send.
    worker_->post(
        [this, request, order, name, cancel = killCancel_, seams = seams_,
         stamp = objectTime_ == ObjectTime::Utc, clock = clock_](JobContext &job) {
            // Quitting the program and the operator's cancel both stop it.
            Interrupt stop;
            const auto stopNow = [&stop] {
                stop.request();
            };
            // A stop_callback fires at once if the stop was requested before it was made, so a
            // cancel while the job was still queued is not lost. Both are declared after `stop`
            // and so end before it.
            const std::stop_callback byJob(job.token(), stopNow);
            const std::stop_callback byOperator(cancel->token(), stopNow);
            Outcome outcome;
            for (int number = 1; number <= kKillReports; ++number) {
                // The first report goes out without a wait. A pause that comes back false was cut
                // short, and the report after it must not be sent.
                const bool waited = number == 1 || (seams.pause ? seams.pause(stop, kKillSpacing)
                                                                : stop.sleep(kKillSpacing));
                if (!waited || stop.requested()) {
                    outcome.cancelled = true;
                    break;
                }
                const ChannelResult result = sendStamped(request, stamp, clock, stop, seams);
                // Only a report the server takes counts: over an unverified login it is
                // dropped as soon as it arrives.
                if (reportAccepted(result))
                    ++outcome.sent;
                // Each report is told as soon as it ends, not after the whole kill. One that
                // merely failed does not end the loop: the next is still tried.
                job.deliver([this, name, order, number, result] {
                    killSendEnded(name, order, number, result);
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

bool Station::reportAccepted(const ChannelResult &result)
{
    // Any verdict other than Unverified passes, so channels that give none are judged by the send
    // alone.
    return result.ok() && result.loginVerdict != LoginVerdict::Unverified;
}

void Station::cancelKill()
{
    // Does nothing when no kill is running, since killEnded() resets the pointer. The state
    // changes only once the job has noticed the request and ended.
    if (killCancel_)
        killCancel_->request();
}

void Station::killSendEnded(const QString &name, const SendOrder &order, int number,
                            const ChannelResult &result)
{
    // As F10 tells its send.
    SendOrder report = order;
    // Receivers of sendFinished get the report's number in the place of the scheduler's group.
    report.group = number;
    this->report(report, result);
    appendLog(QStringLiteral("Usuwanie obiektu %1: raport %2 z %3 %4.")
                  .arg(name)
                  .arg(number)
                  .arg(kKillReports)
                  .arg(reportAccepted(result) ? QStringLiteral("wysłany")
                       : result.ok() ? QStringLiteral("odrzucony (logowanie niezweryfikowane)")
                                     : QStringLiteral("niewysłany")));
    // Announces the next report only if there will be one: not after the last, nor after an
    // interruption, where killEnded() clears the status.
    if (number < kKillReports && result.outcome != ChannelResult::Outcome::Interrupted)
        emit killStatusChanged(QStringLiteral("Usuwanie obiektu %1: raport %2 z %3 za %4 s")
                                   .arg(name)
                                   .arg(number + 1)
                                   .arg(kKillReports)
                                   .arg(kKillSpacing.count() / 1000));
}

void Station::killEnded(int row, const QString &name, int sent, bool cancelled)
{
    // The kill is marked as over on each path out, before any of the early returns. The interval
    // is changed only if the kill ran to its end, at least one report was accepted, the same load
    // is still current and the file may be edited.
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
                                 "wysłany i przyjęty; interwał bez zmian.")
                      .arg(name));
        return;
    }
    // The kill belongs to the file it was started for: a file opened meanwhile (or the same
    // one read again) is left as it is.
    if (document_.loads() != killLoads_) {
        appendLog(QStringLiteral("Obiekt %1 z pliku %2 usunięty z mapy (%3); w międzyczasie "
                                 "wczytano plik %4 – jego interwały bez zmian.")
                      .arg(name, killFile_, count, currentFile()));
        return;
    }
    if (!editable_) {
        appendLog(QStringLiteral("Obiekt %1 usunięty z mapy (%2).").arg(name, count));
        return;
    }
    // Goes through the document like an edit by hand, so it counts as an unsaved change and the
    // stored file still holds the old interval.
    setLine(configurationLine(EntryField::Interval, row), QStringLiteral("00"));
    appendLog(QStringLiteral("Obiekt %1 usunięty z mapy (%2); interwał ustawiony na 00, zmiana "
                             "niezapisana.")
                  .arg(name, count));
}

void Station::programDevice()
{
    // An empty text names no port either.
    const QString &port = configuration().rsoption;
    if (port == QLatin1String("?") || port.isEmpty()) {
        dialogs_.showMessage(noDevicePortText());
        return;
    }
    // The request names the file and not the entries in memory, so with unsaved changes the device
    // would get something other than what is on the screen.
    if (document_.unsavedChanges() || document_.currentFile().isEmpty()) {
        dialogs_.showMessage(notSavedForProgrammingText());
        return;
    }
    const QString &speed = configuration().connection.pspeed;
    if (!serialSpeedFromText(speed, false)) {
        dialogs_.reportError(invalidSerialSpeedMessage(speed));
        return;
    }

    const ProgrammingRequest request{port, speed, document_.currentFile()};
    worker_->post(
        [request, seams = seams_, fileReads = fileReads_](JobContext &job) {
            SerialPortLink link(job, seams.serialWriteLimit);
            ProgrammingSteps steps;
            steps.pause = [&](std::chrono::milliseconds pause) {
                return seams.pause ? seams.pause(job, pause) : job.sleep(pause);
            };
            steps.progress = [&job](int value) {
                job.progress(value);
            };
            steps.read = fileReads;
            // Lets a read that hangs be given up when the job is asked to stop, instead of waiting
            // out its bound.
            steps.read.giveUp = [&job] {
                return job.requested();
            };
            // The leading :: picks the free function; without it the name would mean this method.
            return ::programDevice(request, link, steps);
        },
        this,
        [this](const ProgrammingResult &result) {
            if (!result.ok()) {
                emit progressChanged(0);
                dialogs_.reportError(result.error);
                return;
            }
            // The bar stays full while the message box is open and goes back to 0 once it is
            // closed.
            emit progressChanged(100);
            dialogs_.showMessage(programmedText());
            emit progressChanged(0);
        });
}

// The lock is settled before anything announces a start, so a refused START never sets the timers
// running. Acquiring it again for the same file is success, which allows a repeated call with
// `on`. Without a file no lock is taken, and START is switched off again further down.
void Station::setStart(bool on)
{
    if (!on)
        schedulerLock_.release();
    if (on && !document_.currentFile().isEmpty()) {
        const SchedulerLock::Result lock = schedulerLock_.acquire(document_.currentFile());
        if (lock.outcome == SchedulerLock::Outcome::HeldElsewhere) {
            started_ = false;
            // Leaves before setActive() at the end, so a refusal does not change the stored START
            // value.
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
    // Each start counts from zero, and groups with nothing to send may be named in the log once
    // more.
    scheduler_.reset();
    idleTold_.clear();
    emit timersRunning(on);
    if (on) {
        emit minutesShown(QStringLiteral("0"));
        emit secondsShown(QStringLiteral("0"));
    }
    if (on && document_.currentFile().isEmpty()) {
        dialogs_.showMessage(notSavedForProgrammingText());
        // Switching the toggle back off is a change of its own, handled in full first.
        emit startToggleChanged(false);
        setStart(false);
    }
    if (on && started_) {
        // An interval typed outside the lists is never due.
        for (int entry = 0; entry < Scheduler::kEntries; ++entry) {
            const QString warning =
                Scheduler::intervalWarning(Scheduler::interval(configuration(), entry), entry > 0);
            if (!warning.isEmpty())
                appendLog(QStringLiteral("Uwaga – %1: %2").arg(entryTitle(entry), warning),
                          LogLevel::Warning);
        }
    }
    // Stores started_ and not `on`: after the nested setStart(false) above, `on` is still true
    // here although START is off.
    settings_.setActive(started_);
    showNextSend();
    showHeld();
}

const QString &Station::startHeldText()
{
    static const QString text =
        QStringLiteral("START wstrzymany: zapisz plik, zmieniono port programowania");
    return text;
}

void Station::showHeld()
{
    const bool held = started_ && document_.currentFile().isEmpty();
    // Leaving the held state clears the mark, so that the next time a file is dropped the minute
    // tick shows its message again.
    if (!held)
        heldTold_ = false;
    // A text is shown only if a file was dropped while START was on; the signal goes out on a
    // change, not at each call.
    const QString text = held && !document_.droppedFile().isEmpty() ? startHeldText() : QString();
    if (text == heldShown_)
        return;
    heldShown_ = text;
    emit startHeld(text);
}

// The message box comes last because it runs its own event loop: ticks arriving meanwhile must
// already find START off and the counters reset.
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
    if (!started_ || document_.currentFile().isEmpty())
        return true;
    const SchedulerLock::Result lock = schedulerLock_.acquire(document_.currentFile());
    // Only a holder elsewhere stops START. When no lock can be had at all the sending goes on, as
    // in setStart(), but without the log warning given there.
    if (lock.outcome != SchedulerLock::Outcome::HeldElsewhere)
        return true;
    refuseStart(lock.text);
    return false;
}

void Station::minuteTick()
{
    if (document_.currentFile().isEmpty()) {
        // Held by another programming port: said once, and the status field tells until the
        // file is saved. Otherwise at every tick, as ever.
        const bool held = !document_.droppedFile().isEmpty();
        if (!held || !heldTold_)
            tellOnce(noFileText());
        heldTold_ = held;
        return;
    }
    if (!Channel::isChosen(configuration().connection.connoption)) {
        tellOnce(noChannelText());
        return;
    }
    // Counted only after both checks, so the group counters stand still while there is no file or
    // channel.
    emit minutesShown(QString::number(scheduler_.countMinute()));
    // A group none of whose entries is due opens no channel: a server would see a login
    // that sends nothing.
    QList<int> idle;
    for (const int group : scheduler_.dueGroups()) {
        if (Scheduler::dueEntries(configuration(), group).isEmpty()) {
            // Said once per START: the group stays idle until the entries change.
            if (!idleTold_.contains(group))
                idle.append(group);
            idleTold_.insert(group);
            // The counter starts over although nothing was sent; otherwise the group would be due
            // again at the next tick.
            scheduler_.groupRan(group);
            continue;
        }
        // Once the group has entries again, its next idle spell is worth a line in the log.
        idleTold_.remove(group);
        // False means a wrong serial speed, which would stop the other groups too. They keep their
        // counters and stay due.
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
            beaconFrame_ = composeBeaconFrame(configuration().station);
        // A kept frame is returned without looking at the entries, so a later edit shows up in
        // scheduled sends only after the frame is composed again. The reference is good until
        // then; runGroup() copies it into its order.
        return *beaconFrame_;
    }
    std::optional<Frame> &stored = objectFrames_[entry - 1];
    if (!stored)
        stored = composeObjectFrame(configuration().station.CallSign,
                                    configuration().objects[entry - 1]);
    return *stored;
}

bool Station::runGroup(int group)
{
    if (groupsUnderWay_.contains(group)) {
        appendLog(QStringLiteral("Poprzednie wysyłanie grupy %1 min jeszcze trwa; "
                                 "tym razem grupa nie zostanie wysłana.")
                      .arg(group),
                  LogLevel::Warning);
        // The skipped turn counts as run, so the group waits a full interval instead of queueing
        // up behind itself on a slow channel.
        scheduler_.groupRan(group);
        return true;
    }
    const Channel channel = this->channel();
    const SendRules rules = SendRules::scheduler();
    // The tick ends inside the group: its counter stays, so it is due again at once.
    if (!speedAccepted(channel, rules))
        return false;

    SendOrder order{Sender::Scheduler, group, channel, rules};
    for (const int entry : Scheduler::dueEntries(configuration(), group))
        order.frames.append(std::pair{entry, storedFrame(entry)});
    // Keeps warnings already given for the same frames and passcode from being logged again at
    // each turn.
    order.repeated = true;
    // Only the short groups log what they write to the modem.
    if (!channel.isAprsIs() && group <= 15) {
        for (int i = 0; i < order.frames.size(); ++i)
            order.lines.append(LoggedLine{i, {}});
    }
    // Marked before the send is queued and freed by the callback, which send() runs whether the
    // send succeeded or not.
    groupsUnderWay_.insert(group);
    send(std::move(order), [this, group] { groupsUnderWay_.remove(group); });
    // The interval is counted from handing over the send, not from its end, so a slow channel does
    // not stretch it.
    scheduler_.groupRan(group);
    return true;
}
