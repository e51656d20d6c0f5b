/*
 * Checks reading and saving of the station's configuration file, a text of 36 lines, down to the
 * exact bytes. Most tests write a file into a temporary folder, read or save it through the public
 * functions, and compare the result, the error text and the file left on disk. Two rules run
 * through them: a read that fails leaves the caller's Configuration as it was, and a save that
 * fails leaves the previous file as it was. The last tests hold the file work still on purpose, to
 * show that the caller gets away in time and that the work left behind does no harm later.
 */
#include "config/config_file.h"
#include "config/file_guard.h"
#include "stalled_files.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <future>
#include <iconv.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace std::chrono_literals;

class ConfigFileTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and before each row of a data table, so no row sees
    // files left by another. Replacing the old folder object deletes that folder with its
    // contents.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }
    void defaultsGiveExactBytes();
    void saveAndReadBackKeepsEveryText();
    void readingRules_data();
    void readingRules();
    void longLineAndInvalidUtf8();
    void readsOnlyTheLinesAskedFor();
    void missingOrUnopenableFileReportsReason_data();
    void missingOrUnopenableFileReportsReason();
    void lineBreaksInsideValuesKeepTheLayout();
    void saveKeepsTheAccessOfTheFileItReplaces_data();
    void saveKeepsTheAccessOfTheFileItReplaces();
    void failedSaveKeepsPreviousFile();
    void saveIntoReadOnlyFolderKeepsPreviousFile();
    void readRefusesWhatIsNotARegularFile_data();
    void readRefusesWhatIsNotARegularFile();
    void saveRefusesWhatIsNotARegularFile_data();
    void saveRefusesWhatIsNotARegularFile();
    void saveWritesThroughALinkToARegularFile();
    void saveOntoAFullDiskKeepsPreviousFile();
    void linesNotInUtf8ReadAsWindows1250_data();
    void linesNotInUtf8ReadAsWindows1250();
    void windows1250TableAgreesWithTheSystem();
    void utf16FileIsRefused_data();
    void utf16FileIsRefused();
    void overLongLinesAreCutAtTheFieldLimit_data();
    void overLongLinesAreCutAtTheFieldLimit();
    void readTakesNoMoreThanItsLimit();
    void whatIsNotAConfigurationIsRefused_data();
    void whatIsNotAConfigurationIsRefused();
    void boundedWaitEnds_data();
    void boundedWaitEnds();
    void saveGivenUpNeverReplacesTheFile();
    void fileThatDoesNotAnswerIsGivenUp_data();
    void fileThatDoesNotAnswerIsGivenUp();

private:
    // Makes at `name` the thing a row names: "fifo", "device", "folder", "loop" (a link to
    // itself), "dangling" (a link to nothing), "fifo link" (a link to a FIFO). "device" is
    // a node of /dev/null's kind when the superuser can make one, else /dev/zero itself;
    // returns the path to use.
    QString makeSpecial(const QString &kind, const QString &name);
    QString path(const QString &name) const { return dir_->filePath(name); }
    std::unique_ptr<QTemporaryDir> dir_; // fresh for every test
};

// A configuration whose 36 texts all differ, with the awkward cases of real files.
static Configuration sampleConfiguration()
{
    Configuration c;
    // Numbers every line first; the assignments below then overwrite some of them, so they have to
    // come after this loop.
    for (int n = 1; n <= kConfigurationLines; ++n)
        c.line(n) = QStringLiteral("line %1").arg(n);
    c.station.CallSign = "SP5ŁÓDŹ-9";
    // Spaces at the start or end of a value belong to it and have to survive a save and a read.
    c.objects[0].O = "  lead";
    c.objects[1].O = "trail  ";
    // An empty value still takes up its line; if it were dropped, everything after it would move
    // up by one.
    c.objects[2].O = "";
    c.objects[3].O = "ABCDEFGHIJKL";
    c.objects[1].Timing = "17";
    c.station.CallSignPath = "Ścieżka";
    c.connection.passcode = "";
    c.connection.pspeed = " 9600 ";
    return c;
}

void ConfigFileTest::defaultsGiveExactBytes()
{
    const QString file = path("defaults.conf");
    QVERIFY(writeConfigurationFile(file, Configuration()).ok());
    // The pieces add up to the 36 lines: 1 call sign, 5 objects, 6 comments, 6 positions, 6 paths,
    // 6 times and 6 connection values. The last value is empty, so the file ends with a line end
    // standing alone.
    const QByteArray expected =
        "ZNAK STACJI Z SSID\r\n"
        "Obiekt 1\r\nObiekt 2\r\nObiekt 3\r\nObiekt 4\r\nObiekt 5\r\n" +
        QByteArray("Symbol+Komentarz\r\n").repeated(6) + QByteArray("Pozycja\r\n").repeated(6) +
        QByteArray("Ścieżka\r\n").repeated(6) + "05\r\n" + QByteArray("00\r\n").repeated(5) +
        "?\r\n?\r\n127.0.0.1\r\n?\r\n?\r\n\r\n";
    QCOMPARE(readBytes(file), expected);
}

