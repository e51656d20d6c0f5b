/*
 * Triggers the window's menu items, shortcuts and START button and checks what reaches the
 * dialogs, the log, a test server and the disk. Requests to the operator go to dialogs_, which
 * records them and returns the answers put into nextOpen, nextSave or nextSaveChanges, so an
 * answer has to be set before the command that asks for it. As elsewhere, lastFile() precedes
 * start(). Tests that send shortcut keys call showActive() first, since shortcuts need an active
 * window.
 */
#include "aprs_is_server.h"
#include "config/config_file.h"
#include "hints.h"
#include "login_text.h"
#include "map_window.h"
#include "preview_window.h"
#include "test_files.h"
#include "texts.h"
#include "window_fixture.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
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
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <map>
#include <memory>

// The window's menus, keys and commands: the items and their handlers, sending and START,
// the hints, the file shortcuts, Ctrl+X and quitting.
class WindowCommandsTest : public WindowFixture {
    Q_OBJECT

private slots:
    void menus();
    void menuItemsKeepTheirNamesAndHandlers_data();
    void menuItemsKeepTheirNamesAndHandlers();
    void sendingAndStartReachTheLogAndLabels();
    void logKeepsABoundedNumberOfLines();
    void hintSwitch();
    void aboutBoxOnF1();
    void fileShortcutsReachTheCommands();
    void disabledShortcutsDoNothing();
    void ctrlXInAnEditFieldCuts_data();
    void ctrlXInAnEditFieldCuts();
    void ctrlXElsewhereEndsTheProgram();
    void quittingWithUnsavedEditsAsks_data();
    void quittingWithUnsavedEditsAsks();
};

void WindowCommandsTest::menus()
{
    start();
    QStringList titles;
    QList<QStringList> items;
    for (QAction *action : window_->menuBar()->actions()) {
        titles.append(action->text());
        // describe() turns an item into its caption, shortcut and on or off, parted by bars, with
        // the tick state added for the hint switch. A separator becomes "-".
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

void WindowCommandsTest::menuItemsKeepTheirNamesAndHandlers_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("name");
    // The effects are the words the test collects after triggering the item, in the fixed order in
    // which it looks for them. An empty list means that the handler leaves no trace among the
    // things examined.
    QTest::addColumn<QStringList>("effects");
    const QString about = texts::aboutText();
    const auto row = [](const char *menu, const char *name, const QStringList &effects) {
        QTest::addRow("%s", name) << QString::fromLatin1(menu) << QString::fromLatin1(name)
                                  << effects;
    };
    row("MenuItem1", "MenuItem15", {});
    row("MenuItem1", "MenuItem2", {"open"});
    // The blank at the end is followed by the suggested file name, which is empty because no file
    // is current. For the same reason plain Save asks for a name just as Save As does.
    row("MenuItem1", "MenuItem13", {"save as "});
    row("MenuItem1", "MenuItem3", {"save as "});
    row("MenuItem1", "MenuItem4", {"save changes?"});
    // With no current file the sending commands only explain why they do nothing, so these rows
    // need no server.
    row("MenuItem6", "MenuItem7", {"message " + Station::noFileText()});
    row("MenuItem6", "MenuItem8", {"message " + Station::noFileObjectsText()});
    row("MenuItem6", "MenuItem17", {"preview"});
    row("MenuItem6", "MenuItem20", {"map"});
    // MenuItem18 asks which object in a dialog of its own: see
    // killFromTheActionMenuAsksWhichObject in test_window_objects.
    row("MenuItem6", "MenuItem19", {});
    row("MenuItem6", "MenuItem11", {"message " + Station::noDevicePortText()});
    row("MenuItem6", "MenuItem12", {});
    row("MenuItem10", "MenuItem16", {"hints"});
    row("MenuItem10", "MenuItem9", {"message " + about});
}

// Every item is the window's member of its design name, in the menu of its design name, and
// runs its own handler (a greyed item too, once it is enabled).
void WindowCommandsTest::menuItemsKeepTheirNamesAndHandlers()
{
    QFETCH(QString, menu);
    QFETCH(QString, name);
    QFETCH(QStringList, effects);
    start();
    // The map ties each design name to the member pointer, so a member that was given another
    // item's name is noticed below.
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
            // Separators are actions too, but carry no name worth comparing.
            if (!action->isSeparator())
                itemNames.append(action->objectName());
        }
    }
    // The three menus are joined in the order shown on the screen, so moving an item between menus
    // or within one fails here.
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
    // trigger() does nothing on a disabled action, so greyed items such as MenuItem15 have to be
    // enabled before their handler can run.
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
    // CallSign stands for the hint switch because its hint is empty while the switch is off.
    // CallSignPath would not do, as it has a hint from the start.
    if (!window_->CallSign->toolTip().isEmpty())
        seen.append("hints");
    // The whole list is compared, so an additional effect fails the test just as a missing one
    // does.
    QCOMPARE(seen, effects);
}

