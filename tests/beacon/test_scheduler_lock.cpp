/*
 * Sets two takers against one configuration file, as bare SchedulerLock objects or as whole
 * Station sessions, and checks that one runs the scheduler while the other is refused and told who
 * holds it. The lock is a file whose path lockPath() derives from a lock folder and the
 * configuration file. Sessions are started with formCreate() and then setStart(), and judged by
 * started(), the recorded dialogs and the log. A lock held elsewhere stops START, but a lock that
 * cannot be had at all does not. The program's own main() also plays the holder that dies without
 * letting go.
 */
#include "beacon/scheduler_lock.h"
#include "beacon/station.h"
#include "config/config_file.h"
#include "recording_dialogs.h"
#include "sample_station.h"
#include "stalled_files.h"
#include "test_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Run as this test's own program with these arguments, it takes the lock and ends at once
// without letting it go, as a process that crashed would.
constexpr char kHoldLock[] = "--hold-lock-and-die";

// A window's or a runner's session on the settings file and configuration file given.
struct Session {
    // The order of these members matters, since they are destroyed in reverse: the spy goes first,
    // then the station it watches, and last the dialogs the station reports to.
    RecordingDialogs dialogs;
    std::unique_ptr<Station> station;
    std::unique_ptr<QSignalSpy> toggles;

    Session(const QString &settingsPath, const QString &lockFolder, ReadBound bound = {})
    {
        Station::Setup setup;
        setup.settingsPath = settingsPath;
        setup.lockFolder = lockFolder;
        setup.fileReads = std::move(bound);
        // An empty port list keeps the tests independent of the hardware of the machine they run
        // on.
        setup.serialPorts = [] {
            return QStringList();
        };
        // Inline work lets a test check a result straight after the call, without running an event
        // loop: the test of the second START counts a finished send on the line after
        // sendBeacon().
        setup.workerMode = ChannelWorker::Mode::Inline;
        station = std::make_unique<Station>(dialogs, setup);
        // Attached before formCreate() is called, so the toggles made while a remembered START is
        // restored are recorded too.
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
    void anyContentIsTakenOver_data();
    void anyContentIsTakenOver();
    void whatIsNotALockFileIsNeverOpenedAsOne_data();
    void whatIsNotALockFileIsNeverOpenedAsOne();
    void holderNames_data();
    void holderNames();
    void noLockStartsAndSaysSoOnce();
    void foldersThatDoNotAnswerHoldNothing_data();
    void foldersThatDoNotAnswerHoldNothing();

private:
    QString settingsPath() const { return dir_->filePath("config/taviron.ini"); }
    // Where the locks go: the system's folder in use, a folder of the test's own here.
    QString lockFolder() const { return dir_->filePath("lock"); }
    QString configFile(const QString &name = "station.conf") const;
    // Writes what formCreate() will find: the file to open and whether START was on. With active
    // empty, the test switches START on itself.
    void settings(const QByteArray &active, const QString &file)
    {
        writeBytes(settingsPath(),
                   "[MAIN]\nlastfile=" + file.toUtf8() + "\nactive=" + active + "\n");
    }

    std::unique_ptr<QTemporaryDir> dir_;
};

// Qt Test calls this before every test function and every data row, so each begins with an empty
// lock folder. Replacing dir_ also deletes the folder of the run before.
void SchedulerLockTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(QDir(dir_->path()).mkdir("config"));
    QVERIFY(QDir(dir_->path()).mkdir("lock"));
}

// Writes the sample station under this name unless the file is already there, so repeated calls
// with one name lead to the same file and the same lock.
QString SchedulerLockTest::configFile(const QString &name) const
{
    const QString file = dir_->filePath(name);
    Configuration c = sampleStation();
    c.connection.connoption = "ttyNOSUCHPORT";
    // QVERIFY does not fit here: on failure it returns without a value, and this function has to
    // return a QString.
    if (!QFile::exists(file) && !writeConfigurationFile(file, c).ok())
        qWarning("cannot write %s", qPrintable(file));
    return file;
}

