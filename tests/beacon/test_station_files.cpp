/*
 * Runs a Station against a temporary folder and checks what its file commands leave behind when a
 * file is odd, refused, unwritable or does not answer. A test first puts files on disk and usually
 * names one as the last file in the settings, then builds the station, calls formCreate() and
 * drives open(), save(), saveAs() or setStart(). RecordingDialogs stands for the operator: the
 * next answer is set before a command, and the boxes and save dialogs it showed are counted
 * afterwards. Those counts run through the whole test, so an expected size of 1 also means that
 * the later steps added nothing.
 */
#include "beacon/station.h"
#include "config/config_file.h"
#include "config/settings_file.h"
#include "recording_dialogs.h"
#include "stalled_files.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Entries unlike the defaults, so that a load that placed nothing shows.
Configuration sample()
{
    Configuration c;
    c.station.CallSign = "SP5ABC-9";
    c.station.CCallSign = "-Stacja domowa";
    c.objects[0].O = "OBJ1";
    c.connection.pspeed = "9600";
    return c;
}

// Gives the little-endian form with its byte-order mark: every 16-bit unit is written low byte
// first, so "A" (0x0041) becomes 41 00. The loop goes over QString units, so a character beyond 16
// bits comes out as its two surrogates.
QByteArray utf16(const QByteArray &utf8)
{
    QByteArray bytes("\xFF\xFE");
    for (const QChar c : QString::fromUtf8(utf8))
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return bytes;
}

} // namespace

// The session's file commands against files that are not what they seem: start-up and
// Open never block or read without bound, a file that failed to load is not written over
// by the next Save, a settings file that cannot be written costs one box and no work, and
// a full or read-only disk leaves the old file whole.
class StationFilesTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs init() and cleanup() around each row of a test, not once per test, so no row
    // sees another's files, boxes or captions. A slot ending in _data fills the table for the slot
    // of the same name.
    void init();
    void cleanup();
    void lastFileThatFailsIsNotSavedOver_data();
    void lastFileThatFailsIsNotSavedOver();
    void openOfWhatIsNotAFileChangesNothing_data();
    void openOfWhatIsNotAFileChangesNothing();
    void unwritableSettingsCostOneBoxAndNoWork_data();
    void unwritableSettingsCostOneBoxAndNoWork();
    void convertedAndCutLinesAreToldOnce();
    void saveOntoAFullOrReadOnlyDiskKeepsTheFile_data();
    void saveOntoAFullOrReadOnlyDiskKeepsTheFile();
    void refusedFileChangesNothing_data();
    void refusedFileChangesNothing();
    void fewLinesMoreLoadAndSaveAsksWhere();
    void failedSaveAsKeepsTheLastFile();
    void startRestoredLeavesTheSettingsFileAlone();
    void quitAsksAboutUnsavedEdits_data();
    void quitAsksAboutUnsavedEdits();
    void fileThatDoesNotAnswerHoldsNothing_data();
    void fileThatDoesNotAnswerHoldsNothing();

private:
    void makeStation(ReadBound fileReads = {});
    QString storedLastFile() const
    {
        // Read afresh from disk rather than asked of the station, so it shows what the next
        // start-up would find. A failed read gives "?", which cannot be mistaken for an empty
        // lastfile entry.
        SettingsFile::Values values;
        return SettingsFile(settingsPath()).read(values) ? values.lastfile : QStringLiteral("?");
    }
    QString path(const QString &name) const { return dir_->filePath(name); }
    // The config folder does not exist until lastFile() or a test makes it. A test that skips that
    // step starts with no settings at all.
    QString settingsPath() const { return path("config/taviron.ini"); }
    void lastFile(const QString &file)
    {
        // The folder has to come first, as writing a file does not create its parent. With
        // active=true a start-up that loads the file is also expected to restore START, which
        // several tests rely on.
        QVERIFY(QDir().mkpath(path("config")));
        writeBytes(settingsPath(), "[MAIN]\nlastfile=" + file.toUtf8() + "\nactive=true\n");
    }
    QString captionPath() const
    {
        return captions_.isEmpty() ? QString() : captions_.last().at(1).toString();
    }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<RecordingDialogs> dialogs_;
    std::unique_ptr<Station> station_;
    // One entry per captionChanged signal, oldest first: the Caption value at index 0 and the path
    // at index 1.
    QList<QList<QVariant>> captions_;
};

