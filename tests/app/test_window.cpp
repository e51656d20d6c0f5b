#include "aprs_is_server.h"
#include "beacon/feedback.h"
#include "config/config_file.h"
#include "hints.h"
#include "login_text.h"
#include "map_window.h"
#include "preview_window.h"
#include "ramker.h"
#include "recording_dialogs.h"
#include "repeater_dialog.h"
#include "sample_station.h"
#include "status_fields.h"
#include "test_files.h"
#include "texts.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <map>
#include <memory>

namespace {

// The controls of the 36 configuration lines, in file order.
QStringList lineControlNames()
{
    QStringList names;
    const auto rows = [&names](const char *station, const char *object) {
        names.append(QString::fromLatin1(station));
        for (int n = 1; n <= kObjectCount; ++n)
            names.append(QString::fromLatin1(object) + QString::number(n));
    };
    names.append("CallSign");
    for (int n = 1; n <= kObjectCount; ++n)
        names.append("O" + QString::number(n));
    rows("CCallSign", "C");
    rows("CPos", "Pos");
    rows("CallSignPath", "Path");
    rows("CallSignTiming", "Timing");
    names << "rsoption"
          << "connoption"
          << "ipoption"
          << "portoption"
          << "passcode"
          << "pspeed";
    return names;
}

QStringList itemsOf(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

// "Title|shortcut|on/off|tick" for every item of a menu, "-" for a separator.
QStringList describe(const QMenu *menu)
{
    QStringList items;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator()) {
            items.append("-");
            continue;
        }
        QString item = action->text() + "|" + action->shortcut().toString() + "|" +
                       (action->isEnabled() ? "on" : "off");
        if (action->isCheckable())
            item += action->isChecked() ? "|ticked" : "|unticked";
        items.append(item);
    }
    return items;
}

// The session's clock in every window test: 11:43:38 UTC.
const QDateTime kNow(QDate(2024, 5, 1), QTime(11, 43, 38), Qt::UTC);

// The program's own list in its order, then the Polish network's recommendations.
const QStringList kPathItems = {"Path",    "NOGATE",          "WIDE1-1",        "WIDE1-1,NOGATE",
                                "WIDE2-1", "WIDE2-2",         "WIDE2-1,NOGATE", "WIDE2-2,NOGATE",
                                "SP3-3",   "WIDE1-1,WIDE2-1", "RFONLY"};

} // namespace

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void designDefaults();
    void statusFieldWidthOfTheWidestText_data();
    void statusFieldWidthOfTheWidestText();
    void listsAndLabels();
    void fixedSizeCentredWithoutMaximise();
    void menus();
    void menuItemsKeepTheirNamesAndHandlers_data();
    void menuItemsKeepTheirNamesAndHandlers();
    void loadedConfigurationIsShown();
    void portsFoundAfterStartUpKeepTheShownPorts();
    void everyLineHasItsOwnControl();
    void sendingAndStartReachTheLogAndLabels();
    void logKeepsABoundedNumberOfLines();
    void typedLettersBecomeCapitals_data();
    void typedLettersBecomeCapitals();
    void objectNameTypingStopsAtNine();
    void comboKeepsWhatIsTyped();
    void unsavedChangesByControl_data();
    void unsavedChangesByControl();
    void switchedOffRowIsGreyedAndRestored();
    void choosingProgrammingPortEmptiesCurrentFile();
    void startWithFailingLastFile();
    void hintSwitch();
    void aboutBoxOnF1();
    void fileShortcutsReachTheCommands();
    void disabledShortcutsDoNothing();
    void ctrlXInAnEditFieldCuts_data();
    void ctrlXInAnEditFieldCuts();
    void ctrlXElsewhereEndsTheProgram();
    void quittingWithUnsavedEditsAsks_data();
    void quittingWithUnsavedEditsAsks();
    void previewOpensBesideOnF8();
    void previewPlace_data();
    void previewPlace();
    void previewFollowsTheFields();
    void positionHelperPutsTheTextIntoARow();
    void objectTimeCheckBox();
    void statusFieldsOnTheRight();
    void longChannelNamesReadable();
    void startShowsItsStateAtAGlance();
    void killFromTheNameFieldMenu();
    void killFromTheActionMenuAsksWhichObject();
    void repeaterDialogEditsTheRow();
    void repeaterDialogCancelledChangesNothing();
    void repeaterDialogRefusesWhatTheFormatCannotCarry();

private:
    // The window as the program starts it, with this test's settings file and two ports.
    // Start-up; `portsLater`: the serial ports are not asked for (serialPortsFound later).
    void start(bool portsLater = false);
    void showActive();
    template <typename T = QWidget> T *control(const QString &name) const
    {
        T *found = window_->findChild<T *>(name);
        if (!found)
            qWarning("no control %s", qPrintable(name));
        return found;
    }
    QString path(const QString &name) const { return dir_->filePath(name); }
    QString settingsPath() const { return path("taviron.ini"); }
    // A configuration file named in the settings as the last one.
    QString lastFile(const Configuration &configuration, const QByteArray &active = "");

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<RecordingDialogs> dialogs_;
    std::unique_ptr<Station> station_;
    std::unique_ptr<TRamker> window_;
    QList<std::chrono::milliseconds> pauses_;
};

void WindowTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    dialogs_ = std::make_unique<RecordingDialogs>();
    pauses_.clear();
}

void WindowTest::cleanup()
{
    window_.reset();
    station_.reset();
}

void WindowTest::start(bool portsLater)
{
    Station::Setup setup;
    setup.settingsPath = settingsPath();
    setup.serialPorts = [] {
        return QStringList{"COM1", "COM3"};
    };
    if (portsLater)
        setup.serialPorts = nullptr;
    setup.workerMode = ChannelWorker::Mode::Inline;
    setup.clock = [] {
        return kNow;
    };
    // Pauses are recorded, not waited for.
    setup.seams.pause = [this](const Interrupt &, std::chrono::milliseconds pause) {
        pauses_.append(pause);
        return true;
    };
    station_ = std::make_unique<Station>(*dialogs_, setup);
    window_ = std::make_unique<TRamker>(*station_);
    window_->FormCreate();
}

