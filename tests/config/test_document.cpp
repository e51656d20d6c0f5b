/*
 * Drives a Document through start-up, open, save, save-as and edits, with a recording window in
 * place of the real one and a fresh temporary folder per test run. Tests write settings and
 * configuration files first, then call start(), then act and compare the window's records with the
 * bytes on disk. Document and window call each other: the document places entries in the window,
 * and the placed texts run the document's change handlers while the load is still going on.
 * Several tests pin down the state a load or save must leave after those handlers have run.
 */
#include "config/config_file.h"
#include "config/document.h"
#include "config/serial_ports.h"
#include "recording_dialogs.h"
#include "test_files.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// The window as the document sees it: the entries as one value, and the change handlers
// that the window's controls run when a placed or typed text differs from the shown one.
class RecordingWindow : public UserInterface {
public:
    RecordingDialogs dialogs;
    // Not owned. init() sets it right after building the document; it must be set before a text
    // changes, because edit() calls the handlers through it.
    Document *document = nullptr;
    Configuration shown;
    // The whole history, so tests can tell "caption not touched again" from "same caption set
    // twice".
    QStringList captions;
    QString status;
    QStringList rsoptionItems;
    QStringList connoptionItems;
    // Starts all false, so false also covers a row that was never coloured.
    std::array<bool, kObjectCount> greyed{};
    // A list rather than one bool: an empty list means START was left alone, which differs from
    // being switched off.
    QList<bool> startToggles;
    int placements = 0;

    // An edit of line `line` as the operator would make it.
    void edit(int line, const QString &text)
    {
        // An equal text runs no handler, like a control whose content does not change.
        // rowColoursFollowTheLoadedIntervals depends on this.
        if (shown.line(line) == text)
            return;
        // Stored before the handler runs, because entries() returns this value and a handler
        // asking for the entries must see the new text.
        shown.line(line) = text;
        if (line == 31)
            document->rsoptionChange();
        else if (line <= 33)
            document->zablokuj_wysylanie();
    }

    void showMessage(const QString &text) override { dialogs.showMessage(text); }
    void reportError(const QString &text) override { dialogs.reportError(text); }
    std::optional<QString> askOpenFile() override { return dialogs.askOpenFile(); }
    std::optional<QString> askSaveFile(const QString &preset) override
    {
        return dialogs.askSaveFile(preset);
    }
    void setCaption(const QString &caption) override { captions.append(caption); }
    void setStatusText(const QString &text) override { status = text; }
    Configuration entries() const override { return shown; }
    void placeEntries(const Configuration &configuration) override
    {
        // Counts calls, not changed lines, so a placement of identical texts still shows up.
        ++placements;
        for (int line = 1; line <= kConfigurationLines; ++line)
            edit(line, configuration.line(line));
    }
    void setPortLists(const QStringList &rs, const QStringList &conn) override
    {
        rsoptionItems = rs;
        connoptionItems = conn;
    }
    // Rows arrive counted from 1 while the array counts from 0: row 3 lands in greyed[2].
    void setObjectRowGreyed(int row, bool on) override { greyed[row - 1] = on; }
    void setStartToggle(bool on) override { startToggles.append(on); }

    // Gives an empty string before the first caption, since last() on an empty list is not
    // allowed.
    QString caption() const { return captions.isEmpty() ? QString() : captions.last(); }
};

// One space before the version here; the captions expected after loading a file have two.
const QString kStartCaption = QStringLiteral("Taviron v.1.4.2");
const QString kTitleText = QStringLiteral("Taviron v.1.4.2 - autorzy: zespół Taviron");

