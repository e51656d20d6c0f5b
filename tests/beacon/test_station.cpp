/*
 * Exercises how a station starts up, opens, saves and edits its configuration, and what it tells
 * the view meanwhile, with no window present. The usual path is that init() builds a fresh
 * temporary folder, recording dialogs, a station and signal spies, the test puts files on disk,
 * and start() then runs the start-up. After that the test calls open(), save(), saveAs() or
 * setLine() and compares the spies, the dialogs' records, the station's state and the bytes on
 * disk. The order matters: the settings and the port list must be in place before start(), unless
 * the test wants them to change afterwards.
 */
#include "aprs/frames.h"
#include "beacon/station.h"
#include "config/config_file.h"
#include "recording_dialogs.h"
#include "test_files.h"
#include "transport/serial_ports.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaEnum>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// A configuration unlike the defaults in every line, programming port included. The
// callsign and the passcode are already in capitals, as a load keeps them.
Configuration sampleConfiguration()
{
    Configuration c;
    // Numbers each line first, so that two swapped or shifted lines show up in a comparison; the
    // assignments below then replace the lines that need a meaningful text.
    for (int n = 1; n <= kConfigurationLines; ++n)
        c.line(n) = QStringLiteral("value %1").arg(n);
    // The letters outside ASCII make each write and read of this sample also a check of the file's
    // encoding.
    c.station.CallSign = "SP5ŁÓD-9";
    c.station.CallSignTiming = "10";
    // The five intervals decide the row colours expected throughout: "00" greys a row, so this
    // sample gives grey, plain, grey, plain, plain.
    c.objects[0].Timing = "00";
    c.objects[1].Timing = "05";
    c.objects[2].Timing = "00";
    c.objects[3].Timing = "60";
    c.objects[4].Timing = "17";
    c.rsoption = "ttyUSB0";
    c.connection.passcode = "12345";
    return c;
}

// "Standard(/path)": a caption form and its path, readable in a failure message.
QString captionOf(Station::Caption form, const QString &path)
{
    // The lookup goes through Qt's meta-object data, so a failure shows the enumerator's name
    // where a bare number would say little.
    const char *name = QMetaEnum::fromType<Station::Caption>().valueToKey(int(form));
    return QString::fromLatin1(name) + u'(' + path + u')';
}

QString nameOf(EntryField field)
{
    // There is no default case, so a compiler that checks switches over enumerations can point at
    // an enumerator added later; the return after the switch covers a value outside the
    // enumeration.
    switch (field) {
    case EntryField::Name:
        return QStringLiteral("name");
    case EntryField::Comment:
        return QStringLiteral("comment");
    case EntryField::Position:
        return QStringLiteral("position");
    case EntryField::Path:
        return QStringLiteral("path");
    case EntryField::Interval:
        return QStringLiteral("interval");
    }
    return QString();
}

} // namespace

// QtTest finds the tests through the meta-object: each private slot is a test, except init(),
// cleanup() and the slots ending in _data, which supply the rows for the test of the same name.
class StationTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each data row, not just once per test function, so no row sees the files,
    // signals or station of the row before.
    void init();
    void cleanup();

    void startWithoutLastFile_data();
    void startWithoutLastFile();
    void startLoadsLastFileAndRestoresStart_data();
    void startLoadsLastFileAndRestoresStart();
    void startWithFailingLastFile_data();
    void startWithFailingLastFile();
    void startWithUnreadableSettingsFile();
    void startUpSignalsInOrder();
    void portListsFollowThePlatform_data();
    void portListsFollowThePlatform();
    void portsFoundAfterStartUp_data();
    void portsFoundAfterStartUp();
    void portNamesInNaturalOrder();

    void openCancelledChangesNothing();
    void openLoadsAndRemembersTheFile();
    void openOfMissingFileKeepsTheState();
    void openWithUnwritableSettingsStillOpens();
    void eachLoadAnnouncesTheEntriesOnce();
    void lowerCaseFileReadsBackInCapitals_data();
    void lowerCaseFileReadsBackInCapitals();

    void saveWithoutFileAsksThenSavesDirectly();
    void saveCancelledChangesNothing();
    void saveAsPresetsTheCurrentFile();
    void failedSaveLeavesTheEntriesUnsaved();
    void failedSettingsWriteStillSaves();

    void editFollowsTheUnsavedRule_data();
    void editFollowsTheUnsavedRule();
    void typedCallsignAndPasscodeKeptInCapitals_data();
    void typedCallsignAndPasscodeKeptInCapitals();
    void changeRaisesFlagAndGreysSwitchedOffRows_data();
    void changeRaisesFlagAndGreysSwitchedOffRows();
    void rowColoursFollowTheLoadedIntervals();
    void rsoptionChangeEmptiesCurrentFile();

private:
    // Constructing the station does not start it, which leaves a test room to write settings,
    // change ports_ or connect to signals before this call.
    void start() { station_->formCreate(); }
    // Start-up with `file` holding `configuration` as the last file.
    void startWith(const Configuration &configuration, const QString &file);
    QString path(const QString &name) const { return dir_->filePath(name); }
    // Lies one folder below the temporary root, so a listing of the root's files never includes
    // the settings.
    QString settingsPath() const { return path("config/taviron.ini"); }
    // Supplies the section header, so callers pass bare "key=value" lines, each with its own line
    // end.
    void writeSettings(const QByteArray &body) { writeBytes(settingsPath(), "[MAIN]\n" + body); }
    QString lastFileSetting() const;

    // What the view has been told so far.
    QStringList captions() const;
    // With no caption told yet the index is -1, and value() then returns an empty string where
    // last() would assert.
    QString caption() const { return captions().value(captions().size() - 1); }
    // Each row as last told (a row never told keeps its own colour: false).
    QList<bool> greyedRows() const;
    // Holds one item per signal, so an empty list means the toggle was never told to move, which
    // differs from being told false.
    QList<bool> startToggles() const;

    // Removes the folder and all its contents when replaced by the next init() or destroyed with
    // the fixture.
    std::unique_ptr<QTemporaryDir> dir_;
    // Declared before the station because the station is built on a reference to it and must be
    // destroyed first.
    std::unique_ptr<RecordingDialogs> dialogs_;
    std::unique_ptr<Station> station_;
    // Read through the callback given to the station, so a value set after init() but before
    // start() still counts.
    QStringList ports_;

    // The spies record from the end of init() on, so their counts include the start-up's signals
    // unless a test clears them.
    std::unique_ptr<QSignalSpy> captions_;
    std::unique_ptr<QSignalSpy> titles_;
    std::unique_ptr<QSignalSpy> portLists_;
    std::unique_ptr<QSignalSpy> entries_;
    std::unique_ptr<QSignalSpy> greys_;
    std::unique_ptr<QSignalSpy> toggles_;
};

