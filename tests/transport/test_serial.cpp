/*
 * Sends lines through sendSerial to a pseudo-terminal and checks the bytes that arrive, the order
 * of port calls, the outcome and the Polish error text. In most send tests a SerialPortLink is
 * wrapped in an ObservedLink, and the pause callback writes to the same event list, so port calls
 * and waits form one sequence that can be compared whole. A refused configuration is played by a
 * fake port, because its error text must be known exactly. The other tests call helpers directly:
 * speed conversion, the advice for a failed open, and the pairing of ports with their by-id names.
 */
#include "pty_pair.h"
#include "test_files.h"
#include "transport/interrupt.h"
#include "transport/send_serial.h"
#include "transport/serial_ports.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using Outcome = SerialSendResult::Outcome;

Q_DECLARE_METATYPE(SerialSendResult::Outcome)

namespace {
// Passes every call on to the real port and notes it in `events`, with the line settings in
// force and whether anyone else could open the port while each line is written.
class ObservedLink : public SerialLink {
public:
    // Keeps references only, so the port, the pseudo-terminal and the event list must outlive this
    // object.
    ObservedLink(SerialLink &port, PtyPair &pty, QStringList &events)
        : port_(port)
        , pty_(pty)
        , events_(events)
    {}

    bool open(const QString &name) override
    {
        // Noted before the call is passed on, so an open that fails still shows up in the
        // sequence.
        events_ << "open";
        // Kept because write() gets no name and needs one to probe whether the port is held.
        name_ = name;
        return port_.open(name);
    }
    bool configure(const SerialLineSettings &settings) override
    {
        events_ << "configure";
        return port_.configure(settings);
    }
    bool write(const QByteArray &bytes) override
    {
        events_ << "write";
        // Sampled before the bytes go out, while the port is still configured. Each write
        // overwrites the sample, so after three lines it describes the third.
        settingsAtWrite = pty_.lineSettings();
        heldWhileWriting = !serialPortIsFree(name_);
        return port_.write(bytes);
    }
    void release() override
    {
        events_ << "release";
        port_.release();
    }
    QString errorString() const override { return port_.errorString(); }

    // Stays all zero until the first write, so it means nothing after a send without lines.
    termios settingsAtWrite{};
    bool heldWhileWriting = false;

private:
    SerialLink &port_;
    PtyPair &pty_;
    QStringList &events_;
    QString name_;
};

// A port that only records what it is asked to do and refuses to be configured.
class RefusingLink : public SerialLink {
public:
    // Succeeds so that the send gets as far as configure(), the step under test.
    bool open(const QString &) override
    {
        events << "open";
        return true;
    }
    bool configure(const SerialLineSettings &settings) override
    {
        events << "configure";
        // Copied so the test can check the requested settings after the send has returned.
        asked = settings;
        return false;
    }
    bool write(const QByteArray &) override
    {
        // Reports success, so a send that went on after the refusal would be betrayed by this
        // event and not by some other failure.
        events << "write";
        return true;
    }
    void release() override { events << "release"; }
    QString errorString() const override { return "Invalid baud rate value"; }

    QStringList events;
    SerialLineSettings asked;
};

// Returns at once, so a 10 s pause costs the test no time, and its true lets the send go on. The
// list is captured by reference and must outlive the callback.
SerialPause recordingPause(QStringList &events)
{
    return [&events](std::chrono::milliseconds pause) {
        events << QStringLiteral("pause %1").arg(pause.count());
        return true;
    };
}

// Mixes multi-byte UTF-8 letters with 0xFF, a byte that never occurs in UTF-8. A detour through
// QString on the way to the port would change it, and the byte comparison would fail.
const QByteArray kBeacon = "SP5ŁÓDŹ-9>APZTAV,WIDE1-1:!5213.00N/02100.00E-Zażółć \xff";
} // namespace

// Qt Test runs each private slot; one whose name ends in _data fills the table for its namesake,
// which then runs once per row. The class has no fields, so each test builds its own port and
// pseudo-terminal.
class SerialTest : public QObject {
    Q_OBJECT

private slots:
    void sendsExactBytesWithTheLineSettingsAsked_data();
    void sendsExactBytesWithTheLineSettingsAsked();
    void speedText_data();
    void speedText();
    void speedThatDoesNotConvertTouchesNoPort_data();
    void speedThatDoesNotConvertTouchesNoPort();
    void portThatCannotBeOpenedIsReported_data();
    void portThatCannotBeOpenedIsReported();
    void refusedConfigurationWritesNothing();
    void portVanishingMidSendIsReported();
    void stuckWriteIsAbandonedAndTheNextLineFollows();
    void interruptEndsTheSendAndReleasesThePort_data();
    void interruptEndsTheSendAndReleasesThePort();
    void openFailureTellsWhatToDo_data();
    void openFailureTellsWhatToDo();
    void portWithoutPermissionNamesTheGroup();
    void stableNamesBesideTheirPorts();
};

