/*
 * Drives the sending of a saved configuration to a serial device, mostly through a Station that
 * opens one end of a pty pair while the test reads the other. start() saves the configuration,
 * writes a settings file that points to it and builds the Station with an inline worker and a
 * pause hook that records, so results can be checked as soon as programDevice() returns. What
 * happened is read from the recorded dialogs, pauses and progress signals. The last test goes
 * round the Station and calls the free programDevice() with a link that fails on demand.
 */
#include "beacon/station.h"
#include "config/config_file.h"
#include "device/programming.h"
#include "pty_pair.h"
#include "recording_dialogs.h"
#include "test_files.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;

namespace {

// A configuration whose every line is its own number, so each sent line shows where it
// came from; the passcode is one no device may ever see.
Configuration numbered()
{
    Configuration c;
    for (int n = 1; n <= kConfigurationLines; ++n)
        c.line(n) = QStringLiteral("line %1").arg(n);
    c.connection.passcode = "SECRET";
    // The speed has to be a plain number: text such as "96OO" or " 9600" ends the run with an
    // error before a byte is sent.
    c.connection.pspeed = "9600";
    return c;
}

// A link that takes `good` writes and fails the next one.
class FailingLink : public SerialLink {
public:
    explicit FailingLink(int good)
        : good_(good)
    {}
    QList<QByteArray> written;
    bool released = false;

    bool open(const QString &) override { return true; }
    bool configure(const SerialLineSettings &) override { return true; }
    bool write(const QByteArray &bytes) override
    {
        // The count of stored writes is compared, so with good = 7 the first seven succeed and the
        // eighth fails. A failed write is not stored, so later ones fail as well.
        if (written.size() == good_)
            return false;
        written.append(bytes);
        return true;
    }
    void release() override { released = true; }
    // The error of the run has to quote this text unchanged, non-ASCII letters included.
    QString errorString() const override { return QStringLiteral("urządzenie odłączone"); }

private:
    int good_;
};

} // namespace

class ProgrammingTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void writesLinesOneToThirty();
    void shortFileGivesLoneCarriageReturns();
    void refusals_data();
    void refusals();
    void failuresWriteNothingAndClaimNothing_data();
    void failuresWriteNothingAndClaimNothing();
    void writeFailureStopsTheRun();

private:
    // A saved configuration (current, no unsaved changes) programmed on `port`.
    void start(Configuration configuration, const QString &port);
    QString path(const QString &name) const { return dir_->filePath(name); }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<RecordingDialogs> dialogs_;
    // Declared after the dialogs it reports to, so it is destroyed before them.
    std::unique_ptr<Station> station_;
    QList<std::chrono::milliseconds> pauses_;
    std::unique_ptr<QSignalSpy> progress_;
};

void ProgrammingTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    dialogs_ = std::make_unique<RecordingDialogs>();
    pauses_.clear();
}

void ProgrammingTest::cleanup()
{
    // The spy goes before the Station it watches, and the Station before init() replaces the
    // dialogs it still refers to.
    progress_.reset();
    station_.reset();
}

void ProgrammingTest::start(Configuration configuration, const QString &port)
{
    configuration.rsoption = port;
    const QString file = path("device.conf");
    QVERIFY(writeConfigurationFile(file, configuration).ok());
    // The lastfile entry is what makes formCreate() load device.conf; the test hands the Station
    // no other path to it.
    writeBytes(path("taviron.ini"), "[MAIN]\nlastfile=" + file.toUtf8() + "\n");
    Station::Setup setup;
    setup.settingsPath = path("taviron.ini");
    setup.lockFolder = QFileInfo(path("taviron.ini")).absolutePath();
    // An empty list keeps the serial ports of the machine out of the test.
    setup.serialPorts = [] {
        return QStringList();
    };
    // The tests look at dialogs and progress right after programDevice() without waiting, which
    // relies on the work being done inside that call.
    setup.workerMode = ChannelWorker::Mode::Inline;
    // Recorded instead of slept: 30 lines at 150 ms would take 4.5 s for each full run. Returning
    // true lets the run go on.
    setup.seams.pause = [this](const Interrupt &, std::chrono::milliseconds pause) {
        pauses_.append(pause);
        return true;
    };
    station_ = std::make_unique<Station>(*dialogs_, setup);
    // Attached before formCreate(), so progress reported while loading would be counted too.
    progress_ = std::make_unique<QSignalSpy>(station_.get(), &Station::progressChanged);
    station_->formCreate();
    QCOMPARE(dialogs_->errors, QStringList());
    QVERIFY(!station_->unsavedChanges());
}

void ProgrammingTest::writesLinesOneToThirty()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    start(numbered(), pty.slavePath());
    station_->programDevice();

    QByteArray expected;
    for (int n = 1; n <= kDeviceLines; ++n)
        expected += numbered().line(n).toUtf8() + '\r';
    const QByteArray got = pty.read(expected.size());
    QCOMPARE(got, expected);
    // Reading exactly the expected size would hide surplus bytes, so the pty must also be empty
    // afterwards.
    QCOMPARE(pty.readAvailable(), QByteArray());
    QVERIFY(!got.contains("SECRET"));
    QVERIFY(!got.contains('\n'));

    // Progress rises by 3 for each line, 3, 6 and so on up to 90 for the thirtieth, then jumps to
    // 100 and returns to 0.
    QList<int> values;
    for (const QList<QVariant> &signal : *progress_)
        values.append(signal[0].toInt());
    QList<int> expectedValues;
    for (int i = 1; i <= kDeviceLines; ++i)
        expectedValues.append(3 * i);
    expectedValues << 100 << 0;
    QCOMPARE(values, expectedValues);
    QCOMPARE(pauses_, QList<std::chrono::milliseconds>(kDeviceLines, 150ms));
    QCOMPARE(dialogs_->messages, QStringList{Station::programmedText()});
    QVERIFY(serialPortIsFree(pty.slavePath()));
}