// Assigning a new QTemporaryDir destroys the previous one, which deletes its folder. The station
// of the previous row is already gone by then, because cleanup() has reset it.
void StationFilesTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    dialogs_ = std::make_unique<RecordingDialogs>();
    captions_.clear();
}

// The station holds a reference to *dialogs_ and its signal writes to captions_, so it must go
// while both still exist. Leaving it to init() would replace the dialogs under a living station.
void StationFilesTest::cleanup()
{
    station_.reset();
}

// Builds the station but does not start it: the caller runs formCreate() itself, after setting up
// whatever start-up is to meet. The caption signal is connected here, before that call, so
// captions set during start-up are recorded too. A second call within a test replaces the station
// but keeps the same dialogs and captions, so their counts go on.
void StationFilesTest::makeStation(ReadBound fileReads)
{
    Station::Setup setup;
    setup.settingsPath = settingsPath();
    setup.lockFolder = QFileInfo(settingsPath()).absolutePath();
    setup.fileReads = std::move(fileReads);
    setup.serialPorts = [] {
        return QStringList();
    };
    setup.workerMode = ChannelWorker::Mode::Inline;
    station_ = std::make_unique<Station>(*dialogs_, setup);
    connect(station_.get(), &Station::captionChanged, this,
            [this](Station::Caption form, const QString &path) {
                captions_.append({QVariant::fromValue(form), path});
            });
}

// The kind decides what is put in the last file's place; the reason is a piece of text that the
// error box must contain.
void StationFilesTest::lastFileThatFailsIsNotSavedOver_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addRow("FIFO") << "fifo"
                          << "potok (FIFO)";
    // Endless: read without a bound, it takes all the memory there is.
    QTest::addRow("character device") << "device"
                                      << "urządzenie znakowe";
    QTest::addRow("UTF-16 text") << "utf16"
                                 << "UTF-16";
    QTest::addRow("folder") << "folder"
                            << "folder";
    QTest::addRow("larger than any configuration") << "huge"
                                                   << "8 MB";
}