void SchedulerLockTest::secondStartIsRefusedWhileTheFirstRuns()
{
    const QString file = configFile();
    settings("", file);
    // Both sessions live in this one process, so the lock must tell its holders apart by object
    // and not by process. A POSIX fcntl() record lock alone would let both in, as it belongs to
    // the process. For the same reason the PID expected in the message is the test's own.
    Session first(settingsPath(), lockFolder());
    Session second(settingsPath(), lockFolder());
    first.station->formCreate();
    second.station->formCreate();

    first.station->setStart(true);
    QVERIFY(first.station->started());
    QVERIFY(first.dialogs.messages.isEmpty());

    second.station->setStart(true);
    QVERIFY(!second.station->started());
    // Just one signal, carrying false: setStart(true) is not echoed to its caller, only the
    // refusal is, so that a button can be put back. A START restored by formCreate() is signalled
    // as well, which makes two in the next test.
    QCOMPARE(second.toggles->size(), 1);
    QCOMPARE(second.toggles->at(0).at(0).toBool(), false);
    QCOMPARE(second.dialogs.messages.size(), 1);
    const QString message = second.dialogs.messages[0];
    QVERIFY2(message.contains(QStringLiteral("PID %1").arg(QCoreApplication::applicationPid())),
             qPrintable(message));
    QVERIFY2(message.contains(file), qPrintable(message));
    QVERIFY2(message.contains("START pozostaje wyłączony"), qPrintable(message));
    // The first one's START is what the settings file remembers.
    QVERIFY(readBytes(settingsPath()).contains("active=true"));

    // By hand, the second one still sends (here to a port that is not there).
    int sends = 0;
    // This counts attempts, not successes: the port does not exist, and the signal is still
    // expected once.
    connect(second.station.get(), &Station::sendFinished, this, [&sends] { ++sends; });
    second.station->sendBeacon();
    QCOMPARE(sends, 1);
    QCOMPARE(second.dialogs.messages.size(), 1);

    // Once the first lets go, the second may start.
    first.station->setStart(false);
    // No event loop runs in between, so setStart(false) must have let the lock go by the time it
    // returned.
    second.station->setStart(true);
    QVERIFY(second.station->started());
    QCOMPARE(second.dialogs.messages.size(), 1);
    // The roles are now swapped: the session that held the lock first is refused in its turn, so
    // no session has a standing claim.
    first.station->setStart(true);
    QVERIFY(!first.station->started());
    QCOMPARE(first.dialogs.messages.size(), 1);
}

void SchedulerLockTest::restoredStartIsRefusedAndActiveStays()
{
    const QString file = configFile();
    settings("true", file);
    Session first(settingsPath(), lockFolder());
    first.station->formCreate();
    QVERIFY(first.station->started());

    // Built once the first is running, it reads active=true from the settings file they share and
    // tries to start within formCreate(), with no setStart() from the test.
    Session second(settingsPath(), lockFolder());
    second.station->formCreate();
    QVERIFY(!second.station->started());
    QCOMPARE(second.toggles->size(), 2); // restored, then refused
    QCOMPARE(second.toggles->at(1).at(0).toBool(), false);
    QCOMPARE(second.dialogs.messages.size(), 1);
    // The refusal must not write active=false. The file is shared, so that would wipe out the
    // START which the first session still has on.
    QVERIFY(readBytes(settingsPath()).contains("active=true"));
}

void SchedulerLockTest::sameFileByAnotherNameIsTheSameLock()
{
    const QString file = configFile();
    const QString link = dir_->filePath("link.conf");
    QVERIFY(QFile::link(file, link));
    // The folder has to exist, because the system resolves sub/.. on the disk and fails if sub is
    // missing.
    QVERIFY(QDir(dir_->path()).mkdir("sub"));
    const QString dotted = dir_->filePath("sub/../station.conf");
    // The folder /x is only a text here. What is compared is the part derived from the
    // configuration file, with the link followed and the dots folded away; without that, two names
    // for one file would give two locks and two running schedulers.
    QCOMPARE(SchedulerLock::lockPath("/x", link), SchedulerLock::lockPath("/x", file));
    QCOMPARE(SchedulerLock::lockPath("/x", dotted), SchedulerLock::lockPath("/x", file));

    SchedulerLock first(lockFolder());
    QCOMPARE(first.acquire(file).outcome, SchedulerLock::Outcome::Acquired);
    SchedulerLock second(lockFolder());
    QCOMPARE(second.acquire(link).outcome, SchedulerLock::Outcome::HeldElsewhere);
    QVERIFY(!second.held());
    first.release();
    QCOMPARE(second.acquire(link).outcome, SchedulerLock::Outcome::Acquired);
}

