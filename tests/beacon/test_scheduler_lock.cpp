/*
 * Sets sessions and bare locks against each other over configuration files on disk and checks who
 * may run the scheduler, whether START is set by hand, restored at launch, or already on when
 * another file is opened. A refused session must say why and leave the other's START in the
 * settings file. The sessions share one process; for a lock left by an ended process the program
 * starts itself again as a helper, which is why it has its own main().
 */
#include "beacon/scheduler_lock.h"
#include "beacon/station.h"
#include "config/config_file.h"
#include "recording_dialogs.h"
#include "sample_station.h"
#include "test_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

// Run as this test's own program with these arguments, it takes the lock and ends at once
// without letting it go, as a process that crashed would.
constexpr char kHoldLock[] = "--hold-lock-and-die";

// A window's or a runner's session on the settings file and configuration file given.
struct Session {
    // The station reports to these dialogs, so they are declared first and thus destroyed last,
    // after the spy and the station.
    RecordingDialogs dialogs;
    std::unique_ptr<Station> station;
    std::unique_ptr<QSignalSpy> toggles;

    explicit Session(const QString &settingsPath)
    {
        Station::Setup setup;
        setup.settingsPath = settingsPath;
        setup.serialPorts = [] {
            return QStringList();
        };
        // Work is done within the call, so sendFinished has been emitted by the time sendBeacon()
        // returns and no event loop is needed.
        setup.workerMode = ChannelWorker::Mode::Inline;
        station = std::make_unique<Station>(dialogs, setup);
        // Made before formCreate() is called, so a START restored there is recorded too.
        toggles = std::make_unique<QSignalSpy>(station.get(), &Station::startToggleChanged);
    }
};

} // namespace

// Two sessions, windows or runners, on one configuration file: only one runs the scheduler.
class SchedulerLockTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void secondStartIsRefusedWhileTheFirstRuns();
    void restoredStartIsRefusedAndActiveStays();
    void sameFileByAnotherNameIsTheSameLock();
    void anotherFileRunsBesideIt();
    void fileChangedUnderStartTakesItsLock();
    void lockOfAnEndedProcessIsTakenOver();

private:
    // The sessions' locks live in this file's directory: tests that make a SchedulerLock
    // themselves give it config, and so meet them.
    QString settingsPath() const { return dir_->filePath("config/taviron.ini"); }
    QString configFile(const QString &name = "station.conf") const;
    // Writes the whole file anew. formCreate() opens lastfile and, with active=true, sets START;
    // an empty active leaves it off.
    void settings(const QByteArray &active, const QString &file)
    {
        writeBytes(settingsPath(),
                   "[MAIN]\nlastfile=" + file.toUtf8() + "\nactive=" + active + "\n");
    }

    std::unique_ptr<QTemporaryDir> dir_;
};

// Runs before each test function. Replacing dir_ deletes the previous directory, so no lock or
// settings file is left over from the test before.
void SchedulerLockTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(QDir(dir_->path()).mkdir("config"));
}

QString SchedulerLockTest::configFile(const QString &name) const
{
    const QString file = dir_->filePath(name);
    Configuration c = sampleStation();
    // A port that does not exist keeps the tests off a real channel: a send fails, yet still
    // finishes.
    c.connection.connoption = "ttyNOSUCHPORT";
    // A file that is there already is kept. QVERIFY returns without a value, so it cannot be used
    // in this function, hence the warning.
    if (!QFile::exists(file) && !writeConfigurationFile(file, c).ok())
        qWarning("cannot write %s", qPrintable(file));
    return file;
}

void SchedulerLockTest::secondStartIsRefusedWhileTheFirstRuns()
{
    const QString file = configFile();
    settings("", file);
    Session first(settingsPath());
    Session second(settingsPath());
    first.station->formCreate();
    second.station->formCreate();

    first.station->setStart(true);
    QVERIFY(first.station->started());
    QVERIFY(first.dialogs.messages.isEmpty());

    second.station->setStart(true);
    QVERIFY(!second.station->started());
    // One signal with false: the START just pressed has to go back to off.
    QCOMPARE(second.toggles->size(), 1);
    QCOMPARE(second.toggles->at(0).at(0).toBool(), false);
    QCOMPARE(second.dialogs.messages.size(), 1);
    const QString message = second.dialogs.messages[0];
    // Both sessions live in this process, so the holder named in the message has the test's own
    // PID.
    QVERIFY2(message.contains(QStringLiteral("PID %1").arg(QCoreApplication::applicationPid())),
             qPrintable(message));
    QVERIFY2(message.contains(file), qPrintable(message));
    QVERIFY2(message.contains("START pozostaje wyłączony"), qPrintable(message));
    // The first one's START is what the settings file remembers.
    QVERIFY(readBytes(settingsPath()).contains("active=true"));

    // By hand, the second one still sends (here to a port that is not there).
    int sends = 0;
    connect(second.station.get(), &Station::sendFinished, this, [&sends] { ++sends; });
    second.station->sendBeacon();
    QCOMPARE(sends, 1);
    QCOMPARE(second.dialogs.messages.size(), 1);

    // Once the first lets go, the second may start.
    first.station->setStart(false);
    second.station->setStart(true);
    QVERIFY(second.station->started());
    QCOMPARE(second.dialogs.messages.size(), 1);
    first.station->setStart(true);
    QVERIFY(!first.station->started());
    QCOMPARE(first.dialogs.messages.size(), 1);
}

