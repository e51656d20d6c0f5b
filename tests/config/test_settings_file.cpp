/*
 * Checks the INI settings file from outside: bytes are put on disk, SettingsFile reads or writes
 * them, and the resulting bytes, values and Polish error texts are compared. init() gives each
 * test and each data row a new scratch folder, so rows share no files. Functions ending in _data
 * fill the table whose rows the test of the same name takes with QFETCH. Several tests put a
 * folder, a FIFO, a link, a full disk or a stalling share in the file's way, and check that a
 * refused call reports why and ends in time.
 */
#include "config/settings_file.h"
#include "stalled_files.h"
#include "test_files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

class SettingsFileTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function, and before each row of a test with data. The
    // assignment deletes the former folder with its contents, so a taviron.ini left by one row
    // cannot be seen by the next.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }
    void missingFileReadsEmptyAndFirstWriteCreatesIt();
    void rawTextBothWays();
    void namesReadBackExactly_data();
    void namesReadBackExactly();
    void writeKeepsOtherSectionsAndKeys();
    void oddLines_data();
    void oddLines();
    void unreadableFileIsAnError();
    void objectTimeIsReadWithTheOthers();
    void defaultPathIsPerUser();
    void whatIsNotARegularFileIsNeitherReadNorReplaced_data();
    void whatIsNotARegularFileIsNeitherReadNorReplaced();
    void linkToNothingReadsAsNoSettings();
    void writeOntoAFullDiskKeepsTheFile();
    void oversizedFileIsNotRead();
    void storingTwiceChangesNoByte_data();
    void storingTwiceChangesNoByte();
    void folderThatDoesNotAnswerHoldsNoUse_data();
    void folderThatDoesNotAnswerHoldsNoUse();
    void fileThatDoesNotAnswerIsReadByOneThreadAtATime();

private:
    // Joins the name to the scratch folder without creating anything; dir_ must be set, so it is
    // for use after init().
    QString path(const QString &name) const { return dir_->filePath(name); }
    std::unique_ptr<QTemporaryDir> dir_; // fresh for every test
};

void SettingsFileTest::missingFileReadsEmptyAndFirstWriteCreatesIt()
{
    const SettingsFile settings(path("sub/folder/taviron.ini"));
    // Filled beforehand, so that the empty values below prove that read() clears them when the
    // file is missing, rather than leaving them as they were.
    SettingsFile::Values values{"x", "y"};
    QVERIFY(settings.read(values));
    QVERIFY(values.lastfile.isEmpty());
    QVERIFY(values.active.isEmpty());

    // Neither the file nor its two parent folders exist yet, so this write has to make them as
    // well as the section.
    QVERIFY(settings.write("active", "true"));
    QCOMPARE(readBytes(settings.path()), QByteArray("[MAIN]\nactive=true\n"));
    QVERIFY(settings.write("lastfile", "/home/op/a.conf"));
    // A key that is already there is replaced where it stands: active stays ahead of lastfile
    // although it was written last.
    QVERIFY(settings.write("active", "false"));
    QCOMPARE(readBytes(settings.path()),
             QByteArray("[MAIN]\nactive=false\nlastfile=/home/op/a.conf\n"));
    QVERIFY(settings.read(values));
    QCOMPARE(values.lastfile, QStringLiteral("/home/op/a.conf"));
    QCOMPARE(values.active, QStringLiteral("false"));
}

void SettingsFileTest::rawTextBothWays()
{
    // Backslashes and the letter outside Latin-1 must pass as plain UTF-8. A reader that took the
    // backslash for an escape, as QSettings does with INI files, would change this path.
    const QString windowsPath = QStringLiteral("C:\\Users\\Łukasz\\beacon.conf");
    const SettingsFile settings(path("taviron.ini"));
    // As another program on Windows would leave it.
    writeBytes(settings.path(),
               "[MAIN]\r\nlastfile=" + windowsPath.toUtf8() + "\r\nactive=true\r\n");
    SettingsFile::Values values;
    QVERIFY(settings.read(values));
    QCOMPARE(values.lastfile, windowsPath);
    QCOMPARE(values.active, QStringLiteral("true"));

    // The semicolon and the hash mark would start a comment in some INI dialects; here they belong
    // to the value. The write below must also keep the CR LF line ends it found.
    const QString unixPath = QStringLiteral("/home/łukasz/my \\odd\\ name;#.conf");
    QVERIFY(settings.write("lastfile", unixPath));
    QCOMPARE(readBytes(settings.path()),
             "[MAIN]\r\nlastfile=" + unixPath.toUtf8() + "\r\nactive=true\r\n");
    QVERIFY(settings.read(values));
    QCOMPARE(values.lastfile, unixPath);
}