void WindowTest::showActive()
{
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

QString WindowTest::lastFile(const Configuration &configuration, const QByteArray &active)
{
    const QString file = path("beacon.conf");
    if (!writeConfigurationFile(file, configuration).ok())
        qWarning("cannot write %s", qPrintable(file));
    writeBytes(settingsPath(), "[MAIN]\nlastfile=" + file.toUtf8() + "\nactive=" + active + "\n");
    return file;
}

void WindowTest::designDefaults()
{
    start();
    const QStringList names = lineControlNames();
    const Configuration defaults;
    for (int line = 1; line <= kConfigurationLines; ++line) {
        QWidget *w = control(names[line - 1]);
        QVERIFY(w);
        QString text;
        if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            text = edit->text();
        } else {
            auto *combo = qobject_cast<QComboBox *>(w);
            QVERIFY2(combo && combo->isEditable(), qPrintable(names[line - 1]));
            text = combo->currentText();
        }
        QCOMPARE(text, defaults.line(line));
    }
    QCOMPARE(window_->windowTitle(), QStringLiteral("Taviron v.1.4.2"));
    QCOMPARE(window_->StatusBar1->currentMessage(),
             QStringLiteral("Taviron v.1.4.2 - autorzy: zespół Taviron"));
    QCOMPARE(window_->StatusBar1->parentWidget(), window_->Panel1);
    QCOMPARE(window_->log->toPlainText(), QStringLiteral("Log systemowy"));
    QVERIFY(!window_->log->isReadOnly());
    QCOMPARE(window_->log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(window_->passcode->echoMode(), QLineEdit::Password);
    QCOMPARE(window_->passcode->displayText(), QStringLiteral("*"));
    QCOMPARE(window_->writebtn->text(), QStringLiteral("Zapis"));
    QVERIFY(window_->writebtn->isEnabled());
    QCOMPARE(window_->readbtn->text(), QStringLiteral("Odczyt"));
    QVERIFY(!window_->readbtn->isEnabled());
    QCOMPARE(window_->ProgressBar1->minimum(), 0);
    QCOMPARE(window_->ProgressBar1->maximum(), 100);
    QCOMPARE(window_->ProgressBar1->value(), 0);
    QCOMPARE(window_->ToggleBox1->text(), QStringLiteral("START"));
    QVERIFY(window_->ToggleBox1->isCheckable());
    QVERIFY(!window_->ToggleBox1->isChecked());
    QCOMPARE(window_->Timer1->interval(), 60000);
    QCOMPARE(window_->Timer2->interval(), 1000);
    QVERIFY(!window_->Timer1->isActive());
    QVERIFY(!window_->Timer2->isActive());
    QVERIFY(!window_->Image1->pixmap().isNull());
    QVERIFY(window_->station().currentFile().isEmpty());
    QVERIFY(window_->station().unsavedChanges());
    QVERIFY(dialogs_->errors.isEmpty());
}

void WindowTest::listsAndLabels()
{
    start();
    const QStringList timings = {"05", "10", "15", "20", "30", "60"};
    QCOMPARE(itemsOf(window_->CallSignTiming), timings);
    QCOMPARE(window_->CallSignTiming->currentIndex(), 0);
    QCOMPARE(itemsOf(window_->CallSignPath), kPathItems);
    QCOMPARE(window_->CallSignPath->currentIndex(), -1);
    for (int n = 0; n < kObjectCount; ++n) {
        QCOMPARE(itemsOf(window_->Path[n]), kPathItems);
        QCOMPARE(itemsOf(window_->Timing[n]), QStringList{"00"} + timings);
        QCOMPARE(window_->Timing[n]->currentIndex(), 0);
        // The limit of nine characters binds typing only (see objectNameTypingStopsAtNine).
        QCOMPARE(window_->O[n]->maxLength(), QLineEdit().maxLength());
    }
    QCOMPARE(itemsOf(window_->rsoption), (QStringList{"", "COM1", "COM3"}));
    QCOMPARE(window_->rsoption->currentIndex(), -1);
    QCOMPARE(itemsOf(window_->connoption),
             (QStringList{"", "COM1", "COM3", "APRSIS", "APRS-IS HTTP", "KISS-TCP 127.0.0.1:8001",
                          "KISS COM1", "KISS COM3"}));
    QCOMPARE(window_->connoption->currentIndex(), -1);
    QCOMPARE(itemsOf(window_->pspeed),
             (QStringList{"115200", "57600", "38400", "9600", "4800", "2400", "1200", "300"}));
    QCOMPARE(window_->pspeed->currentIndex(), -1);

    QStringList groups;
    for (const QGroupBox *box : window_->findChildren<QGroupBox *>())
        groups.append(box->title());
    groups.sort();
    QCOMPARE(groups, (QStringList{"Definicje obiektów", "Praca jako ramker",
                                  "Programowanie ramkera", "Stacja"}));
    QStringList labels;
    for (const QLabel *label : window_->findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            labels.append(label->text());
    }
    for (const char *expected :
         {"Port: ", "Adres serwera:", "Port serwera: ", "hasło:", "Tryb pracy / Port:", "Prędkosc"})
        QVERIFY2(labels.contains(QString::fromUtf8(expected)), expected);
    QCOMPARE(window_->Label4->text(), QStringLiteral("M"));
    QCOMPARE(window_->Label7->text(), QStringLiteral(":"));
    QCOMPARE(window_->Label8->text(), QStringLiteral("S"));
}

void WindowTest::fixedSizeCentredWithoutMaximise()
{
    start();
    showActive();
    QCOMPARE(window_->minimumSize(), window_->maximumSize());
    QCOMPARE(window_->size(), window_->sizeHint());
    const Qt::WindowFlags flags = window_->windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    // Centred when it was placed, before the platform added its frame.
    const QPoint centre = window_->screen()->availableGeometry().center();
    const QSize frame = window_->frameGeometry().size() - window_->size();
    const QPoint offset = window_->frameGeometry().center() - centre;
    QVERIFY2(qAbs(offset.x()) <= frame.width() && qAbs(offset.y()) <= frame.height(),
             qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
}

void WindowTest::menus()
{
    start();
    QStringList titles;
    QList<QStringList> items;
    for (QAction *action : window_->menuBar()->actions()) {
        titles.append(action->text());
        items.append(describe(action->menu()));
    }
    QCOMPARE(titles, (QStringList{"Plik", "Akcja", "Pomoc"}));
    QCOMPARE(items[0], (QStringList{"Nowy|Ctrl+N|off", "Otwórz|Ctrl+O|on", "Zapisz|Ctrl+S|on",
                                    "Zapisz jako||on", "-", "Zamknij program|Ctrl+X|on"}));
    QCOMPARE(
        items[1],
        (QStringList{"Wyslij bikon|F9|on", "Wyslij aktywne obiekty|F10|on", "Podgląd ramek|F8|on",
                     "Mapa|F7|on", "-", "Usuń obiekt z mapy||on", "Przerwij usuwanie obiektu||off",
                     "-", "Programuj urządzenie|Ctrl+F10|on", "Czytaj urządzenie|Ctrl+F11|off"}));
    QCOMPARE(items[2],
             (QStringList{"Pokaż podpowiedzi w dymkach||on|unticked", "O programie|F1|on"}));
}

void WindowTest::menuItemsKeepTheirNamesAndHandlers_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("effects");
    const QString about = texts::aboutText();
    const auto row = [](const char *menu, const char *name, const QStringList &effects) {
        QTest::addRow("%s", name) << QString::fromLatin1(menu) << QString::fromLatin1(name)
                                  << effects;
    };
    row("MenuItem1", "MenuItem15", {});
    row("MenuItem1", "MenuItem2", {"open"});
    row("MenuItem1", "MenuItem13", {"save as "});
    row("MenuItem1", "MenuItem3", {"save as "});
    row("MenuItem1", "MenuItem4", {"save changes?"});
    row("MenuItem6", "MenuItem7", {"message " + Station::noFileText()});
    row("MenuItem6", "MenuItem8", {"message " + Station::noFileObjectsText()});
    row("MenuItem6", "MenuItem17", {"preview"});
    row("MenuItem6", "MenuItem20", {"map"});
    // MenuItem18 asks which object in a dialog of its own: see
    // killFromTheActionMenuAsksWhichObject.
    row("MenuItem6", "MenuItem19", {});
    row("MenuItem6", "MenuItem11", {"message " + Station::noDevicePortText()});
    row("MenuItem6", "MenuItem12", {});
    row("MenuItem10", "MenuItem16", {"hints"});
    row("MenuItem10", "MenuItem9", {"message " + about});
}

// Every item is the window's member of its design name, in the menu of its design name, and
// runs its own handler (a greyed item too, once it is enabled).
void WindowTest::menuItemsKeepTheirNamesAndHandlers()
{
    QFETCH(QString, menu);
    QFETCH(QString, name);
    QFETCH(QStringList, effects);
    start();
    const std::map<QString, QAction *> members = {
        {"MenuItem15", window_->MenuItem15}, {"MenuItem2", window_->MenuItem2},
        {"MenuItem13", window_->MenuItem13}, {"MenuItem3", window_->MenuItem3},
        {"MenuItem4", window_->MenuItem4},   {"MenuItem7", window_->MenuItem7},
        {"MenuItem8", window_->MenuItem8},   {"MenuItem17", window_->MenuItem17},
        {"MenuItem20", window_->MenuItem20}, {"MenuItem18", window_->MenuItem18},
        {"MenuItem19", window_->MenuItem19}, {"MenuItem11", window_->MenuItem11},
        {"MenuItem12", window_->MenuItem12}, {"MenuItem16", window_->MenuItem16},
        {"MenuItem9", window_->MenuItem9}};
    QStringList menuNames;
    for (const QAction *title : window_->menuBar()->actions())
        menuNames.append(title->menu()->objectName());
    QCOMPARE(menuNames, (QStringList{"MenuItem1", "MenuItem6", "MenuItem10"}));
    QStringList itemNames;
    for (const QAction *title : window_->menuBar()->actions()) {
        for (const QAction *action : title->menu()->actions()) {
            if (!action->isSeparator())
                itemNames.append(action->objectName());
        }
    }
    QCOMPARE(itemNames,
             (QStringList{"MenuItem15", "MenuItem2", "MenuItem13", "MenuItem3", "MenuItem4",
                          "MenuItem7", "MenuItem8", "MenuItem17", "MenuItem20", "MenuItem18",
                          "MenuItem19", "MenuItem11", "MenuItem12", "MenuItem16", "MenuItem9"}));

    auto *parent = window_->findChild<QMenu *>(menu);
    QVERIFY(parent);
    QAction *action = members.at(name);
    QCOMPARE(action->objectName(), name);
    QVERIFY(parent->actions().contains(action));

    window_->CallSign->setText("SP1ABC"); // an edit, which quitting asks about
    action->setEnabled(true);
    action->trigger();
    QStringList seen;
    for (const QString &message : dialogs_->messages)
        seen.append("message " + message);
    if (dialogs_->openAsked)
        seen.append("open");
    for (const QString &preset : dialogs_->savePresets)
        seen.append("save as " + preset);
    if (dialogs_->saveChangesAsked)
        seen.append("save changes?");
    if (window_->previewWindow() && window_->previewWindow()->isVisible())
        seen.append("preview");
    if (window_->mapWindow() && window_->mapWindow()->isVisible())
        seen.append("map");
    if (!window_->CallSign->toolTip().isEmpty())
        seen.append("hints");
    QCOMPARE(seen, effects);
}

void WindowTest::everyLineHasItsOwnControl()
{
    Configuration c;
    for (int n = 1; n <= kConfigurationLines; ++n)
        c.line(n) = QStringLiteral("L%1").arg(n);
    lastFile(c);
    start();
    const QStringList names = lineControlNames();
    for (int n = 1; n <= kConfigurationLines; ++n) {
        QWidget *shown = control(names[n - 1]);
        QVERIFY(shown);
        QCOMPARE(window_->lineControl(n), shown);
        const auto *edit = qobject_cast<QLineEdit *>(shown);
        const QString text =
            edit ? edit->text() : static_cast<const QComboBox *>(shown)->currentText();
        QCOMPARE(text, QStringLiteral("L%1").arg(n));
    }
    // And back: an edit of each control reaches the line of the session it shows.
    for (int n = 1; n <= kConfigurationLines; ++n) {
        const QString edited = QStringLiteral("E%1").arg(n);
        if (auto *edit = qobject_cast<QLineEdit *>(control(names[n - 1])))
            edit->setText(edited);
        else
            control<QComboBox>(names[n - 1])->setEditText(edited);
        QCOMPARE(window_->station().configuration().line(n), edited);
    }
}

void WindowTest::sendingAndStartReachTheLogAndLabels()
{
    AprsIsServer server;
    Configuration c;
    c.station.CallSign = "N0CALL-1";
    c.station.CallSignPath = "WIDE2-1";
    c.station.CPos = "5215.01N/02055.60E";
    c.station.CCallSign = "-Home";
    c.connection.connoption = "APRSIS";
    c.connection.portoption = server.portText();
    c.connection.passcode = "13023"; // the passcode of N0CALL
    lastFile(c);
    start();
    window_->MenuItem7->trigger();
    const QString beacon = "N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Home";
    // Each line of the log after the local time, the design text alone without one.
    const QString at = kNow.toLocalTime().toString("HH:mm:ss ");
    QCOMPARE(window_->log->toPlainText(), "Log systemowy\n" + at + "# taviron test server\n" + at +
                                              "# logresp N0CALL-1 verified, server TEST\n" + at +
                                              beacon + "\n" + at +
                                              "Serwer APRS-IS: logowanie zweryfikowane.");
    QTRY_COMPARE(server.connections().value(0),
                 expectedLogin("N0CALL-1", "13023") + beacon + "\r\n");

    QTest::mouseClick(window_->ToggleBox1, Qt::LeftButton);
    QVERIFY(window_->Timer1->isActive());
    QVERIFY(window_->Timer2->isActive());
    QCOMPARE(window_->Label4->text(), QStringLiteral("0"));
    QCOMPARE(window_->Label8->text(), QStringLiteral("0"));
    QVERIFY(QMetaObject::invokeMethod(window_->Timer2, "timeout"));
    QCOMPARE(window_->Label8->text(), QStringLiteral("1"));
    QVERIFY(QMetaObject::invokeMethod(window_->Timer1, "timeout"));
    QCOMPARE(window_->Label4->text(), QStringLiteral("1"));
    QTest::mouseClick(window_->ToggleBox1, Qt::LeftButton);
    QVERIFY(!window_->Timer1->isActive());
    QCOMPARE(window_->Label4->text(), QStringLiteral("1"));
    SettingsFile::Values settings;
    QVERIFY(SettingsFile(settingsPath()).read(settings));
    QCOMPARE(settings.active, QStringLiteral("false"));
}

void WindowTest::logKeepsABoundedNumberOfLines()
{
    start();
    for (int i = 0; i < Station::kLogLineLimit + 50; ++i)
        emit window_->station().logAppended(QStringLiteral("wpis %1").arg(i));
    QCOMPARE(window_->log->blockCount(), Station::kLogLineLimit);
    QVERIFY(window_->log->toPlainText().endsWith(
        QStringLiteral("wpis %1").arg(Station::kLogLineLimit + 49)));
}

void WindowTest::portsFoundAfterStartUpKeepTheShownPorts()
{
    Configuration c;
    c.rsoption = "COM3";
    c.connection.connoption = "KISS COM1";
    const QString file = lastFile(c);
    start(true);
    QCOMPARE(itemsOf(window_->rsoption), QStringList{""});
    QCOMPARE(window_->rsoption->currentText(), QStringLiteral("COM3"));
    QCOMPARE(window_->connoption->currentText(), QStringLiteral("KISS COM1"));
    QSignalSpy edits(&window_->station(), &Station::configurationChanged);

    window_->station().serialPortsFound({"COM1", "COM3"});
    QCOMPARE(itemsOf(window_->rsoption), (QStringList{"", "COM1", "COM3"}));
    QCOMPARE(window_->rsoption->currentIndex(), 2);
    QCOMPARE(window_->connoption->currentText(), QStringLiteral("KISS COM1"));
    QCOMPARE(window_->connoption->currentIndex(), 6);
    // Filling the lists is no edit: the file stays current and saved.
    QCOMPARE(edits.count(), 0);
    QCOMPARE(window_->station().currentFile(), file);
    QVERIFY(!window_->station().unsavedChanges());
}

void WindowTest::loadedConfigurationIsShown()
{
    Configuration c;
    c.station.CallSign = "sp5abc-9";
    c.connection.passcode = "abc12";
    c.objects[1].O = "ABCDEFGHIJKL";
    c.objects[0].C = "-Zażółć gęślą jaźń";
    c.objects[0].Path = "WIDE2-1";
    c.objects[1].Timing = "17";
    c.objects[2].Timing = "10";
    c.rsoption = "COM3";
    c.connection.connoption = "ttyXYZ";
    c.connection.pspeed = "9600";
    const QString file = lastFile(c, "true");
    start();
    QVERIFY(dialogs_->errors.isEmpty());
    QCOMPARE(window_->windowTitle(), "Taviron  v.1.4.2 (" + file + ")");
    QCOMPARE(window_->station().currentFile(), file);
    QVERIFY(!window_->station().unsavedChanges());
    // What the controls show is what was loaded: quitting has nothing to ask.
    QVERIFY(!window_->station().hasUnsavedEdits());
    QVERIFY(window_->ToggleBox1->isChecked());

    QCOMPARE(window_->CallSign->text(), QStringLiteral("SP5ABC-9"));
    QCOMPARE(window_->passcode->text(), QStringLiteral("ABC12"));
    QCOMPARE(window_->passcode->displayText(), QStringLiteral("*****"));
    QCOMPARE(window_->O[1]->text(), QStringLiteral("ABCDEFGHIJKL"));
    QCOMPARE(window_->C[0]->text(), c.objects[0].C);
    // A text in the list selects its item; any other is kept with no item selected.
    QCOMPARE(window_->Path[0]->currentIndex(), 4);
    QCOMPARE(window_->Timing[1]->currentText(), QStringLiteral("17"));
    QCOMPARE(window_->Timing[1]->currentIndex(), -1);
    QCOMPARE(window_->rsoption->currentIndex(), 2);
    QCOMPARE(window_->connoption->currentText(), QStringLiteral("ttyXYZ"));
    QCOMPARE(window_->connoption->currentIndex(), -1);
    QCOMPARE(window_->pspeed->currentIndex(), 3);
    // Rows follow the loaded intervals: 1, 4 and 5 are off.
    const QColor off = TRamker::switchedOffColour();
    QCOMPARE(window_->O[0]->palette().color(QPalette::Base), off);
    QVERIFY(window_->O[1]->palette().color(QPalette::Base) != off);
    QVERIFY(window_->O[2]->palette().color(QPalette::Base) != off);
    QCOMPARE(window_->Timing[4]->palette().color(QPalette::Base), off);

    // Saving writes what the fields show.
    window_->MenuItem13Click();
    Configuration saved;
    QVERIFY(readConfigurationFile(file, saved).ok());
    QCOMPARE(saved.station.CallSign, QStringLiteral("SP5ABC-9"));
    QCOMPARE(saved.connection.passcode, QStringLiteral("ABC12"));
    QCOMPARE(saved.objects[1].O, QStringLiteral("ABCDEFGHIJKL"));
    QCOMPARE(saved.objects[1].Timing, QStringLiteral("17"));
    QCOMPARE(saved.connection.connoption, QStringLiteral("ttyXYZ"));
}

void WindowTest::typedLettersBecomeCapitals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addRow("CallSign") << "CallSign";
    QTest::addRow("passcode") << "passcode";
}