void SerialTest::sendsExactBytesWithTheLineSettingsAsked_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<QString>("speedText");
    QTest::addColumn<bool>("trim");
    QTest::addColumn<uint>("speed");
    QTest::addColumn<bool>("twoStopBits");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("nameUnderDev"); // "pts/N" as the port list gives names, else a path

    // With a pause of zero the callback is not called at all, so no "pause 0" is expected. The tab
    // and blank around the speed are accepted only because trim is set.
    QTest::addRow("beacon: LF CR, one stop bit, trimmed speed")
        << QByteArrayList{kBeacon + "\n\r"} << int(StopBits::One) << 0 << " 9600\t" << true
        << uint(B9600) << false << QStringList{"open", "configure", "write", "release"} << false;
    // The pause comes before every line, the first included: three lines give three pairs of pause
    // and write. Termios has one bit for anything above one stop bit, so one and a half is
    // expected to look like two.
    QTest::addRow("objects: CR, pause before each, one and a half stop bits")
        << QByteArrayList{"SP5X>APZTAV:;OBJ1     *a\r", "SP5X>APZTAV:;OBJ3     *c\r",
                          "SP5X>APZTAV:;OBJ5     *e\r"}
        << int(StopBits::OneAndHalf) << 10'000 << "1200" << false << uint(B1200) << true
        << QStringList{"open",  "configure",   "pause 10000", "write",  "pause 10000",
                       "write", "pause 10000", "write",       "release"}
        << false;
    QTest::addRow("two stop bits at 115200, port by its name")
        << QByteArrayList{"\r"} << int(StopBits::Two) << 0 << "115200" << false << uint(B115200)
        << true << QStringList{"open", "configure", "write", "release"} << true;
    // The pause belongs to a line, not to the send, so even 10 s leaves no event when there are no
    // lines.
    QTest::addRow("no active object: opened, configured and released, no pause")
        << QByteArrayList{} << int(StopBits::OneAndHalf) << 10'000 << "9600" << false << uint(B9600)
        << true << QStringList{"open", "configure", "release"} << false;
}

void SerialTest::sendsExactBytesWithTheLineSettingsAsked()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(int, stopBits);
    QFETCH(int, pauseMs);
    QFETCH(QString, speedText);
    QFETCH(bool, trim);
    QFETCH(uint, speed);
    QFETCH(bool, twoStopBits);
    QFETCH(QStringList, events);

    PtyPair pty;
    QVERIFY(pty.isValid());
    Interrupt interrupt;
    SerialPortLink port(interrupt);
    QStringList seen;
    // The link and the pause callback below share `seen`; with separate lists the order of pauses
    // and writes could not be checked.
    ObservedLink link(port, pty, seen);

    const SerialSend send{pty.slavePath(),
                          speedText,
                          lines,
                          StopBits(stopBits),
                          std::chrono::milliseconds(pauseMs),
                          trim};
    const SerialSendResult result = sendSerial(send, link, recordingPause(seen));

    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.linesWritten, lines.size());
    // Compares the whole sequence, so an extra, missing or misplaced call fails the row.
    QCOMPARE(seen, events);
    const QByteArray expected = lines.join();
    // Takes exactly the expected number of bytes; the next check then shows that nothing was added
    // after them, such as another line ending.
    QCOMPARE(pty.read(expected.size()), expected);
    QCOMPARE(pty.readAvailable(), QByteArray());
    // Shows that release() really gave the port up, which the "release" event alone does not
    // prove.
    QVERIFY(serialPortIsFree(pty.slavePath()));
    // Without a write the link has sampled neither the settings nor the lock, so the checks below
    // have nothing to look at.
    if (lines.isEmpty())
        return;

    QVERIFY(link.heldWhileWriting);
    const termios &t = link.settingsAtWrite;
    // cfgetospeed returns a B constant, which need not equal the number of bauds; that is why the
    // table holds B9600 and not 9600.
    QCOMPARE(uint(cfgetospeed(&t)), speed);
    // CSIZE is a mask over several bits, so the masked value is compared with CS8 and not merely
    // tested for being non-zero.
    QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(t.c_cflag & PARENB, tcflag_t(0));
    QCOMPARE((t.c_cflag & CSTOPB) != 0, twoStopBits);
    // With hardware flow control on, output could wait for a signal that a simple cable or radio
    // interface never gives.
    QCOMPARE(t.c_cflag & CRTSCTS, tcflag_t(0));
    // Software flow control gives two byte values a special meaning, so it must be off in both
    // directions for a raw byte stream.
    QCOMPARE(t.c_iflag & (IXON | IXOFF), tcflag_t(0));
}