// A failed check here keeps the test from running. The order of the steps matters: the folder must
// exist before the paths in the setup are used, and the station before the spies attach to it.
void StationTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Created here because tests write the settings file straight into this folder, and the lock
    // folder of the setup is the same one.
    QVERIFY(QDir(dir_->path()).mkdir("config"));
    dialogs_ = std::make_unique<RecordingDialogs>();
    ports_ = {"COM1", "COM3"};

    Station::Setup setup;
    setup.settingsPath = settingsPath();
    setup.lockFolder = QFileInfo(settingsPath()).absolutePath();
    // Captures the fixture, not a copy of the list, so each call returns the ports as they stand
    // at that moment.
    setup.serialPorts = [this] {
        return ports_;
    };
    setup.workerMode = ChannelWorker::Mode::Inline;
    station_ = std::make_unique<Station>(*dialogs_, setup);

    Station *s = station_.get();
    captions_ = std::make_unique<QSignalSpy>(s, &Station::captionChanged);
    titles_ = std::make_unique<QSignalSpy>(s, &Station::titleShown);
    portLists_ = std::make_unique<QSignalSpy>(s, &Station::portListsChanged);
    entries_ = std::make_unique<QSignalSpy>(s, &Station::entriesReplaced);
    greys_ = std::make_unique<QSignalSpy>(s, &Station::objectRowGreyed);
    toggles_ = std::make_unique<QSignalSpy>(s, &Station::startToggleChanged);
    // A spy that failed to attach would stay at zero for ever, and the many checks for a count of
    // 0 would then pass without proving a thing.
    for (const QSignalSpy *spy : {captions_.get(), titles_.get(), portLists_.get(), entries_.get(),
                                  greys_.get(), toggles_.get()})
        QVERIFY(spy->isValid());
}

// Takes the spies down before the station they watch, and the station before the dialogs it refers
// to, which stay until init() replaces them.
void StationTest::cleanup()
{
    captions_.reset();
    titles_.reset();
    portLists_.reset();
    entries_.reset();
    greys_.reset();
    toggles_.reset();
    station_.reset();
}

// Brings the station to the common starting point: the file loaded and current, nothing unsaved,
// no error shown. It returns void because the QtTest macros leave a function with a plain return.
// On return the spies already hold the start-up's signals, one entriesReplaced and a colour for
// each row among them.
void StationTest::startWith(const Configuration &configuration, const QString &file)
{
    QVERIFY(writeConfigurationFile(file, configuration).ok());
    writeSettings("lastfile=" + file.toUtf8() + "\n");
    start();
    QCOMPARE(dialogs_->errors, QStringList());
    QCOMPARE(station_->currentFile(), file);
    QVERIFY(!station_->unsavedChanges());
}

// Reads the settings from disk with a separate reader, so it shows what the next start-up would
// find and not what the running station remembers.
QString StationTest::lastFileSetting() const
{
    SettingsFile::Values values;
    // The marker cannot be mistaken for an empty lastfile, so a failed comparison tells a read
    // that failed from a setting that is missing.
    if (!SettingsFile(settingsPath()).read(values))
        return QStringLiteral("<unreadable>");
    return values.lastfile;
}

// Turns the recorded arguments, the form and then the path, into one text per signal, so whole
// sequences can be compared at once.
QStringList StationTest::captions() const
{
    QStringList shown;
    for (const QList<QVariant> &args : *captions_)
        shown.append(captionOf(args.at(0).value<Station::Caption>(), args.at(1).toString()));
    return shown;
}

// Replays the recorded signals in order, so the last word on a row wins: row 3 told true and later
// false ends as false at index 2.
QList<bool> StationTest::greyedRows() const
{
    QList<bool> rows(kObjectCount, false);
    for (const QList<QVariant> &args : *greys_) {
        const int row = args.at(0).toInt();
        // Signals count rows from 1 and the list from 0; the check keeps a wrong row number from
        // indexing outside the list.
        if (row < 1 || row > kObjectCount) {
            // Calls qFail directly because QVERIFY contains a return without a value, which does
            // not compile in a function that returns a list.
            QTest::qFail(qPrintable(QStringLiteral("row %1 out of range").arg(row)), __FILE__,
                         __LINE__);
            continue;
        }
        rows[row - 1] = args.at(1).toBool();
    }
    return rows;
}

QList<bool> StationTest::startToggles() const
{
    QList<bool> toggles;
    for (const QList<QVariant> &args : *toggles_)
        toggles.append(args.at(0).toBool());
    return toggles;
}

void StationTest::startWithoutLastFile_data()
{
    QTest::addColumn<QByteArray>("settings"); // empty: no settings file
    QTest::addRow("no settings file") << QByteArray();
    QTest::addRow("empty lastfile") << QByteArray("lastfile=\nactive=false\n");
    QTest::addRow("active true, no lastfile") << QByteArray("active=true\n");
}