void ConfigFileTest::saveAndReadBackKeepsEveryText()
{
    const QString file = path("sample.conf");
    const Configuration saved = sampleConfiguration();
    const FileResult written = writeConfigurationFile(file, saved);
    QVERIFY2(written.ok(), qPrintable(written.error));

    const QByteArray bytes = readBytes(file);
    // The file is UTF-8 without a byte-order mark; with one, the first line would no longer begin
    // with the call sign.
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    // Together with the check below this means exactly one line end for each value, the last one
    // included.
    QCOMPARE(bytes.count("\r\n"), kConfigurationLines);
    QVERIFY(bytes.endsWith("\r\n"));

    Configuration loaded;
    const FileResult read = readConfigurationFile(file, loaded);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.lines, kConfigurationLines);
    QCOMPARE(loaded.lines(), saved.lines());
}

void ConfigFileTest::readingRules_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("first"); // expected texts of the first lines
    // Counted from 1. 37 means that no line is expected empty, since the loop in the test then
    // does not run at all.
    QTest::addColumn<int>("emptyFrom");     // this line and all after it read empty
    QTest::addColumn<int>("extra");         // lines of text after the 36th

    const QStringList abc{"a", "b", "c"};
    QTest::addRow("CR LF") << QByteArray("a\r\nb\r\nc\r\n") << abc << 4 << 0;
    QTest::addRow("LF only") << QByteArray("a\nb\nc\n") << abc << 4 << 0;
    QTest::addRow("CR only") << QByteArray("a\rb\rc\r") << abc << 4 << 0;
    QTest::addRow("mixed ends") << QByteArray("a\rb\nc\r\n") << abc << 4 << 0;
    QTest::addRow("no end after last value") << QByteArray("a\r\nb\r\nc") << abc << 4 << 0;
    QTest::addRow("LF CR is two line ends")
        << QByteArray("a\n\rb\r\n") << QStringList{"a", "", "b"} << 4 << 0;
    QTest::addRow("empty lines kept")
        << QByteArray("\r\n\r\nc\r\n") << QStringList{"", "", "c"} << 4 << 0;
    QTest::addRow("empty file") << QByteArray() << QStringList{} << 1 << 0;

    QByteArray withEof;
    for (int n = 1; n <= 36; ++n)
        withEof += (n == 10 ? QByteArray("ten\x1Arest") : QByteArray::number(n)) + "\r\n";
    QStringList nine;
    for (int n = 1; n <= 9; ++n)
        nine << QString::number(n);
    QTest::addRow("byte 26 in line 10 ends the file")
        << withEof << (QStringList(nine) << "ten") << 11 << 0;

    QByteArray forty;
    QStringList all36;
    for (int n = 1; n <= 40; ++n) {
        forty += "v" + QByteArray::number(n) + "\r\n";
        if (n <= 36)
            all36 << "v" + QString::number(n);
    }
    QTest::addRow("40 lines: the first 36 count") << forty << all36 << 37 << 4;
    // Cutting at "v37" keeps v1 to v36 with their line ends. What follows is an empty line, one of
    // spaces and one with a tab, and none of them counts as extra text.
    QTest::addRow("blank lines after the 36th do not count")
        << forty.left(forty.indexOf("v37")) + "\r\n  \r\n\t\r\n"
        << all36 << 37 << 0;
    // Three lines follow the 36th, two blank and one with text. Blank lines count once text comes
    // after them, so the result is 3 and not 1.
    QTest::addRow("text after blank lines counts")
        << forty.left(forty.indexOf("v37")) + "\r\n\r\nlast\r\n"
        << all36 << 37 << 3;
    QByteArray longest;
    // Exactly at the limit the file is still accepted; one line more is refused in
    // whatIsNotAConfigurationIsRefused.
    for (int n = 1; n <= kConfigurationLineLimit; ++n)
        longest += "v" + QByteArray::number(n) + "\n";
    QTest::addRow("as many lines as a file may have")
        << longest << all36 << 37 << kConfigurationLineLimit - kConfigurationLines;
    QByteArray thirtyFive;
    for (int n = 1; n <= 35; ++n)
        thirtyFive += "v" + QByteArray::number(n) + "\r\n";
    // A file one line short is no error: the 35 values are read and the last one, pspeed, comes
    // back empty.
    QTest::addRow("35 lines: pspeed empty") << thirtyFive << all36.mid(0, 35) << 36 << 0;
}

void ConfigFileTest::readingRules()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, first);
    QFETCH(int, emptyFrom);
    QFETCH(int, extra);

    const QString file = path("rules.conf");
    writeBytes(file, content);
    Configuration loaded = sampleConfiguration(); // every line non-empty before the read
    const FileResult result = readConfigurationFile(file, loaded);
    QVERIFY2(result.ok(), qPrintable(result.error));
    // The count is the full 36 even for a short or empty file, because missing lines are read as
    // empty ones.
    QCOMPARE(result.lines, kConfigurationLines);
    QCOMPARE(result.extraLines, extra);
    // Compares only as many lines as the row names; the loop below covers the empty rest.
    QCOMPARE(loaded.lines().mid(0, first.size()), first);
    for (int n = emptyFrom; n <= kConfigurationLines; ++n)
        QVERIFY2(loaded.line(n).isEmpty(), qPrintable(QStringLiteral("line %1").arg(n)));
}