void SchedulerLockTest::anotherFileRunsBesideIt()
{
    const QString one = configFile("one.conf");
    const QString two = configFile("two.conf");
    // Both use the same lock folder, so the configuration file alone keeps the two locks apart.
    SchedulerLock first(lockFolder());
    SchedulerLock second(lockFolder());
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
    Session first(settingsPath(), lockFolder());
    first.station->formCreate();
    first.station->setStart(true);
    // A bare lock plays the other process, holding two.conf with no session behind it.
    SchedulerLock other(lockFolder());
    QCOMPARE(other.acquire(two).outcome, SchedulerLock::Outcome::Acquired);

    // Opening the file another process sends stops START here, with the reason.
    QVERIFY(first.station->openFile(two));
    // openFile() has reported success although START is lost: opening the file and getting its
    // lock are separate results.
    QVERIFY(!first.station->started());
    QCOMPARE(first.dialogs.messages.size(), 1);
    QVERIFY(first.dialogs.messages[0].contains(two));
    // and the first file's lock has gone with it.
    SchedulerLock third(lockFolder());
    QCOMPARE(third.acquire(one).outcome, SchedulerLock::Outcome::Acquired);
}

void SchedulerLockTest::lockOfAnEndedProcessIsTakenOver()
{
    const QString file = configFile();
    settings("true", file);
    // A real second process is needed, since dying without cleanup inside this one would end the
    // test as well. The child is this same program, sent into its other mode by the first
    // argument.
    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {kHoldLock, lockFolder(), file});
    QVERIFY(holder.waitForFinished(30'000));
    QCOMPARE(holder.exitStatus(), QProcess::NormalExit);
    // The child exits with 0 only if it did get the lock, and with 1 otherwise. Without this check
    // a child that never held it would let the test pass for nothing.
    QCOMPARE(holder.exitCode(), 0);
    // The leftover file is still in place, so the START below takes over an abandoned lock rather
    // than making the first one.
    QVERIFY(QFile::exists(SchedulerLock::lockPath(lockFolder(), file)));

    Session session(settingsPath(), lockFolder());
    session.station->formCreate();
    QVERIFY(session.station->started());
    QVERIFY(session.dialogs.messages.isEmpty());
}

void SchedulerLockTest::anyContentIsTakenOver_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addRow("empty (a crash before the write)") << QByteArray();
    // The length is passed because the text contains a zero byte, at which a plain C string would
    // end.
    QTest::addRow("garbage") << QByteArray("\x01\xff garbage \n\n\x00 tail", 18);
    // 2147483646 lies above the highest PID Linux gives out, so no running process can bear it.
    QTest::addRow("an ended holder's text") << QByteArray("tavirond 2147483646\n");
    QTest::addRow("no line end") << QByteArray("taviron 1");
    QTest::addRow("a megabyte") << QByteArray(1024 * 1024, 'x');
}

// A lock file nobody holds is taken, whatever it holds: a holder that ended mid-write left
// it empty or half written, and another user may have put anything there. The holder's
// text replaces it, and a second taker is refused naming the holder.
void SchedulerLockTest::anyContentIsTakenOver()
{
    QFETCH(QByteArray, content);
    const QString file = configFile();
    const QString lockFile = SchedulerLock::lockPath(lockFolder(), file);
    writeBytes(lockFile, content);

    SchedulerLock first(lockFolder());
    QCOMPARE(first.acquire(file).outcome, SchedulerLock::Outcome::Acquired);
    const QByteArray holder = SchedulerLock::holderText(QCoreApplication::applicationName(),
                                                        QCoreApplication::applicationPid());
    // The whole file is compared, so nothing of the old content may remain. Writing over the start
    // of the megabyte without cutting the file would leave a tail of x and fail here.
    QCOMPARE(readBytes(lockFile), holder);
    QCOMPARE(holder, QCoreApplication::applicationName().toUtf8() + ' ' +
                         QByteArray::number(QCoreApplication::applicationPid()) + '\n');

    SchedulerLock second(lockFolder());
    const SchedulerLock::Result refused = second.acquire(file);
    QCOMPARE(refused.outcome, SchedulerLock::Outcome::HeldElsewhere);
    QVERIFY2(refused.text.contains(QStringLiteral("(%1, PID %2)")
                                       .arg(QCoreApplication::applicationName())
                                       .arg(QCoreApplication::applicationPid())),
             qPrintable(refused.text));
    // Letting go leaves nothing behind.
    first.release();
    QVERIFY(!QFileInfo::exists(lockFile));
    // The lock file was just removed, so this acquire has to create it afresh.
    QCOMPARE(second.acquire(file).outcome, SchedulerLock::Outcome::Acquired);
}

void SchedulerLockTest::whatIsNotALockFileIsNeverOpenedAsOne_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addRow("FIFO") << "fifo"
                          << "potok (FIFO)";
    QTest::addRow("folder") << "folder"
                            << "to jest folder";
    QTest::addRow("socket") << "socket"
                            << "gniazdo";
    QTest::addRow("link to a file") << "link"
                                    << "dowiązanie symboliczne";
    QTest::addRow("link to nothing") << "dangling"
                                     << "dowiązanie symboliczne";
    // This reason is the system's own error text for a missing path, while the others are the
    // program's Polish words for what it found at the name.
    QTest::addRow("no lock folder") << "no folder"
                                    << "No such file or directory";
}