void WindowTest::typedLettersBecomeCapitals()
{
    QFETCH(QString, name);
    start();
    auto *edit = control<QLineEdit>(name);
    QVERIFY(edit);
    edit->clear();
    QTest::keyClicks(edit, "sp5");
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QStringLiteral("ł"), Qt::NoModifier);
    QTest::keyClicks(edit, "z-9");
    QCOMPARE(edit->text(), QStringLiteral("SP5ŁZ-9"));
}

void WindowTest::objectNameTypingStopsAtNine()
{
    Configuration c;
    c.objects[1].O = "ABCDEFGHIJKL";
    lastFile(c);
    start();
    QLineEdit *typed = window_->O[0];
    typed->clear();
    QTest::keyClicks(typed, "ABCDEFGHIJKL");
    QCOMPARE(typed->text(), QStringLiteral("ABCDEFGHI"));

    QLineEdit *loaded = window_->O[1];
    QCOMPARE(loaded->text(), QStringLiteral("ABCDEFGHIJKL"));
    loaded->end(false);
    QTest::keyClick(loaded, Qt::Key_X);
    QCOMPARE(loaded->text(), QStringLiteral("ABCDEFGHIJKL"));
    QTest::keyClick(loaded, Qt::Key_Backspace);
    QCOMPARE(loaded->text(), QStringLiteral("ABCDEFGHIJK"));
    QTest::keyClick(loaded, Qt::Key_Y);
    QCOMPARE(loaded->text(), QStringLiteral("ABCDEFGHIJK"));
    loaded->selectAll();
    QTest::keyClicks(loaded, "ISS");
    QCOMPARE(loaded->text(), QStringLiteral("ISS"));
}