void SerialTest::speedText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("trim");
    // The test turns a missing result into 0 with value_or, so one int column serves both
    // outcomes.
    QTest::addColumn<int>("speed"); // 0: does not convert

    QTest::addRow("plain") << "9600" << false << 9600;
    QTest::addRow("blanks, trimmed") << " 9600 " << true << 9600;
    QTest::addRow("blanks, not trimmed") << " 9600 " << false << 0;
    QTest::addRow("leading blank only, not trimmed") << " 9600" << false << 0;
    // The literal is split because a hex escape takes every hex digit that follows: "\x01115200"
    // would be read as one oversized character. The bytes 0x01 and 0x1F are not whitespace, so
    // QString::trimmed alone would leave them in place.
    QTest::addRow("control bytes, trimmed") << QString("\t\r\n\x01"
                                                       "115200\x1f ")
                                            << true << 115200;
    // Trimming works on the ends only; a blank between digits still refuses the text instead of
    // joining it to 9600.
    QTest::addRow("blank inside, trimmed") << "96 00" << true << 0;
    QTest::addRow("empty") << "" << false << 0;
    QTest::addRow("empty, trimmed") << "" << true << 0;
    QTest::addRow("only blanks, trimmed") << "   " << true << 0;
    QTest::addRow("letters O for zeros") << "96OO" << false << 0;
    // QString::toInt would take a leading plus, so the accepted form is narrower than that: digits
    // alone.
    QTest::addRow("sign") << "+9600" << false << 0;
    QTest::addRow("negative") << "-9600" << false << 0;
    QTest::addRow("zero") << "0" << false << 0;
    // The largest qint32. The next row is one more and must be refused, not wrapped to a negative
    // speed.
    QTest::addRow("largest") << "2147483647" << false << 2147483647;
    QTest::addRow("too large") << "2147483648" << false << 0;
    // Does not fit in 64 bits either, so converting to a wider type and checking the range
    // afterwards would not be enough.
    QTest::addRow("far too large") << "99999999999999999999" << false << 0;
    // QChar::isDigit is true for these characters, so a check built on it would let them through;
    // only ASCII digits count.
    QTest::addRow("Arabic-Indic digits") << QString::fromUtf8("٩٦٠٠") << false << 0;
}

void SerialTest::speedText()
{
    QFETCH(QString, text);
    QFETCH(bool, trim);
    QFETCH(int, speed);

    const std::optional<qint32> converted = serialSpeedFromText(text, trim);
    QCOMPARE(converted.value_or(0), speed);
}

void SerialTest::speedThatDoesNotConvertTouchesNoPort_data()
{
    QTest::addColumn<QString>("speedText");
    QTest::addColumn<bool>("trim");
    QTest::addRow("blanks, not trimmed") << " 9600 " << false;
    QTest::addRow("empty") << "" << true;
    QTest::addRow("letters") << "96OO" << false;
}

// The speed is converted before the port is opened. The expected event list is therefore empty,
// without even a release, and a typing mistake cannot disturb a device.
void SerialTest::speedThatDoesNotConvertTouchesNoPort()
{
    QFETCH(QString, speedText);
    QFETCH(bool, trim);

    PtyPair pty;
    QVERIFY(pty.isValid());
    Interrupt interrupt;
    SerialPortLink port(interrupt);
    QStringList seen;
    ObservedLink link(port, pty, seen);

    const SerialSend send{pty.slavePath(),      speedText,        {"frame\r"},
                          StopBits::OneAndHalf, kSerialLinePause, trim};
    const SerialSendResult result = sendSerial(send, link, recordingPause(seen));

    QCOMPARE(result.outcome, Outcome::InvalidSpeed);
    QCOMPARE(result.linesWritten, 0);
    QCOMPARE(result.error, invalidSerialSpeedMessage(speedText));
    // The line above builds its expectation with the same function the send may use, so this one
    // checks the content separately: the text is quoted as typed, with " 9600 " keeping its
    // blanks.
    QVERIFY(result.error.contains('"' + speedText + '"'));
    QCOMPARE(seen, QStringList());
    QCOMPARE(pty.readAvailable(), QByteArray());
    QVERIFY(serialPortIsFree(pty.slavePath()));
}