// A configuration unlike the defaults in every line, programming port included.
Configuration sampleConfiguration()
{
    Configuration c;
    // Numbered texts make each line distinct, so two swapped lines would fail a comparison. The
    // lines that need a particular form are overwritten below.
    for (int n = 1; n <= kConfigurationLines; ++n)
        c.line(n) = QStringLiteral("value %1").arg(n);
    // Letters outside ASCII take the file's text encoding through the write and read as well.
    c.station.CallSign = "SP5ŁÓD-9";
    c.station.CallSignTiming = "10";
    // Intervals 00, 05, 00, 60, 17: rows 1 and 3 count as switched off, the other three as on.
    c.objects[0].Timing = "00";
    c.objects[1].Timing = "05";
    c.objects[2].Timing = "00";
    c.objects[3].Timing = "60";
    c.objects[4].Timing = "17";
    // Differs from the default port, so loading this sample into a fresh window runs
    // rsoptionChange().
    c.rsoption = "ttyUSB0";
    return c;
}

} // namespace

// Qt Test runs the private slots as tests and feeds each one that has a matching _data slot row by
// row. As the class is declared in a .cpp file, its moc output is included at the end.
class DocumentTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void startWithoutLastFile_data();
    void startWithoutLastFile();
    void startLoadsLastFileAndAppliesActive_data();
    void startLoadsLastFileAndAppliesActive();
    void startWithFailingLastFile_data();
    void startWithFailingLastFile();
    void startWithUnreadableSettingsFile();
    void portListsFollowThePlatform_data();
    void portListsFollowThePlatform();
    void portNamesInNaturalOrder();
    void openCancelledChangesNothing();
    void openLoadsAndRemembersTheFile();
    void openOfMissingFileKeepsTheState();
    void openWithUnwritableSettingsReadsNothing();
    void saveWithoutFileAsksThenSavesDirectly();
    void saveCancelledChangesNothing();
    void saveAsPresetsTheCurrentFile();
    void failedSaveLeavesTheEntriesUnsaved();
    void failedSettingsWriteStopsTheSave();
    void changeRaisesFlagAndGreysSwitchedOffRows_data();
    void changeRaisesFlagAndGreysSwitchedOffRows();
    void rowColoursFollowTheLoadedIntervals();
    void rsoptionChangeEmptiesCurrentFile();
    void aboutText();

private:
    void start();
    QString path(const QString &name) const { return dir_->filePath(name); }
    QString settingsPath() const { return path("config/taviron.ini"); }
    // Adds the section header, so callers pass only key lines, each ending in a newline.
    void writeSettings(const QByteArray &body) { writeBytes(settingsPath(), "[MAIN]\n" + body); }
    QString lastFileSetting() const;

    std::unique_ptr<QTemporaryDir> dir_;
    // Declared before document_, so it is destroyed after it: the document is built on a reference
    // to this window.
    std::unique_ptr<RecordingWindow> ui_;
    std::unique_ptr<Document> document_;
    QStringList ports_;
};

// Qt Test calls this before each test function and again for each data row, so no files or window
// state carry over. A failed check here skips the test it was preparing.
void DocumentTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // The settings file sits in this subfolder, and the tests write it directly, so the folder has
    // to exist beforehand.
    QVERIFY(QDir(dir_->path()).mkdir("config"));
    ui_ = std::make_unique<RecordingWindow>();
    ports_ = {"COM1", "COM3"};
    // The port source reads ports_ when it is called, not now, so a test may still replace the
    // list before start().
    document_ =
        std::make_unique<Document>(*ui_, SettingsFile(settingsPath()), [this] { return ports_; });
    ui_->document = document_.get();
}

// Kept apart from init() so that a test can first prepare the settings file, the configuration
// files or the port list that start-up will meet.
void DocumentTest::start()
{
    document_->formCreate();
}

QString DocumentTest::lastFileSetting() const
{
    SettingsFile::Values values;
    // A marker text keeps a failed read distinct from an empty lastfile, so a comparison fails
    // with a telling value.
    if (!SettingsFile(settingsPath()).read(values))
        return QStringLiteral("<unreadable>");
    return values.lastfile;
}

void DocumentTest::startWithoutLastFile_data()
{
    QTest::addColumn<QByteArray>("settings"); // empty: no settings file
    QTest::addRow("no settings file") << QByteArray();
    QTest::addRow("empty lastfile") << QByteArray("lastfile=\nactive=false\n");
    // Without a file to load, active=true must not touch START.
    QTest::addRow("active true, no lastfile") << QByteArray("active=true\n");
}