void WindowTest::comboKeepsWhatIsTyped()
{
    start();
    showActive();
    QComboBox *path = window_->Path[0];
    path->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), path);
    path->lineEdit()->clear();
    QTest::keyClicks(path, "WIDE2");
    QCOMPARE(path->currentText(), QStringLiteral("WIDE2")); // no "-1" filled in
    QTest::keyClicks(path, "-1");
    QCOMPARE(path->currentText(), QStringLiteral("WIDE2-1"));
    QCOMPARE(path->count(), kPathItems.size()); // nothing added to the list

    // Choosing an item from the list shows it.
    path->showPopup();
    QTRY_VERIFY(path->view()->isVisible());
    path->view()->setCurrentIndex(path->model()->index(2, 0));
    QTest::keyClick(path->view(), Qt::Key_Return);
    QTRY_VERIFY(!path->view()->isVisible());
    QCOMPARE(path->currentText(), QStringLiteral("WIDE1-1"));
    QCOMPARE(path->currentIndex(), 2);
}

void WindowTest::unsavedChangesByControl_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("raises");
    QTest::addRow("CallSign") << "CallSign" << true;
    QTest::addRow("O3") << "O3" << true;
    QTest::addRow("Pos5") << "Pos5" << true;
    QTest::addRow("Path2") << "Path2" << true;
    QTest::addRow("Timing4") << "Timing4" << true;
    QTest::addRow("connoption") << "connoption" << true;
    QTest::addRow("ipoption") << "ipoption" << true;
    QTest::addRow("portoption") << "portoption" << false;
    QTest::addRow("passcode") << "passcode" << false;
    QTest::addRow("pspeed") << "pspeed" << false;
}

void WindowTest::unsavedChangesByControl()
{
    QFETCH(QString, name);
    QFETCH(bool, raises);
    const QString file = lastFile(Configuration());
    start();
    QVERIFY(!window_->station().unsavedChanges());
    QWidget *w = control(name);
    QVERIFY(w);
    QTest::keyClicks(w, "7");
    QCOMPARE(window_->station().unsavedChanges(), raises);
    QCOMPARE(window_->station().currentFile(), file);
}

void WindowTest::switchedOffRowIsGreyedAndRestored()
{
    Configuration c;
    for (ObjectEntry &object : c.objects)
        object.Timing = "10";
    lastFile(c);
    start();
    const std::array<QWidget *, 5> row3 = {window_->O[2], window_->Path[2], window_->C[2],
                                           window_->Pos[2], window_->Timing[2]};
    std::array<QColor, 5> own;
    for (int i = 0; i < 5; ++i)
        own[i] = row3[i]->palette().color(QPalette::Base);
    const QColor off = TRamker::switchedOffColour();
    QVERIFY(!own.empty() && own[0] != off);

    window_->Timing[2]->setCurrentIndex(0); // "00"
    for (QWidget *w : row3)
        QCOMPARE(w->palette().color(QPalette::Base), off);
    QVERIFY(window_->O[1]->palette().color(QPalette::Base) != off);

    QTest::keyClicks(window_->C[0], "x"); // another row's edit keeps row 3 grey
    QCOMPARE(window_->C[2]->palette().color(QPalette::Base), off);

    window_->Timing[2]->setCurrentIndex(1); // "05"
    for (int i = 0; i < 5; ++i)
        QCOMPARE(row3[i]->palette().color(QPalette::Base), own[i]);
}

void WindowTest::choosingProgrammingPortEmptiesCurrentFile()
{
    lastFile(Configuration());
    start();
    window_->rsoption->setCurrentIndex(1);
    QVERIFY(window_->station().currentFile().isEmpty());
    QVERIFY(!window_->station().unsavedChanges());
}

void WindowTest::startWithFailingLastFile()
{
    const QString missing = path("missing.conf");
    writeBytes(settingsPath(), "[MAIN]\nlastfile=" + missing.toUtf8() + "\nactive=true\n");
    start();
    QCOMPARE(dialogs_->errors.size(), 1);
    QVERIFY(dialogs_->errors.first().contains(missing));
    QCOMPARE(window_->windowTitle(), QStringLiteral("Taviron v.1.4.2"));
    QCOMPARE(window_->station().currentFile(), missing);
    QVERIFY(window_->station().unsavedChanges());
    QVERIFY(!window_->ToggleBox1->isChecked());
    QCOMPARE(window_->CallSign->text(), Configuration().station.CallSign);
}