// Without a file to load, start-up still runs to its end: the start caption and the title are
// shown and the defaults stay in place.
void StationTest::startWithoutLastFile()
{
    QFETCH(QByteArray, settings);
    if (!settings.isEmpty())
        writeSettings(settings);
    start();
    QCOMPARE(captions(), QStringList{captionOf(Station::Caption::Start, QString())});
    QCOMPARE(titles_->count(), 1);
    QVERIFY(station_->currentFile().isEmpty());
    // The defaults are in no file yet, so they count as unsaved from the start.
    QVERIFY(station_->unsavedChanges());
    QCOMPARE(entries_->count(), 0);
    QCOMPARE(station_->configuration(), Configuration());
    QCOMPARE(toggles_->count(), 0);
    // The row with active=true matters here: START is not restored when no configuration was
    // loaded.
    QVERIFY(!station_->started());
    QCOMPARE(dialogs_->errors, QStringList());
    // Rows keep their own colours until the first change, whatever the intervals.
    QCOMPARE(greys_->count(), 0);
}

void StationTest::startLoadsLastFileAndRestoresStart_data()
{
    QTest::addColumn<QByteArray>("active");
    QTest::addColumn<QList<bool>>("toggles");
    // Only "true" switches START on; the toggle is off at start-up, so nothing else moves it.
    QTest::addRow("true") << QByteArray("true") << QList<bool>{true};
    QTest::addRow("false") << QByteArray("false") << QList<bool>{};
    // The comparison is exact, so other spellings of the word count as off and raise no signal.
    QTest::addRow("True") << QByteArray("True") << QList<bool>{};
    QTest::addRow("TRUE") << QByteArray("TRUE") << QList<bool>{};
    QTest::addRow("missing") << QByteArray() << QList<bool>{};
}

void StationTest::startLoadsLastFileAndRestoresStart()
{
    QFETCH(QByteArray, active);
    QFETCH(QList<bool>, toggles);
    const QString file = path("beacon.conf");
    QVERIFY(writeConfigurationFile(file, sampleConfiguration()).ok());
    // An empty value leaves the whole line out, which tests a missing key and not a key with an
    // empty value.
    writeSettings("lastfile=" + file.toUtf8() + "\n" +
                  (active.isEmpty() ? QByteArray() : "active=" + active + "\n"));
    start();
    QCOMPARE(station_->configuration(), sampleConfiguration());
    QCOMPARE(entries_->count(), 1);
    // The loaded programming port leaves the file current.
    QCOMPARE(station_->currentFile(), file);
    QVERIFY(!station_->unsavedChanges());
    QCOMPARE(captions(), (QStringList{captionOf(Station::Caption::Start, QString()),
                                      captionOf(Station::Caption::Standard, file)}));
    QCOMPARE(startToggles(), toggles);
    // The expected list is either one true or nothing, so its being non-empty is the same as START
    // being on.
    QCOMPARE(station_->started(), !toggles.isEmpty());
    QCOMPARE(dialogs_->errors, QStringList());
}

void StationTest::startWithFailingLastFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::addRow("missing") << "gone.conf"
                             << "No such file";
    QTest::addRow("directory") << "folder.conf"
                               << "folder";
}

// A last file that cannot be loaded is reported once, yet start-up goes on: the ports are listed,
// the defaults stay, and the failed path remains the current file.
void StationTest::startWithFailingLastFile()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    // Made for both rows, though just the directory row names it; opening a folder as a file fails
    // for another reason than a missing file does.
    QVERIFY(QDir(dir_->path()).mkdir("folder.conf"));
    const QString file = path(name);
    writeSettings("lastfile=" + file.toUtf8() + "\nactive=true\n");
    start();
    QCOMPARE(dialogs_->errors.size(), 1);
    const QString error = dialogs_->errors.first();
    QVERIFY2(error.contains(file), qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY(error.split('\n').size() >= 3); // what failed, the path, the system's reason
    // "Zapisz" will write the entries to the file that failed.
    QCOMPARE(station_->currentFile(), file);
    QVERIFY(station_->unsavedChanges());
    QCOMPARE(captions(), QStringList{captionOf(Station::Caption::Start, QString())});
    // The settings say active=true, but a start after a failed load would run on the defaults, so
    // the toggle must stay untouched.
    QCOMPARE(toggles_->count(), 0);
    QVERIFY(!station_->started());
    QCOMPARE(entries_->count(), 0);
    QCOMPARE(greys_->count(), 0);
    QCOMPARE(station_->configuration(), Configuration());
    // The lists are told even though the load fails, so the ports can still be chosen.
    QCOMPARE(portLists_->count(), 1);
    QCOMPARE(portLists_->first().at(0).toStringList(), (QStringList{"", "COM1", "COM3"}));
}

// An unreadable settings file differs from an absent one: absent means start-up with the defaults,
// unreadable means start-up breaks off before the first signal.
void StationTest::startWithUnreadableSettingsFile()
{
    QVERIFY(QDir().mkpath(settingsPath())); // a folder where the file should be
    start();
    QCOMPARE(dialogs_->errors.size(), 1);
    QVERIFY(dialogs_->errors.first().contains(settingsPath()));
    // Start-up stops at once: the view keeps its design caption, lists and empty status
    // bar; nothing is current, nothing unsaved, START untouched.
    QCOMPARE(captions_->count(), 0);
    QCOMPARE(titles_->count(), 0);
    QCOMPARE(portLists_->count(), 0);
    QCOMPARE(entries_->count(), 0);
    QCOMPARE(greys_->count(), 0);
    QCOMPARE(toggles_->count(), 0);
    QVERIFY(station_->currentFile().isEmpty());
    // This flag is true after a start with no last file; here start-up stops before raising it.
    QVERIFY(!station_->unsavedChanges());
    QVERIFY(!station_->started());
    // Frames keep their fixed destination all the same.
    QCOMPARE(composeBeaconFrame(station_->configuration().station).destination,
             QByteArray("APZTAV"));
}