void ProgrammingTest::shortFileGivesLoneCarriageReturns()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    start(numbered(), pty.slavePath());
    QByteArray tenLines;
    for (int n = 1; n <= 10; ++n)
        tenLines += "line " + QByteArray::number(n) + "\r\n";
    // The file is shortened after the Station has loaded all its lines, so the expected bytes show
    // that the file on disk is sent and not the texts in memory. Its ten lines lose their LF, and
    // the twenty missing ones go out as a bare CR each.
    writeBytes(station_->currentFile(), tenLines);
    station_->programDevice();
    const QByteArray expected = QByteArray(tenLines).replace("\r\n", "\r") + QByteArray(20, '\r');
    QCOMPARE(pty.read(expected.size()), expected);
    QCOMPARE(pty.readAvailable(), QByteArray());
    QCOMPARE(dialogs_->messages, QStringList{Station::programmedText()});
}

void ProgrammingTest::refusals_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("edited");
    QTest::addColumn<QString>("message");
    const QString noPort = Station::noDevicePortText();
    const QString notSaved = Station::notSavedForProgrammingText();
    QTest::addRow("no port chosen") << "?" << false << noPort;
    QTest::addRow("empty port") << "" << false << noPort;
    // With both faults present the missing port is the one reported.
    QTest::addRow("no port and unsaved") << "?" << true << noPort;
    QTest::addRow("unsaved edit") << "ttyS0" << true << notSaved;
}

void ProgrammingTest::refusals()
{
    QFETCH(QString, port);
    QFETCH(bool, edited);
    QFETCH(QString, message);
    start(numbered(), port);
    if (edited)
        station_->setLine(configurationLine(EntryField::Comment, 2), "-changed");
    station_->programDevice();
    QCOMPARE(dialogs_->messages, QStringList{message});
    QCOMPARE(progress_->size(), 0);
    QVERIFY(!station_->worker().busy());
}

void ProgrammingTest::failuresWriteNothingAndClaimNothing_data()
{
    QTest::addColumn<QString>("speed");
    QTest::addColumn<bool>("missingPort");
    QTest::addColumn<bool>("missingFile");
    QTest::addColumn<QString>("error");
    QTest::addRow("port cannot be opened") << "9600" << true << false << "ttyNOSUCHDEVICE";
    QTest::addRow("speed text not a number") << "96OO" << false << false << "96OO";
    QTest::addRow("blanks around the speed") << " 9600" << false << false << " 9600";
    QTest::addRow("file gone") << "9600" << false << true << "device.conf";
}

void ProgrammingTest::failuresWriteNothingAndClaimNothing()
{
    QFETCH(QString, speed);
    QFETCH(bool, missingPort);
    QFETCH(bool, missingFile);
    QFETCH(QString, error);
    PtyPair pty;
    QVERIFY(pty.isValid());
    Configuration c = numbered();
    c.connection.pspeed = speed;
    start(c, missingPort ? QStringLiteral("ttyNOSUCHDEVICE") : pty.slavePath());
    if (missingFile)
        QVERIFY(QFile::remove(station_->currentFile()));
    station_->programDevice();
    QCOMPARE(dialogs_->messages, QStringList());
    QCOMPARE(dialogs_->errors.size(), 1);
    QVERIFY2(dialogs_->errors[0].contains(error), qPrintable(dialogs_->errors[0]));
    QCOMPARE(pty.readAvailable(), QByteArray());
    // A failed run may still reset the progress to 0, but must not show any advance.
    for (const QList<QVariant> &signal : *progress_)
        QCOMPARE(signal[0].toInt(), 0);
    QVERIFY(serialPortIsFree(pty.slavePath()));
}

void ProgrammingTest::writeFailureStopsTheRun()
{
    const QString file = path("device.conf");
    QVERIFY(writeConfigurationFile(file, numbered()).ok());
    FailingLink link(7);
    QList<int> progress;
    ProgrammingSteps steps;
    steps.pause = [](std::chrono::milliseconds) {
        return true;
    };
    steps.progress = [&progress](int value) {
        progress.append(value);
    };
    // Seven lines got through, so progress stops at 7 * 3 = 21 with no final 100 or 0, and the
    // link is released despite the failure.
    const ProgrammingResult result = programDevice({"ttyUSB0", "9600", file}, link, steps);
    QCOMPARE(result.outcome, ProgrammingResult::Outcome::WriteFailed);
    QCOMPARE(result.linesWritten, 7);
    QVERIFY2(result.error.contains("\"ttyUSB0\"") && result.error.contains("wysłano 7 z 30") &&
                 result.error.contains("urządzenie odłączone"),
             qPrintable(result.error));
    QCOMPARE(link.written.size(), 7);
    QCOMPARE(progress.last(), 21);
    QVERIFY(link.released);
}

QTEST_GUILESS_MAIN(ProgrammingTest)
#include "test_programming.moc"