void StationFilesTest::lastFileThatFailsIsNotSavedOver()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // The device is the system's own /dev/zero, since making a device node normally needs the
    // superuser. The other kinds are made in the test's folder.
    const QString file = kind == "device" ? QStringLiteral("/dev/zero") : path("station.conf");
    const QByteArray name = QFile::encodeName(file);
    // Stays empty for the device, the FIFO and the folder. The check after the save uses that to
    // leave their bytes unread: reading /dev/zero would never end and reading the FIFO could wait
    // for a writer.
    QByteArray content;
    if (kind == "device") {
        // /dev/zero itself
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (kind == "folder") {
        QVERIFY(QDir(dir_->path()).mkdir("station.conf"));
    } else {
        // The oversized file is a single byte past the read limit, the smallest size that has to
        // be refused.
        content = kind == "utf16" ? utf16(configurationFileBytes(sample()))
                                  : QByteArray(kConfigurationReadLimit + 1, 'x');
        writeBytes(file, content);
    }
    lastFile(file);
    makeStation();
    {
        // Opening a FIFO for reading normally blocks until someone opens it for writing, so the
        // rescue has to be in place before start-up runs. That it has not fired shows start-up
        // returned without help. The other kinds pass an empty name.
        const FifoRescue rescue(kind == "fifo" ? file : QString(), 2s);
        station_->formCreate();
        QVERIFY(!rescue.fired());
    }
    QCOMPARE(dialogs_->errors.size(), 1);
    QVERIFY2(
        dialogs_->errors[0].startsWith("Nie można wczytać pliku konfiguracyjnego:\n" + file + "\n"),
        qPrintable(dialogs_->errors[0]));
    QVERIFY2(dialogs_->errors[0].contains(reason), qPrintable(dialogs_->errors[0]));
    // The failure state as before: the name stays current, nothing was placed, START off.
    QCOMPARE(station_->currentFile(), file);
    QCOMPARE(station_->configuration(), Configuration());
    QVERIFY(station_->unsavedChanges());
    QVERIFY(!station_->started());

    // "Zapisz" asks where, as with no file, and writes nothing when the dialog is cancelled.
    station_->save();
    // A single empty preset means the dialog opened once and with no suggested name, even though
    // currentFile() still names the failed file. No nextSave was set, which counts as a cancelled
    // dialog.
    QCOMPARE(dialogs_->savePresets, QStringList{QString()});
    QCOMPARE(station_->currentFile(), file);
    struct stat info {};
    QCOMPARE(::stat(name.constData(), &info), 0);
    if (!content.isEmpty())
        QCOMPARE(readBytes(file), content);
    // The type is checked as well as the content, since a save that put a new file in this place
    // would turn the FIFO or folder into a regular file. Each comparison works both ways: for the
    // UTF-16 and oversized files all three must be false.
    QCOMPARE(kind == "fifo", S_ISFIFO(info.st_mode));
    QCOMPARE(kind == "folder", S_ISDIR(info.st_mode));
    QCOMPARE(kind == "device", S_ISCHR(info.st_mode));

    // A name chosen in the dialog becomes current, and the next "Zapisz" writes there.
    const QString chosen = path("chosen.conf");
    dialogs_->nextSave = chosen;
    station_->save();
    QCOMPARE(station_->currentFile(), chosen);
    QCOMPARE(captions_.last().at(0).value<Station::Caption>(), Station::Caption::Title);
    QCOMPARE(captionPath(), chosen);
    // The bytes are those of a default Configuration, because the failed load placed no entries.
    QCOMPARE(readBytes(chosen), configurationFileBytes(Configuration()));
    station_->setLine(configurationLine(EntryField::Name, 0), "SP5XYZ");
    station_->save();
    // Three saves but two dialogs: the first was cancelled, the second chose the name, and the
    // third wrote there without asking.
    QCOMPARE(dialogs_->savePresets.size(), 2);
    Configuration saved;
    QVERIFY(readConfigurationFile(chosen, saved).ok());
    QCOMPARE(saved.station.CallSign, QStringLiteral("SP5XYZ"));
    QCOMPARE(dialogs_->errors.size(), 1);
}

void StationFilesTest::openOfWhatIsNotAFileChangesNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addRow("FIFO") << "fifo";
    QTest::addRow("character device") << "device";
    QTest::addRow("link loop") << "loop";
}

// Starts from a file that loaded well, so there is a name, a configuration and a clean state to
// lose. Each must be the same after the failed Open.
void StationFilesTest::openOfWhatIsNotAFileChangesNothing()
{
    QFETCH(QString, kind);
    const QString current = path("current.conf");
    QVERIFY(writeConfigurationFile(current, sample()).ok());
    lastFile(current);
    makeStation();
    station_->formCreate();
    QCOMPARE(station_->currentFile(), current);

    QString special = path("special.conf");
    const QByteArray name = QFile::encodeName(special);
    // The loop is a symbolic link that points to itself, so the name exists but can never be
    // resolved to a file.
    if (kind == "fifo")
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    else if (kind == "loop")
        QVERIFY(QFile::link(special, special));
    else
        special = QStringLiteral("/dev/zero"); // endless: without a bound it eats all memory
    {
        const FifoRescue rescue(kind == "fifo" ? special : QString(), 2s);
        dialogs_->nextOpen = special;
        station_->open();
        QVERIFY(!rescue.fired());
    }
    QCOMPARE(dialogs_->errors.size(), 1);
    QVERIFY2(dialogs_->errors[0].contains(special), qPrintable(dialogs_->errors[0]));
    QCOMPARE(station_->currentFile(), current);
    QCOMPARE(station_->configuration(), sample());
    QVERIFY(!station_->unsavedChanges());
    // The file that stayed current is still saved to directly.
    station_->save();
    // No save dialog at all: the failed Open did not put the session into the state where "Zapisz"
    // asks for a name.
    QCOMPARE(dialogs_->savePresets, QStringList());
    QCOMPARE(readBytes(current), configurationFileBytes(sample()));
}