void WindowTest::hintSwitch()
{
    start();
    const QStringList &names = hintedControls();
    QCOMPARE(names,
             (QStringList{
                 "CallSign",       "O1",         "O2",       "O3",         "O4",       "O5",
                 "CCallSign",      "C1",         "C2",       "C3",         "C4",       "C5",
                 "CPos",           "Pos1",       "Pos2",     "Pos3",       "Pos4",     "Pos5",
                 "CallSignPath",   "Path1",      "Path2",    "Path3",      "Path4",    "Path5",
                 "CallSignTiming", "Timing1",    "Timing2",  "Timing3",    "Timing4",  "Timing5",
                 "rsoption",       "connoption", "ipoption", "portoption", "passcode", "log"}));
    for (const QString &name : names) {
        QVERIFY(control(name));
        const QString expected = name == "CallSignPath" ? hintText(name) : QString();
        QCOMPARE(control(name)->toolTip(), expected);
    }
    QVERIFY(!window_->CallSignPath->toolTip().isEmpty());

    window_->MenuItem16->trigger();
    QVERIFY(window_->MenuItem16->isChecked());
    for (const QString &name : names)
        QCOMPARE(control(name)->toolTip(), hintText(name));
    QCOMPARE(window_->CPos->toolTip(),
             QStringLiteral("Tutaj wpisujemy pozycję w formacie:\r\nXX.XXN/XXX.XXE lub\r\n"
                            "XX.XXN\\XXX.XXE slash odzielajacy długość od szerokości\r\n"
                            "informuje z jakiej tabeli ma być wziety symbol.\r\nPrzykład:\r\n"
                            "5215.01N/02055.60E (tabela podstawowa)\r\n"
                            "5217.14N\\02056.32E (tabela alternatywna)"));
    QCOMPARE(window_->CallSign->toolTip(), QStringLiteral("Tutaj wpisujemy znak stacji. "));
    QCOMPARE(window_->Path[4]->toolTip(),
             QStringLiteral("Wybierz ścieżkę z jaką ma być wysłany bikon \r\n"
                            "lub obiekt, jeśli pracujesz przez APRSIS wybór \r\nnie ma znaczenia"));
    QVERIFY(window_->C[2]->toolTip().startsWith(
        QStringLiteral("Tutaj wpisujemy komentarz.\r\nPierwszym znakiem komentarza \r\n")));
    QVERIFY(
        window_->CCallSign->toolTip().contains(QStringLiteral("\r\nn434.075MHz T127 R07k op. ")));
    QCOMPARE(window_->O[3]->toolTip(), QStringLiteral("Tutaj nazwę obiektu max do 9 znaków"));
    QCOMPARE(window_->Timing[0]->toolTip().split("\r\n").size(), 5);
    QCOMPARE(window_->passcode->toolTip(),
             QStringLiteral("\"Validaton code\" dla znaku zdefiniowanego w polu:\r\n"
                            "Stacja > Znak Stacji z ssid"));
    QVERIFY(window_->rsoption->toolTip().isEmpty());
    QVERIFY(window_->pspeed->toolTip().isEmpty());
    QVERIFY(window_->ToggleBox1->toolTip().isEmpty());

    window_->MenuItem16->trigger();
    QVERIFY(!window_->MenuItem16->isChecked());
    for (const QString &name : names)
        QVERIFY2(control(name)->toolTip().isEmpty(), qPrintable(name));
}

void WindowTest::aboutBoxOnF1()
{
    start();
    showActive();
    QTest::keyClick(window_.get(), Qt::Key_F1);
    QCOMPARE(dialogs_->messages, QStringList{texts::aboutText()});
    QVERIFY(dialogs_->messages.first().startsWith("Taviron  v.1.4.2 "));
}

void WindowTest::fileShortcutsReachTheCommands()
{
    start();
    showActive();
    const QString file = path("chosen.conf");
    QVERIFY(writeConfigurationFile(file, Configuration()).ok());
    dialogs_->nextOpen = file;
    QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(dialogs_->openAsked, 1);
    QCOMPARE(window_->windowTitle(), "Taviron  v.1.4.2 (" + file + ")");

    window_->rsoption->setCurrentIndex(2); // no current file any more
    dialogs_->nextSave = path("saved.conf");
    QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(dialogs_->savePresets, QStringList{QString()});
    QCOMPARE(readBytes(path("saved.conf")).count("\r\n"), kConfigurationLines);

    window_->MenuItem3->trigger(); // Save As starts from the current file; cancelled here
    QCOMPARE(dialogs_->savePresets, (QStringList{QString(), path("saved.conf")}));
    QVERIFY(dialogs_->errors.isEmpty());
}

void WindowTest::disabledShortcutsDoNothing()
{
    start();
    showActive();
    QSignalSpy nowy(window_->MenuItem15, &QAction::triggered);
    QSignalSpy czytaj(window_->MenuItem12, &QAction::triggered);
    QTest::keyClick(window_.get(), Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(window_.get(), Qt::Key_F11, Qt::ControlModifier);
    QCOMPARE(nowy.count(), 0);
    QCOMPARE(czytaj.count(), 0);
    QVERIFY(window_->isVisible());
    QCOMPARE(dialogs_->openAsked, 0);
    QVERIFY(dialogs_->savePresets.isEmpty());
    QVERIFY(dialogs_->messages.isEmpty());
    QCOMPARE(window_->CallSign->text(), Configuration().station.CallSign);
    QVERIFY(window_->station().currentFile().isEmpty());
    QVERIFY(window_->station().unsavedChanges());
}

void WindowTest::ctrlXInAnEditFieldCuts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addRow("edit") << "CallSign";
    QTest::addRow("object name") << "O1";
    QTest::addRow("password") << "passcode";
    QTest::addRow("combo box") << "Path1";
    QTest::addRow("log") << "log";
}

void WindowTest::ctrlXInAnEditFieldCuts()
{
    QFETCH(QString, name);
    start();
    showActive();
    QSignalSpy quit(window_->MenuItem4, &QAction::triggered);
    QWidget *w = control(name);
    QVERIFY(w);
    w->setFocus();
    QTRY_COMPARE(QApplication::focusWidget() == w || w->isAncestorOf(QApplication::focusWidget()),
                 true);
    QString before;
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        before = edit->text();
        edit->selectAll();
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        before = combo->currentText();
        combo->lineEdit()->selectAll();
    } else {
        before = window_->log->toPlainText();
        window_->log->selectAll();
    }
    QVERIFY(!before.isEmpty());
    QApplication::clipboard()->clear();
    QTest::keyClick(w, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(quit.count(), 0);
    QVERIFY(window_->isVisible());
    QString after;
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        after = edit->text();
    else if (auto *combo = qobject_cast<QComboBox *>(w))
        after = combo->currentText();
    else
        after = window_->log->toPlainText();
    QVERIFY2(after.isEmpty(), qPrintable(after));
    // A password is removed but never copied.
    QCOMPARE(QApplication::clipboard()->text(), name == "passcode" ? QString() : before);
}

void WindowTest::ctrlXElsewhereEndsTheProgram()
{
    start();
    showActive();
    window_->writebtn->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), window_->writebtn);
    QTest::keyClick(window_->writebtn, Qt::Key_X, Qt::ControlModifier);
    QVERIFY(!window_->isVisible());
    QVERIFY(dialogs_->messages.isEmpty());
    QCOMPARE(dialogs_->saveChangesAsked, 0); // nothing edited: nothing to ask
}

void WindowTest::quittingWithUnsavedEditsAsks_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("saved");
    using Choice = OperatorDialogs::SaveChoice;
    QTest::addRow("Zamknij program, cancel") << "menu" << int(Choice::Cancel) << false << false;
    QTest::addRow("Zamknij program, save") << "menu" << int(Choice::Save) << true << true;
    QTest::addRow("Ctrl+X, discard") << "ctrl+x" << int(Choice::Discard) << true << false;
    QTest::addRow("closing the window, cancel") << "close" << int(Choice::Cancel) << false << false;
    QTest::addRow("closing the window, save") << "close" << int(Choice::Save) << true << true;
}

void WindowTest::quittingWithUnsavedEditsAsks()
{
    QFETCH(QString, how);
    QFETCH(int, answer);
    QFETCH(bool, closes);
    QFETCH(bool, saved);
    const QString file = lastFile(Configuration());
    start();
    showActive();
    window_->CallSign->setText("SP5QQQ");
    dialogs_->nextSaveChanges = OperatorDialogs::SaveChoice(answer);
    if (how == "menu") {
        window_->MenuItem4->trigger();
    } else if (how == "ctrl+x") {
        window_->writebtn->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), window_->writebtn);
        QTest::keyClick(window_->writebtn, Qt::Key_X, Qt::ControlModifier);
    } else {
        window_->close();
    }
    QCOMPARE(dialogs_->saveChangesAsked, 1);
    QCOMPARE(window_->isVisible(), !closes);
    Configuration onDisk;
    QVERIFY(readConfigurationFile(file, onDisk).ok());
    QCOMPARE(onDisk.station.CallSign == QStringLiteral("SP5QQQ"), saved);
}

namespace {

// The worked examples over APRS-IS with N0CALL's passcode; object 1 active.
Configuration examples()
{
    Configuration c;
    c.station = {"N0CALL-1", "WIDE2-1", "5215.01N/02055.60E", "-Home station", "05"};
    c.objects[0] = {"TESTREP", "WIDE1-1", "r145.600MHz test", "5217.14N\\02056.32E", "10"};
    c.connection.connoption = "APRSIS";
    c.connection.portoption = "14580";
    c.connection.passcode = "13023";
    return c;
}

} // namespace