// A row passes only if its name cannot be opened on the machine that runs the test.
void SerialTest::portThatCannotBeOpenedIsReported_data()
{
    QTest::addColumn<QString>("name");
    QTest::addRow("nothing chosen") << "?";
    QTest::addRow("empty") << "";
    QTest::addRow("port not on this machine") << "ttyNOSUCH7";
    QTest::addRow("device path that does not exist") << "/dev/taviron-no-such-port";
    QTest::addRow("channel name in lower case") << "aprsis";
}

void SerialTest::portThatCannotBeOpenedIsReported()
{
    QFETCH(QString, name);

    Interrupt interrupt;
    SerialPortLink port(interrupt);
    QStringList seen;
    // Needed only to construct the ObservedLink, which reads it in write(); a failed open never
    // gets that far.
    PtyPair unused;
    ObservedLink link(port, unused, seen);

    const SerialSend send{name, "9600", {"one\r", "two\r"}, StopBits::OneAndHalf, kSerialLinePause,
                          false};
    const SerialSendResult result = sendSerial(send, link, recordingPause(seen));

    QCOMPARE(result.outcome, Outcome::OpenFailed);
    QCOMPARE(result.linesWritten, 0);
    // Nothing is written and nothing waited for, and the port object is let go.
    QCOMPARE(seen, (QStringList{"open", "release"}));
    // The name is quoted as given, so an empty one shows as a pair of quotes.
    const QString prefix = QStringLiteral("Nie można otworzyć portu \"%1\": ").arg(name);
    QVERIFY2(result.error.startsWith(prefix), qPrintable(result.error));
    // The reason depends on the system and its language, so only its presence is checked.
    QVERIFY2(result.error.size() > prefix.size(), "the system's reason is missing");
}

// Once open() has succeeded, a refused configuration must still end in release(), with no pause
// and no write between them.
void SerialTest::refusedConfigurationWritesNothing()
{
    RefusingLink link;
    QStringList pauses;
    const SerialSend send{"ttyUSB0", " 4800 ", {"frame\n\r"}, StopBits::One, 0ms, true};

    const SerialSendResult result = sendSerial(send, link, recordingPause(pauses));

    QCOMPARE(result.outcome, Outcome::ConfigureFailed);
    QCOMPARE(link.events, (QStringList{"open", "configure", "release"}));
    QCOMPARE(pauses, QStringList());
    // The full text can be compared here because RefusingLink always gives the same reason.
    QCOMPARE(
        result.error,
        QStringLiteral("Nie można ustawić parametrów portu \"ttyUSB0\": Invalid baud rate value"));
    // The blanks of " 4800 " are gone because trim is set; the port is handed a number, never the
    // typed text.
    QCOMPARE(link.asked.speed, 4800);
    QCOMPARE(link.asked.dataBits, QSerialPort::Data8);
    QCOMPARE(link.asked.parity, QSerialPort::NoParity);
    QCOMPARE(link.asked.stopBits, StopBits::One);
    QCOMPARE(link.asked.flowControl, QSerialPort::NoFlowControl);
}