void SchedulerLockTest::restoredStartIsRefusedAndActiveStays()
{
    const QString file = configFile();
    settings("true", file);
    Session first(settingsPath());
    first.station->formCreate();
    QVERIFY(first.station->started());

    Session second(settingsPath());
    second.station->formCreate();
    QVERIFY(!second.station->started());
    QCOMPARE(second.toggles->size(), 2); // restored, then refused
    QCOMPARE(second.toggles->at(1).at(0).toBool(), false);
    QCOMPARE(second.dialogs.messages.size(), 1);
    // The refusal must not write active=false, or the running session would not get its START back
    // at its next launch.
    QVERIFY(readBytes(settingsPath()).contains("active=true"));
}

void SchedulerLockTest::sameFileByAnotherNameIsTheSameLock()
{
    const QString file = configFile();
    const QString link = dir_->filePath("link.conf");
    QVERIFY(QFile::link(file, link));
    // The directory has to exist, or sub/../station.conf would not lead to the file. The link and
    // the dotted path must both end at the lock path of the plain name.
    QVERIFY(QDir(dir_->path()).mkdir("sub"));
    const QString dotted = dir_->filePath("sub/../station.conf");
    QCOMPARE(SchedulerLock::lockPath("/x", link), SchedulerLock::lockPath("/x", file));
    QCOMPARE(SchedulerLock::lockPath("/x", dotted), SchedulerLock::lockPath("/x", file));

    SchedulerLock first(dir_->filePath("config"));
    QCOMPARE(first.acquire(file).outcome, SchedulerLock::Outcome::Acquired);
    SchedulerLock second(dir_->filePath("config"));
    QCOMPARE(second.acquire(link).outcome, SchedulerLock::Outcome::HeldElsewhere);
    QVERIFY(!second.held());
    first.release();
    QCOMPARE(second.acquire(link).outcome, SchedulerLock::Outcome::Acquired);
}

void SchedulerLockTest::anotherFileRunsBesideIt()
{
    const QString one = configFile("one.conf");
    const QString two = configFile("two.conf");
    SchedulerLock first(dir_->filePath("config"));
    SchedulerLock second(dir_->filePath("config"));
    QCOMPARE(first.acquire(one).outcome, SchedulerLock::Outcome::Acquired);
    QCOMPARE(second.acquire(two).outcome, SchedulerLock::Outcome::Acquired);
    // Holding a lock again is no refusal.
    QCOMPARE(first.acquire(one).outcome, SchedulerLock::Outcome::Acquired);
}

void SchedulerLockTest::fileChangedUnderStartTakesItsLock()
{
    const QString one = configFile("one.conf");
    const QString two = configFile("two.conf");
    settings("", one);
    Session first(settingsPath());
    first.station->formCreate();
    first.station->setStart(true);
    // Plays another process that already sends two.conf.
    SchedulerLock other(dir_->filePath("config"));
    QCOMPARE(other.acquire(two).outcome, SchedulerLock::Outcome::Acquired);

    // Opening the file another process sends stops START here, with the reason.
    QVERIFY(first.station->openFile(two));
    QVERIFY(!first.station->started());
    QCOMPARE(first.dialogs.messages.size(), 1);
    QVERIFY(first.dialogs.messages[0].contains(two));
    // and the first file's lock has gone with it.
    SchedulerLock third(dir_->filePath("config"));
    QCOMPARE(third.acquire(one).outcome, SchedulerLock::Outcome::Acquired);
}

void SchedulerLockTest::lockOfAnEndedProcessIsTakenOver()
{
    const QString file = configFile();
    settings("true", file);
    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(),
                 {kHoldLock, dir_->filePath("config"), file});
    QVERIFY(holder.waitForFinished(30'000));
    QCOMPARE(holder.exitStatus(), QProcess::NormalExit);
    QCOMPARE(holder.exitCode(), 0);
    // The lock file has outlived its owner. Without this check the session below might simply find
    // no lock at all.
    QVERIFY(QFile::exists(SchedulerLock::lockPath(dir_->filePath("config"), file)));

    Session session(settingsPath());
    session.station->formCreate();
    QVERIFY(session.station->started());
    QVERIFY(session.dialogs.messages.isEmpty());
}

int main(int argc, char **argv)
{
    // The option and its two values make argc 4. With other arguments main() goes on to the tests,
    // so Qt Test's own options still work.
    if (argc == 4 && qstrcmp(argv[1], kHoldLock) == 0) {
        QCoreApplication application(argc, argv);
        SchedulerLock lock(QString::fromLocal8Bit(argv[2]));
        const bool held = lock.acquire(QString::fromLocal8Bit(argv[3])).outcome ==
                          SchedulerLock::Outcome::Acquired;
        // _Exit() runs no destructors, so the lock is not released and its file stays behind; a
        // plain return would let it go and the test would prove nothing. The exit code tells the
        // parent whether the lock was taken.
        std::_Exit(held ? 0 : 1);
    }
    QCoreApplication application(argc, argv);
    SchedulerLockTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_scheduler_lock.moc"
