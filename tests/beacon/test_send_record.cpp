#include "beacon/frame_preview.h"
#include "beacon/heard_texts.h"
#include "beacon/station.h"
#include "config/config_file.h"
#include "http_submit_server.h"
#include "network_peers.h"
#include "pty_pair.h"
#include "recording_dialogs.h"
#include "sample_station.h"
#include "test_files.h"
#include "version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <memory>

using namespace std::chrono_literals;

// Every sender of the session (F9, F10, each group of START, taking an object off the map) on
// every kind of channel, watching off and on: the log entries with their levels, the short
// outcomes, the ended sends with all they carry, the boxes, the preview and the bytes every
// peer received, as one text per case. The text is compared with the one kept beside this
// test; TAVIRON_WRITE_SEND_RECORD=1 in the environment writes it there instead (after a change
// of behaviour that is meant, for the diff to show it).
//
// The clock stands still (every delay is 0 s, every time the same); a second of the watch
// window lasts 40 ms, the pauses before serial lines and between kill reports none. The
// channel worker runs each job as it is posted, so that the order of the entries depends on
// the session alone.

namespace {

enum class Kind { AprsIs, AprsIsHttp, KissTcp, KissPty, ComPty };

const QDateTime kNow(QDate(2026, 12, 31), QTime(12, 34, 56), Qt::UTC);

QString levelName(Station::LogLevel level)
{
    switch (level) {
    case Station::LogLevel::Info:
        return QStringLiteral("I");
    case Station::LogLevel::Warning:
        return QStringLiteral("W");
    case Station::LogLevel::Error:
        return QStringLiteral("E");
    }
    return {};
}

QString senderName(Station::Sender sender)
{
    switch (sender) {
    case Station::Sender::Beacon:
        return QStringLiteral("Beacon");
    case Station::Sender::Objects:
        return QStringLiteral("Objects");
    case Station::Sender::Scheduler:
        return QStringLiteral("Scheduler");
    case Station::Sender::Kill:
        return QStringLiteral("Kill");
    }
    return {};
}

QString outcomeName(ChannelResult::Outcome outcome)
{
    using O = ChannelResult::Outcome;
    switch (outcome) {
    case O::Sent:
        return QStringLiteral("Sent");
    case O::Refused:
        return QStringLiteral("Refused");
    case O::InvalidSpeed:
        return QStringLiteral("InvalidSpeed");
    case O::ConnectFailed:
        return QStringLiteral("ConnectFailed");
    case O::OpenFailed:
        return QStringLiteral("OpenFailed");
    case O::ConfigureFailed:
        return QStringLiteral("ConfigureFailed");
    case O::NotDelivered:
        return QStringLiteral("NotDelivered");
    case O::Interrupted:
        return QStringLiteral("Interrupted");
    case O::FramesRefused:
        return QStringLiteral("FramesRefused");
    }
    return {};
}

// Bytes as one line: printable ASCII as it is, everything else as <hh>.
QString shown(const QByteArray &bytes)
{
    QString text;
    for (const char byte : bytes) {
        const uchar c = uchar(byte);
        if (c >= 0x20 && c < 0x7F && c != '<')
            text.append(QChar(c));
        else
            text.append(QStringLiteral("<%1>").arg(c, 2, 16, QChar(u'0')));
    }
    return text;
}

// Beacon every 5 minutes, object 1 every 10, object 2 (still named as the window starts) every
// 15, object 3 (a path no AX.25 frame can carry) every 20, object 4 every 30 and object 5 every
// 60: every group of START has an entry, and every kind of frame that is not sent is there.
Configuration recordedStation(Kind kind, const QString &peer)
{
    Configuration c = sampleStation();
    c.objects[0].Timing = "10";
    c.objects[1].O = initialObjectName(2);
    c.objects[1].Timing = "15";
    c.objects[2].Path = "WIDE1-1,TOOLONGCALL";
    c.objects[2].Timing = "20";
    c.objects[3].Timing = "30";
    c.objects[4].Timing = "60";
    switch (kind) {
    case Kind::AprsIs:
        c.connection.connoption = "APRSIS";
        c.connection.ipoption = "127.0.0.1";
        c.connection.portoption = peer;
        break;
    case Kind::AprsIsHttp:
        c.connection.connoption = "APRS-IS HTTP";
        c.connection.ipoption = "127.0.0.1";
        c.connection.portoption = peer;
        break;
    case Kind::KissTcp:
        c.connection.connoption = "KISS-TCP 127.0.0.1:" + peer;
        break;
    case Kind::KissPty:
        c.connection.connoption = "KISS " + peer;
        break;
    case Kind::ComPty:
        c.connection.connoption = peer;
        break;
    }
    return c;
}

// The watchers connect on a thread of their own, and a peer may see one come a little after
// the send it listens for: what they wrote is told at the end, not placed among the sends. A
// watcher writes only its read-only login to the server, nothing to the modem.
bool isWatcher(const QByteArray &client)
{
    return client.startsWith("user N0CALL-1 pass -1 ");
}

} // namespace

class SendRecordTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everySenderOnEveryChannel_data();
    void everySenderOnEveryChannel();

private:
    // Waits until nothing is queued, running or watched, then a little while until what the
    // peers hold stops changing, and records what they received since the last time.
    void settle(const char *what);
    QString peerBytes();
    QString normalised(QString text) const;

    std::unique_ptr<Station> station_;
    std::unique_ptr<AprsIsRelay> relay_;
    std::unique_ptr<HttpSubmitServer> http_;
    std::unique_ptr<DigipeatingModem> modem_;
    std::unique_ptr<PtyPair> pty_;
    qsizetype relaySeen_ = 0;
    qsizetype httpSeen_ = 0;
    qsizetype modemSeen_ = 0;
    QStringList record_;
    QStringList news_;
    bool newsPending_ = false;
    std::unique_ptr<RecordingDialogs> dialogs_;
    qsizetype messagesSeen_ = 0;
    qsizetype errorsSeen_ = 0;
};

void SendRecordTest::initTestCase()
{
    // Local times are shown in the log and the status texts.
    qputenv("TZ", "UTC");
    tzset();
}

void SendRecordTest::everySenderOnEveryChannel_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("watch");
    QTest::addColumn<QString>("name");
    const std::pair<Kind, const char *> kinds[] = {{Kind::AprsIs, "aprsis"},
                                                   {Kind::AprsIsHttp, "http"},
                                                   {Kind::KissTcp, "kiss-tcp"},
                                                   {Kind::KissPty, "kiss-pty"},
                                                   {Kind::ComPty, "com-pty"}};
    for (const auto &[kind, name] : kinds) {
        for (const bool watch : {false, true}) {
            const QString file = QString::fromLatin1(name) +
                                 (watch ? QStringLiteral("-watch") : QStringLiteral("-nowatch"));
            QTest::newRow(qPrintable(file)) << kind << watch << file;
        }
    }
}

QString SendRecordTest::normalised(QString text) const
{
    if (relay_)
        text.replace("127.0.0.1:" + relay_->portText(), "127.0.0.1:<serwer>");
    if (http_)
        text.replace("127.0.0.1:" + http_->portText(), "127.0.0.1:<http>");
    if (modem_)
        text.replace(modem_->address(), "127.0.0.1:<modem>");
    if (pty_)
        text.replace(pty_->slavePath(), "<pty>");
    text.replace(QString::fromLatin1(kTavironVersion), "<wersja>");
    return text;
}

QString SendRecordTest::peerBytes()
{
    QStringList lines;
    if (relay_) {
        const QList<QByteArray> clients = relay_->received();
        for (qsizetype i = relaySeen_; i < clients.size(); ++i) {
            if (!isWatcher(clients[i]))
                lines.append(QStringLiteral("peer serwer: ") + shown(clients[i]));
        }
    }
    if (http_) {
        const QList<HttpSubmitServer::Request> requests = http_->requests();
        for (qsizetype i = httpSeen_; i < requests.size(); ++i)
            lines.append(QStringLiteral("peer http żądanie %1: %2 | %3")
                             .arg(i)
                             .arg(shown(requests[i].head), shown(requests[i].body)));
    }
    if (modem_) {
        const QList<QByteArray> clients = modem_->received();
        for (qsizetype i = modemSeen_; i < clients.size(); ++i) {
            if (!clients[i].isEmpty())
                lines.append(QStringLiteral("peer modem: ") + shown(clients[i]));
        }
    }
    return lines.join(u'\n');
}

