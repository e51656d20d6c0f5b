/*
 * Drives RememberedSettings against an ini file in a temporary folder and reads back what reached
 * the disk and which errors the recorded dialogs collected. Each test builds its own folder, path
 * and settings object, so nothing carries over between them. A failing write is provoked by
 * putting a folder at the file's path; removing that folder lets writes through again.
 */
#include "beacon/remembered_settings.h"
#include "recording_dialogs.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The settings file as the session remembers things in it: typed keys, a value written only
// when it changes, a failure told once.
class RememberedSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void keysAreWrittenAsTheirTexts();
    void aKnownValueIsNotWrittenAgain();
    void aFailureIsToldOnceUntilAWriteSucceeds();
    void readOnlyWritesNothing();
};

void RememberedSettingsTest::keysAreWrittenAsTheirTexts()
{
    QTemporaryDir dir;
    RecordingDialogs dialogs;
    const QString path = dir.filePath("taviron.ini");
    RememberedSettings settings(dialogs, SettingsFile(path), true);
    settings.setLastFile("/home/op/station.conf");
    settings.setActive(true);
    settings.setObjectTime(ObjectTime::Utc);
    settings.setWatch(false);
    settings.setWatchSeconds(90);
    settings.setWatchServer("127.0.0.1:14580");
    settings.setFallback(true);
    settings.setFallbackSeconds(45);
    // Raw bytes are compared, so the spelling on disk is checked apart from the class's own
    // reader. The line end in each expected text keeps 90 from passing as the start of 900.
    const QByteArray ini = readBytes(path);
    for (const char *line :
         {"lastfile=/home/op/station.conf\n", "active=true\n", "objecttime=utc\n", "watch=false\n",
          "watchseconds=90\n", "watchserver=127.0.0.1:14580\n", "fallback=true\n",
          "fallbackseconds=45\n"})
        QVERIFY2(ini.contains(line), ini.constData());
    SettingsFile::Values values;
    QVERIFY(settings.read(values));
    QCOMPARE(values.fallback, QStringLiteral("true"));
    QCOMPARE(values.fallbackseconds, QStringLiteral("45"));
    QCOMPARE(RememberedSettings::objectTimeOf(values), ObjectTime::Utc);
    // Only the parsed copy changes, which shows that objectTimeOf() judges the text in values; the
    // file still says utc.
    values.objecttime = "fixed";
    QCOMPARE(RememberedSettings::objectTimeOf(values), ObjectTime::Fixed);
    QCOMPARE(dialogs.errors, QStringList());
}

void RememberedSettingsTest::aKnownValueIsNotWrittenAgain()
{
    QTemporaryDir dir;
    RecordingDialogs dialogs;
    const QString path = dir.filePath("taviron.ini");
    writeBytes(path, "[MAIN]\nactive=true\nlastfile=/a.conf\n");
    RememberedSettings settings(dialogs, SettingsFile(path), true);
    SettingsFile::Values values;
    // The setters below can only skip a write because this read told the object what the file
    // holds.
    QVERIFY(settings.read(values));
    // A folder in the file's place takes no write: only one that is tried shows.
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir().mkdir(path));
    settings.setActive(true);
    settings.setLastFile("/a.conf");
    QCOMPARE(dialogs.errors, QStringList());
    // false differs from the value read, so this write is tried and fails. Without it, the empty
    // error list above could also mean that failures go untold.
    settings.setActive(false);
    QCOMPARE(dialogs.errors.size(), 1);
}

void RememberedSettingsTest::aFailureIsToldOnceUntilAWriteSucceeds()
{
    QTemporaryDir dir;
    RecordingDialogs dialogs;
    const QString path = dir.filePath("taviron.ini");
    QVERIFY(QDir().mkdir(path));
    RememberedSettings settings(dialogs, SettingsFile(path), true);
    settings.setWatch(true);
    // Another key fails here and adds no error, so the told-once state covers the file and not a
    // single key.
    settings.setWatchSeconds(30);
    QCOMPARE(dialogs.errors.size(), 1);
    QVERIFY(dialogs.errors[0].startsWith("Nie można zapisać pliku ustawień:\n" + path + "\n"));
    // rmdir() removes only an empty folder, so this also shows that the failed writes left nothing
    // inside it.
    QVERIFY(QDir().rmdir(path));
    settings.setWatchSeconds(40);
    QVERIFY(readBytes(path).contains("watchseconds=40\n"));
    QCOMPARE(dialogs.errors.size(), 1);
    // Written once since: the next failure is told again.
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir().mkdir(path));
    settings.setWatchSeconds(50);
    QCOMPARE(dialogs.errors.size(), 2);
}

void RememberedSettingsTest::readOnlyWritesNothing()
{
    QTemporaryDir dir;
    RecordingDialogs dialogs;
    const QString path = dir.filePath("taviron.ini");
    RememberedSettings settings(dialogs, SettingsFile(path), false);
    settings.setLastFile("/a.conf");
    settings.setActive(true);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(dialogs.errors, QStringList());
}

QTEST_GUILESS_MAIN(RememberedSettingsTest)
#include "test_remembered_settings.moc"