void DocumentTest::startWithoutLastFile()
{
    QFETCH(QByteArray, settings);
    if (!settings.isEmpty())
        writeSettings(settings);
    start();
    QCOMPARE(ui_->captions, QStringList{kStartCaption});
    QCOMPARE(ui_->status, kTitleText);
    QCOMPARE(document_->titleText(), kTitleText);
    QCOMPARE(document_->destinationCall(), QStringLiteral("APZTAV"));
    QCOMPARE(document_->versionText(), QStringLiteral(" v.1.4.2"));
    QVERIFY(document_->currentFile().isEmpty());
    // With no file behind them, the entries count as unsaved from the start, even though nobody
    // has edited them.
    QVERIFY(document_->unsavedChanges());
    // The defaults on show are the window's own; start-up places nothing when there is no file.
    QCOMPARE(ui_->placements, 0);
    QCOMPARE(ui_->shown, Configuration());
    QVERIFY(ui_->startToggles.isEmpty());
    QVERIFY(ui_->dialogs.errors.isEmpty());
    // Rows keep their own colours until the first change, whatever the intervals.
    QCOMPARE(ui_->greyed, (std::array<bool, kObjectCount>{}));
}

void DocumentTest::startLoadsLastFileAndAppliesActive_data()
{
    QTest::addColumn<QByteArray>("active");
    QTest::addColumn<QList<bool>>("toggles");
    QTest::addRow("true") << QByteArray("true") << QList<bool>{true};
    QTest::addRow("false") << QByteArray("false") << QList<bool>{false};
    // Only the exact lower-case words count. Any other spelling leaves START untouched instead of
    // switching it off.
    QTest::addRow("True") << QByteArray("True") << QList<bool>{};
    QTest::addRow("TRUE") << QByteArray("TRUE") << QList<bool>{};
    QTest::addRow("missing") << QByteArray() << QList<bool>{};
}

void DocumentTest::startLoadsLastFileAndAppliesActive()
{
    QFETCH(QByteArray, active);
    QFETCH(QList<bool>, toggles);
    const QString file = path("beacon.conf");
    QVERIFY(writeConfigurationFile(file, sampleConfiguration()).ok());
    // The "missing" row leaves the active key out altogether rather than writing it empty.
    writeSettings("lastfile=" + file.toUtf8() + "\n" +
                  (active.isEmpty() ? QByteArray() : "active=" + active + "\n"));
    start();
    QCOMPARE(ui_->shown, sampleConfiguration());
    // The loaded programming port ran its handler, and the file is still current.
    QCOMPARE(document_->currentFile(), file);
    QVERIFY(!document_->unsavedChanges());
    // The full list checks the order too: the start caption first, then the one naming the loaded
    // file.
    QCOMPARE(ui_->captions, (QStringList{kStartCaption, "Taviron  v.1.4.2 (" + file + ")"}));
    QCOMPARE(ui_->startToggles, toggles);
    QVERIFY(ui_->dialogs.errors.isEmpty());
}

void DocumentTest::startWithFailingLastFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::addRow("missing") << "gone.conf"
                             << "No such file";
    QTest::addRow("directory") << "folder.conf"
                               << "directory";
}

void DocumentTest::startWithFailingLastFile()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    // Made for both rows, but only the "directory" row points lastfile at it; opening a folder as
    // a file fails for a different reason than a missing name.
    QVERIFY(QDir(dir_->path()).mkdir("folder.conf"));
    const QString file = path(name);
    // active=true makes the empty startToggles below meaningful: the failed load is what keeps
    // START from being switched.
    writeSettings("lastfile=" + file.toUtf8() + "\nactive=true\n");
    start();
    QCOMPARE(ui_->dialogs.errors.size(), 1);
    const QString error = ui_->dialogs.errors.first();
    QVERIFY2(error.contains(file), qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY(error.split('\n').size() >= 3); // what failed, the path, the system's reason
    // "Zapisz" will write the entries to the file that failed.
    QCOMPARE(document_->currentFile(), file);
    QVERIFY(document_->unsavedChanges());
    QCOMPARE(ui_->caption(), kStartCaption);
    QVERIFY(ui_->startToggles.isEmpty());
    QCOMPARE(ui_->shown, Configuration());
    // The port lists are filled even though the load failed, so the operator can still choose a
    // port.
    QCOMPARE(ui_->rsoptionItems, (QStringList{"", "COM1", "COM3"}));
}