// Reading strips blanks round a value and then one pair of quotes. A name that would lose
// something by this is therefore stored in an extra pair: the name "b.conf" with its own quotes
// becomes ""b.conf"", and reading takes off the outer two. A single leading quote has no partner
// to be taken off with, so that name is stored bare.
void SettingsFileTest::namesReadBackExactly_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("line"); // as the file holds it
    QTest::addRow("plain") << "/a/b.conf" << QByteArray("lastfile=/a/b.conf");
    QTest::addRow("trailing blank") << "/a/b.conf " << QByteArray("lastfile=\"/a/b.conf \"");
    QTest::addRow("leading blank") << " b.conf" << QByteArray("lastfile=\" b.conf\"");
    QTest::addRow("trailing tab") << "/a/b.conf\t" << QByteArray("lastfile=\"/a/b.conf\t\"");
    QTest::addRow("between quotes") << "\"b.conf\"" << QByteArray("lastfile=\"\"b.conf\"\"");
    QTest::addRow("one quote") << "\"b.conf" << QByteArray("lastfile=\"b.conf");
}

void SettingsFileTest::namesReadBackExactly()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, line);
    const SettingsFile settings(path("taviron.ini"));
    QVERIFY(settings.write("lastfile", name));
    QCOMPARE(readBytes(settings.path()), "[MAIN]\n" + line + "\n");
    SettingsFile::Values values;
    QVERIFY(settings.read(values));
    QCOMPARE(values.lastfile, name);

    // Another program's quotes are taken off as well.
    writeBytes(settings.path(), "[MAIN]\nlastfile = \"C:\\Moje pliki\\b.conf\" \n");
    // The blanks round the equals sign and the one after the closing quote must go first, or the
    // value would not end in a quote and the pair would stay. The blank inside the quotes is kept.
    QVERIFY(settings.read(values));
    QCOMPARE(values.lastfile, QStringLiteral("C:\\Moje pliki\\b.conf"));
}

void SettingsFileTest::writeKeepsOtherSectionsAndKeys()
{
    const SettingsFile settings(path("taviron.ini"));
    writeBytes(settings.path(), "; comment\n[Other]\nlastfile=elsewhere\nkey=1\n\n"
                                "[MAIN]\nfoo=bar\n\n[Tail]\nz=9\n");
    // The lastfile of [Other] must stay untouched. A new key goes after the last filled line of
    // [MAIN], ahead of the blank line that parts it from [Tail], and the second new key follows
    // the first.
    QVERIFY(settings.write("lastfile", "/a.conf"));
    QVERIFY(settings.write("active", "true"));
    QCOMPARE(readBytes(settings.path()),
             QByteArray("; comment\n[Other]\nlastfile=elsewhere\nkey=1\n\n"
                        "[MAIN]\nfoo=bar\nlastfile=/a.conf\nactive=true\n\n[Tail]\nz=9\n"));

    const SettingsFile noMain(path("nomain.ini"));
    // The file ends without a line end, so the write must first finish the line k=v. Otherwise the
    // new section header would be glued to the value.
    writeBytes(noMain.path(), "[Other]\nk=v");
    QVERIFY(noMain.write("active", "false"));
    QCOMPARE(readBytes(noMain.path()), QByteArray("[Other]\nk=v\n\n[MAIN]\nactive=false\n"));
}