void SendRecordTest::settle(const char *what)
{
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return !station_->worker().busy() && !station_->watchOpen() &&
                            !station_->killUnderWay();
                 },
                 30'000),
             what);
    // The peers read on threads of their own: what they hold must stop changing.
    QString before = peerBytes();
    for (int quiet = 0; quiet < 3;) {
        QTest::qWait(20);
        const QString now = peerBytes();
        quiet = now == before ? quiet + 1 : 0;
        before = now;
    }
    record_.append(news_);
    news_.clear();
    if (!before.isEmpty())
        record_.append(before);
    if (relay_)
        relaySeen_ = relay_->received().size();
    if (http_)
        httpSeen_ = http_->requests().size();
    if (modem_)
        modemSeen_ = modem_->received().size();
    if (pty_) {
        const QByteArray bytes = pty_->readAvailable(50ms);
        if (!bytes.isEmpty())
            record_.append(QStringLiteral("peer pty: ") + shown(bytes));
    }
    for (; messagesSeen_ < dialogs_->messages.size(); ++messagesSeen_)
        record_.append(QStringLiteral("box: ") + dialogs_->messages[messagesSeen_]);
    for (; errorsSeen_ < dialogs_->errors.size(); ++errorsSeen_)
        record_.append(QStringLiteral("error box: ") + dialogs_->errors[errorsSeen_]);
    record_.append(QStringLiteral("counts: watched %1, heard %2, unwatched %3")
                       .arg(station_->framesWatched())
                       .arg(station_->framesHeard())
                       .arg(station_->framesUnwatched()));
    for (int entry = 0; entry < Scheduler::kEntries; ++entry) {
        const Station::HeardShown &shown = station_->heardShown()[entry];
        for (const HeardCopy &copy : shown.copies)
            record_.append(QStringLiteral("heard %1: %2").arg(entry).arg(heardShort(copy)));
        if (!shown.unheard.isEmpty())
            record_.append(QStringLiteral("heard %1: %2").arg(entry).arg(shown.unheard));
    }
}