// Each spy keeps its own list and cannot show the order between different signals, so all handlers
// here append to one shared list.
void StationTest::startUpSignalsInOrder()
{
    const QString file = path("beacon.conf");
    QVERIFY(writeConfigurationFile(file, sampleConfiguration()).ok());
    writeSettings("lastfile=" + file.toUtf8() + "\n");
    QStringList told;
    Station *s = station_.get();
    connect(s, &Station::captionChanged, this, [&told](Station::Caption form, const QString &p) {
        told.append("caption " + captionOf(form, p));
    });
    connect(s, &Station::titleShown, this, [&told] { told.append("title"); });
    connect(s, &Station::portListsChanged, this,
            [&told](const QStringList &rs, const QStringList &conn) {
                told.append("ports " + rs.join(u',') + " / " + conn.join(u','));
            });
    connect(s, &Station::entriesReplaced, this,
            [&told](const Configuration &c) { told.append("entries " + c.station.CallSign); });
    connect(s, &Station::objectRowGreyed, this, [&told](int row, bool greyed) {
        told.append(QStringLiteral("row %1 %2").arg(row).arg(greyed ? "grey" : "plain"));
    });
    connect(s, &Station::startToggleChanged, this,
            [&told](bool on) { told.append(on ? "start on" : "start off"); });
    start();
    // The port lists must come before the entries, so that a loaded port can be found in its list,
    // and the caption with the path closes the load. Each port list begins with an empty choice,
    // hence the leading comma. No start line appears because the settings hold no active key.
    QCOMPARE(told,
             (QStringList{
                 "caption " + captionOf(Station::Caption::Start, QString()),
                 "title",
                 "ports ,COM1,COM3 / ,COM1,COM3,APRSIS,APRS-IS HTTP,KISS-TCP 127.0.0.1:8001,KISS "
                 "COM1,KISS COM3",
                 "entries SP5ŁÓD-9",
                 "row 1 grey",
                 "row 2 plain",
                 "row 3 grey",
                 "row 4 plain",
                 "row 5 plain",
                 "caption " + captionOf(Station::Caption::Standard, file),
             }));
}

// The serial ports appear twice in the connection list, once plain after the empty choice and once
// with a KISS prefix at the end. Two ports give 1 + 2 + 3 + 2 = 8 choices, no ports give 1 + 3 =
// 4.
void StationTest::portListsFollowThePlatform_data()
{
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QStringList>("rsoption");
    QTest::addColumn<QStringList>("connoption");
    QTest::addRow("none") << QStringList{} << QStringList{""}
                          << QStringList{"", "APRSIS", "APRS-IS HTTP", "KISS-TCP 127.0.0.1:8001"};
    QTest::addRow("two") << QStringList{"COM1", "COM3"} << QStringList{"", "COM1", "COM3"}
                         << QStringList{"",          "COM1",         "COM3",
                                        "APRSIS",    "APRS-IS HTTP", "KISS-TCP 127.0.0.1:8001",
                                        "KISS COM1", "KISS COM3"};
}

void StationTest::portListsFollowThePlatform()
{
    QFETCH(QStringList, ports);
    QFETCH(QStringList, rsoption);
    QFETCH(QStringList, connoption);
    // Replaces the list from init() in time, since the station asks for its ports during start()
    // and not when it is built.
    ports_ = ports;
    start();
    QCOMPARE(portLists_->count(), 1);
    QCOMPARE(portLists_->first().at(0).toStringList(), rsoption);
    QCOMPARE(portLists_->first().at(1).toStringList(), connoption);
}

void StationTest::portsFoundAfterStartUp_data()
{
    QTest::addColumn<bool>("settingsReadable");
    QTest::addRow("settings read") << true;
    QTest::addRow("settings unreadable") << false;
}

// Covers ports that arrive after start-up: the station first tells the lists without serial ports,
// then tells them again once serialPortsFound() delivers the names.
void StationTest::portsFoundAfterStartUp()
{
    QFETCH(bool, settingsReadable);
    const QString file = path("beacon.conf");
    QVERIFY(writeConfigurationFile(file, sampleConfiguration()).ok());
    if (settingsReadable)
        writeSettings("lastfile=" + file.toUtf8() + "\n");
    else
        QVERIFY(QDir().mkpath(settingsPath()));
    // Start-up that leaves the ports for later.
    Station::Setup setup;
    setup.settingsPath = settingsPath();
    setup.lockFolder = QFileInfo(settingsPath()).absolutePath();
    // The fixture's station always has a port callback, so this test builds one of its own without
    // it.
    setup.serialPorts = nullptr;
    setup.workerMode = ChannelWorker::Mode::Inline;
    // Declared before the station that refers to it, so it is destroyed after it.
    RecordingDialogs dialogs;
    Station station(dialogs, setup);
    QSignalSpy lists(&station, &Station::portListsChanged);
    station.formCreate();
    station.serialPortsFound({"COM1", "COM3"});

    if (!settingsReadable) {
        // The lists keep what they had, as after any start-up that stopped early.
        QCOMPARE(lists.count(), 0);
        return;
    }
    // One signal comes from formCreate() with no serial ports and one from serialPortsFound() with
    // two.
    QCOMPARE(lists.count(), 2);
    QCOMPARE(lists.at(0).at(0).toStringList(), QStringList{""});
    QCOMPARE(lists.at(0).at(1).toStringList(),
             (QStringList{"", "APRSIS", "APRS-IS HTTP", "KISS-TCP 127.0.0.1:8001"}));
    QCOMPARE(lists.at(1).at(0).toStringList(), (QStringList{"", "COM1", "COM3"}));
    QCOMPARE(lists.at(1).at(1).toStringList(),
             (QStringList{"", "COM1", "COM3", "APRSIS", "APRS-IS HTTP", "KISS-TCP 127.0.0.1:8001",
                          "KISS COM1", "KISS COM3"}));
    // Only the lists changed.
    QCOMPARE(station.currentFile(), file);
    QVERIFY(!station.unsavedChanges());
    QCOMPARE(station.configuration(), sampleConfiguration());
}