// Each row gives the raw file and what read() must find in it. An empty string stands for a key
// that was not found in [MAIN]; none of these files is an error.
void SettingsFileTest::oddLines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("lastfile");
    QTest::addColumn<QString>("active");

    QTest::addRow("key before any section")
        << QByteArray("lastfile=/x\n[MAIN]\nactive=true\n") << ""
        << "true";
    QTest::addRow("line without =") << QByteArray("[MAIN]\nlastfile\nactive=true\n") << ""
                                    << "true";
    QTest::addRow("blanks around =") << QByteArray("[MAIN]\n  lastfile  =  /x y  \n") << "/x y"
                                     << "";
    // The first of two equal keys counts, so active is true here.
    QTest::addRow("duplicate key: first wins")
        << QByteArray("[MAIN]\nactive=true\nactive=false\n") << ""
        << "true";
    QTest::addRow("CR LF endings") << QByteArray("[MAIN]\r\nlastfile=/x\r\nactive=true\r\n") << "/x"
                                   << "true";
    // Letter case is ignored in the names of the section and the keys but kept in the value: True
    // comes back as True.
    QTest::addRow("other letter case of names")
        << QByteArray("[main]\nLastFile=/x\nACTIVE=True\n") << "/x"
        << "True";
    QTest::addRow("key in another section") << QByteArray("[Other]\nlastfile=/x\n[MAIN]\n") << ""
                                            << "";
    // The line is split at its first equals sign, so /a=b stays whole.
    QTest::addRow("value with =") << QByteArray("[MAIN]\nlastfile=/a=b\n") << "/a=b"
                                  << "";
    // Neither byte can occur in UTF-8, so each is read as one replacement character, which makes
    // two. The last line counts although no line end closes it.
    QTest::addRow("not UTF-8, no end of line")
        << QByteArray("[MAIN]\nactive=\xFF\xFE") << "" << QString(2, QChar::ReplacementCharacter);
    QTest::addRow("empty file") << QByteArray() << ""
                                << "";
    // The mark's three bytes stand right before [MAIN]. Unless they are skipped, the first line is
    // no section header and both keys are lost.
    QTest::addRow("byte-order mark")
        << QByteArray("\xEF\xBB\xBF[MAIN]\r\nlastfile=C:\\a.conf\r\nactive=true\r\n")
        << "C:\\a.conf"
        << "true";
}

void SettingsFileTest::oddLines()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, lastfile);
    QFETCH(QString, active);
    const SettingsFile settings(path("odd.ini"));
    writeBytes(settings.path(), content);
    SettingsFile::Values values;
    QVERIFY(settings.read(values));
    QCOMPARE(values.lastfile, lastfile);
    QCOMPARE(values.active, active);

    // A write keeps every other line as it was, the mark at the start included, and adds
    // no second section.
    const QByteArray bom = "\xEF\xBB\xBF";
    // The same odd file is now written to, which shows that what read() puts up with also survives
    // a save.
    QVERIFY(settings.write("lastfile", "/new"));
    const QByteArray written = readBytes(settings.path());
    QCOMPARE(written.startsWith(bom), content.startsWith(bom));
    // Counted in lower case because one row spells the section [main]. The empty file has none and
    // must get one, hence the lower limit of 1; a file that has one must not get another.
    QCOMPARE(written.toLower().count("[main]"),
             qMax<qsizetype>(1, content.toLower().count("[main]")));
    QVERIFY(settings.read(values));
    QCOMPARE(values.lastfile, QStringLiteral("/new"));
    QCOMPARE(values.active, active);
}

void SettingsFileTest::unreadableFileIsAnError()
{
    const SettingsFile settings(path("taviron.ini"));
    // A folder takes the file's name. It cannot be read as a file even by the superuser, whom
    // missing permissions would not stop.
    QVERIFY(QDir(dir_->path()).mkdir("taviron.ini"));
    SettingsFile::Values values;
    QString error;
    QVERIFY(!settings.read(values, &error));
    QVERIFY(!error.isEmpty());
    error.clear();
    QVERIFY(!settings.write("active", "true", &error));
    QVERIFY(!error.isEmpty());
    // A refused write must not have put a file in the folder's place.
    QVERIFY(QFileInfo(settings.path()).isDir());
}

void SettingsFileTest::defaultPathIsPerUser()
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir_->path().toUtf8());
    const QString where = SettingsFile::defaultPath();
    // Put back before the comparison, because QCOMPARE leaves the function when it fails and the
    // changed variable would then reach the tests that follow.
    qputenv("XDG_CONFIG_HOME", saved);
    QCOMPARE(where, dir_->filePath("taviron/taviron.ini"));
}