void SerialTest::portVanishingMidSendIsReported()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    const QString path = pty.slavePath();
    Interrupt interrupt;
    SerialPortLink port(interrupt);
    QStringList seen;
    ObservedLink link(port, pty, seen);

    // The adapter is pulled out during the pause before the second line.
    int pauses = 0;
    QByteArray beforeRemoval;
    const auto pause = [&](std::chrono::milliseconds duration) {
        seen << QStringLiteral("pause %1").arg(duration.count());
        // The first pause precedes "first", the second precedes "second", so closing here leaves
        // exactly one line delivered.
        if (++pauses == 2) {
            // Reads the 6 bytes of "first" and its CR before the master is closed, since they
            // could not be read from it afterwards.
            beforeRemoval = pty.read(6);
            pty.closeMaster();
        }
        return true;
    };
    const SerialSend send{
        path, "9600", {"first\r", "second\r", "third\r"}, StopBits::OneAndHalf, kSerialLinePause,
        false};
    const SerialSendResult result = sendSerial(send, link, pause);

    QCOMPARE(beforeRemoval, QByteArray("first\r"));
    QCOMPARE(result.outcome, Outcome::WriteFailed);
    // Only the line written before the removal counts; the two failed ones do not.
    QCOMPARE(result.linesWritten, 1);
    // A failed write does not end the send: the third line still gets its pause and its attempt,
    // and release comes once, at the end.
    QCOMPARE(seen, (QStringList{"open", "configure", "pause 10000", "write", "pause 10000", "write",
                                "pause 10000", "write", "release"}));
    QVERIFY2(result.error.startsWith(QStringLiteral("Błąd zapisu do portu \"%1\": ").arg(path)),
             qPrintable(result.error));
    // The system's reason, not the write limit running out.
    QVERIFY2(!result.error.contains("ms"), qPrintable(result.error));
}

void SerialTest::stuckWriteIsAbandonedAndTheNextLineFollows()
{
    PtyPair pty; // nobody reads the master, so the pseudo-terminal fills up
    QVERIFY(pty.isValid());
    Interrupt interrupt;
    // A short write limit keeps the test quick. The same 200 ms must appear in the error text
    // checked below.
    SerialPortLink link(interrupt, 200ms);

    // One mebibyte, 1,048,576 bytes, far more than a pseudo-terminal buffers, so the write cannot
    // finish while nobody reads.
    const QByteArray huge(1 << 20, 'x');
    const SerialSend send{pty.slavePath(), "9600", {huge, "next\r"}, StopBits::One, 0ms, false};
    QStringList pauses;
    const SerialSendResult result = sendSerial(send, link, recordingPause(pauses));

    QCOMPARE(result.outcome, Outcome::WriteFailed);
    // The abandoned line is not counted, the one after it is. The outcome stays WriteFailed
    // although the last write succeeded.
    QCOMPARE(result.linesWritten, 1);
    QVERIFY2(result.error.endsWith("port nie przyjął danych w ciągu 200 ms"),
             qPrintable(result.error));
    QVERIFY(serialPortIsFree(pty.slavePath()));
    // What was left of the stuck line was dropped, and the next line went out whole.
    QVERIFY(pty.readAvailable().endsWith("next\r"));
}

void SerialTest::interruptEndsTheSendAndReleasesThePort_data()
{
    QTest::addColumn<bool>("duringWrite");
    QTest::addRow("during a pause") << false;
    QTest::addRow("during a write the port does not take") << true;
}

void SerialTest::interruptEndsTheSendAndReleasesThePort()
{
    QFETCH(bool, duringWrite);

    PtyPair pty;
    QVERIFY(pty.isValid());
    Interrupt interrupt;
    SerialSend send{pty.slavePath(), "9600", {}, StopBits::OneAndHalf, 0ms, false};
    // Two ways of being stuck: a line too big for the port with no pause, or a pause of one hour
    // before a small line.
    if (duringWrite)
        send.lines = {QByteArray(1 << 20, 'x'), "after\r"};
    else
        send = {pty.slavePath(),       "9600", {"first\r"}, StopBits::OneAndHalf,
                std::chrono::hours(1), false};

    // Quitting the program, as seen from the job; the long limits would fail the test
    // rather than let it hang.
    std::thread quitter([&interrupt] {
        std::this_thread::sleep_for(100ms);
        interrupt.request();
    });
    // This overload takes the interrupt and a write limit instead of a link and a pause callback,
    // so the wait being interrupted is a real one.
    const SerialSendResult result = sendSerial(send, interrupt, 20s);
    // Joined before any check, because a failing QCOMPARE returns from the function, and
    // destroying a thread that is still joinable terminates the program.
    quitter.join();

    QCOMPARE(result.outcome, Outcome::Interrupted);
    // Zero in both rows: the big line never finished, and the line after it must not be sent once
    // the interrupt has come.
    QCOMPARE(result.linesWritten, 0);
    QVERIFY(serialPortIsFree(pty.slavePath()));
    // In the write case part of the big line may already have got through, so silence can be
    // demanded only after an interrupted pause.
    if (!duringWrite)
        QCOMPARE(pty.readAvailable(), QByteArray());
}