// Numbers inside a name compare by value, so ttyS2 comes before ttyS10, and a name given twice is
// kept once: six names go in, five come out.
void StationTest::portNamesInNaturalOrder()
{
    QCOMPARE(sortedPortNames({"ttyUSB0", "ttyS10", "ttyS2", "ttyACM0", "ttyS2", "ttyS1"}),
             (QStringList{"ttyACM0", "ttyS1", "ttyS2", "ttyS10", "ttyUSB0"}));
    // Plain text order would put COM10 before COM3.
    QCOMPARE(sortedPortNames({"COM10", "COM3", "COM1"}), (QStringList{"COM1", "COM3", "COM10"}));
}

// The dialog gets no file to return, which stands for the operator cancelling.
void StationTest::openCancelledChangesNothing()
{
    start();
    // An edit made beforehand lets the test see whether a cancelled open throws away what was
    // typed. Owner 0 of configurationLine() is the station and 1 to 5 are the objects, so owner 1
    // lands in objects[0].
    station_->setLine(configurationLine(EntryField::Name, 1), "ISS");
    const QStringList before = captions();
    station_->open();
    QCOMPARE(dialogs_->openAsked, 1);
    QVERIFY(!QFile::exists(settingsPath()));
    QCOMPARE(captions(), before);
    QCOMPARE(entries_->count(), 0);
    QVERIFY(station_->currentFile().isEmpty());
    QVERIFY(station_->unsavedChanges());
    QCOMPARE(station_->configuration().objects[0].O, QStringLiteral("ISS"));
}

// Opens two files in a row, so the second load also shows that no value of the first survives in
// lines the second file lacks.
void StationTest::openLoadsAndRemembersTheFile()
{
    start();
    const QString file = path("other.conf");
    QVERIFY(writeConfigurationFile(file, sampleConfiguration()).ok());
    dialogs_->nextOpen = file;
    station_->open();
    QCOMPARE(lastFileSetting(), file);
    QCOMPARE(station_->configuration(), sampleConfiguration());
    QCOMPARE(entries_->count(), 1);
    QCOMPARE(entries_->last().at(0).value<Configuration>(), sampleConfiguration());
    QCOMPARE(station_->currentFile(), file);
    QVERIFY(!station_->unsavedChanges());
    QCOMPARE(caption(), captionOf(Station::Caption::Standard, file));

    // A file of 30 lines leaves the programming port and the connection values empty.
    const QString shortFile = path("short.conf");
    // Takes the device lines of the defaults and ends each with CR LF, which leaves out the six
    // lines that follow them in a full file.
    QByteArray thirtyLines;
    for (const QString &value : Configuration().lines().mid(0, kDeviceLines))
        thirtyLines += value.toUtf8() + "\r\n";
    writeBytes(shortFile, thirtyLines);
    dialogs_->nextOpen = shortFile;
    station_->open();
    QCOMPARE(dialogs_->errors, QStringList());
    QCOMPARE(station_->configuration().lines().mid(0, kDeviceLines),
             Configuration().lines().mid(0, kDeviceLines));
    // The first file held "ttyUSB0" and "12345" among these six lines, so empty texts prove that
    // the load cleared them and did not merely skip them.
    QCOMPARE(station_->configuration().lines().mid(kDeviceLines), QStringList(6, QString()));
    QCOMPARE(entries_->count(), 2);
    QCOMPARE(station_->currentFile(), shortFile);
    QCOMPARE(caption(), captionOf(Station::Caption::Standard, shortFile));
}

// The settings are updated after a successful load and not before; otherwise one bad choice would
// make the next start-up fail as well.
void StationTest::openOfMissingFileKeepsTheState()
{
    const QString file = path("beacon.conf");
    startWith(sampleConfiguration(), file);
    const QStringList before = captions();
    // Start-up has already coloured the rows, so the check is that this count does not grow, not
    // that it is zero.
    const int greys = greys_->count();
    const QString missing = path("missing.conf");
    dialogs_->nextOpen = missing;
    station_->open();
    QCOMPARE(dialogs_->errors.size(), 1);
    QVERIFY(dialogs_->errors.first().contains(missing));
    // The settings still name the file that loads, for the next start-up.
    QCOMPARE(lastFileSetting(), file);
    QCOMPARE(station_->currentFile(), file);
    QVERIFY(!station_->unsavedChanges());
    QCOMPARE(captions(), before);
    QCOMPARE(entries_->count(), 1); // the start-up's only
    QCOMPARE(greys_->count(), greys);
    QCOMPARE(station_->configuration(), sampleConfiguration());
}

void StationTest::openWithUnwritableSettingsStillOpens()
{
    start();
    // Must come after start(): a folder in this place beforehand would stop the start-up itself.
    // Made now, it just makes the write of the settings fail.
    QVERIFY(QDir().mkpath(settingsPath()));
    const QString file = path("other.conf");
    QVERIFY(writeConfigurationFile(file, sampleConfiguration()).ok());
    dialogs_->nextOpen = file;
    station_->open();
    // The settings file only remembers the file: it is reported, and the file opens.
    QCOMPARE(dialogs_->errors.size(), 1);
    QVERIFY(dialogs_->errors.first().contains(settingsPath()));
    QCOMPARE(entries_->count(), 1);
    QCOMPARE(station_->currentFile(), file);
    QVERIFY(!station_->unsavedChanges());
    QCOMPARE(captions().last(), captionOf(Station::Caption::Standard, file));
}