void SettingsFileTest::objectTimeIsReadWithTheOthers()
{
    const SettingsFile settings(path("taviron.ini"));
    SettingsFile::Values values;
    QVERIFY(settings.read(values));
    QVERIFY(values.objecttime.isEmpty());
    // Only section MAIN counts; the key's letter case does not.
    writeBytes(settings.path(),
               "[OTHER]\nobjecttime=fixed\n[MAIN]\nlastfile=a.conf\nObjectTime = utc\n");
    QVERIFY(settings.read(values));
    QCOMPARE(values.objecttime, QStringLiteral("utc"));
    QCOMPARE(values.lastfile, QStringLiteral("a.conf"));
    // The line "ObjectTime = utc" is found despite its letter case and replaced whole, so the key
    // is then spelled as the caller gave it and the blanks are gone. The line in [OTHER] stays.
    QVERIFY(settings.write(QString::fromLatin1(SettingsFile::kObjectTime), "fixed"));
    QCOMPARE(readBytes(settings.path()),
             QByteArray("[OTHER]\nobjecttime=fixed\n[MAIN]\nlastfile=a.conf\nobjecttime=fixed\n"));
}

void SettingsFileTest::whatIsNotARegularFileIsNeitherReadNorReplaced_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addRow("FIFO") << "fifo"
                          << "potok (FIFO)";
    QTest::addRow("link to a FIFO") << "fifo link"
                                    << "potok (FIFO)";
    // The empty reason is contained in whatever text comes back, so this row asks for no
    // particular wording.
    QTest::addRow("link loop") << "loop"
                               << "";
    QTest::addRow("socket") << "socket"
                            << "gniazdo";
}

void SettingsFileTest::whatIsNotARegularFileIsNeitherReadNorReplaced()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const SettingsFile settings(path("taviron.ini"));
    const QByteArray name = QFile::encodeName(settings.path());
    // The FIFO is either the settings file itself or, for the link, a separate node that the link
    // points to.
    const QString fifo = kind == "fifo" ? settings.path() : path("fifo");
    if (kind == "fifo")
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    if (kind == "fifo link") {
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(QFile::link(fifo, settings.path()));
    }
    // A link that points to itself: following it never reaches a file, and the system gives up
    // with an error.
    if (kind == "loop")
        QVERIFY(QFile::link(settings.path(), settings.path()));
    if (kind == "socket") // a socket's node, as a program listening there would leave it
        QCOMPARE(::mknod(name.constData(), S_IFSOCK | 0600, 0), 0);
    // lstat() looks at the link itself and not at its target, so a link that was replaced by a
    // file would show below as another type and inode.
    struct stat before {};
    QCOMPARE(::lstat(name.constData(), &before), 0);

    // Opening a FIFO for reading normally blocks until a writer comes. The rescue has 2 s, and the
    // checks of fired() below prove that the calls came back without its help. Kinds without a
    // FIFO pass an empty name.
    const FifoRescue rescue(kind.startsWith("fifo") ? fifo : QString(), 2s);
    SettingsFile::Values values;
    QString error;
    QVERIFY(!settings.read(values, &error));
    QVERIFY(!rescue.fired());
    QVERIFY(!error.isEmpty());
    QVERIFY2(error.contains(reason), qPrintable(error));

    error.clear();
    QVERIFY(!settings.write("active", "true", &error));
    QVERIFY(!rescue.fired());
    QVERIFY2(error.contains(reason), qPrintable(error));
    struct stat after {};
    QCOMPARE(::lstat(name.constData(), &after), 0);
    QCOMPARE(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    // The type alone would not do: a node of the same type made anew would have passed. The same
    // inode shows that the old one is still there.
    QCOMPARE(after.st_ino, before.st_ino);
}

void SettingsFileTest::linkToNothingReadsAsNoSettings()
{
    const SettingsFile settings(path("taviron.ini"));
    QVERIFY(QFile::link(path("gone.ini"), settings.path()));
    // Filled beforehand, as a link without a target must give empty values just like a missing
    // file, and not leave the old ones.
    SettingsFile::Values values{"x", "y"};
    QVERIFY(settings.read(values));
    QCOMPARE(values.lastfile, QString());
    QCOMPARE(values.active, QString());
    // Written, it would turn the link into a file of its own: refused, the link kept.
    QString error;
    QVERIFY(!settings.write("active", "true", &error));
    QVERIFY2(error.contains("dowiązanie symboliczne"), qPrintable(error));
    QVERIFY(QFileInfo(settings.path()).isSymLink());
}

