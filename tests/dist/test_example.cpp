#include "aprs/frames.h"
#include "beacon/frame_checks.h"
#include "beacon/scheduler.h"
#include "config/config_file.h"
#include "transport/ax25.h"
#include "transport/channel.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The example configuration the package ships: a file the window could have saved, a
// station and one object that go out clean over a soundcard modem's KISS TCP port on
// START intervals, and a file tavirond takes as it is.
class TestExample : public QObject {
    Q_OBJECT

private:
    static QString examplePath() { return QStringLiteral(TAVIRON_EXAMPLE_PATH); }

    // The frames an operator's START sends from the example: the beacon and the active
    // objects.
    static QList<Frame> activeFrames(const Configuration &c)
    {
        QList<Frame> frames{composeBeaconFrame(c.station)};
        for (const ObjectEntry &object : c.objects) {
            if (objectIsActive(object))
                frames.append(composeObjectFrame(c.station.CallSign, object));
        }
        return frames;
    }

private slots:
    void isAWindowSavedFile()
    {
        Configuration c;
        const FileResult result = readConfigurationFile(examplePath(), c);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.lines, kConfigurationLines);
        QVERIFY(result.convertedLines.isEmpty());
        QVERIFY(result.cutLines.isEmpty());

        // Byte for byte what a Save of the same texts writes: layout, UTF-8 and CR LF.
        QFile file(examplePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), configurationFileBytes(c));
    }

    void sendsCleanOverKissTcpOnStartIntervals()
    {
        Configuration c;
        QVERIFY(readConfigurationFile(examplePath(), c).ok());
        const Channel channel = Channel::fromSettings(c.connection, c.station.CallSign);
        QCOMPARE(channel.kind, Channel::Kind::KissTcp);
        QCOMPARE(channel.target(), QStringLiteral("127.0.0.1:8001"));

        // The beacon and exactly one object, each in one of START's interval groups.
        const QList<Frame> frames = activeFrames(c);
        QCOMPARE(frames.size(), 2);
        QList<int> scheduled;
        for (const int group : Scheduler::kGroups)
            scheduled += Scheduler::dueEntries(c, group);
        QCOMPARE(scheduled.size(), 2);
        QVERIFY(scheduled.contains(0));

        for (const Frame &frame : frames) {
            const QStringList warnings = checkFrame(frame, channel.kind);
            QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
            const Ax25Encoding encoded = encodeAx25(frame);
            QVERIFY2(encoded.ok(), qPrintable(encoded.error));
            QCOMPARE(decodeAx25(encoded.bytes).frame, frame);
        }
    }

    void passesTheRunnersDryRun()
    {
        Configuration c;
        QVERIFY(readConfigurationFile(examplePath(), c).ok());
        QByteArray expected;
        for (const Frame &frame : activeFrames(c))
            expected += lineText(frame) + '\n';

        // A settings folder of its own, so that no file of the machine's user is read.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcess runner;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        runner.setProcessEnvironment(environment);
        runner.start(QStringLiteral(TAVIROND_PATH),
                     {QStringLiteral("--config"), examplePath(), QStringLiteral("--dry-run")});
        QVERIFY(runner.waitForFinished(30000));
        const QByteArray log = runner.readAllStandardError();
        QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
        QVERIFY2(runner.exitCode() == 0, log.constData());
        QCOMPARE(runner.readAllStandardOutput(), expected);
    }
};

QTEST_GUILESS_MAIN(TestExample)
#include "test_example.moc"