void WindowCommandsTest::sendingAndStartReachTheLogAndLabels()
{
    AprsIsServer server;
    Configuration c;
    c.station.CallSign = "N0CALL-1";
    c.station.CallSignPath = "WIDE2-1";
    c.station.CPos = "5215.01N/02055.60E";
    c.station.CCallSign = "-Home";
    c.connection.connoption = "APRSIS";
    // The test server chooses its port, so the configuration can only be filled in once the server
    // exists.
    c.connection.portoption = server.portText();
    c.connection.passcode = "13023"; // the passcode of N0CALL
    lastFile(c);
    start();
    window_->MenuItem7->trigger();
    // The packet is built from the fields above: call sign, the fixed APZTAV, path, then "!" with
    // position and comment joined without a blank.
    const QString beacon = "N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Home";
    // Each line of the log after the local time, the design text alone without one.
    const QString at = kNow.toLocalTime().toString("HH:mm:ss ");
    // The log is compared at once, without waiting: login, replies and beacon are all in it by the
    // time trigger() returns.
    QCOMPARE(window_->log->toPlainText(), "Log systemowy\n" + at + "# taviron test server\n" + at +
                                              "# logresp N0CALL-1 verified, server TEST\n" + at +
                                              beacon + "\n" + at +
                                              "Serwer APRS-IS: logowanie zweryfikowane.");
    // The server handles its side through events and may lag behind, so this is retried. value(0)
    // gives an empty entry while there is no connection yet, where plain indexing would fail.
    QTRY_COMPARE(server.connections().value(0),
                 expectedLogin("N0CALL-1", "13023") + beacon + "\r\n");

    QTest::mouseClick(window_->ToggleBox1, Qt::LeftButton);
    QVERIFY(window_->Timer1->isActive());
    QVERIFY(window_->Timer2->isActive());
    // START replaces the placeholders M and S by counters at 0.
    QCOMPARE(window_->Label4->text(), QStringLiteral("0"));
    QCOMPARE(window_->Label8->text(), QStringLiteral("0"));
    // timeout is a private signal of QTimer and cannot be emitted from here, so it is invoked by
    // name. This gives one tick of the second counter, and below one of the minute counter,
    // without waiting.
    QVERIFY(QMetaObject::invokeMethod(window_->Timer2, "timeout"));
    QCOMPARE(window_->Label8->text(), QStringLiteral("1"));
    QVERIFY(QMetaObject::invokeMethod(window_->Timer1, "timeout"));
    QCOMPARE(window_->Label4->text(), QStringLiteral("1"));
    QTest::mouseClick(window_->ToggleBox1, Qt::LeftButton);
    QVERIFY(!window_->Timer1->isActive());
    // Stopping leaves the count as it was, 1 here, and does not bring the placeholder back.
    QCOMPARE(window_->Label4->text(), QStringLiteral("1"));
    SettingsFile::Values settings;
    QVERIFY(SettingsFile(settingsPath()).read(settings));
    // Switching START off is written to the settings file at once, so the next start would find it
    // off.
    QCOMPARE(settings.active, QStringLiteral("false"));
}