void StationFilesTest::unwritableSettingsCostOneBoxAndNoWork_data()
{
    QTest::addColumn<QString>("blocker");
    // taviron.ini is a folder: start-up cannot read it and says so; that is the one box.
    QTest::addRow("folder in place of the file") << "folder";
    // The settings folder's name is taken by a file: the folder cannot be made.
    QTest::addRow("file in place of the folder") << "file";
    QTest::addRow("read-only settings folder") << "read-only";
}

// Each row makes the settings unwritable in another way, then takes the session through Open, Save
// As, Save and START. Every command must do its work, and the whole run may show one error box.
void StationFilesTest::unwritableSettingsCostOneBoxAndNoWork()
{
    QFETCH(QString, blocker);
    if (blocker == "folder") {
        // mkpath() makes the whole path into folders, so the last part, taviron.ini, becomes a
        // folder as well.
        QVERIFY(QDir().mkpath(settingsPath()));
    } else if (blocker == "file") {
        writeBytes(path("config"), "not a folder");
    } else {
        // The superuser may write to a folder whatever its permission bits say, so this row would
        // test nothing.
        if (geteuid() == 0)
            QSKIP("permissions do not bind the superuser");
        // The settings are written before the permission is taken away. Their empty lastfile lets
        // start-up read them and load nothing. Read and execute remain, so files in the folder can
        // be opened but none can be created.
        lastFile(QString());
        QVERIFY(QFile::setPermissions(path("config"), QFile::ReadOwner | QFile::ExeOwner));
    }
    const QString first = path("first.conf");
    QVERIFY(writeConfigurationFile(first, sample()).ok());
    makeStation();
    station_->formCreate();

    dialogs_->nextOpen = first;
    station_->open();
    QCOMPARE(station_->currentFile(), first);
    QCOMPARE(station_->configuration(), sample());
    QCOMPARE(captionPath(), first);

    const QString second = path("second.conf");
    dialogs_->nextSave = second;
    station_->saveAs();
    QCOMPARE(station_->currentFile(), second);
    QCOMPARE(captionPath(), second);
    QCOMPARE(readBytes(second), configurationFileBytes(sample()));

    // "Zapisz" writes where the caption says, and START works without its setting.
    station_->setLine(configurationLine(EntryField::Comment, 0), "-Zmieniony");
    station_->save();
    Configuration saved;
    QVERIFY(readConfigurationFile(second, saved).ok());
    QCOMPARE(saved.station.CCallSign, QStringLiteral("-Zmieniony"));
    // The first file still holds the unedited sample, so the last save went to the second one
    // only.
    QCOMPARE(readBytes(first), configurationFileBytes(sample()));
    station_->setStart(true);
    QVERIFY(station_->started());
    station_->setStart(false);

    QCOMPARE(dialogs_->errors.size(), 1);
    QVERIFY2(dialogs_->errors[0].contains(settingsPath()), qPrintable(dialogs_->errors[0]));
    QVERIFY(dialogs_->errors[0].contains("pliku ustawień"));
    QCOMPARE(dialogs_->messages, QStringList());
    // Write permission is given back so that QTemporaryDir can delete what is in the folder.
    if (blocker == "read-only")
        QFile::setPermissions(path("config"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void StationFilesTest::convertedAndCutLinesAreToldOnce()
{
    // Lines 1 and 7 in Windows-1250 (the callsign and the station's symbol and comment),
    // line 14 longer than any field.
    QList<QByteArray> lines;
    for (const QString &line : Configuration().lines())
        lines.append(line.toUtf8());
    // In Windows-1250 the bytes A3 D3 8F are Ł, Ó and Ź; alone they are not valid UTF-8. The
    // callsign is given in lower case and expected back in capitals.
    lines[0] = "sp5\xA3\xD3\x8F";
    // The d of "łódzka" is written as \x64 because it is itself a hex digit: straight after \xF3
    // it would be read as part of that escape.
    lines[6] = "-Stacja \xB3\xF3\x64zka";
    lines[13] = QByteArray(kLineCharacterLimit + 100, 'p');
    const QString file = path("old.conf");
    writeBytes(file, lines.join("\r\n") + "\r\n");
    lastFile(file);
    makeStation();
    station_->formCreate();

    QCOMPARE(dialogs_->errors, QStringList());
    QCOMPARE(dialogs_->messages,
             QStringList{"Plik konfiguracyjny wczytano ze zmianami:\n" + file +
                         "\nwiersze 1, 7 nie w UTF-8, odczytano jako Windows-1250;\n"
                         "wiersz 14 dłuższy niż 32767 znaków, skrócono."});
    QCOMPARE(station_->configuration().station.CallSign, QStringLiteral("SP5ŁÓŹ"));
    QCOMPARE(station_->configuration().station.CCallSign, QStringLiteral("-Stacja łódzka"));
    // Of the limit plus 100 characters exactly the limit is kept, the 32767 named in the message.
    // line() counts from 1, unlike the list above.
    QCOMPARE(station_->configuration().line(14), QString(kLineCharacterLimit, u'p'));
    QCOMPARE(station_->currentFile(), file);

    // Saved, the letters are kept as UTF-8 and a second load has nothing to tell.
    station_->save();
    makeStation();
    station_->formCreate();
    // The second station shares the dialogs of the first, so a count that is still 1 means the
    // second load told nothing.
    QCOMPARE(dialogs_->messages.size(), 1);
    QCOMPARE(station_->configuration().station.CCallSign, QStringLiteral("-Stacja łódzka"));
}

void StationFilesTest::saveOntoAFullOrReadOnlyDiskKeepsTheFile_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("reason"); // the end of the error
    QTest::addRow("full disk") << false << qt_error_string(ENOSPC);
    // The copy is written beside the file, so the folder is what refuses.
    QTest::addRow("read-only disk") << true << qt_error_string(EROFS);
}

// The file is saved and loaded while the disk still works, and only then is the disk filled or
// made read-only. The failure therefore falls on the save alone, with good content on disk to
// lose.
void StationFilesTest::saveOntoAFullOrReadOnlyDiskKeepsTheFile()
{
    QFETCH(bool, readOnly);
    QFETCH(QString, reason);
    // 64 KiB leaves room for a configuration file yet is quickly filled.
    SmallDisk disk(path("disk"), 64 * 1024);
    if (!disk.isMounted())
        QSKIP("a small disk of its own needs the superuser (tmpfs mount)");
    const QString file = disk.path() + "/station.conf";
    QVERIFY(writeConfigurationFile(file, sample()).ok());
    lastFile(file);
    makeStation();
    station_->formCreate();
    QVERIFY(readOnly ? disk.setReadOnly(true) : disk.fill());

    station_->setLine(configurationLine(EntryField::Comment, 0), "-Nowy komentarz");
    station_->save();
    QCOMPARE(dialogs_->errors.size(), 1);
    QVERIFY2(
        dialogs_->errors[0].startsWith("Nie można zapisać pliku konfiguracyjnego:\n" + file + "\n"),
        qPrintable(dialogs_->errors[0]));
    QVERIFY2(dialogs_->errors[0].endsWith(reason), qPrintable(dialogs_->errors[0]));
    // Compared with readOnly rather than just required: the read-only error must name the folder,
    // and the full-disk error must not.
    QCOMPARE(dialogs_->errors[0].contains("w folderze " + disk.path() + ":"), readOnly);
    QVERIFY(station_->unsavedChanges());
    QCOMPARE(readBytes(file), configurationFileBytes(sample()));

    // Room again: the same command now saves.
    QVERIFY(readOnly ? disk.setReadOnly(false) : QFile::remove(disk.path() + "/filler"));
    station_->save();
    QCOMPARE(dialogs_->errors.size(), 1);
    QVERIFY(!station_->unsavedChanges());
    Configuration saved;
    QVERIFY(readConfigurationFile(file, saved).ok());
    QCOMPARE(saved.station.CCallSign, QStringLiteral("-Nowy komentarz"));
}

void StationFilesTest::refusedFileChangesNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QByteArray log;
    for (int n = 1; n <= 10'000; ++n)
        log += "2026-12-01 12:00:00 wpis " + QByteArray::number(n) + "\n";
    QTest::addRow("10 000 lines of text") << log << "10000 wierszy";
    // The start of a real configuration with one zero byte in it, so nothing but that byte sets it
    // apart from text.
    QByteArray binary = configurationFileBytes(sample()).left(200);
    binary[50] = '\0';
    QTest::addRow("NUL bytes") << binary << "bajty zerowe";
    QByteArray wide;
    // A zero after each byte is how ASCII text looks in little-endian UTF-16. The reason must name
    // UTF-16 here, not the zero bytes as in the row before.
    for (const char c : configurationFileBytes(sample()))
        wide.append(c).append('\0');
    QTest::addRow("UTF-16 without a byte-order mark") << wide << "UTF-16";
    QByteArray tail;
    // The first 18 lines are good, so a reader that placed entries as it went would have changed
    // some before it met the limit. The last line alone is as long as the limit, and the lines
    // before it push the file past it.
    for (int n = 1; n <= 18; ++n)
        tail += sample().line(n).toUtf8() + "\r\n";
    tail += QByteArray(kConfigurationReadLimit, 'x');
    QTest::addRow("18 lines, then an 8 MB line") << tail << "8 MB";
}

// The loaded file has another callsign than the refused content, so even a partly placed load
// would show in the comparison with other.
void StationFilesTest::refusedFileChangesNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    Configuration other = sample();
    other.station.CallSign = "SP9XYZ";
    const QString current = path("current.conf");
    QVERIFY(writeConfigurationFile(current, other).ok());
    lastFile(current);
    makeStation();
    station_->formCreate();
    QCOMPARE(station_->configuration().station.CallSign, QStringLiteral("SP9XYZ"));
    // Counted after start-up, which may set captions of its own. The spy below is also made only
    // now, so it sees just what the refused Open does.
    const qsizetype captions = captions_.size();
    QSignalSpy replaced(station_.get(), &Station::entriesReplaced);

    const QString refused = path("refused.conf");
    writeBytes(refused, content);
    dialogs_->nextOpen = refused;
    station_->open();
    QCOMPARE(dialogs_->errors.size(), 1);
    QVERIFY2(dialogs_->errors[0].contains(refused) && dialogs_->errors[0].contains(reason),
             qPrintable(dialogs_->errors[0]));
    QCOMPARE(replaced.size(), 0);
    QCOMPARE(station_->configuration(), other);
    QCOMPARE(station_->currentFile(), current);
    QCOMPARE(captions_.size(), captions);
    QVERIFY(!station_->hasUnsavedEdits());
    QCOMPARE(storedLastFile(), current);
    QCOMPARE(readBytes(refused), content);
}

void StationFilesTest::fewLinesMoreLoadAndSaveAsksWhere()
{
    const QString file = path("longer.conf");
    const QByteArray content = configurationFileBytes(sample()) + "dopisek 1\r\ndopisek 2\r\n\r\n";
    writeBytes(file, content);
    makeStation();
    station_->formCreate();
    dialogs_->nextOpen = file;
    station_->open();
    QCOMPARE(dialogs_->errors, QStringList());
    QCOMPARE(station_->configuration(), sample());
    QCOMPARE(station_->currentFile(), file);
    QCOMPARE(dialogs_->messages.size(), 1);
    QVERIFY2(dialogs_->messages[0].contains(file) &&
                 dialogs_->messages[0].contains("wiersze 37–38 pominięto"),
             qPrintable(dialogs_->messages[0]));

    // "Zapisz" asks where instead of cutting the file; cancelled, the file stays whole.
    station_->save();
    QCOMPARE(dialogs_->savePresets, QStringList{QString()});
    QCOMPARE(readBytes(file), content);
    // Chosen by the operator, the same name is written.
    dialogs_->nextSave = file;
    station_->save();
    QCOMPARE(readBytes(file), configurationFileBytes(sample()));
    station_->save();
    // Again two dialogs for three saves: once the operator has chosen the name, the file holds
    // just the configuration and later saves go straight to it.
    QCOMPARE(dialogs_->savePresets.size(), 2);
}

void StationFilesTest::failedSaveAsKeepsTheLastFile()
{
    const QString current = path("current.conf");
    QVERIFY(writeConfigurationFile(current, sample()).ok());
    lastFile(current);
    makeStation();
    station_->formCreate();
    // The folder does not exist, so the write fails after the name was chosen. That is the moment
    // when a name stored too early would show in the settings.
    dialogs_->nextSave = path("no-such-folder/elsewhere.conf");
    station_->saveAs();
    QCOMPARE(dialogs_->errors.size(), 1);
    QCOMPARE(storedLastFile(), current);
    // Written, the new name is remembered.
    dialogs_->nextSave = path("elsewhere.conf");
    station_->saveAs();
    QCOMPARE(dialogs_->errors.size(), 1);
    QCOMPARE(storedLastFile(), path("elsewhere.conf"));
    // A failed Open leaves it as well.
    dialogs_->nextOpen = path("missing.conf");
    station_->open();
    QCOMPARE(dialogs_->errors.size(), 2);
    QCOMPARE(storedLastFile(), path("elsewhere.conf"));
}

void StationFilesTest::startRestoredLeavesTheSettingsFileAlone()
{
    const QString file = path("station.conf");
    QVERIFY(writeConfigurationFile(file, sample()).ok());
    lastFile(file);
    // The inode number identifies the file itself. It changes when a new file is renamed over the
    // old one, even if the bytes are equal.
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(settingsPath()).constData(), &before), 0);
    makeStation();
    station_->formCreate();
    QVERIFY(station_->started());
    // START is already on and the file opened next is the current one, so both commands would
    // store the values that are already there.
    station_->setStart(true);
    dialogs_->nextOpen = file;
    station_->open();
    QCOMPARE(dialogs_->errors, QStringList());
    // Nothing changed, so the file was not written: still the same file.
    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(settingsPath()).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);

    // A real change must still reach the file, or the check above would also pass for a station
    // that never writes its settings.
    station_->setStart(false);
    SettingsFile::Values values;
    QVERIFY(SettingsFile(settingsPath()).read(values));
    QCOMPARE(values.active, QStringLiteral("false"));
}