void WindowTest::previewOpensBesideOnF8()
{
    lastFile(examples());
    start();
    showActive();
    QVERIFY(!window_->previewWindow());
    QTest::keyClick(window_.get(), Qt::Key_F8);
    PreviewWindow *preview = window_->previewWindow();
    QVERIFY(preview);
    QVERIFY(preview->isVisible());
    QVERIFY(preview->isWindow());
    QVERIFY(preview->windowTitle().startsWith("Podgląd ramek"));
    const QSize frame = preview->frameGeometry().size() - preview->size();
    QCOMPARE(preview->frameGeometry(),
             PreviewWindow::placement(
                 window_->frameGeometry(), window_->editingArea(), preview->preferredSize() + frame,
                 preview->minimumSizeHint() + frame, window_->screen()->availableGeometry()));
    // Monospaced: the columns of the frames line up, narrow and wide characters alike, in
    // the font actually used (a font need not call itself fixed-pitch to be one).
    const QFontMetricsF metrics(preview->text->font());
    const qreal column = metrics.horizontalAdvance(u'x');
    QVERIFY(column > 0);
    for (const QChar c : QStringLiteral("iIl1.:|!WMm@_-<>*\\/ 0"))
        QVERIFY2(qAbs(metrics.horizontalAdvance(c) - column) < 0.01,
                 qPrintable(QStringLiteral("„%1” in %2")
                                .arg(c)
                                .arg(QFontInfo(preview->text->font()).family())));
    // Read-only and selectable, so that a line can be copied.
    QVERIFY(preview->text->isReadOnly());
    QVERIFY(preview->text->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(preview->text->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    // A second F8 brings the same window back.
    preview->hide();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QTest::keyClick(window_.get(), Qt::Key_F8);
    QCOMPARE(window_->previewWindow(), preview);
    QVERIFY(preview->isVisible());
    // Escape closes it, from any of its fields.
    QVERIFY(QTest::qWaitForWindowActive(preview));
    preview->coordinates->setFocus();
    QTest::keyClick(preview->coordinates, Qt::Key_Escape);
    QVERIFY(!preview->isVisible());
}

void WindowTest::previewPlace_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("main");
    QTest::addColumn<QRect>("keep"); // the fields and the log
    QTest::addColumn<QSize>("preferred");
    QTest::addColumn<QRect>("place");
    // A 1920 x 1080 screen with a 40 pixel panel at the top; a 1280 x 1024 one.
    const QRect wide(0, 40, 1920, 1040);
    const QRect small(0, 0, 1280, 1024);
    const QSize preferred(700, 500);
    QTest::addRow("room on the right")
        << wide << QRect(100, 200, 1000, 600) << QRect(110, 230, 700, 550) << preferred
        << QRect(1108, 200, 700, 500);
    QTest::addRow("room on the left only")
        << wide << QRect(800, 200, 1000, 600) << QRect(810, 230, 700, 550) << preferred
        << QRect(92, 200, 700, 500);
    QTest::addRow("narrowed on the right")
        << wide << QRect(300, 200, 1000, 600) << QRect(310, 230, 700, 550) << preferred
        << QRect(1308, 200, 612, 500);
    QTest::addRow("kept above the bottom")
        << wide << QRect(100, 900, 1000, 150) << QRect(110, 930, 700, 100) << preferred
        << QRect(1108, 580, 700, 500);
    QTest::addRow("kept below the panel")
        << wide << QRect(100, 0, 1000, 600) << QRect(110, 30, 700, 550) << preferred
        << QRect(1108, 40, 700, 500);
    QTest::addRow("wider than the screen")
        << wide << QRect(100, 200, 1000, 600) << QRect(110, 230, 700, 550) << QSize(2000, 500)
        << QRect(1108, 200, 812, 500);
    // The main window centred on 1280 pixels: over its operation settings, never over the
    // fields or the log.
    QTest::addRow("over the right-hand column")
        << small << QRect(102, 307, 1075, 410) << QRect(110, 340, 760, 350) << preferred
        << QRect(878, 307, 402, 500);
    QTest::addRow("below") << small << QRect(0, 100, 1280, 400) << QRect(8, 130, 1100, 350)
                           << preferred << QRect(0, 508, 700, 500);
    QTest::addRow("above") << small << QRect(0, 600, 1280, 400) << QRect(8, 630, 1100, 350)
                           << preferred << QRect(0, 92, 700, 500);
    QTest::addRow("no room: at the right edge")
        << small << QRect(0, 0, 1280, 1024) << QRect(8, 30, 1100, 900) << preferred
        << QRect(580, 0, 700, 500);
}

void WindowTest::previewPlace()
{
    QFETCH(QRect, screen);
    QFETCH(QRect, main);
    QFETCH(QRect, keep);
    QFETCH(QSize, preferred);
    QFETCH(QRect, place);
    const QRect found = PreviewWindow::placement(main, keep, preferred, QSize(400, 300), screen);
    QCOMPARE(found, place);
    QVERIFY(screen.contains(found));
    if (place.x() != 580)
        QVERIFY(!found.intersects(keep));
}

void WindowTest::previewFollowsTheFields()
{
    lastFile(examples());
    start();
    window_->MenuItem17->trigger();
    QPlainTextEdit *text = window_->previewWindow()->text;
    QVERIFY2(text->toPlainText().contains(
                 "N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Home station<CR><LF>\n  bez uwag"),
             qPrintable(text->toPlainText()));
    QVERIFY(text->toPlainText().contains("Obiekt 1 (F10): aktywny"));
    QVERIFY(text->toPlainText().contains("Obiekt 2 (F10): nieaktywny"));

    // Typed in the main window, seen in the preview at once.
    window_->CPos->selectAll();
    QTest::keyClicks(window_->CPos, "5260.00N/02055.60E");
    QVERIFY2(text->toPlainText().contains("!5260.00N/02055.60E-Home station<CR><LF>\n  ! Pozycja: "
                                          "minuty szerokości"),
             qPrintable(text->toPlainText()));
    // The modem: the beacon ends with LF CR.
    window_->connoption->setEditText("ttyS0");
    QVERIFY(text->toPlainText().contains("-Home station<LF><CR>"));
}

void WindowTest::positionHelperPutsTheTextIntoARow()
{
    lastFile(examples());
    start();
    window_->MenuItem17->trigger();
    PreviewWindow *preview = window_->previewWindow();
    QVERIFY(!preview->putIn->isEnabled());
    QTest::keyClicks(preview->coordinates, "52 60, 20 55");
    QVERIFY(!preview->putIn->isEnabled());
    QVERIFY2(preview->converted->text().contains("minuty"), qPrintable(preview->converted->text()));

    preview->coordinates->setText("52.25025, 14.5");
    preview->table->setCurrentIndex(1);
    QCOMPARE(preview->converted->text(),
             "5215.02N\\01430.00E (szerokość 52.25025, długość 14.5) · JO72gg");
    QVERIFY(preview->putIn->isEnabled());
    preview->targetRow->setCurrentIndex(2);
    QVERIFY(!window_->station().unsavedChanges());
    QTest::mouseClick(preview->putIn, Qt::LeftButton);
    QCOMPARE(window_->Pos[1]->text(), "5215.02N\\01430.00E");
    QCOMPARE(window_->station().configuration().objects[1].Pos, "5215.02N\\01430.00E");
    QVERIFY(window_->station().unsavedChanges());
    QVERIFY(preview->text->toPlainText().contains("*111111z5215.02N\\01430.00ESymbol+Komentarz"));
    // The beacon row is row 0.
    preview->targetRow->setCurrentIndex(0);
    QTest::mouseClick(preview->putIn, Qt::LeftButton);
    QCOMPARE(window_->CPos->text(), "5215.02N\\01430.00E");
}

void WindowTest::objectTimeCheckBox()
{
    lastFile(examples());
    start();
    window_->MenuItem17->trigger();
    PreviewWindow *preview = window_->previewWindow();
    QVERIFY(!preview->utcTime->isChecked());
    QVERIFY(preview->text->toPlainText().contains(fixedObjectTimeNote()));
    QVERIFY(preview->text->toPlainText().contains(";TESTREP  *111111z"));
    preview->utcTime->click();
    QCOMPARE(window_->station().objectTime(), ObjectTime::Utc);
    QVERIFY(readBytes(settingsPath()).contains("objecttime=utc"));
    QVERIFY(!preview->text->toPlainText().contains(fixedObjectTimeNote()));
    QVERIFY(!preview->text->toPlainText().contains(";TESTREP  *111111z"));
    preview->utcTime->click();
    QVERIFY(readBytes(settingsPath()).contains("objecttime=fixed"));
    QVERIFY(preview->text->toPlainText().contains(";TESTREP  *111111z"));
}

void WindowTest::statusFieldsOnTheRight()
{
    lastFile(examples());
    start();
    showActive();
    const QSize size = window_->size();
    QCOMPARE(window_->StatusOutcome->parentWidget(), window_->StatusBar1);
    QCOMPARE(window_->StatusNext->parentWidget(), window_->StatusBar1);
    QVERIFY(window_->StatusOutcome->text().isEmpty());
    QVERIFY(window_->StatusNext->text().isEmpty());
    window_->ToggleBox1->click();
    QCOMPARE(window_->StatusNext->text(), "Następna: bikon za 05:00");
    window_->Timer2Timer();
    QCOMPARE(window_->StatusNext->text(), "Następna: bikon za 04:59");
    emit window_->station().channelOutcome("APRS-IS: NIEZWERYFIKOWANO 12:03:05", true);
    QCOMPARE(window_->StatusOutcome->text(), "APRS-IS: NIEZWERYFIKOWANO 12:03:05");
    const QColor alarm = window_->StatusOutcome->palette().color(QPalette::WindowText);
    emit window_->station().channelOutcome("COM: wysłano 2 linie 12:03:05", false);
    QCOMPARE(window_->StatusOutcome->text(), "COM: wysłano 2 linie 12:03:05");
    QVERIFY(window_->StatusOutcome->palette().color(QPalette::WindowText) != alarm);
    // The title stays where it was, and the window keeps its size.
    QCOMPARE(window_->StatusBar1->currentMessage(),
             QStringLiteral("Taviron v.1.4.2 - autorzy: zespół Taviron"));
    QCOMPARE(window_->size(), size);
    window_->ToggleBox1->click();
    QCOMPARE(window_->StatusNext->text(), QString());
    // Every text the fields can get fits them whole, in the font of this machine.
    for (const QString &form : outcomeSummaryForms())
        QVERIFY2(window_->StatusOutcome->fontMetrics().horizontalAdvance(form) <=
                     window_->StatusOutcome->contentsRect().width(),
                 qPrintable(form));
    for (const QString &form : nextSendForms())
        QVERIFY2(window_->StatusNext->fontMetrics().horizontalAdvance(form) <=
                     window_->StatusNext->contentsRect().width(),
                 qPrintable(form));
    // And the title beside them.
    QVERIFY(window_->StatusBar1->fontMetrics().horizontalAdvance(texts::titleText()) <
            window_->StatusOutcome->x());
}

void WindowTest::longChannelNamesReadable()
{
    start();
    showActive();
    QComboBox *box = window_->connoption;
    const QString name = "KISS-TCP 127.0.0.1:8001";
    const int index = box->findText(name);
    QVERIFY(index >= 0);
    box->setCurrentIndex(index);
    // The start of the name shows in the field, and the whole name in its tooltip.
    QCOMPARE(box->lineEdit()->cursorPosition(), 0);
    QVERIFY(box->fontMetrics().horizontalAdvance(name) > box->lineEdit()->width());
    QCOMPARE(box->lineEdit()->toolTip(), name);
    // The list is as wide as its longest entry.
    box->showPopup();
    QAbstractItemView *list = box->view();
    QTRY_VERIFY(list->isVisible());
    QVERIFY(list->width() >= list->fontMetrics().horizontalAdvance(name));
    QCOMPARE(list->textElideMode(), Qt::ElideRight);
    box->hidePopup();
    // A short text needs no tooltip.
    box->setEditText("APRSIS");
    QCOMPARE(box->lineEdit()->toolTip(), QString());
    // A loaded name longer than the field shows its start as well.
    Configuration c = examples();
    c.connection.connoption = "KISS /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
    window_.reset();
    station_.reset();
    lastFile(c);
    start();
    QCOMPARE(window_->connoption->currentText(), c.connection.connoption);
    QCOMPARE(window_->connoption->lineEdit()->cursorPosition(), 0);
    // ...also once the ports found after the first paint have filled the lists.
    station_->serialPortsFound({"ttyUSB0"});
    QVERIFY(window_->connoption->findText("KISS ttyUSB0") >= 0);
    QCOMPARE(window_->connoption->currentText(), c.connection.connoption);
    QCOMPARE(window_->connoption->lineEdit()->cursorPosition(), 0);
}

// On, the button is green with white text, not a slightly darker grey; its caption stays.
void WindowTest::startShowsItsStateAtAGlance()
{
    lastFile(sampleStation());
    start();
    showActive();
    const auto colours = [this] {
        const QImage image = window_->ToggleBox1->grab().toImage();
        // The middle of the button's left part, clear of the caption.
        return image.pixelColor(image.width() / 8, image.height() / 2);
    };
    const QColor off = colours();
    QTest::mouseClick(window_->ToggleBox1, Qt::LeftButton);
    QVERIFY(window_->ToggleBox1->isChecked());
    QCOMPARE(window_->ToggleBox1->text(), "START");
    const QColor on = colours();
    QVERIFY2(on.green() > on.red() + 60 && on.green() > on.blue() + 60, qPrintable(on.name()));
    QVERIFY2(qAbs(off.red() - off.green()) < 30, qPrintable(off.name()));
    QTest::mouseClick(window_->ToggleBox1, Qt::LeftButton);
    QCOMPARE(colours(), off);
}

void WindowTest::killFromTheNameFieldMenu()
{
    AprsIsServer server;
    Configuration c;
    c.station.CallSign = "N0CALL-1";
    c.objects[1] = {"TESTREP", "WIDE1-1", "r145.600MHz", "5217.14N\\02056.32E", "10"};
    c.connection.connoption = "APRSIS";
    c.connection.portoption = server.portText();
    c.connection.passcode = "13023";
    lastFile(c);
    start();
    showActive();
    QStringList shown;
    connect(&*station_, &Station::killStatusChanged, this, [&](const QString &) {
        shown.append(window_->StatusBar1->currentMessage() + "|" +
                     (window_->MenuItem19->isEnabled() ? "on" : "off"));
    });
    // The name field's own menu, with the removal below its editing commands.
    QStringList entries;
    QTimer::singleShot(0, this, [&entries] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions())
            entries.append(action->isSeparator() ? "-" : action->text());
        if (auto *kill = menu->findChild<QAction *>("killObject"))
            kill->trigger();
        menu->close();
    });
    emit window_->O[1]->customContextMenuRequested(QPoint(2, 2));
    QVERIFY(entries.size() > 2);
    QCOMPARE(entries.mid(entries.size() - 3),
             (QStringList{"-", "Obiekt przemiennika…", "Usuń obiekt z mapy"}));

    const QByteArray killed =
        "N0CALL-1>APZTAV,WIDE1-1:;TESTREP  _111111z5217.14N\\02056.32Er145.600MHz\r";
    QTRY_COMPARE(server.connections(),
                 QList<QByteArray>(3, expectedLogin("N0CALL-1", "13023") + killed));
    QCOMPARE(pauses_, QList<std::chrono::milliseconds>(
                          {std::chrono::milliseconds(31'000), std::chrono::milliseconds(31'000)}));
    // Asked first, naming the object, the channel and the 62 s.
    QCOMPARE(dialogs_->questions,
             QStringList{"Usunąć obiekt TESTREP z map APRS?\n\nPrzez APRS-IS 127.0.0.1:" +
                         server.portText() +
                         " pójdą trzy raporty „usunięty” w ciągu 62 s (co 31 s)."});
    QCOMPARE(shown.first(), "Usuwanie obiektu TESTREP: raport 1 z 3…|on");
    QVERIFY2(shown.last().endsWith("|off"), qPrintable(shown.last()));
    QCOMPARE(window_->StatusBar1->currentMessage(), texts::titleText());
    QCOMPARE(window_->Timing[1]->currentText(), "00");
    QVERIFY(station_->unsavedChanges());
    QVERIFY(window_->log->toPlainText().endsWith(
        "Obiekt TESTREP usunięty z mapy (wysłano 3 z 3 raportów); interwał ustawiony na 00, "
        "zmiana niezapisana."));
}