void DocumentTest::startWithUnreadableSettingsFile()
{
    // Reading a folder as a file fails, which differs from the file being absent: absence is a
    // normal first start, this is an error.
    QVERIFY(QDir().mkpath(settingsPath())); // a folder where the file should be
    start();
    QCOMPARE(ui_->dialogs.errors.size(), 1);
    QVERIFY(ui_->dialogs.errors.first().contains(settingsPath()));
    // Start-up stops at once: design caption and lists, empty status bar, nothing current,
    // nothing unsaved, START untouched. Frames keep their fixed destination.
    QCOMPARE(ui_->captions, QStringList{});
    QCOMPARE(ui_->status, QString());
    QCOMPARE(ui_->rsoptionItems, QStringList{});
    QCOMPARE(ui_->connoptionItems, QStringList{});
    QVERIFY(document_->titleText().isEmpty());
    QVERIFY(document_->currentFile().isEmpty());
    QVERIFY(!document_->unsavedChanges());
    QCOMPARE(ui_->placements, 0);
    QCOMPARE(ui_->startToggles, QList<bool>{});
    QCOMPARE(document_->destinationCall(), QStringLiteral("APZTAV"));
}

void DocumentTest::portListsFollowThePlatform_data()
{
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QStringList>("rsoption");
    QTest::addColumn<QStringList>("connoption");
    // Both lists begin with an empty entry, so "no port" can be chosen. APRSIS closes the
    // connection list only, and is there even with no ports at all.
    QTest::addRow("none") << QStringList{} << QStringList{""} << QStringList{"", "APRSIS"};
    QTest::addRow("two") << QStringList{"COM1", "COM3"} << QStringList{"", "COM1", "COM3"}
                         << QStringList{"", "COM1", "COM3", "APRSIS"};
}

void DocumentTest::portListsFollowThePlatform()
{
    QFETCH(QStringList, ports);
    QFETCH(QStringList, rsoption);
    QFETCH(QStringList, connoption);
    ports_ = ports;
    start();
    QCOMPARE(ui_->rsoptionItems, rsoption);
    QCOMPARE(ui_->connoptionItems, connoption);
}

void DocumentTest::portNamesInNaturalOrder()
{
    // Digits compare as numbers, so ttyS2 comes before ttyS10, and the repeated ttyS2 appears once
    // in the result.
    QCOMPARE(sortedPortNames({"ttyUSB0", "ttyS10", "ttyS2", "ttyACM0", "ttyS2", "ttyS1"}),
             (QStringList{"ttyACM0", "ttyS1", "ttyS2", "ttyS10", "ttyUSB0"}));
    QCOMPARE(sortedPortNames({"COM10", "COM3", "COM1"}), (QStringList{"COM1", "COM3", "COM10"}));
}

void DocumentTest::openCancelledChangesNothing()
{
    start();
    // Gives the cancelled dialog something to lose: the typed text must still be there afterwards.
    ui_->edit(2, "ISS");
    const QStringList captions = ui_->captions;
    document_->open();
    QCOMPARE(ui_->dialogs.openAsked, 1);
    // Neither start-up nor a cancelled open may create the settings file.
    QVERIFY(!QFile::exists(settingsPath()));
    QCOMPARE(ui_->captions, captions);
    QVERIFY(document_->currentFile().isEmpty());
    QVERIFY(document_->unsavedChanges());
    QCOMPARE(ui_->shown.objects[0].O, QStringLiteral("ISS"));
}