// Whatever another user put at the lock's name, taking the lock opens nothing that can
// block and writes through no link: there is no lock then, and START runs saying so.
void SchedulerLockTest::whatIsNotALockFileIsNeverOpenedAsOne()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString file = configFile();
    QString folder = lockFolder();
    if (kind == "no folder")
        folder = dir_->filePath("nowhere");
    const QString lockFile = SchedulerLock::lockPath(folder, file);
    const QByteArray name = QFile::encodeName(lockFile);
    const QString target = dir_->filePath("victim.txt");
    // The links lead to this file or to nothing. Its content is read again after the attempt and
    // would show a write made through the link.
    writeBytes(target, "kept");
    // Opening a FIFO for reading or writing alone normally waits for the other end, so a plain
    // open could hang here for good.
    if (kind == "fifo")
        QCOMPARE(::mkfifo(name.constData(), 0666), 0);
    if (kind == "folder")
        QVERIFY(QDir().mkdir(lockFile));
    if (kind == "socket") {
        // bind() creates the socket's file, and closing the descriptor does not remove it, so the
        // name stays taken after the close.
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path is a small fixed array. A long temporary folder fails here instead of running
        // past its end, and the strict comparison leaves room for the closing zero already set by
        // address{}.
        QVERIFY(size_t(name.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(listener);
    }
    if (kind == "link")
        QVERIFY(QFile::link(target, lockFile));
    // If the lock were created through this link, the file it names would come into being; a later
    // check makes sure that it did not.
    if (kind == "dangling")
        QVERIFY(QFile::link(dir_->filePath("nothing"), lockFile));

    ReadBound bound;
    // The bound is twice the second allowed below. An acquire that got away only by waiting for
    // the bound would fail, so the answer must come from seeing what stands at the name.
    bound.timeout = 2s;
    SchedulerLock lock(folder, bound);
    QElapsedTimer timer;
    timer.start();
    const SchedulerLock::Result result = lock.acquire(file);
    // Unavailable is kept apart from HeldElsewhere because a Station treats them differently: it
    // refuses START when another holder is known, and runs when no lock can be had.
    QCOMPARE(result.outcome, SchedulerLock::Outcome::Unavailable);
    QVERIFY(!lock.held());
    QVERIFY2(result.text.startsWith("nie można założyć blokady " + lockFile + ": "),
             qPrintable(result.text));
    QVERIFY2(result.text.contains(reason), qPrintable(result.text));
    QVERIFY(timer.elapsed() < 1'000);
    QCOMPARE(readBytes(target), QByteArray("kept"));
    if (kind == "dangling")
        QVERIFY(!QFileInfo::exists(dir_->filePath("nothing")));

    // The window's START runs all the same, and says once that it could not lock.
    settings("", file);
    Session session(settingsPath(), folder, bound);
    QSignalSpy log(session.station.get(), &Station::logAppended);
    session.station->formCreate();
    session.station->setStart(true);
    QVERIFY(session.station->started());
    // The warning goes to the log and not to a dialog, so a START restored with nobody at the
    // screen is not held up by a message.
    QVERIFY(session.dialogs.messages.isEmpty());
    int warnings = 0;
    for (const QList<QVariant> &line : log)
        warnings += line.at(0).toString().contains("nie można założyć blokady") ? 1 : 0;
    QCOMPARE(warnings, 1);
}

void SchedulerLockTest::holderNames_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("name");
    QTest::addRow("name and PID") << QByteArray("tavirond 1234\n") << "tavirond, PID 1234";
    QTest::addRow("blanks around") << QByteArray("  taviron\t 77 \n\n") << "taviron, PID 77";
    QTest::addRow("PID alone") << QByteArray("1234") << "PID 1234";
    QTest::addRow("empty") << QByteArray() << "";
    QTest::addRow("no PID") << QByteArray("taviron\n") << "";
    QTest::addRow("three words") << QByteArray("a b 12") << "";
    QTest::addRow("negative PID") << QByteArray("taviron -5") << "";
    // A sign is refused even where a number parser would take it, as +5 would be read as 5: the
    // PID has to be digits alone.
    QTest::addRow("signed PID") << QByteArray("taviron +5") << "";
    // A name unfit to show is dropped and the PID kept. The reverse does not hold: without a good
    // PID the whole text yields nothing, as the row "no PID" shows.
    QTest::addRow("control in the name") << QByteArray("ta\x1bviron 12") << "PID 12";
    // 65 letters are one past the limit given in the row's name, so the name is dropped whole
    // rather than cut.
    QTest::addRow("name past 64") << QByteArray(65, 'n') + " 12"
                                  << "PID 12";
}

void SchedulerLockTest::holderNames()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, name);
    QCOMPARE(SchedulerLock::holderName(text), name);
}