// Guards against a feedback loop: the handler calls setLine() while the station is still
// announcing, and those calls must neither count as edits nor announce again.
void StationTest::eachLoadAnnouncesTheEntriesOnce()
{
    // The view places the announced texts in its controls, whose change handlers hand
    // them straight back, as the window does.
    int announced = 0;
    QList<bool> unsavedWhenAnnounced;
    // Connected before startWith(), so that the announcement made during start-up is caught too.
    connect(station_.get(), &Station::entriesReplaced, this, [&](const Configuration &c) {
        ++announced;
        // The whole file is read before it is announced.
        QCOMPARE(station_->configuration(), c);
        unsavedWhenAnnounced.append(station_->unsavedChanges());
        for (int line = 1; line <= kConfigurationLines; ++line)
            station_->setLine(line, c.line(line));
    });

    const QString first = path("first.conf");
    startWith(sampleConfiguration(), first);
    QCOMPARE(announced, 1);
    QCOMPARE(entries_->count(), 1);
    QCOMPARE(greys_->count(), kObjectCount); // the texts handed back recoloured nothing
    // The flag is still up during the announcement and drops once the load has ended, so whatever
    // the handlers do in between cannot leave a freshly loaded file marked as changed.
    QCOMPARE(unsavedWhenAnnounced, QList<bool>{true});

    // A typed change, then another file: one more announcement, after which the flag and
    // the file are the new file's.
    station_->setLine(configurationLine(EntryField::Comment, 0), "-Typed");
    QVERIFY(station_->unsavedChanges());
    Configuration other = sampleConfiguration();
    // One interval differs from the first file, so the colours tell which file they follow.
    other.objects[1].Timing = "00";
    const QString second = path("second.conf");
    QVERIFY(writeConfigurationFile(second, other).ok());
    dialogs_->nextOpen = second;
    // Drops the signals of the start-up and of the typed change, so that the count below belongs
    // to the second load alone.
    greys_->clear();
    station_->open();
    QCOMPARE(announced, 2);
    QCOMPARE(entries_->count(), 2);
    QCOMPARE(entries_->last().at(0).value<Configuration>(), other);
    QCOMPARE(greys_->count(), kObjectCount);
    // The intervals are now "00", "00", "00", "60" and "17", so the first three rows are grey.
    QCOMPARE(greyedRows(), (QList<bool>{true, true, true, false, false}));
    QCOMPARE(unsavedWhenAnnounced, (QList<bool>{true, true}));
    QVERIFY(!station_->unsavedChanges());
    QCOMPARE(station_->currentFile(), second);
    QCOMPARE(station_->configuration(), other);
    QCOMPARE(dialogs_->errors, QStringList());
}

void StationTest::lowerCaseFileReadsBackInCapitals_data()
{
    QTest::addColumn<bool>("opened"); // false: loaded at start-up
    QTest::addRow("start-up") << false;
    QTest::addRow("open") << true;
}

// Both ways of loading must raise the callsign and the passcode to capitals before the entries are
// announced, and leave other lines, such as the object name "iss", as the file has them.
void StationTest::lowerCaseFileReadsBackInCapitals()
{
    QFETCH(bool, opened);
    Configuration typed = sampleConfiguration();
    typed.station.CallSign = "sp5łód-9";
    typed.connection.passcode = "abc12";
    typed.objects[0].O = "iss";
    const QString file = path("lower.conf");
    QVERIFY(writeConfigurationFile(file, typed).ok());
    if (opened) {
        start();
        dialogs_->nextOpen = file;
        station_->open();
    } else {
        writeSettings("lastfile=" + file.toUtf8() + "\n");
        start();
    }
    QCOMPARE(dialogs_->errors, QStringList());

    Configuration expected = typed;
    expected.station.CallSign = "SP5ŁÓD-9";
    expected.connection.passcode = "ABC12";
    QCOMPARE(station_->configuration(), expected);
    QCOMPARE(station_->configuration().objects[0].O, QStringLiteral("iss"));
    QCOMPARE(entries_->count(), 1);
    QCOMPARE(entries_->first().at(0).value<Configuration>(), expected);
    // Capitals are how the entries are held, not a change to save.
    QVERIFY(!station_->unsavedChanges());
    // Loading does not rewrite the file: its bytes still hold the small letters.
    QCOMPARE(readBytes(file), configurationFileBytes(typed));
}

// The first save has no current file and asks for a name; the second knows the file and writes
// straight to it.
void StationTest::saveWithoutFileAsksThenSavesDirectly()
{
    start();
    station_->setLine(configurationLine(EntryField::Name, 0), "SP5XYZ");
    const QString file = path("Taviron.conf");
    dialogs_->nextSave = file;
    station_->save();
    // One record per dialog shown; the preset is empty because no file is current.
    QCOMPARE(dialogs_->savePresets, QStringList{QString()});
    QCOMPARE(readBytes(file), configurationFileBytes(station_->configuration()));
    QCOMPARE(station_->configuration().station.CallSign, QStringLiteral("SP5XYZ"));
    QCOMPARE(lastFileSetting(), file);
    QCOMPARE(station_->currentFile(), file);
    QVERIFY(!station_->unsavedChanges());
    // A save() that had to ask for the name ends with the Title form, while a direct save and
    // saveAs() end with the Standard form.
    QCOMPARE(caption(), captionOf(Station::Caption::Title, file));

    // Second save: no dialog, no settings write, the standard caption.
    QVERIFY(SettingsFile(settingsPath()).write("lastfile", "elsewhere"));
    station_->setLine(configurationLine(EntryField::Name, 1), "ISS");
    QVERIFY(station_->unsavedChanges());
    station_->save();
    QCOMPARE(dialogs_->savePresets.size(), 1);
    QCOMPARE(lastFileSetting(), QStringLiteral("elsewhere"));
    QCOMPARE(readBytes(file), configurationFileBytes(station_->configuration()));
    QCOMPARE(station_->configuration().objects[0].O, QStringLiteral("ISS"));
    QVERIFY(!station_->unsavedChanges());
    QCOMPARE(caption(), captionOf(Station::Caption::Standard, file));
    QCOMPARE(dialogs_->errors, QStringList());
}

// With no name to return, both dialogs count as cancelled, and neither call may create a file,
// touch the settings or change the caption.
void StationTest::saveCancelledChangesNothing()
{
    start();
    const QStringList before = captions();
    station_->save();
    station_->saveAs();
    QCOMPARE(dialogs_->savePresets, (QStringList{QString(), QString()}));
    QVERIFY(!QFile::exists(settingsPath()));
    // Lists plain files only, so the config folder made by init() does not count.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList());
    QCOMPARE(captions(), before);
    QVERIFY(station_->unsavedChanges());
    QVERIFY(station_->currentFile().isEmpty());
}