void ConfigFileTest::longLineAndInvalidUtf8()
{
    const QString file = path("odd.conf");
    // Over 3 MB, yet under the 8 MB limit for a whole file, so the line is cut and the file not
    // refused.
    const QByteArray longLine(3 * 1024 * 1024 + 17, 'x'); // spans many read chunks
    // C3 opens a two-byte letter, but 28 is a plain bracket and cannot continue it, and FF never
    // occurs in UTF-8. The third line is valid UTF-8 and has to stay so: the encoding is decided
    // line by line.
    writeBytes(file, longLine + "\r\nok\xC3\x28mid\xFF\r\nŁ\r\n");
    Configuration loaded;
    QVERIFY(readConfigurationFile(file, loaded).ok());
    // The long line is cut where the window's fields end; the line that is not UTF-8 reads
    // as Windows-1250, every byte a letter.
    QCOMPARE(loaded.line(1), QString(kLineCharacterLimit, u'x'));
    QCOMPARE(loaded.line(2), QStringLiteral("okĂ(mid˙"));
    QCOMPARE(loaded.line(3), QStringLiteral("Ł"));
}

void ConfigFileTest::readsOnlyTheLinesAskedFor()
{
    const QString file = path("raw.conf");
    QVERIFY(writeConfigurationFile(file, sampleConfiguration()).ok());
    QList<QByteArray> lines;
    // Gives the bytes of the leading lines as they stand in the file, so the results are compared
    // with UTF-8 texts and not with decoded values.
    const FileResult result = readConfigurationLines(file, kDeviceLines, lines);
    QVERIFY(result.ok());
    QCOMPARE(lines.size(), kDeviceLines);
    QCOMPARE(lines.first(), QByteArray("SP5ŁÓDŹ-9"));
    QCOMPARE(lines.last(), sampleConfiguration().line(kDeviceLines).toUtf8());
}

void ConfigFileTest::missingOrUnopenableFileReportsReason_data()
{
    QTest::addColumn<QString>("name");
    QTest::addRow("missing") << "missing.conf";
    QTest::addRow("directory") << "folder.conf";
}

void ConfigFileTest::missingOrUnopenableFileReportsReason()
{
    QFETCH(QString, name);
    // Made for both rows, though only the "directory" row opens it.
    QDir(dir_->path()).mkdir("folder.conf");
    Configuration loaded = sampleConfiguration();
    const FileResult result = readConfigurationFile(path(name), loaded);
    QVERIFY(!result.ok());
    QVERIFY(!result.error.isEmpty());
    QCOMPARE(result.lines, 0);
    // The sample has no default values in it, so a Configuration that was reset or partly filled
    // would differ here.
    QCOMPARE(loaded, sampleConfiguration());
}

void ConfigFileTest::lineBreaksInsideValuesKeepTheLayout()
{
    Configuration c;
    // Each break character turns into one space, so CR LF gives two: "52", two spaces, "15".
    c.station.CPos = "52\r\n15";
    // The text is split after the escape because "d" is a hexadecimal digit and would otherwise be
    // taken as part of it. Byte 26 has to go as well, since on reading it would end the file
    // there.
    c.objects[0].C = "a\nb\rc\x1A"
                     "d";
    const QString file = path("breaks.conf");
    QVERIFY(writeConfigurationFile(file, c).ok());
    // Still one line end for each value: no break from inside a value has reached the file.
    QCOMPARE(readBytes(file).count("\r\n"), kConfigurationLines);
    Configuration loaded;
    QVERIFY(readConfigurationFile(file, loaded).ok());
    QCOMPARE(loaded.station.CPos, QStringLiteral("52  15"));
    QCOMPARE(loaded.objects[0].C, QStringLiteral("a b c d"));
    // Values far below the changed ones are still in their places, so no line has moved.
    QCOMPARE(loaded.connection.pspeed, c.connection.pspeed);
    QCOMPARE(loaded.connection.ipoption, c.connection.ipoption);
}

void ConfigFileTest::saveKeepsTheAccessOfTheFileItReplaces_data()
{
    // Modes are octal. A save keeps the rights of owner and group and takes away those of everyone
    // else: 0644 becomes 0640, and 0606 becomes 0600.
    QTest::addColumn<int>("before"); // -1: no file yet
    QTest::addColumn<int>("after");
    QTest::addRow("new file: owner alone") << -1 << 0600;
    QTest::addRow("group may read") << 0640 << 0640;
    QTest::addRow("group may write") << 0660 << 0660;
    // The save succeeds even though the owner may not write to the file, because a new copy takes
    // its place and the old file is not written into.
    QTest::addRow("read-only for its owner") << 0440 << 0440;
    QTest::addRow("others lose access") << 0644 << 0640;
    QTest::addRow("others alone lose it") << 0606 << 0600;
}

void ConfigFileTest::saveKeepsTheAccessOfTheFileItReplaces()
{
    QFETCH(int, before);
    QFETCH(int, after);
    const QString file = path("secret.conf");
    const QByteArray name = QFile::encodeName(file);
    // Run by the superuser, the file belongs to someone else, as a service's file does.
    const bool root = geteuid() == 0;
    const uid_t owner = root ? 4321 : geteuid();
    const gid_t group = root ? 4322 : getegid();
    if (before >= 0) {
        writeBytes(file, "old\r\n");
        QCOMPARE(::chown(name.constData(), owner, group), 0);
        // Set only after the content is written; with 0440 the owner could no longer write it.
        QCOMPARE(::chmod(name.constData(), mode_t(before)), 0);
    }
    const FileResult result = writeConfigurationFile(file, sampleConfiguration());
    QVERIFY2(result.ok(), qPrintable(result.error));
    struct stat info {};
    QCOMPARE(::stat(name.constData(), &info), 0);
    // The mask removes the file type and keeps all the permission bits, including the set-id and
    // sticky ones.
    QCOMPARE(int(info.st_mode & 07777), after);
    if (before >= 0) {
        // The copy is created by whoever runs the save, so without handing it over the file would
        // change its owner, and a service could lose access to its own configuration.
        QCOMPARE(info.st_uid, owner);
        QCOMPARE(info.st_gid, group);
    } else {
        QCOMPARE(info.st_uid, geteuid());
    }
    Configuration loaded;
    QVERIFY(readConfigurationFile(file, loaded).ok());
    QCOMPARE(loaded, sampleConfiguration());
}