void WindowTest::killFromTheActionMenuAsksWhichObject()
{
    Configuration c;
    c.objects[0] = {"TESTREP", "WIDE1-1", "r", "5217.14N\\02056.32E", "10"};
    c.connection.connoption = "APRSIS";
    lastFile(c);
    start();
    QStringList offered;
    const auto answer = [&offered](const QString &choice) {
        QTimer::singleShot(0, [&offered, choice] {
            auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            offered = dialog->comboBoxItems();
            if (choice.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->setTextValue(choice);
            dialog->accept();
        });
    };
    // The second row still holds its initial texts: the choice reaches the session, which
    // refuses it.
    answer("2: Obiekt 2");
    window_->MenuItem18->trigger();
    QCOMPARE(offered, (QStringList{"1: TESTREP", "2: Obiekt 2", "3: Obiekt 3", "4: Obiekt 4",
                                   "5: Obiekt 5"}));
    QCOMPARE(dialogs_->messages,
             QStringList{"Obiekt 2 ma teksty początkowe (nazwa lub pozycja) – nie ma czego "
                         "usuwać z mapy."});
    // A refused row is not asked about.
    QVERIFY(dialogs_->questions.isEmpty());
    // Answered "no": nothing goes out and the row keeps its interval.
    dialogs_->nextYesNo = false;
    answer("1: TESTREP");
    window_->MenuItem18->trigger();
    QCOMPARE(dialogs_->questions.size(), 1);
    QVERIFY2(dialogs_->questions[0].startsWith("Usunąć obiekt TESTREP z map APRS?"),
             qPrintable(dialogs_->questions[0]));
    QCOMPARE(dialogs_->messages.size(), 1);
    QVERIFY(!station_->worker().busy());
    QVERIFY(!station_->killUnderWay());
    QCOMPARE(window_->Timing[0]->currentText(), "10");
    // Cancelled: nothing at all.
    answer(QString());
    window_->MenuItem18->trigger();
    QCOMPARE(dialogs_->messages.size(), 1);
    QVERIFY(!station_->worker().busy());
}

void WindowTest::repeaterDialogEditsTheRow()
{
    Configuration c;
    c.objects[0] = {"145.650", "", "rT110 -060", "5224.50N/01655.20E", "10"};
    c.objects[2] = {"SR3PO", "WIDE1-1", "-", "5224.50N\\01655.20E", "10"};
    c.connection.connoption = "APRSIS";
    lastFile(c);
    start();
    QVERIFY(!station_->unsavedChanges());
    // Filled in as an operator would: 145.650 MHz, the usual offset, CTCSS 110.9 Hz, 30 km.
    // Row 1 has the name already, so row 3 gets a suffix.
    QString shown;
    bool okAtFirst = true;
    QTimer::singleShot(0, this, [&shown, &okAtFirst] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QAction *repeater = menu->findChild<QAction *>("repeaterObject");
        menu->close();
        QTimer::singleShot(0, [&shown, &okAtFirst] {
            auto *dialog = qobject_cast<RepeaterDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog->frequency->setValue(145.65);
            dialog->toneKind->setCurrentIndex(1);
            dialog->toneHertz->setValue(110.9);
            dialog->range->setValue(30);
            dialog->text->setText("Poznan");
            dialog->suffix->setText("POZ"); // two characters at most
            dialog->suffix->setText("");
            okAtFirst = dialog->ok->isEnabled();
            shown = dialog->result->text();
            dialog->accept();
        });
        if (repeater)
            repeater->trigger();
    });
    emit window_->O[2]->customContextMenuRequested(QPoint(2, 2));
    QTRY_VERIFY(!shown.isEmpty());
    QVERIFY(okAtFirst);
    QVERIFY2(shown.contains("145.650A"), qPrintable(shown));
    QVERIFY2(shown.contains("T110 -060 R30k Poznan"), qPrintable(shown));
    QVERIFY2(shown.contains("Nazwę 145.650 ma już inny obiekt"), qPrintable(shown));
    QTRY_COMPARE(window_->O[2]->text(), "145.650A");
    QCOMPARE(window_->C[2]->text(), "rT110 -060 R30k Poznan");
    QCOMPARE(window_->Pos[2]->text(), "5224.50N/01655.20E");
    // The path and the interval stay the operator's; the edit is one like typing.
    QCOMPARE(window_->Path[2]->currentText(), "WIDE1-1");
    QCOMPARE(window_->Timing[2]->currentText(), "10");
    QCOMPARE(station_->configuration().objects[2].O, "145.650A");
    QCOMPARE(station_->configuration().objects[2].C, "rT110 -060 R30k Poznan");
    QVERIFY(station_->unsavedChanges());
}