void DocumentTest::openLoadsAndRemembersTheFile()
{
    start();
    const QString file = path("other.conf");
    QVERIFY(writeConfigurationFile(file, sampleConfiguration()).ok());
    ui_->dialogs.nextOpen = file;
    document_->open();
    QCOMPARE(lastFileSetting(), file);
    QCOMPARE(ui_->shown, sampleConfiguration());
    QCOMPARE(document_->currentFile(), file);
    QVERIFY(!document_->unsavedChanges());
    QCOMPARE(ui_->caption(), "Taviron  v.1.4.2 (" + file + ")");

    // A file of 30 lines leaves the programming port and the connection values empty.
    const QString shortFile = path("short.conf");
    QByteArray thirtyLines;
    for (const QString &value : Configuration().lines().mid(0, 30))
        thirtyLines += value.toUtf8() + "\r\n";
    writeBytes(shortFile, thirtyLines);
    ui_->dialogs.nextOpen = shortFile;
    document_->open();
    QVERIFY(ui_->dialogs.errors.isEmpty());
    QCOMPARE(ui_->shown.lines().mid(0, 30), Configuration().lines().mid(0, 30));
    QCOMPARE(ui_->shown.lines().mid(30), QStringList(6, QString()));
    QCOMPARE(document_->currentFile(), shortFile);
}

void DocumentTest::openOfMissingFileKeepsTheState()
{
    const QString file = path("beacon.conf");
    QVERIFY(writeConfigurationFile(file, sampleConfiguration()).ok());
    // Start-up loads a good file first, so there is a current file and a clean flag for the failed
    // open to preserve.
    writeSettings("lastfile=" + file.toUtf8() + "\n");
    start();
    const QStringList captions = ui_->captions;
    const QString missing = path("missing.conf");
    ui_->dialogs.nextOpen = missing;
    document_->open();
    QCOMPARE(ui_->dialogs.errors.size(), 1);
    QVERIFY(ui_->dialogs.errors.first().contains(missing));
    // The settings already name the file, as the start-up will find them.
    QCOMPARE(lastFileSetting(), missing);
    QCOMPARE(document_->currentFile(), file);
    QVERIFY(!document_->unsavedChanges());
    QCOMPARE(ui_->captions, captions);
    QCOMPARE(ui_->shown, sampleConfiguration());
}

void DocumentTest::openWithUnwritableSettingsReadsNothing()
{
    start();
    // Done after start(), since a folder at this path beforehand would stop start-up itself. From
    // here on the settings can't be written.
    QVERIFY(QDir().mkpath(settingsPath()));
    const QString file = path("other.conf");
    QVERIFY(writeConfigurationFile(file, sampleConfiguration()).ok());
    ui_->dialogs.nextOpen = file;
    document_->open();
    QCOMPARE(ui_->dialogs.errors.size(), 1);
    QVERIFY(ui_->dialogs.errors.first().contains(settingsPath()));
    // The chosen file is valid and still not placed: the settings are written before the file is
    // read, and a failure there ends the open.
    QCOMPARE(ui_->shown, Configuration());
    QVERIFY(document_->currentFile().isEmpty());
}

void DocumentTest::saveWithoutFileAsksThenSavesDirectly()
{
    start();
    ui_->edit(1, "SP5XYZ");
    const QString file = path("Taviron.conf");
    ui_->dialogs.nextSave = file;
    document_->save();
    // With no current file, the dialog is offered an empty preset.
    QCOMPARE(ui_->dialogs.savePresets, QStringList{QString()});
    QCOMPARE(configurationFileBytes(ui_->shown), readBytes(file));
    QCOMPARE(lastFileSetting(), file);
    QCOMPARE(document_->currentFile(), file);
    QVERIFY(!document_->unsavedChanges());
    // The first save, through the dialog, uses the longer title with the authors; the second save
    // below expects the short form.
    QCOMPARE(ui_->caption(), kTitleText + " (" + file + ")");

    // Second save: no dialog, no settings write, the standard caption.
    QVERIFY(SettingsFile(settingsPath()).write("lastfile", "elsewhere"));
    ui_->edit(2, "ISS");
    QVERIFY(document_->unsavedChanges());
    document_->save();
    QCOMPARE(ui_->dialogs.savePresets.size(), 1);
    QCOMPARE(lastFileSetting(), QStringLiteral("elsewhere"));
    QCOMPARE(configurationFileBytes(ui_->shown), readBytes(file));
    QVERIFY(!document_->unsavedChanges());
    QCOMPARE(ui_->caption(), "Taviron  v.1.4.2 (" + file + ")");
    QVERIFY(ui_->dialogs.errors.isEmpty());
}