// The dialog opens on the current file, and the new name then takes its place as current file and
// in the settings.
void StationTest::saveAsPresetsTheCurrentFile()
{
    const QString first = path("first.conf");
    startWith(sampleConfiguration(), first);
    station_->setLine(configurationLine(EntryField::Position, 0), "5215.01N/02055.60E");
    const QString second = path("second.conf");
    dialogs_->nextSave = second;
    station_->saveAs();
    QCOMPARE(dialogs_->savePresets, QStringList{first});
    QCOMPARE(station_->currentFile(), second);
    QCOMPARE(lastFileSetting(), second);
    QVERIFY(!station_->unsavedChanges());
    QCOMPARE(caption(), captionOf(Station::Caption::Standard, second));
    Configuration saved = sampleConfiguration();
    saved.station.CPos = "5215.01N/02055.60E";
    QCOMPARE(readBytes(second), configurationFileBytes(saved));
    // The edit goes to the new file alone; the file it was loaded from keeps its bytes.
    QCOMPARE(readBytes(first), configurationFileBytes(sampleConfiguration()));
}

void StationTest::failedSaveLeavesTheEntriesUnsaved()
{
    start();
    // A plain file stands where the path needs a folder, so the write fails on any platform
    // without touching permissions.
    writeBytes(path("plain"), "not a folder");
    const QString file = path("plain/beacon.conf");
    dialogs_->nextSave = file;
    station_->saveAs();
    QCOMPARE(dialogs_->errors.size(), 1);
    QVERIFY(dialogs_->errors.first().contains(file));
    // The chosen name becomes current even though the write failed, so a later save() goes to the
    // same place without asking.
    QCOMPARE(station_->currentFile(), file);
    QCOMPARE(lastFileSetting(), QString()); // no file was written under that name
    QCOMPARE(caption(), captionOf(Station::Caption::Standard, file));
    // Nothing holds the entries, so the device may not be programmed from that file.
    QVERIFY(station_->unsavedChanges());
    QCOMPARE(readBytes(path("plain")), QByteArray("not a folder"));
}

void StationTest::failedSettingsWriteStillSaves()
{
    start();
    // Done after start() for the same reason as in the open test: just the later write of the
    // settings must fail.
    QVERIFY(QDir().mkpath(settingsPath()));
    const QString file = path("beacon.conf");
    dialogs_->nextSave = file;
    station_->save();
    // Reported, and the configuration is saved where the operator asked, the caption true.
    QCOMPARE(dialogs_->errors.size(), 1);
    QVERIFY(dialogs_->errors.first().contains(settingsPath()));
    QCOMPARE(station_->currentFile(), file);
    QVERIFY(!station_->unsavedChanges());
    QCOMPARE(captions().last(), captionOf(Station::Caption::Title, file));
    QVERIFY(QFile::exists(file));
}

// Gives one row per configuration line: five fields for the station and five objects make 30, and
// the six port and connection lines make 36.
void StationTest::editFollowsTheUnsavedRule_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<bool>("unsaved");     // raises the flag and recolours the rows
    QTest::addColumn<bool>("forgetsFile"); // empties the current file

    for (const EntryField field : {EntryField::Name, EntryField::Comment, EntryField::Position,
                                   EntryField::Path, EntryField::Interval}) {
        const int station = configurationLine(field, 0);
        QTest::addRow("station %s", qPrintable(nameOf(field))) << station << true << false;
        for (int row = 1; row <= kObjectCount; ++row)
            QTest::addRow("object %d %s", row, qPrintable(nameOf(field)))
                << configurationLine(field, row) << true << false;
    }
    // Casts to int because QtTest checks the type of each streamed value against the type of its
    // column.
    QTest::addRow("rsoption") << int(kRsoptionLine) << false << true;
    QTest::addRow("connoption") << int(kConnoptionLine) << true << false;
    QTest::addRow("ipoption") << int(kIpoptionLine) << true << false;
    // These last three neither raise the flag nor forget the file: the text is held, but the
    // change alone does not call for a save.
    QTest::addRow("portoption") << int(kPortoptionLine) << false << false;
    QTest::addRow("passcode") << int(kPasscodeLine) << false << false;
    QTest::addRow("pspeed") << int(kPspeedLine) << false << false;
}

// Changes one line of a loaded file and checks four things: the text held, the unsaved flag, the
// current file and the recolouring. Comparing the whole configuration also proves that no other
// line moved.
void StationTest::editFollowsTheUnsavedRule()
{
    QFETCH(int, line);
    QFETCH(bool, unsaved);
    QFETCH(bool, forgetsFile);
    const QString file = path("beacon.conf");
    startWith(sampleConfiguration(), file);
    greys_->clear();
    const QStringList before = captions();

    // Unlike every line of the sample, and the same in capitals.
    const QString text = QStringLiteral("12");
    station_->setLine(line, text);
    QCOMPARE(station_->configuration().line(line), text);
    Configuration expected = sampleConfiguration();
    expected.line(line) = text;
    QCOMPARE(station_->configuration(), expected);
    QCOMPARE(station_->unsavedChanges(), unsaved);
    QCOMPARE(station_->currentFile(), forgetsFile ? QString() : file);
    // A change that raises the flag recolours all the rows, not just the one edited; a change that
    // does not raise it leaves them alone.
    QCOMPARE(greys_->count(), unsaved ? kObjectCount : 0);
    // The rows are told in order from 1 up.
    for (int n = 0; n < greys_->count(); ++n)
        QCOMPARE(greys_->at(n).at(0).toInt(), n + 1);
    QCOMPARE(entries_->count(), 1); // the start-up's only
    QCOMPARE(captions(), before);

    // The text already held is no change at all.
    const int greys = greys_->count();
    station_->setLine(line, text);
    QCOMPARE(greys_->count(), greys);
    QCOMPARE(station_->unsavedChanges(), unsaved);
    QCOMPARE(station_->configuration(), expected);
}