void ConfigFileTest::failedSaveKeepsPreviousFile()
{
    // The longest name the file system takes: the file itself exists, but no name is left for
    // the copy written aside, so the save fails, whoever runs the test.
    const QString file = path(QString(255, 'c'));
    const QByteArray previous = configurationFileBytes(sampleConfiguration());
    writeBytes(file, previous);
    // Saves the defaults over the sample, so a file replaced by mistake would show in the last
    // check.
    const FileResult result = writeConfigurationFile(file, Configuration());
    QVERIFY(!result.ok());
    QVERIFY(!result.error.isEmpty());
    QCOMPARE(readBytes(file), previous);
}

void ConfigFileTest::saveIntoReadOnlyFolderKeepsPreviousFile()
{
    const QByteArray previous = configurationFileBytes(sampleConfiguration());
    if (geteuid() == 0)
        QSKIP("permissions do not bind the superuser");
    const QString locked = path("locked");
    QVERIFY(QDir(dir_->path()).mkdir("locked"));
    const QString inLocked = locked + "/kept.conf";
    writeBytes(inLocked, previous);
    // Read and execute without write: the file inside can be reached, but no new name can be made
    // beside it.
    QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
    const FileResult result = writeConfigurationFile(inLocked, Configuration());
    // Rights are given back before the checks, since a failed check returns at once and the
    // temporary folder could then not be emptied.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!result.ok());
    // The folder is named as what refused, not the file.
    QVERIFY2(result.error.contains("w folderze " + QDir(locked).absolutePath()),
             qPrintable(result.error));
    QCOMPARE(readBytes(inLocked), previous);
}

QString ConfigFileTest::makeSpecial(const QString &kind, const QString &name)
{
    const QString at = path(name);
    const QByteArray where = QFile::encodeName(at);
    bool made = true;
    if (kind == "fifo") {
        made = ::mkfifo(where.constData(), 0600) == 0;
    } else if (kind == "device") {
        // This path lies outside the test's folder, so it serves for reading only; the save test
        // skips its device row in that case.
        if (geteuid() != 0)
            return QStringLiteral("/dev/zero");
        made = ::mknod(where.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    } else if (kind == "folder") {
        made = QDir(dir_->path()).mkdir(name);
    } else if (kind == "loop") {
        // A symbolic link may name a target that does not exist yet, so it can be made to point at
        // itself.
        made = QFile::link(at, at);
    } else if (kind == "dangling") {
        made = QFile::link(path("nothing-here"), at);
    } else if (kind == "fifo link") {
        // The FIFO lies under its own name, "fifo-target", which the read test needs in order to
        // reach it past the link.
        made = ::mkfifo(QFile::encodeName(path("fifo-target")).constData(), 0600) == 0 &&
               QFile::link(path("fifo-target"), at);
    }
    if (!made)
        QTest::qFail(qPrintable("cannot make " + kind), __FILE__, __LINE__);
    return at;
}

void ConfigFileTest::readRefusesWhatIsNotARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // a part of the reason given
    QTest::addRow("FIFO") << "fifo"
                          << "potok (FIFO)";
    QTest::addRow("link to a FIFO") << "fifo link"
                                    << "potok (FIFO)";
    QTest::addRow("character device") << "device"
                                      << "urządzenie znakowe";
    QTest::addRow("folder") << "folder"
                            << "folder";
    QTest::addRow("link loop") << "loop"
                               << "";
}

void ConfigFileTest::readRefusesWhatIsNotARegularFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString file = makeSpecial(kind, "special.conf");
    // Code that opened a FIFO for reading would wait there for a writer for ever.
    const FifoRescue rescue(
        kind.startsWith("fifo") ? path(kind == "fifo" ? "special.conf" : "fifo-target") : QString(),
        2s);
    Configuration loaded = sampleConfiguration();
    const FileResult result = readConfigurationFile(file, loaded);
    // Had the rescue fired, the read would have been hanging on the FIFO, and its later error
    // would prove nothing.
    QVERIFY(!rescue.fired());
    QVERIFY(!result.ok());
    QVERIFY2(result.error.contains(reason), qPrintable(result.error));
    QVERIFY(!result.error.isEmpty());
    QCOMPARE(result.lines, 0);
    QCOMPARE(loaded, sampleConfiguration());

    // The device is programmed from the same file, read by the same rules.
    QList<QByteArray> raw;
    const FileResult rawResult = readConfigurationLines(file, kDeviceLines, raw);
    QVERIFY(!rescue.fired());
    QCOMPARE(rawResult.error, result.error);
    // On failure the raw list is left empty, so no part of a refused file can go on to the device.
    QCOMPARE(raw, QList<QByteArray>());
}