void SendRecordTest::everySenderOnEveryChannel()
{
    QFETCH(Kind, kind);
    QFETCH(bool, watch);
    QFETCH(QString, name);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    record_.clear();
    news_.clear();
    newsPending_ = false;
    relaySeen_ = httpSeen_ = modemSeen_ = 0;
    messagesSeen_ = errorsSeen_ = 0;
    dialogs_ = std::make_unique<RecordingDialogs>();
    relay_ = std::make_unique<AprsIsRelay>();
    http_.reset();
    modem_.reset();
    pty_.reset();
    QString peer = relay_->portText();
    switch (kind) {
    case Kind::AprsIs:
        break;
    case Kind::AprsIsHttp:
        // The second request is refused: a verdict of each kind.
        http_ = std::make_unique<HttpSubmitServer>(QList<QByteArray>{"200 OK", "403 Forbidden"});
        peer = http_->portText();
        break;
    case Kind::KissTcp:
        modem_ = std::make_unique<DigipeatingModem>();
        peer = modem_->portText();
        break;
    case Kind::KissPty:
    case Kind::ComPty:
        pty_ = std::make_unique<PtyPair>();
        QVERIFY(pty_->isValid());
        peer = pty_->slavePath();
        break;
    }

    const QString file = dir.filePath("station.conf");
    QVERIFY(writeConfigurationFile(file, recordedStation(kind, peer)).ok());
    // The radio channels watch through the relay; APRSIS watches on its own server.
    writeBytes(dir.filePath("taviron.ini"),
               "[MAIN]\nlastfile=" + file.toUtf8() + "\nwatch=" + (watch ? "true" : "false") +
                   "\nwatchseconds=10\nwatchserver=127.0.0.1:" + relay_->portText().toUtf8() +
                   "\n");

    Station::Setup setup;
    setup.settingsPath = dir.filePath("taviron.ini");
    setup.lockFolder = QFileInfo(dir.filePath("taviron.ini")).absolutePath();
    setup.serialPorts = [] {
        return QStringList();
    };
    // Each job runs as it is posted: the sends of one tick end before any copy heard by a
    // watcher is told, whatever the peers' threads do meanwhile.
    setup.workerMode = ChannelWorker::Mode::Inline;
    setup.clock = [] {
        return kNow;
    };
    setup.seams.aprsIs.connect = 5s;
    setup.seams.aprsIs.silence = 5s;
    setup.seams.pause = [](const Interrupt &interrupt, std::chrono::milliseconds) {
        return !interrupt.requested();
    };
    setup.watch.connect = 5s;
    setup.watch.second = 40ms;
    station_ = std::make_unique<Station>(*dialogs_, setup);
    // What the watchers bring is told as the copies come, which may be while the next send of
    // the same tick connects: it is kept apart and recorded after the tick's sends, in the
    // order it came.
    connect(station_.get(), &Station::logEntry, this,
            [this](const QString &text, Station::LogLevel level) {
                const bool news = text.contains(QStringLiteral("usłyszany"));
                newsPending_ = news;
                for (const QString &line : text.split(u'\n'))
                    (news ? news_ : record_)
                        .append(QStringLiteral("log %1: %2").arg(levelName(level), line));
            });
    connect(station_.get(), &Station::channelOutcome, this,
            [this](const QString &summary, bool problem) {
                if (newsPending_) {
                    // The outcome a copy adds to is that of the send of the tick that ended
                    // last before the copy came, which depends on the peers' timing: only what
                    // the copy adds is recorded.
                    const qsizetype heard = summary.indexOf(QStringLiteral("usłyszany"));
                    news_.append(QStringLiteral("outcome heard: ") +
                                 (heard < 0 ? summary : summary.mid(heard)));
                } else {
                    record_.append(
                        QStringLiteral("outcome%1: %2")
                            .arg(problem ? QStringLiteral(" (problem)") : QString(), summary));
                }
                newsPending_ = false;
            });
    connect(station_.get(), &Station::killStatusChanged, this, [this](const QString &text) {
        record_.append(QStringLiteral("kill status: ") + text);
    });
    connect(station_.get(), &Station::sendFinished, this,
            [this](Station::Sender sender, int group, const QString &target,
                   const ChannelResult &result) {
                record_.append(QStringLiteral("finished %1 %2 %3: %4, handed over %5, error \"%6\"")
                                   .arg(senderName(sender))
                                   .arg(group)
                                   .arg(target, outcomeName(result.outcome))
                                   .arg(result.linesHandedOver)
                                   .arg(result.error));
                for (const QByteArray &line : result.lines)
                    record_.append(QStringLiteral("  line: ") + shown(line));
                for (const QString &verdict : result.verdicts)
                    record_.append(QStringLiteral("  verdict: ") + verdict);
                for (const QString &refusal : result.refusals)
                    record_.append(QStringLiteral("  refusal: ") + refusal);
                if (!result.receivedText.isEmpty())
                    record_.append(QStringLiteral("  received: ") + shown(result.receivedText));
            });

    record_.append(QStringLiteral("== start"));
    station_->formCreate();
    QVERIFY(!station_->currentFile().isEmpty());
    record_.append(QStringLiteral("preview:"));
    for (const QString &line : previewText(station_->preview()).split(u'\n'))
        record_.append(QStringLiteral("  ") + line);

    record_.append(QStringLiteral("== F9"));
    station_->sendBeacon();
    settle("F9");

    record_.append(QStringLiteral("== F10"));
    station_->sendObjects();
    settle("F10");

    record_.append(QStringLiteral("== START"));
    station_->setStart(true);
    settle("START");
    for (int minute = 1; minute <= 60; ++minute) {
        record_.append(QStringLiteral("-- minute %1").arg(minute));
        station_->minuteTick();
        // Every group is a multiple of five minutes: nothing is due in between.
        if (minute % 5 == 0)
            settle("minute");
    }
    station_->setStart(false);

    record_.append(QStringLiteral("== kill 1"));
    QVERIFY(station_->killObject(1));
    settle("kill");
    record_.append(QStringLiteral("interval 1: ") + station_->configuration().objects[0].Timing);

    record_.append(QStringLiteral("== end"));
    record_.append(QStringLiteral("preview:"));
    for (const QString &line : previewText(station_->preview()).split(u'\n'))
        record_.append(QStringLiteral("  ") + line);

    station_.reset();
    // How many watchers a peer saw depends on the threads (one cut off before its login
    // reached the peer is not seen); what they said does not.
    if (relay_) {
        QSet<QString> logins;
        for (const QByteArray &client : relay_->received()) {
            if (isWatcher(client))
                logins.insert(shown(client));
        }
        QStringList sorted(logins.cbegin(), logins.cend());
        sorted.sort();
        for (const QString &login : sorted)
            record_.append(QStringLiteral("peer serwer, obserwacja: ") + login);
    }
    if (modem_ && modem_->received().contains(QByteArray()))
        record_.append(QStringLiteral("peer modem, obserwacja"));
    const QString got = normalised(record_.join(u'\n')) + u'\n';
    relay_.reset();
    http_.reset();
    modem_.reset();
    pty_.reset();

    const QString kept = QStringLiteral(TAVIRON_SEND_RECORD_DIR "/") + name + ".txt";
    if (qEnvironmentVariableIsSet("TAVIRON_WRITE_SEND_RECORD")) {
        QDir().mkpath(QStringLiteral(TAVIRON_SEND_RECORD_DIR));
        writeBytes(kept, got.toUtf8());
    }
    const QString expected = QString::fromUtf8(readBytes(kept));
    if (got != expected) {
        // The first line that differs, with its number, for the failure message.
        const QStringList a = got.split(u'\n');
        const QStringList b = expected.split(u'\n');
        qsizetype i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i])
            ++i;
        QFAIL(qPrintable(QStringLiteral("%1 line %2:\n got:      %3\n expected: %4")
                             .arg(kept)
                             .arg(i + 1)
                             .arg(a.value(i), b.value(i))));
    }
}

QTEST_GUILESS_MAIN(SendRecordTest)
#include "test_send_record.moc"