void SerialTest::openFailureTellsWhatToDo_data()
{
    QTest::addColumn<QSerialPort::SerialPortError>("error");
    QTest::addColumn<bool>("accessDenied");
    QTest::addColumn<QString>("text");
    const QString reason = "Permission denied";
    QTest::addRow("no permission")
        << QSerialPort::PermissionError << true
        << "Permission denied – brak uprawnień do portu: użytkownik musi należeć do grupy "
           "dialout (sudo adduser $USER dialout, potem zalogować się ponownie)";
    // Qt says the same of a port another program has locked: that is not the group.
    QTest::addRow("locked by another program") << QSerialPort::PermissionError << false << reason;
    QTest::addRow("no such port") << QSerialPort::DeviceNotFoundError << false
                                  << "Permission denied – nie ma takiego portu";
    // The access flag alone does not bring the advice about the group; the error must be
    // PermissionError as well.
    QTest::addRow("anything else") << QSerialPort::OpenError << true << reason;
}

void SerialTest::openFailureTellsWhatToDo()
{
    QFETCH(QSerialPort::SerialPortError, error);
    QFETCH(bool, accessDenied);
    QFETCH(QString, text);
    // The system's text is passed in, so every combination can be checked without a device in that
    // state.
    QCOMPARE(serialOpenFailure(error, "Permission denied", accessDenied), text);
}

void SerialTest::portWithoutPermissionNamesTheGroup()
{
    // Root is not held back by file modes, so the chmod below would deny it nothing.
    if (::geteuid() == 0)
        QSKIP("the superuser opens any device");
    PtyPair pty;
    QVERIFY(pty.isValid());
    // Takes all permissions from the slave device, so the open fails on access and not because the
    // device is missing or locked.
    QVERIFY(::chmod(QFile::encodeName(pty.slavePath()).constData(), 0) == 0);
    Interrupt interrupt;
    SerialPortLink port(interrupt);
    QVERIFY(!port.open(pty.slavePath()));
    // Checks that the port itself recognises denied access and asks for the advice, which the
    // table test above supplies by hand.
    QVERIFY2(port.errorString().contains("grupy dialout"), qPrintable(port.errorString()));
}

void SerialTest::stableNamesBesideTheirPorts()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDir root(dir.path());
    QVERIFY(root.mkpath("dev/serial/by-id"));
    // Empty ordinary files are enough, since only names and links matter here and nothing is
    // opened as a port.
    for (const char *device : {"ttyUSB0", "ttyUSB1", "ttyACM0"})
        writeBytes(root.filePath(QStringLiteral("dev/") + device), {});
    const QString byId = root.filePath("dev/serial/by-id");
    const auto link = [&](const QString &name, const QString &device) {
        // The target is relative to the folder of the link: from dev/serial/by-id, "../../ttyUSB0"
        // leads to dev/ttyUSB0.
        return QFile::link("../../" + device, byId + u'/' + name);
    };
    QVERIFY(link("usb-Prolific_B-if00-port0", "ttyUSB0"));
    QVERIFY(link("usb-FTDI_FT232R_A1-if00-port0", "ttyUSB1"));
    // Created after A1 but expected before it, so the names of one port must come out sorted.
    QVERIFY(link("usb-FTDI_FT232R_A0-if00-port0", "ttyUSB1"));
    QVERIFY(link("usb-Arduino-if00", "ttyACM0")); // not among the ports found
    QVERIFY(link("usb-gone-if00", "ttyUSB7"));    // a link to nothing

    // Each port is followed by its own stable names and the order of the ports is kept. ttyS0 has
    // no link and stands alone; the links to ttyACM0 and ttyUSB7 are left out because those ports
    // are not in the list.
    QCOMPARE(withStableNames({"ttyS0", "ttyUSB0", "ttyUSB1"}, byId),
             (QStringList{"ttyS0", "ttyUSB0", byId + "/usb-Prolific_B-if00-port0", "ttyUSB1",
                          byId + "/usb-FTDI_FT232R_A0-if00-port0",
                          byId + "/usb-FTDI_FT232R_A1-if00-port0"}));
    // Without the folder (no USB adapter plugged in), the ports alone.
    QCOMPARE(withStableNames({"ttyS0"}, root.filePath("nothing")), QStringList{"ttyS0"});
}

// Gives the tests a QCoreApplication without a GUI. The moc file is included below because a
// Q_OBJECT class defined in a source file needs its generated code in the same unit.
QTEST_GUILESS_MAIN(SerialTest)
#include "test_serial.moc"