void SettingsFileTest::writeOntoAFullDiskKeepsTheFile()
{
    // A file system of 64 KiB that the test can fill up without touching the real disk. Mounting
    // it takes rights that a normal user lacks, so the test is skipped without them.
    SmallDisk disk(path("disk"), 64 * 1024);
    if (!disk.isMounted())
        QSKIP("a small disk of its own needs the superuser (tmpfs mount)");
    const SettingsFile settings(disk.path() + "/taviron.ini");
    const QByteArray previous = "[MAIN]\nlastfile=/home/op/a.conf\nactive=true\n";
    writeBytes(settings.path(), previous);
    // Filled after the settings were stored: the old file is complete, and there is no room left
    // for a new one.
    QVERIFY(disk.fill());
    QString error;
    QVERIFY(!settings.write("lastfile", "/home/op/" + QString(3000, u'b') + ".conf", &error));
    QVERIFY2(error.contains(qt_error_string(ENOSPC)), qPrintable(error));
    QCOMPARE(readBytes(settings.path()), previous);
    // Hidden files are listed too, so a partly written copy left behind by the failed save would
    // show up beside the two expected names.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({"filler", "taviron.ini"}));
}

void SettingsFileTest::oversizedFileIsNotRead()
{
    const SettingsFile settings(path("taviron.ini"));
    QFile file(settings.path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[MAIN]\nactive=true\n");
    file.close();
    // Grows the file to 1048577 bytes, one more than 1 MiB. Its beginning is still valid settings,
    // so the refusal can come from the size and not from the content.
    QVERIFY(file.resize(1024 * 1024 + 1));
    SettingsFile::Values values;
    QString error;
    QVERIFY(!settings.read(values, &error));
    QVERIFY2(error.contains("1 MB"), qPrintable(error));
    QVERIFY(!settings.write("active", "false", &error));
    QCOMPARE(QFileInfo(settings.path()).size(), 1024 * 1024 + 1);
}

// Each row holds a file and its exact bytes after active=x is stored. The first line end decides
// for the file: with CR LF first, the LF lines are turned into CR LF too; with LF first, a CR
// before a later LF is kept as part of its line.
void SettingsFileTest::storingTwiceChangesNoByte_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("stored"); // the file after the first store

    // Found by the fuzzer: a line ending in a lone CR, in a file of LF line ends, turned
    // into a CR LF line once a line was added after it, and the next store rewrote every
    // line end of the file.
    QTest::addRow("lone CR at a line's end")
        << QByteArray("[MAIN]\nk=v\r\r") << QByteArray("[MAIN]\nk=v\r\r\nactive=x\n");
    // The lines "]", "[=x" and "e[Otherk=v" look a little like headers but do not end [MAIN], so
    // active is added after the last of them.
    QTest::addRow("as the fuzzer found it")
        << QByteArray("[MAIN]\n]\n[=x\nle=/cax\ne[Otherk=v\r\r")
        << QByteArray("[MAIN]\n]\n[=x\nle=/cax\ne[Otherk=v\r\r\nactive=x\n");
    // Found by the fuzzer next: the same with the CR at the end of a file of one line.
    QTest::addRow("one line ending in CR") << QByteArray("\xEF"
                                                         "Aw\r")
                                           << QByteArray("\xEF"
                                                         "Aw\r\n\r\n[MAIN]\r\nactive=x\r\n");
    QTest::addRow("CR LF file") << QByteArray("[MAIN]\r\nk=v\r\n")
                                << QByteArray("[MAIN]\r\nk=v\r\nactive=x\r\n");
    QTest::addRow("mixed ends: the first line's counts")
        << QByteArray("[MAIN]\r\nk=v\nz=1\n") << QByteArray("[MAIN]\r\nk=v\r\nz=1\r\nactive=x\r\n");
    QTest::addRow("LF file with a CR LF line")
        << QByteArray("[MAIN]\nk=v\r\n") << QByteArray("[MAIN]\nk=v\r\nactive=x\n");
}

void SettingsFileTest::storingTwiceChangesNoByte()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, stored);
    const SettingsFile settings(path("taviron.ini"));
    writeBytes(settings.path(), content);
    QVERIFY(settings.write("active", "x"));
    QCOMPARE(readBytes(settings.path()), stored);
    // Storing the same value again must find the key and the line ends it left itself. A line end
    // judged differently the second time would show as changed bytes.
    QVERIFY(settings.write("active", "x"));
    QCOMPARE(readBytes(settings.path()), stored);
    SettingsFile::Values values;
    QVERIFY(settings.read(values));
    QCOMPARE(values.active, QStringLiteral("x"));
}