void WindowTest::repeaterDialogCancelledChangesNothing()
{
    Configuration c;
    c.objects[1] = {"SR3PO", "WIDE1-1", "-", "5224.50N/01655.20E", "10"};
    lastFile(c);
    start();
    QTimer::singleShot(0, this, [] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QAction *repeater = menu->findChild<QAction *>("repeaterObject");
        menu->close();
        QTimer::singleShot(0, [] {
            if (auto *dialog = qobject_cast<RepeaterDialog *>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        if (repeater)
            repeater->trigger();
    });
    emit window_->O[1]->customContextMenuRequested(QPoint(2, 2));
    QCOMPARE(station_->configuration().objects[1], c.objects[1]);
    QVERIFY(!station_->unsavedChanges());
}

void WindowTest::repeaterDialogRefusesWhatTheFormatCannotCarry()
{
    RepeaterDialog dialog({});
    QVERIFY(dialog.ok->isEnabled());
    // DCS codes are octal: 128 is none.
    dialog.toneKind->setCurrentIndex(3);
    dialog.dcsCode->setValue(128);
    QVERIFY(!dialog.ok->isEnabled());
    QVERIFY2(dialog.result->text().contains("Kod DCS"), qPrintable(dialog.result->text()));
    dialog.dcsCode->setValue(754);
    QVERIFY(dialog.ok->isEnabled());
    QCOMPARE(dialog.built().comment, "D754 -060");
    // Narrow band, an own offset not on the 10 kHz steps, then on them.
    dialog.narrow->setChecked(true);
    dialog.usualOffset->setChecked(false);
    QVERIFY(dialog.offset->isEnabled());
    dialog.offset->setValue(605);
    QVERIFY(!dialog.ok->isEnabled());
    dialog.offset->setValue(600);
    QCOMPARE(dialog.built().comment, "d754 +060");
    // 70 cm with the usual offset: the field shows what is used.
    dialog.usualOffset->setChecked(true);
    dialog.frequency->setValue(438.65);
    QCOMPARE(dialog.offset->value(), -7600);
    QVERIFY(!dialog.offset->isEnabled());
    QCOMPARE(dialog.built().name, "438.650");
    QCOMPARE(dialog.built().comment, "d754 -760");
    dialog.table->setCurrentIndex(1);
    QCOMPARE(dialog.built().table, u'\\');
}

QTEST_MAIN(WindowTest)
void WindowTest::statusFieldWidthOfTheWidestText_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QFont>("font");
    const QFont normal = QApplication::font();
    QFont large = normal;
    large.setPointSize(normal.pointSize() * 2);
    large.setBold(true);
    QTest::addRow("outcomes") << outcomeSummaryForms() << normal;
    QTest::addRow("outcomes, large bold") << outcomeSummaryForms() << large;
    QTest::addRow("next sends") << nextSendForms() << normal;
    QTest::addRow("next sends, large bold") << nextSendForms() << large;
    // The longest in characters is not the widest, and pairs that kern.
    QTest::addRow("narrow and wide letters")
        << QStringList{"iiiiiiiiiiiiiiiiiiiiiiii", "WWWWWWWW", "AVAVAVAVAV", "Tę żółć ĄŚ"}
        << normal;
    QTest::addRow("one text") << QStringList{"APRS-IS: wysłano 5 linii 00:00:00"} << normal;
    QTest::addRow("none") << QStringList{} << normal;
}

void WindowTest::statusFieldWidthOfTheWidestText()
{
    QFETCH(QStringList, texts);
    QFETCH(QFont, font);
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString &text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    QCOMPARE(widestTextWidth(metrics, texts), widest);
}

#include "test_window.moc"