void DocumentTest::saveCancelledChangesNothing()
{
    start();
    const QStringList captions = ui_->captions;
    document_->save();
    document_->saveAs();
    // One empty preset for each of the two calls: save() falls back to asking for a name just as
    // saveAs() does.
    QCOMPARE(ui_->dialogs.savePresets, (QStringList{QString(), QString()}));
    QVERIFY(!QFile::exists(settingsPath()));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList());
    QCOMPARE(ui_->captions, captions);
    QVERIFY(document_->unsavedChanges());
    QVERIFY(document_->currentFile().isEmpty());
}

void DocumentTest::saveAsPresetsTheCurrentFile()
{
    const QString first = path("first.conf");
    QVERIFY(writeConfigurationFile(first, sampleConfiguration()).ok());
    writeSettings("lastfile=" + first.toUtf8() + "\n");
    start();
    // An edit not yet in first.conf, so the two files must differ after the save.
    ui_->edit(13, "5215.01N/02055.60E");
    const QString second = path("second.conf");
    ui_->dialogs.nextSave = second;
    document_->saveAs();
    QCOMPARE(ui_->dialogs.savePresets, QStringList{first});
    QCOMPARE(document_->currentFile(), second);
    QCOMPARE(lastFileSetting(), second);
    QVERIFY(!document_->unsavedChanges());
    QCOMPARE(ui_->caption(), "Taviron  v.1.4.2 (" + second + ")");
    QCOMPARE(readBytes(second), configurationFileBytes(ui_->shown));
    // The old file keeps the sample's bytes; saving under a new name must not write to it.
    QCOMPARE(readBytes(first), configurationFileBytes(sampleConfiguration()));
}

void DocumentTest::failedSaveLeavesTheEntriesUnsaved()
{
    start();
    // A plain file used as a folder in the path makes the write fail while the settings can still
    // be written.
    writeBytes(path("plain"), "not a folder");
    const QString file = path("plain/beacon.conf");
    ui_->dialogs.nextSave = file;
    document_->saveAs();
    QCOMPARE(ui_->dialogs.errors.size(), 1);
    QVERIFY(ui_->dialogs.errors.first().contains(file));
    // The name is taken over before the write, so file, setting and caption all point at the
    // failed target; only the unsaved flag tells that the write did not succeed.
    QCOMPARE(document_->currentFile(), file);
    QCOMPARE(lastFileSetting(), file);
    QCOMPARE(ui_->caption(), "Taviron  v.1.4.2 (" + file + ")");
    // Nothing holds the entries, so the device may not be programmed from that file.
    QVERIFY(document_->unsavedChanges());
    QCOMPARE(readBytes(path("plain")), QByteArray("not a folder"));
}

void DocumentTest::failedSettingsWriteStopsTheSave()
{
    start();
    QVERIFY(QDir().mkpath(settingsPath()));
    const QString file = path("beacon.conf");
    // The dialog does return a name, so what stops the save is the settings write, not a cancel.
    ui_->dialogs.nextSave = file;
    const QStringList captions = ui_->captions;
    document_->save();
    QCOMPARE(ui_->dialogs.errors.size(), 1);
    // The chosen name is already current at this point, though no such file was created.
    QCOMPARE(document_->currentFile(), file);
    QVERIFY(document_->unsavedChanges());
    QCOMPARE(ui_->captions, captions);
    QVERIFY(!QFile::exists(file));
}

void DocumentTest::changeRaisesFlagAndGreysSwitchedOffRows_data()
{
    // Only the exact text 00 switches a row off. A single 0, a leading blank or an empty text
    // leaves it in its normal colour.
    QTest::addColumn<QString>("timing");
    QTest::addColumn<bool>("grey");
    QTest::addRow("00") << "00" << true;
    QTest::addRow("05") << "05" << false;
    QTest::addRow("0") << "0" << false;
    QTest::addRow("blank 00") << " 00" << false;
    QTest::addRow("empty") << "" << false;
}