void StationFilesTest::quitAsksAboutUnsavedEdits_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("hasFile");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("quits");
    QTest::addColumn<bool>("saved");
    using Choice = OperatorDialogs::SaveChoice;
    // The answer waiting here is Cancel, which would keep the program open. Quitting all the same
    // shows that no question was asked.
    QTest::addRow("nothing edited") << false << true << int(Choice::Cancel) << true << false;
    QTest::addRow("save") << true << true << int(Choice::Save) << true << true;
    QTest::addRow("discard") << true << true << int(Choice::Discard) << true << false;
    QTest::addRow("cancel") << true << true << int(Choice::Cancel) << false << false;
    // Saving asks where; cancelling that dialog keeps the program open.
    QTest::addRow("save, no file, dialog cancelled")
        << true << false << int(Choice::Save) << false << false;
}

void StationFilesTest::quitAsksAboutUnsavedEdits()
{
    QFETCH(bool, edit);
    QFETCH(bool, hasFile);
    QFETCH(int, answer);
    QFETCH(bool, quits);
    QFETCH(bool, saved);
    const QString file = path("station.conf");
    QVERIFY(writeConfigurationFile(file, sample()).ok());
    // The file is on disk in every row; hasFile only decides whether the settings name it. In the
    // row without a file the read below therefore finds the untouched sample.
    if (hasFile)
        lastFile(file);
    makeStation();
    station_->formCreate();
    if (edit)
        station_->setLine(kPasscodeLine, "12345");
    dialogs_->nextSaveChanges = OperatorDialogs::SaveChoice(answer);
    QCOMPARE(station_->confirmQuit(), quits);
    QCOMPARE(dialogs_->saveChangesAsked, edit ? 1 : 0);
    Configuration onDisk;
    QVERIFY(readConfigurationFile(file, onDisk).ok());
    QCOMPARE(onDisk.connection.passcode,
             saved ? QStringLiteral("12345") : sample().connection.passcode);
    // Only a save clears the edits. After Discard the program may quit, yet hasUnsavedEdits() is
    // still true.
    QCOMPARE(station_->hasUnsavedEdits(), edit && !saved);
}