// Where no lock can be taken, START runs and says so once, not at every minute.
void SchedulerLockTest::noLockStartsAndSaysSoOnce()
{
    const QString file = configFile();
    settings("true", file);
    // This folder is never created, so no lock file can be made in it.
    Session session(settingsPath(), dir_->filePath("nowhere"));
    QSignalSpy log(session.station.get(), &Station::logAppended);
    session.station->formCreate();
    QVERIFY(session.station->started());
    // The minutes are ticked by hand, with no waiting. Each tick is a chance to repeat the
    // warning, and the count must stay at the one made when START was restored.
    for (int i = 0; i < 3; ++i)
        session.station->minuteTick();
    int warnings = 0;
    for (const QList<QVariant> &line : log)
        warnings += line.at(0).toString().contains("nie można założyć blokady") ? 1 : 0;
    QCOMPARE(warnings, 1);
}

void SchedulerLockTest::foldersThatDoNotAnswerHoldNothing_data()
{
    QTest::addColumn<QString>("folder"); // which one is on the share: "settings" or "lock"
    // The kinds of stall travel as int, which Qt Test can store in a column without registering a
    // type.
    QTest::addColumn<int>("stalls");
    using S = StalledFiles;
    QTest::addRow("settings folder: looks") << "settings" << int(S::Looks);
    QTest::addRow("settings folder: the copy written aside") << "settings" << int(S::Creates);
    QTest::addRow("lock folder: looks") << "lock" << int(S::Looks);
    QTest::addRow("lock folder: a new lock file") << "lock" << int(S::Creates);
}

// START pressed with the settings folder or the lock folder on a share that stopped
// answering: the command returns within the bound, and START runs.
void SchedulerLockTest::foldersThatDoNotAnswerHoldNothing()
{
    QFETCH(QString, folder);
    QFETCH(int, stalls);
    const QString file = configFile();
    settings("", file);
    StalledFiles share(dir_->filePath("share"), {"taviron.ini"}, 10s, stalls);
    // Where such a file system cannot be mounted, the row is skipped with the reason and does not
    // count as a failure.
    if (!share.isMounted())
        QSKIP(qPrintable("a file system whose operations stall: " + share.problem()));
    ReadBound bound;
    bound.timeout = 100ms;
    // Only the folder named in the row lies on the share and the other is an ordinary one, so a
    // delay can be put down to the folder under test.
    Session session(folder == "settings" ? share.path("taviron.ini") : settingsPath(),
                    folder == "lock" ? dir_->filePath("share") : lockFolder(), bound);
    session.station->formCreate();
    // In the settings rows the session looks for its settings on the share and not in the file
    // written above, so the configuration file is opened here by name.
    session.station->openFile(file);
    QElapsedTimer timer;
    // Timing begins only now, so what formCreate() and openFile() spent waiting on the share is
    // not counted against START.
    timer.start();
    session.station->setStart(true);
    // Two seconds is twenty times the 100 ms bound, which leaves room for several file operations
    // that each run into it.
    QVERIFY2(timer.elapsed() < 2'000, QByteArray::number(timer.elapsed()));
    QVERIFY(session.station->started());
    QVERIFY(!share.rescued());
}

int main(int argc, char **argv)
{
    // The holder mode is settled before any test is set up. The four arguments are the program,
    // the flag, the lock folder and the configuration file, in the order that
    // lockOfAnEndedProcessIsTakenOver() passes them.
    if (argc == 4 && qstrcmp(argv[1], kHoldLock) == 0) {
        QCoreApplication application(argc, argv);
        SchedulerLock lock(QString::fromLocal8Bit(argv[2]));
        const bool held = lock.acquire(QString::fromLocal8Bit(argv[3])).outcome ==
                          SchedulerLock::Outcome::Acquired;
        // _Exit() ends the process without running destructors, so the lock object gets no chance
        // to tidy up and its file stays behind. A plain return would destroy it first, and the
        // test would no longer show a crash.
        std::_Exit(held ? 0 : 1);
    }
    // From here on this does the work of QTEST_GUILESS_MAIN, which cannot be used because it would
    // define a main() without the holder mode.
    QCoreApplication application(argc, argv);
    SchedulerLockTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_scheduler_lock.moc"
