#include "aprs_is_server.h"
#include "beacon/station.h"
#include "config/config_file.h"
#include "login_text.h"
#include "recording_dialogs.h"
#include "test_files.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr int kMinutesPerWeek = 7 * 24 * 60;
const std::array<QString, Scheduler::kEntries> kIntervals = {"05", "10", "15", "20", "30", "60"};

QByteArray frameOf(int entry)
{
    if (entry == 0)
        return "N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Home";
    return "N0CALL-1>APZTAV,WIDE1-1:;OBJ" + QByteArray::number(entry) +
           "     *111111z5217.14N\\02056.32Er145.600MHz";
}

Configuration weekConfiguration(const QString &port)
{
    Configuration c;
    c.station.CallSign = "N0CALL-1";
    c.station.CallSignPath = "WIDE2-1";
    c.station.CPos = "5215.01N/02055.60E";
    c.station.CCallSign = "-Home";
    c.station.CallSignTiming = kIntervals[0];
    for (int n = 0; n < kObjectCount; ++n) {
        ObjectEntry &o = c.objects[n];
        o.O = QStringLiteral("OBJ%1").arg(n + 1);
        o.Path = "WIDE1-1";
        o.Pos = "5217.14N\\02056.32E";
        o.C = "r145.600MHz";
        o.Timing = kIntervals[n + 1];
    }
    c.connection.connoption = "APRSIS";
    c.connection.ipoption = "127.0.0.1";
    c.connection.portoption = port;
    c.connection.passcode = "13023"; // the passcode of N0CALL
    return c;
}

} // namespace

// START left on for a week of minute ticks, the beacon and five objects each on its own
// interval, every due group a real exchange with a loopback server.
class SoakTest : public QObject {
    Q_OBJECT

private slots:
    void weekOfMinuteTicks();
};

void SoakTest::weekOfMinuteTicks()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    AprsIsServer server;
    const QString file = dir.filePath("week.conf");
    QVERIFY(writeConfigurationFile(file, weekConfiguration(server.portText())).ok());
    writeBytes(dir.filePath("taviron.ini"), "[MAIN]\nlastfile=" + file.toUtf8() + "\n");

    RecordingDialogs dialogs;
    Station::Setup setup;
    setup.settingsPath = dir.filePath("taviron.ini");
    setup.lockFolder = QFileInfo(dir.filePath("taviron.ini")).absolutePath();
    setup.serialPorts = [] {
        return QStringList();
    };
    setup.workerMode = ChannelWorker::Mode::Inline;
    setup.seams.aprsIs.silence = 2s;
    Station station(dialogs, setup);
    // The minute of every log entry: with the worker inline a group's exchange and its
    // log entry happen inside the tick that ran it.
    int minute = 0;
    QList<int> loggedIn;
    // What the server said, one entry per group (the server's verdict follows each).
    connect(&station, &Station::logAppended, this, [&](const QString &text) {
        if (text.startsWith(QStringLiteral("# ")))
            loggedIn.append(minute);
    });
    station.formCreate();
    station.setStart(true);
    const qsizetype childrenAtStart = station.children().size();

    // The groups due in each minute, in the order a tick runs them.
    QList<QByteArray> expected;
    QList<int> expectedMinutes;
    std::array<int, Scheduler::kEntries> sent{};
    for (minute = 1; minute <= kMinutesPerWeek; ++minute) {
        station.minuteTick();
        for (const int group : Scheduler::kGroups) {
            if (minute % group != 0)
                continue;
            QByteArray connection = expectedLogin("N0CALL-1", "13023");
            for (int entry = 0; entry < Scheduler::kEntries; ++entry) {
                if (kIntervals[entry].toInt() == group) {
                    connection += frameOf(entry) + "\r\n";
                    ++sent[entry];
                }
            }
            expected.append(connection);
            expectedMinutes.append(minute);
        }
        // Nothing is left waiting between ticks, and no counter runs past its group.
        if (station.worker().busy())
            QFAIL(qPrintable(QStringLiteral("minute %1: a send still under way").arg(minute)));
    }
    for (const int group : Scheduler::kGroups)
        QVERIFY(station.scheduler().counter(group) < group);

    // Exactly a week's worth of each entry: 2016 beacons at 5 minutes down to 168 of object 5.
    QCOMPARE(sent, (std::array<int, Scheduler::kEntries>{2016, 1008, 672, 504, 336, 168}));
    QTRY_COMPARE_WITH_TIMEOUT(server.connections().size(), expected.size(), 10'000);
    const QList<QByteArray> received = server.connections();
    for (qsizetype i = 0; i < expected.size(); ++i) {
        if (received[i] != expected[i])
            QFAIL(qPrintable(
                QStringLiteral("connection %1 of %2 differs").arg(i).arg(expected.size())));
    }
    // One log entry (what the server said) per group, in the very minute it was due: no
    // group drifts. The session keeps no log of its own and holds no more objects than at
    // the start.
    QCOMPARE(loggedIn.size(), expectedMinutes.size());
    QCOMPARE(loggedIn, expectedMinutes);
    QCOMPARE(station.children().size(), childrenAtStart);
    QCOMPARE(dialogs.errors, QStringList());
    QCOMPARE(dialogs.messages, QStringList());
}

QTEST_GUILESS_MAIN(SoakTest)
#include "test_soak.moc"