void DocumentTest::changeRaisesFlagAndGreysSwitchedOffRows()
{
    QFETCH(QString, timing);
    QFETCH(bool, grey);
    const QString file = path("beacon.conf");
    Configuration saved = sampleConfiguration();
    // Must differ from every text in the data rows. With the sample's own 00 the first row's edit
    // would change nothing and run no handler.
    saved.objects[2].Timing = "10";
    QVERIFY(writeConfigurationFile(file, saved).ok());
    writeSettings("lastfile=" + file.toUtf8() + "\n");
    start();
    QVERIFY(!ui_->greyed[2]);
    ui_->edit(28, timing); // Timing3
    QVERIFY(document_->unsavedChanges());
    QCOMPARE(ui_->greyed[2], grey);
    // A change in another line colours the rows again from the current intervals, so row 3 has to
    // come out the same.
    ui_->edit(8, "new comment"); // C1: row 3 keeps its colour
    QCOMPARE(ui_->greyed[2], grey);
    QVERIFY(ui_->greyed[0]);  // Timing1 "00"
    QVERIFY(!ui_->greyed[4]); // Timing5 "17"
    // Back to a running interval: greying must be undone, not just added.
    ui_->edit(28, "05");
    QVERIFY(!ui_->greyed[2]);
    QCOMPARE(document_->currentFile(), file);
}

void DocumentTest::rowColoursFollowTheLoadedIntervals()
{
    start();
    // The same texts as shown: placing them changes no control and runs no handler,
    // yet the rows follow the intervals once the load has ended.
    const QString file = path("defaults.conf");
    // All five default intervals are 00, so all five rows are expected grey.
    QVERIFY(writeConfigurationFile(file, Configuration()).ok());
    ui_->dialogs.nextOpen = file;
    document_->open();
    QCOMPARE(ui_->greyed, (std::array<bool, kObjectCount>{true, true, true, true, true}));
    QVERIFY(!document_->unsavedChanges());

    const QString other = path("other.conf");
    QVERIFY(writeConfigurationFile(other, sampleConfiguration()).ok());
    ui_->dialogs.nextOpen = other;
    document_->open();
    // Intervals 00, 05, 00, 60, 17 give grey, normal, grey, normal, normal. Rows 2, 4 and 5 must
    // lose the grey from the previous load.
    QCOMPARE(ui_->greyed, (std::array<bool, kObjectCount>{true, false, true, false, false}));
}

void DocumentTest::rsoptionChangeEmptiesCurrentFile()
{
    const QString file = path("beacon.conf");
    QVERIFY(writeConfigurationFile(file, sampleConfiguration()).ok());
    writeSettings("lastfile=" + file.toUtf8() + "\n");
    start();
    // Differs from the loaded ttyUSB0, so the handler runs; the same port again would do nothing.
    ui_->edit(31, "COM3");
    QVERIFY(document_->currentFile().isEmpty());
    // Changing the programming port drops the current file but does not mark the entries as
    // changed, unlike edits to the lines handled by zablokuj_wysylanie().
    QVERIFY(!document_->unsavedChanges());
    // Save now asks for a name.
    document_->save();
    QCOMPARE(ui_->dialogs.savePresets, QStringList{QString()});
}

void DocumentTest::aboutText()
{
    start();
    // The expected text uses CR LF line ends and puts the address last, with no line end after it.
    QCOMPARE(document_->aboutText(), QStringLiteral("Taviron  v.1.4.2 - autorzy: zespół Taviron\r\n"
                                                    "Nowe wersje znajdziesz pod adresem:\r\n") +
                                         QString::fromLatin1(Document::kDownloadAddress));
}

// No widgets are created, as RecordingWindow stands in for the window, so a core application
// without a display is enough.
QTEST_GUILESS_MAIN(DocumentTest)
#include "test_document.moc"