void ConfigFileTest::saveRefusesWhatIsNotARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addRow("FIFO") << "fifo"
                          << "potok (FIFO)";
    QTest::addRow("link to a FIFO") << "fifo link"
                                    << "potok (FIFO)";
    QTest::addRow("character device") << "device"
                                      << "urządzenie znakowe";
    QTest::addRow("folder") << "folder"
                            << "folder";
    QTest::addRow("link loop") << "loop"
                               << "dowiązanie symboliczne";
    // A save through such a link is refused; it does not create the missing target.
    QTest::addRow("link to nothing") << "dangling"
                                     << "dowiązanie symboliczne";
}

void ConfigFileTest::saveRefusesWhatIsNotARegularFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    if (kind == "device" && geteuid() != 0)
        QSKIP("only the superuser makes a device node of its own to save over");
    const QString file = makeSpecial(kind, "special.conf");
    struct stat before {};
    // lstat looks at the link itself where stat would follow it, and it also works for a loop or a
    // link to nothing.
    QCOMPARE(::lstat(QFile::encodeName(file).constData(), &before), 0);
    // The System filter adds FIFOs, devices and broken links, which a plain listing leaves out.
    const QStringList entries = QDir(dir_->path()).entryList(QDir::AllEntries | QDir::System);

    const FileResult result = writeConfigurationFile(file, sampleConfiguration());
    QVERIFY(!result.ok());
    QVERIFY2(result.error.contains(reason), qPrintable(result.error));
    QCOMPARE(result.lines, 0);
    // The node is what it was, and no copy written aside was left behind.
    struct stat after {};
    QCOMPARE(::lstat(QFile::encodeName(file).constData(), &after), 0);
    QCOMPARE(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    // The same inode number means that the node was not replaced by a new one of the same type.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::System), entries);
}

void ConfigFileTest::saveWritesThroughALinkToARegularFile()
{
    const QString target = path("real.conf");
    const QString link = path("link.conf");
    writeBytes(target, "old\r\n");
    QVERIFY(QFile::link(target, link));
    const FileResult result = writeConfigurationFile(link, sampleConfiguration());
    QVERIFY2(result.ok(), qPrintable(result.error));
    // Replacing the link with a regular file would also give the right bytes when read by that
    // name, so the link is checked apart from the target.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readBytes(target), configurationFileBytes(sampleConfiguration()));
}

void ConfigFileTest::saveOntoAFullDiskKeepsPreviousFile()
{
    SmallDisk disk(path("disk"), 64 * 1024);
    if (!disk.isMounted())
        QSKIP("a small disk of its own needs the superuser (tmpfs mount)");
    const QString file = disk.path() + "/kept.conf";
    const QByteArray previous = configurationFileBytes(Configuration());
    writeBytes(file, previous);
    // Filled only after the previous file is in place, so the lack of room meets the save and not
    // the preparation.
    QVERIFY(disk.fill());

    const FileResult result = writeConfigurationFile(file, sampleConfiguration());
    QVERIFY(!result.ok());
    // The reason has to be the system's own text for a full disk, not just a general failure.
    QVERIFY2(result.error.contains(qt_error_string(ENOSPC)), qPrintable(result.error));
    QCOMPARE(readBytes(file), previous);
    // Hidden names are listed too, so a half-written copy would show up beside the two expected
    // files.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({"filler", "kept.conf"}));
}

void ConfigFileTest::linesNotInUtf8ReadAsWindows1250_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("first");
    // Numbers, counted from 1, of the lines that were read as Windows-1250.
    QTest::addColumn<QList<int>>("converted");

    // The first literal is split before "d", which is a hexadecimal digit and would be drawn into
    // the escape.
    QTest::addRow("Polish letters")
        << QByteArray("\xA3\xF3"
                      "d\x9F \xAF\xF3\xB3\xE6\r\n\xB9\xEA\x9C\xF1 \xA5\xCA\x8C\xD1\r\n")
        << QStringList{"Łódź Żółć", "ąęśń ĄĘŚŃ"} << QList<int>{1, 2};
    QTest::addRow("only the lines that are not UTF-8")
        << QByteArray("SP5\xC5\x81\r\nSP5\xA3\r\nplain\r\n\x8C\x8F\r\n")
        << QStringList{"SP5Ł", "SP5Ł", "plain", "ŚŹ"} << QList<int>{2, 4};
    QTest::addRow("broken sequence")
        << QByteArray("ok\xC3\x28mid\xFF\r\n") << QStringList{"okĂ(mid˙"} << QList<int>{1};
    // These five bytes have no letter in Windows-1250. Each becomes the character with the same
    // number, so nothing is lost and the length stays the same.
    QTest::addRow("unassigned bytes kept")
        << QByteArray("a\x81\x83\x88\x90\x98z\r\n")
        << QStringList{QStringLiteral("a\u0081\u0083\u0088\u0090\u0098z")} << QList<int>{1};
    // Three-byte and four-byte letters are valid UTF-8 and must not be mistaken for single-byte
    // text.
    QTest::addRow("UTF-8 alone: nothing converted")
        << QByteArray("\xE2\x82\xAC \xF0\x9F\x93\xA1\r\n")
        << QStringList{QStringLiteral("€ \U0001F4E1")} << QList<int>{};
}