// The held text equals the typed one except for the callsign and the passcode, so the last three
// rows guard against capitals spreading to other lines.
void StationTest::typedCallsignAndPasscodeKeptInCapitals_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("held");
    const int callsign = configurationLine(EntryField::Name, 0);
    QTest::addRow("callsign") << callsign << "sp5xyz-9"
                              << "SP5XYZ-9";
    // Needs a conversion that knows Unicode letters; one limited to ASCII would leave "łódź"
    // partly small.
    QTest::addRow("callsign, Polish letters") << callsign << "sp5łódź"
                                              << "SP5ŁÓDŹ";
    QTest::addRow("passcode") << int(kPasscodeLine) << "abc12"
                              << "ABC12";
    QTest::addRow("object name kept as typed") << configurationLine(EntryField::Name, 1) << "iss"
                                               << "iss";
    QTest::addRow("comment kept as typed") << configurationLine(EntryField::Comment, 0) << "-home"
                                           << "-home";
    QTest::addRow("server kept as typed") << int(kIpoptionLine) << "rotate.aprs.net"
                                          << "rotate.aprs.net";
}

void StationTest::typedCallsignAndPasscodeKeptInCapitals()
{
    QFETCH(int, line);
    QFETCH(QString, typed);
    QFETCH(QString, held);
    const QString file = path("beacon.conf");
    startWith(sampleConfiguration(), file);
    station_->setLine(line, typed);
    QCOMPARE(station_->configuration().line(line), held);
    station_->save();
    QVERIFY(!station_->unsavedChanges());
    // Configuration lines count from 1 and the split list from 0. The file ends its lines with CR
    // LF, so cutting at the line feed leaves a carriage return on each piece.
    QCOMPARE(readBytes(file).split('\n').at(line - 1), held.toUtf8() + '\r');

    // The held text typed again, in either letters, is no change.
    station_->setLine(line, held);
    // The typed text must be raised to capitals before it is compared with the held one:
    // "sp5xyz-9" becomes "SP5XYZ-9", which is already there.
    station_->setLine(line, typed);
    QVERIFY(!station_->unsavedChanges());
    QCOMPARE(station_->configuration().line(line), held);
}

// Only the exact text "00" switches a row off. It is compared as text, not as a number, so "0" and
// " 00" leave the row plain.
void StationTest::changeRaisesFlagAndGreysSwitchedOffRows_data()
{
    QTest::addColumn<QString>("timing");
    QTest::addColumn<bool>("grey");
    QTest::addRow("00") << "00" << true;
    QTest::addRow("05") << "05" << false;
    QTest::addRow("0") << "0" << false;
    QTest::addRow("blank 00") << " 00" << false;
    QTest::addRow("empty") << "" << false;
}

void StationTest::changeRaisesFlagAndGreysSwitchedOffRows()
{
    QFETCH(QString, timing);
    QFETCH(bool, grey);
    const QString file = path("beacon.conf");
    Configuration saved = sampleConfiguration();
    // The sample has "00" here; starting from "10" makes row 3 plain, so that turning grey is a
    // visible change.
    saved.objects[2].Timing = "10";
    startWith(saved, file);
    QVERIFY(!greyedRows()[2]);
    station_->setLine(configurationLine(EntryField::Interval, 3), timing);
    QVERIFY(station_->unsavedChanges());
    QCOMPARE(greyedRows()[2], grey);
    // Editing another row recolours all of them from their own intervals, so this must not disturb
    // row 3.
    station_->setLine(configurationLine(EntryField::Comment, 1), "new comment");
    QCOMPARE(greyedRows()[2], grey); // row 3 keeps its colour
    QVERIFY(greyedRows()[0]);        // Timing1 "00"
    QVERIFY(!greyedRows()[4]);       // Timing5 "17"
    // In the data row that already typed "05" this is no change and raises no signal; the row
    // stays as last told, which is plain.
    station_->setLine(configurationLine(EntryField::Interval, 3), "05");
    QVERIFY(!greyedRows()[2]);
    QCOMPARE(station_->currentFile(), file);
}

// Loading recolours every row even when no text differs, because the start-up without a file told
// no colours at all.
void StationTest::rowColoursFollowTheLoadedIntervals()
{
    start();
    // The same texts as held: nothing changes, yet the rows follow the intervals once
    // the load has ended.
    const QString file = path("defaults.conf");
    QVERIFY(writeConfigurationFile(file, Configuration()).ok());
    dialogs_->nextOpen = file;
    station_->open();
    QCOMPARE(greys_->count(), kObjectCount);
    // All intervals of the default configuration are "00", so all five rows turn grey.
    QCOMPARE(greyedRows(), (QList<bool>{true, true, true, true, true}));
    QVERIFY(!station_->unsavedChanges());

    const QString other = path("other.conf");
    QVERIFY(writeConfigurationFile(other, sampleConfiguration()).ok());
    dialogs_->nextOpen = other;
    station_->open();
    // The count runs on over both loads: five signals for the first file and five for the second.
    QCOMPARE(greys_->count(), 2 * kObjectCount);
    QCOMPARE(greyedRows(), (QList<bool>{true, false, true, false, false}));
}

// Choosing another programming port detaches the station from its file without marking the entries
// as unsaved.
void StationTest::rsoptionChangeEmptiesCurrentFile()
{
    startWith(sampleConfiguration(), path("beacon.conf"));
    station_->setLine(kRsoptionLine, "COM3");
    QVERIFY(station_->currentFile().isEmpty());
    QVERIFY(!station_->unsavedChanges());
    // Save now asks for a name.
    station_->save();
    // The preset is empty, not the former file's path, and since no answer was prepared the save
    // ends there as cancelled.
    QCOMPARE(dialogs_->savePresets, QStringList{QString()});
}

// Runs the tests with a QCoreApplication, so no display is needed. The include below brings in the
// moc output, which a class with Q_OBJECT declared in a source file requires.
QTEST_GUILESS_MAIN(StationTest)

#include "test_station.moc"