void StationFilesTest::fileThatDoesNotAnswerHoldsNothing_data()
{
    QTest::addColumn<QString>("which");
    QTest::addRow("last file at start-up") << "lastfile";
    QTest::addRow("settings file") << "settings";
    QTest::addRow("Open") << "open";
    QTest::addRow("Save As") << "save as";
}

void StationFilesTest::fileThatDoesNotAnswerHoldsNothing()
{
    QFETCH(QString, which);
    StalledFiles stalled(path("share"), {"station.conf", "taviron.ini"});
    if (!stalled.isMounted())
        QSKIP(qPrintable("a file system whose reads stall: " + stalled.problem()));
    ReadBound bound;
    // A short limit keeps the test quick: every row has to wait it out at least once.
    bound.timeout = 50ms;
    const QString current = path("current.conf");
    QVERIFY(writeConfigurationFile(current, sample()).ok());
    // Ordinary settings are written in every row, also where the station is given the stalled
    // ones. storedLastFile() can thus always be read at the end without waiting.
    lastFile(which == "lastfile" ? stalled.path("station.conf") : current);
    Station::Setup setup;
    // Needs a setup of its own, as makeStation() uses the ordinary settings path. The lock folder
    // is kept off the stalled file system, so only the settings read can wait.
    if (which == "settings") {
        Station::Setup stalledSetup;
        stalledSetup.settingsPath = stalled.path("taviron.ini");
        stalledSetup.lockFolder = dir_->path();
        stalledSetup.fileReads = bound;
        stalledSetup.serialPorts = [] {
            return QStringList();
        };
        stalledSetup.workerMode = ChannelWorker::Mode::Inline;
        station_ = std::make_unique<Station>(*dialogs_, stalledSetup);
    } else {
        makeStation(bound);
    }
    station_->formCreate();
    // Open and Save As begin with the current file loaded and running.
    const bool loaded = which == "open" || which == "save as";
    // Makes sure start-up itself was quiet, so the one error counted below belongs to the Open or
    // Save As.
    if (loaded)
        QCOMPARE(dialogs_->errors, QStringList());
    if (which == "open") {
        dialogs_->nextOpen = stalled.path("station.conf");
        station_->open();
    } else if (which == "save as") {
        // The copy a save writes aside is a new file there, which waits as a read does.
        dialogs_->nextSave = stalled.path("nowy.conf");
        station_->saveAs();
    }
    // False means the station gave up by its own limit and was not let go by the helper. It is
    // asked before release(), while the files still do not answer.
    QVERIFY(!stalled.rescued());
    QCOMPARE(dialogs_->errors.size(), 1);
    QVERIFY2(dialogs_->errors[0].contains("nie odpowiada"), qPrintable(dialogs_->errors[0]));
    // The stored settings say active=true, so START follows the load: on with the sample for Open
    // and Save As, off with default entries when the last file or the settings could not be read.
    QCOMPARE(station_->configuration(), loaded ? sample() : Configuration());
    QCOMPARE(station_->started(), loaded); // restored only with the file it runs
    // In all four rows this is the name lastFile() wrote at the beginning: neither a failed load
    // nor a failed Save As may replace it.
    QCOMPARE(storedLastFile(), which == "lastfile" ? stalled.path("station.conf") : current);
    stalled.release();
}

// Runs the tests with a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// declared in a source file, not a header, which is why the moc output has to be included after
// it.
QTEST_GUILESS_MAIN(StationFilesTest)
#include "test_station_files.moc"