// Each row makes one kind of operation stall. The first three end with the text about reading
// although the test calls write(), because a save first reads the file it is to change.
void SettingsFileTest::folderThatDoesNotAnswerHoldsNoUse_data()
{
    QTest::addColumn<int>("stalls");   // what the share does not answer
    QTest::addColumn<QString>("name"); // of the settings file, in the share
    QTest::addColumn<QString>("reason");

    using S = StalledFiles;
    QTest::addRow("look at the file")
        << int(S::Looks) << "taviron.ini"
        << "plik nie odpowiada: odczyt nie skończył się w ciągu 0.1 s";
    QTest::addRow("open") << int(S::Opens) << "taviron.ini"
                          << "plik nie odpowiada: odczyt nie skończył się w ciągu 0.1 s";
    QTest::addRow("read") << int(S::Reads) << "taviron.ini"
                          << "plik nie odpowiada: odczyt nie skończył się w ciągu 0.1 s";
    // The share holds no new.ini, so there is nothing to read and the save gets as far as creating
    // its copy, where it stalls.
    QTest::addRow("the copy written aside")
        << int(S::Creates) << "new.ini"
        << "plik nie odpowiada: zapis nie skończył się w ciągu 0.1 s; plik pozostał bez zmian";
    // The reason stays empty here because the message contains the share's path, which is known
    // only once the test runs; the test fills it in.
    QTest::addRow("the folder made") << int(S::Folders) << "sub/taviron.ini"
                                     << "";
}

// Every touch of a settings folder on a share that stopped answering ends within the bound:
// the look at the file, its read, the folder made for it and the copy a save writes aside.
void SettingsFileTest::folderThatDoesNotAnswerHoldsNoUse()
{
    QFETCH(int, stalls);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    StalledFiles share(path("share"), {"taviron.ini"}, 10s, stalls);
    if (!share.isMounted())
        QSKIP(qPrintable("a file system whose operations stall: " + share.problem()));
    // The 100 ms given here are the 0.1 s of the expected messages; if one changes, the other must
    // too.
    ReadBound bound;
    bound.timeout = 100ms;
    const SettingsFile settings(share.path(name), bound);
    QElapsedTimer timer;
    timer.start();
    QString error;
    QVERIFY(!settings.write("active", "true", &error));
    // Well before the share gives up its waits by itself (10 s).
    QVERIFY2(timer.elapsed() < 2'000, QByteArray::number(timer.elapsed()));
    // The error must come from the bound, not from the share having let the waiting call go.
    QVERIFY(!share.rescued());
    if (stalls == StalledFiles::Folders)
        reason = "nie można utworzyć folderu " + share.path("sub") +
                 ": folder nie odpowiada (ponad 0.1 s)";
    QCOMPARE(error, reason);
}

// A read given up on a file that does not answer still waits on its thread: reading the
// name again meanwhile is refused at once instead of leaving a second thread behind it.
void SettingsFileTest::fileThatDoesNotAnswerIsReadByOneThreadAtATime()
{
    StalledFiles share(path("share"), {"taviron.ini"});
    if (!share.isMounted())
        QSKIP(qPrintable("a file system whose reads stall: " + share.problem()));
    ReadBound bound;
    bound.timeout = 100ms;
    // The caller gives up after 100 ms, but the thread it started is still blocked in the share.
    const FileBytes first = readRegularFile(share.path("taviron.ini"), 1024, bound);
    QCOMPARE(first.error, "plik nie odpowiada: odczyt nie skończył się w ciągu 0.1 s");
    QElapsedTimer timer;
    timer.start();
    const FileBytes second = readRegularFile(share.path("taviron.ini"), 1024, bound);
    // Less than the bound itself, so the second call cannot have waited for the file and then
    // given up.
    QVERIFY(timer.elapsed() < 100);
    QCOMPARE(second.error, "plik nie odpowiada: poprzedni odczyt jeszcze się nie skończył");
    // One read is waiting in the share, the first; the refused call added none.
    QCOMPARE(share.waitingReads(), 1);

    // Once the first read has ended, the name is read again.
    share.release();
    // Tried repeatedly, since the released thread needs a moment to end. What counts is that the
    // refusal for an earlier read goes away; another result of the read is accepted.
    QTRY_VERIFY(readRegularFile(share.path("taviron.ini"), 1024, bound).error !=
                "plik nie odpowiada: poprzedni odczyt jeszcze się nie skończył");
}

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because a
// class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(SettingsFileTest)
#include "test_settings_file.moc"