void WindowCommandsTest::logKeepsABoundedNumberOfLines()
{
    start();
    // Fifty entries more than the limit are sent, on top of the opening line. The signal is
    // emitted directly, which drives the window's log without a station having to do anything.
    for (int i = 0; i < Station::kLogLineLimit + 50; ++i)
        emit window_->station().logAppended(QStringLiteral("wpis %1").arg(i));
    // The count is exactly the limit: the oldest lines give way, and the last entry, numbered
    // limit + 49, is still at the end.
    QCOMPARE(window_->log->blockCount(), Station::kLogLineLimit);
    QVERIFY(window_->log->toPlainText().endsWith(
        QStringLiteral("wpis %1").arg(Station::kLogLineLimit + 49)));
}

void WindowCommandsTest::hintSwitch()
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
        // CallSignPath alone shows its hint while the switch is off.
        const QString expected = name == "CallSignPath" ? hintText(name) : QString();
        QCOMPARE(control(name)->toolTip(), expected);
    }
    QVERIFY(!window_->CallSignPath->toolTip().isEmpty());

    window_->MenuItem16->trigger();
    QVERIFY(window_->MenuItem16->isChecked());
    for (const QString &name : names)
        QCOMPARE(control(name)->toolTip(), hintText(name));
    // The loop above compares the tool tips with hintText() itself, so a wrong text would pass
    // there. The literals from here on fix the wording, including the CR LF line ends; a doubled
    // backslash stands for one in the hint.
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
    // rsoption is among the hinted controls but its hint is empty. The two controls after it are
    // not in the list, and the switch leaves them alone.
    QVERIFY(window_->rsoption->toolTip().isEmpty());
    QVERIFY(window_->pspeed->toolTip().isEmpty());
    QVERIFY(window_->ToggleBox1->toolTip().isEmpty());

    window_->MenuItem16->trigger();
    QVERIFY(!window_->MenuItem16->isChecked());
    // Switching off clears the hint of CallSignPath as well, so the window does not return to the
    // state it started in.
    for (const QString &name : names)
        QVERIFY2(control(name)->toolTip().isEmpty(), qPrintable(name));
}

void WindowCommandsTest::aboutBoxOnF1()
{
    start();
    showActive();
    // The key goes to the window and not to a field, so it can only work as the menu item's
    // shortcut.
    QTest::keyClick(window_.get(), Qt::Key_F1);
    QCOMPARE(dialogs_->messages, QStringList{texts::aboutText()});
    QVERIFY(dialogs_->messages.first().startsWith("Taviron  v.1.4.2 "));
}

void WindowCommandsTest::fileShortcutsReachTheCommands()
{
    start();
    showActive();
    const QString file = path("chosen.conf");
    // The file has to exist and be readable, as Ctrl+O really loads it and the title then names
    // it.
    QVERIFY(writeConfigurationFile(file, Configuration()).ok());
    dialogs_->nextOpen = file;
    QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(dialogs_->openAsked, 1);
    QCOMPARE(window_->windowTitle(), "Taviron  v.1.4.2 (" + file + ")");

    // Item 2 is COM3. Changing the programming port drops the file just opened, so that Ctrl+S has
    // to ask for a name.
    window_->rsoption->setCurrentIndex(2); // no current file any more
    dialogs_->nextSave = path("saved.conf");
    QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier);
    // This is a list of one empty string, not an empty list: one request was made, with no name
    // suggested.
    QCOMPARE(dialogs_->savePresets, QStringList{QString()});
    // Each configuration line ends in CR LF, the last included, so the count of line ends equals
    // the number of lines.
    QCOMPARE(readBytes(path("saved.conf")).count("\r\n"), kConfigurationLines);

    window_->MenuItem3->trigger(); // Save As starts from the current file; cancelled here
    // Saving made saved.conf the current file, which is why it is the name suggested the second
    // time.
    QCOMPARE(dialogs_->savePresets, (QStringList{QString(), path("saved.conf")}));
    QVERIFY(dialogs_->errors.isEmpty());
}