void ConfigFileTest::linesNotInUtf8ReadAsWindows1250()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, first);
    QFETCH(QList<int>, converted);
    const QString file = path("cp1250.conf");
    writeBytes(file, content);
    Configuration loaded;
    const FileResult result = readConfigurationFile(file, loaded);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(loaded.lines().mid(0, first.size()), first);
    QCOMPARE(result.convertedLines, converted);
    QCOMPARE(result.cutLines, QList<int>());

    // Saved again, the letters stay: now as UTF-8, read without any conversion.
    QVERIFY(writeConfigurationFile(file, loaded).ok());
    Configuration again;
    const FileResult reread = readConfigurationFile(file, again);
    QCOMPARE(again, loaded);
    QCOMPARE(reread.convertedLines, QList<int>());
}

void ConfigFileTest::windows1250TableAgreesWithTheSystem()
{
    // Naming the byte order keeps iconv from putting a byte-order mark in front, so the two bytes
    // of the output hold just the one letter.
    const iconv_t cd = iconv_open("UTF-16LE", "WINDOWS-1250");
    if (cd == iconv_t(-1))
        QSKIP("the C library has no Windows-1250 converter");
    int compared = 0;
    // Only the upper half is compared; the bytes below 0x80 are ASCII in both encodings.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        char in = char(byte);
        char16_t out = 0;
        char *inPtr = &in;
        char *outPtr = reinterpret_cast<char *>(&out);
        size_t inLeft = 1;
        size_t outLeft = sizeof out;
        // Puts the converter back into its starting state, so a byte refused in one round cannot
        // affect the next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const bool assigned = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != size_t(-1);
        const QString ours = fromWindows1250(QByteArrayView(&in, 1));
        QCOMPARE(ours.size(), 1);
        // An unassigned byte keeps its number, as a control character.
        const char16_t expected = assigned ? out : char16_t(byte);
        QVERIFY2(ours.at(0).unicode() == expected,
                 qPrintable(QStringLiteral("byte %1: %2 instead of %3")
                                .arg(byte, 2, 16)
                                .arg(ours.at(0).unicode(), 4, 16)
                                .arg(int(expected), 4, 16)));
        // Adds 1 for each byte the system could convert. The total below shows that the comparison
        // really ran and did not take every byte for unassigned.
        compared += assigned;
    }
    iconv_close(cd);
    QCOMPARE(compared, 123); // 128 less the five unassigned bytes
}

void ConfigFileTest::utf16FileIsRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QString text;
    // As many lines as a configuration has, so the line count gives no reason to refuse the file.
    for (int n = 1; n <= kConfigurationLines; ++n)
        text += QStringLiteral("Łódź %1\r\n").arg(n);
    QByteArray little("\xFF\xFE");
    QByteArray big("\xFE\xFF");
    for (const QChar c : text) {
        // The same 16-bit units go into both arrays, the low byte first in one and the high byte
        // first in the other, each after its own mark.
        little.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        big.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    QTest::addRow("little-endian") << little;
    QTest::addRow("big-endian") << big;
}

void ConfigFileTest::utf16FileIsRefused()
{
    QFETCH(QByteArray, content);
    const QString file = path("utf16.conf");
    writeBytes(file, content);
    Configuration loaded = sampleConfiguration();
    const FileResult result = readConfigurationFile(file, loaded);
    QVERIFY(!result.ok());
    QVERIFY2(result.error.contains("UTF-16"), qPrintable(result.error));
    QCOMPARE(result.lines, 0);
    // A refused file must leave the values already loaded untouched.
    QCOMPARE(loaded, sampleConfiguration());
}