void WindowCommandsTest::disabledShortcutsDoNothing()
{
    start();
    showActive();
    // The signals are watched because the handlers of these two items show no effect, as their
    // empty rows in the menu test tell. The other checks only make sure that the keys reached no
    // other command.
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

void WindowCommandsTest::ctrlXInAnEditFieldCuts_data()
{
    QTest::addColumn<QString>("name");
    // The rows cover the three kinds of control that the test tells apart: line edits, an editable
    // combo box and the log.
    QTest::addRow("edit") << "CallSign";
    QTest::addRow("object name") << "O1";
    QTest::addRow("password") << "passcode";
    QTest::addRow("combo box") << "Path1";
    QTest::addRow("log") << "log";
}

void WindowCommandsTest::ctrlXInAnEditFieldCuts()
{
    QFETCH(QString, name);
    start();
    showActive();
    // Ctrl+X is also the shortcut of MenuItem4, which ends the program. The spy shows whether the
    // key went there instead of to the field.
    QSignalSpy quit(window_->MenuItem4, &QAction::triggered);
    QWidget *w = control(name);
    QVERIFY(w);
    w->setFocus();
    // Focus may rest on the widget or on one inside it, and both count.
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
    // An empty field would look cut even if the key did nothing.
    QVERIFY(!before.isEmpty());
    // Text left from an earlier row could otherwise pass for the one cut here.
    QApplication::clipboard()->clear();
    // Qt offers a key to the focused widget before it looks for shortcuts, and an edit field
    // claims the cut key then. That is why the menu item is not triggered.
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

void WindowCommandsTest::ctrlXElsewhereEndsTheProgram()
{
    start();
    showActive();
    // A button does not claim Ctrl+X, so the key becomes the menu shortcut. With the focus in a
    // text field it would cut instead.
    window_->writebtn->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), window_->writebtn);
    QTest::keyClick(window_->writebtn, Qt::Key_X, Qt::ControlModifier);
    QVERIFY(!window_->isVisible());
    QVERIFY(dialogs_->messages.isEmpty());
    // Without a last file unsavedChanges() is already true here, so the question has to depend on
    // real edits and not on that flag.
    QCOMPARE(dialogs_->saveChangesAsked, 0); // nothing edited: nothing to ask
}

void WindowCommandsTest::quittingWithUnsavedEditsAsks_data()
{
    QTest::addColumn<QString>("how");
    // The answer travels as an int, which QTest can store without a metatype of its own, and is
    // cast back in the test.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("saved");
    using Choice = OperatorDialogs::SaveChoice;
    QTest::addRow("Zamknij program, cancel") << "menu" << int(Choice::Cancel) << false << false;
    QTest::addRow("Zamknij program, save") << "menu" << int(Choice::Save) << true << true;
    // Closing and saving are separate columns because of this row: the window closes while the
    // file keeps its old content.
    QTest::addRow("Ctrl+X, discard") << "ctrl+x" << int(Choice::Discard) << true << false;
    QTest::addRow("closing the window, cancel") << "close" << int(Choice::Cancel) << false << false;
    QTest::addRow("closing the window, save") << "close" << int(Choice::Save) << true << true;
}

void WindowCommandsTest::quittingWithUnsavedEditsAsks()
{
    QFETCH(QString, how);
    QFETCH(int, answer);
    QFETCH(bool, closes);
    QFETCH(bool, saved);
    // With a current file, Save can write straight to it and needs no name from the operator.
    const QString file = lastFile(Configuration());
    start();
    showActive();
    window_->CallSign->setText("SP5QQQ");
    // The answer must be set before quitting, as the question is asked while the command runs.
    dialogs_->nextSaveChanges = OperatorDialogs::SaveChoice(answer);
    if (how == "menu") {
        window_->MenuItem4->trigger();
    } else if (how == "ctrl+x") {
        // The focus is moved to a button, as Ctrl+X in a text field would cut and not quit.
        window_->writebtn->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), window_->writebtn);
        QTest::keyClick(window_->writebtn, Qt::Key_X, Qt::ControlModifier);
    } else {
        window_->close();
    }
    // One question is expected on each of the three ways out, so a path that asks in the menu
    // handler and again when the window closes would fail.
    QCOMPARE(dialogs_->saveChangesAsked, 1);
    QCOMPARE(window_->isVisible(), !closes);
    Configuration onDisk;
    QVERIFY(readConfigurationFile(file, onDisk).ok());
    // The file is read back from disk. It held the default call sign, so SP5QQQ can only be there
    // if the edit was saved.
    QCOMPARE(onDisk.station.CallSign == QStringLiteral("SP5QQQ"), saved);
}

QTEST_MAIN(WindowCommandsTest)
#include "test_window_commands.moc"