void ConfigFileTest::overLongLinesAreCutAtTheFieldLimit_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<bool>("converted");
    const int limit = kLineCharacterLimit;
    // A line of exactly the limit is not reported as cut; the report begins with one character
    // more.
    QTest::addRow("at the limit") << QByteArray(limit, 'x') << QString(limit, u'x') << false
                                  << false;
    // The limit counts characters of the decoded text: one too many is dropped and the line is
    // reported.
    QTest::addRow("one past it") << QByteArray(limit + 1, 'x') << QString(limit, u'x') << true
                                 << false;
    // 50,000 letters of three bytes make 150,000 bytes, yet the cut falls at the same number of
    // characters as for plain letters.
    QTest::addRow("three-byte letters past the byte limit")
        << QString(50'000, QChar(0x20AC)).toUtf8() << QString(limit, QChar(0x20AC)) << true
        << false;
    QString emoji;
    for (int i = 0; i < 20'000; ++i)
        emoji += QStringLiteral("\U0001F4E1");
    // Each of these takes two UTF-16 units, and the limit falls in the middle of a pair. Keeping
    // half of it would give broken text, so the line ends one unit earlier, at limit - 1.
    QTest::addRow("no half of a four-byte letter")
        << emoji.toUtf8() << emoji.left(limit - 1) << true << false;
    // Both reports apply to the same line: 40,000 single bytes become as many letters, which are
    // then cut.
    QTest::addRow("Windows-1250 past the limit")
        << QByteArray(40'000, '\xB3') << QString(limit, u'ł') << true << true;
}

void ConfigFileTest::overLongLinesAreCutAtTheFieldLimit()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    QFETCH(bool, cut);
    QFETCH(bool, converted);
    const QString file = path("long.conf");
    writeBytes(file, "first\r\n" + line + "\r\nafter\r\n");
    Configuration loaded;
    const FileResult result = readConfigurationFile(file, loaded);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(loaded.line(1), QStringLiteral("first"));
    // The sizes are compared first, so a wrong cut shows as two numbers before the long texts are
    // compared.
    QCOMPARE(loaded.line(2).size(), expected.size());
    QCOMPARE(loaded.line(2), expected);
    QCOMPARE(loaded.line(3), QStringLiteral("after"));
    QCOMPARE(result.cutLines, cut ? QList<int>{2} : QList<int>{});
    QCOMPARE(result.convertedLines, converted ? QList<int>{2} : QList<int>{});
}

void ConfigFileTest::readTakesNoMoreThanItsLimit()
{
    // No line end anywhere: without a bound the first line would take the whole file.
    const QString file = path("huge.conf");
    QFile huge(file);
    QVERIFY(huge.open(QIODevice::WriteOnly));
    // One byte over the limit is enough for a refusal.
    QVERIFY(huge.resize(kConfigurationReadLimit + 1)); // sparse: bytes 0, quick to make
    huge.close();
    Configuration loaded = sampleConfiguration();
    const FileResult result = readConfigurationFile(file, loaded);
    QVERIFY(!result.ok());
    QVERIFY2(result.error.contains("8 MB"), qPrintable(result.error));
    QCOMPARE(result.lines, 0);
    QCOMPARE(loaded, sampleConfiguration());

    // 36 short lines and a long tail are no configuration either: saved, the tail would go.
    QVERIFY(huge.open(QIODevice::WriteOnly));
    for (int n = 1; n <= kConfigurationLines; ++n)
        huge.write("v" + QByteArray::number(n) + "\r\n");
    huge.close();
    QVERIFY(huge.resize(2 * kConfigurationReadLimit));
    const FileResult shortLines = readConfigurationFile(file, loaded);
    QVERIFY(!shortLines.ok());
    QVERIFY2(shortLines.error.contains("8 MB"), qPrintable(shortLines.error));
    QCOMPARE(loaded, sampleConfiguration());
}

void ConfigFileTest::whatIsNotAConfigurationIsRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    const QByteArray config = configurationFileBytes(sampleConfiguration());
    QByteArray text;
    // At under 40 bytes a line this stays far below the 8 MB limit, so the number of lines is what
    // gets it refused. The error names the full count, not the point where the limit was passed.
    for (int n = 1; n <= 10'000; ++n)
        text += "Linia " + QByteArray::number(n) + " zwykłego tekstu\n";
    QTest::addRow("10 000 lines of text") << text << "10000 wierszy";
    QByteArray oneTooMany;
    for (int n = 1; n <= kConfigurationLineLimit + 1; ++n)
        oneTooMany += "v\r\n";
    // The limit is therefore 72 lines, and 73 is the first count refused.
    QTest::addRow("one line more than a file may have") << oneTooMany << "73 wierszy";
    QByteArray binary = config;
    // The rest of the file is a valid configuration, so this single byte is the whole reason.
    binary[100] = '\0';
    QTest::addRow("one NUL byte") << binary << "bajty zerowe";
    QByteArray controls;
    // Every third byte is a control character from 1 to 8: n = 0 gives 1, n = 3 gives 4, n = 6
    // gives 7. Zero, tab and the line ends lie outside that range, so neither the NUL rule nor the
    // line count comes into play.
    for (int n = 0; n < 400; ++n)
        controls += char(n % 3 == 0 ? 0x01 + n % 8 : 'a' + n % 26);
    QTest::addRow("control characters in a third of the bytes") << controls << "sterujących";
    QByteArray little;
    QByteArray big;
    // Plain letters in UTF-16 have a zero for one of their two bytes, so such a file is full of
    // NULs. The reason given still has to be UTF-16, which tells the user more than a complaint
    // about zero bytes.
    for (const QChar c : QString::fromUtf8(config)) {
        little.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        big.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    QTest::addRow("UTF-16 little-endian without a byte-order mark") << little << "UTF-16";
    QTest::addRow("UTF-16 big-endian without a byte-order mark") << big << "UTF-16";
}

void ConfigFileTest::whatIsNotAConfigurationIsRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const QString file = path("other.txt");
    writeBytes(file, content);
    Configuration loaded = sampleConfiguration();
    const FileResult result = readConfigurationFile(file, loaded);
    QVERIFY(!result.ok());
    QVERIFY2(result.error.contains(reason), qPrintable(result.error));
    QCOMPARE(result.lines, 0);
    QCOMPARE(loaded, sampleConfiguration());
    // Unlike the Configuration, which keeps its values, the list handed in here is emptied on
    // failure.
    QList<QByteArray> lines{"kept"};
    QVERIFY(!readConfigurationLines(file, kDeviceLines, lines).ok());
    QCOMPARE(lines, QList<QByteArray>());
    // A few control characters in a configuration are only text.
    writeBytes(file, configurationFileBytes(Configuration()).replace("?", "\x1B"));
    QVERIFY(readConfigurationFile(file, loaded).ok());
}

void ConfigFileTest::boundedWaitEnds_data()
{
    QTest::addColumn<bool>("finishes");
    QTest::addColumn<bool>("giveUp");
    QTest::addColumn<int>("end");
    QTest::addRow("work that ends") << true << false << int(BoundedEnd::Done);
    QTest::addRow("work that does not end in time") << false << false << int(BoundedEnd::TimedOut);
    QTest::addRow("given up") << false << true << int(BoundedEnd::GivenUp);
}

void ConfigFileTest::boundedWaitEnds()
{
    QFETCH(bool, finishes);
    QFETCH(bool, giveUp);
    QFETCH(int, end);
    // Shared, because the work may outlive the wait and still has to find its promises. The lambda
    // below takes its copies by value for the same reason.
    auto release = std::make_shared<std::promise<void>>();
    auto ended = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    std::future<void> workEnded = ended->get_future();
    // Released before it starts, the work runs straight through; in the other rows it blocks until
    // the end of the test.
    if (finishes)
        release->set_value();
    ReadBound bound;
    // Given up, the wait must end long before this; otherwise it is the time allowed.
    bound.timeout = giveUp ? std::chrono::milliseconds(5000) : 30ms;
    // Asks to give up from the first moment, so the end has to come from this and not from the 5 s
    // allowed.
    if (giveUp)
        bound.giveUp = [] {
            return true;
        };
    const BoundedEnd result = runBounded(
        [released, ended] {
            released.wait();
            ended->set_value();
        },
        bound);
    QCOMPARE(int(result), end);
    // A reason exists only when the work did not finish; for finished work the text is empty.
    QCOMPARE(boundedEndReason(result, bound).isEmpty(), finishes);
    // The work left behind ends whenever it can, on its own.
    if (!finishes)
        release->set_value();
    // Also shows that giving up the wait does not stop the work: it runs to its end once released.
    QCOMPARE(workEnded.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

void ConfigFileTest::saveGivenUpNeverReplacesTheFile()
{
    // The save is held with its copy open beside the file until the caller has given it
    // up; then it goes on, and everything after that would succeed.
    QDir folder(path("kept"));
    QVERIFY(folder.mkpath("."));
    const QString target = folder.filePath("station.conf");
    QVERIFY(writeConfigurationFile(target, sampleConfiguration()).ok());
    QFile old(target);
    QVERIFY(old.open(QIODevice::ReadOnly));
    const QByteArray before = old.readAll();
    // Closed before the descriptors are counted, or this file would be counted along with the
    // copy.
    old.close();
    std::promise<void> release;
    const std::shared_future<void> held = release.get_future().share();
    ReadBound bound;
    bound.timeout = 20ms;
    const QString error =
        saveBounded(target, "N0CALL-9\r\n", bound, [held](QSaveFile &, QString &) {
            held.wait();
            return true;
        });
    // The caller is told that the file is unchanged while the save is still held, so that promise
    // has to stay true after the release as well.
    QVERIFY2(error.endsWith("plik pozostał bez zmian"), qPrintable(error));
    // The copy may have no name of its own (O_TMPFILE): it shows as an open descriptor of
    // this process into the folder, which goes once the save has ended.
    const auto copiesOpen = [&folder] {
        int open = 0;
        // Each entry here is a link from a descriptor number to the file it stands for; those that
        // lead into the folder are counted.
        for (const QFileInfo &fd : QDir("/proc/self/fd").entryInfoList(QDir::Files))
            open += fd.symLinkTarget().startsWith(folder.absolutePath() + '/');
        return open;
    };
    // Exactly one shows that the save was truly held with its copy open; with none, the checks
    // after the release would prove nothing.
    QCOMPARE(copiesOpen(), 1);
    release.set_value();
    // The file may be judged only after the save has ended; checked earlier, it would be unchanged
    // simply because the save was still on its way.
    QTRY_COMPARE(copiesOpen(), 0);
    // A copy finished after all would show here as a second name, or in the last check as new
    // content under the old one.
    QCOMPARE(folder.entryList(QDir::Files), QStringList{"station.conf"});
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), before);
}

void ConfigFileTest::fileThatDoesNotAnswerIsGivenUp_data()
{
    QTest::addColumn<bool>("save");
    QTest::addRow("read") << false;
    QTest::addRow("save") << true;
}

void ConfigFileTest::fileThatDoesNotAnswerIsGivenUp()
{
    QFETCH(bool, save);
    StalledFiles stalled(path("share"), {"station.conf"});
    if (!stalled.isMounted())
        QSKIP(qPrintable("a file system whose reads stall: " + stalled.problem()));
    ReadBound bound;
    bound.timeout = 50ms;
    Configuration loaded = sampleConfiguration();
    // A save writes its copy aside into a new file, which waits as a read does.
    const FileResult result =
        save ? writeConfigurationFile(stalled.path("station.conf"), sampleConfiguration(), bound)
             : readConfigurationFile(stalled.path("station.conf"), loaded, bound);
    QVERIFY(!result.ok());
    QVERIFY2(result.error.contains("nie odpowiada"), qPrintable(result.error));
    if (save)
        QVERIFY2(result.error.endsWith("plik pozostał bez zmian"), qPrintable(result.error));
    // In the save row loaded is never passed on, so this check matters for the read, which must
    // not fill it in after it was given up.
    QCOMPARE(loaded, sampleConfiguration());
    // The wait has to end through the 50 ms bound, not because the stalled files were let go by
    // their own rescue.
    QVERIFY(!stalled.rescued());
    QCOMPARE(stalled.waitingReads(), 1); // left behind, still waiting
    stalled.release();
    // Waits until the read left behind has ended, so that nothing still hangs on the mount when
    // the test closes it.
    QTRY_COMPARE(stalled.waitingReads(), 0);
}

QTEST_GUILESS_MAIN(ConfigFileTest)
#include "test_config_file.moc"
