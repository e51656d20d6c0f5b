/*
 * Starts the main window afresh in its tests and compares its widgets with the Configuration
 * behind them, in both directions. A test that needs a file calls lastFile() before start(),
 * because the window loads the file named in the settings while it starts. Edits are then made
 * through widget setters or simulated keys, and the outcome is read from the widgets, from
 * window_->station() and from the requests recorded in dialogs_. Tests that depend on focus,
 * placement or painting also call showActive() after start().
 */
#include "config/config_file.h"
#include "sample_station.h"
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
#include <QImage>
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
#include <memory>

// The window's controls: their design defaults, lists and sizes, the line each shows,
// typing into them, and what an edit changes.
class WindowTest : public WindowFixture {
    Q_OBJECT

private slots:
    void designDefaults();
    void listsAndLabels();
    void fixedSizeCentredWithoutMaximise();
    void loadedConfigurationIsShown();
    void portsFoundAfterStartUpKeepTheShownPorts();
    void everyLineHasItsOwnControl();
    // QTest calls a slot ending in _data as the source of rows for the slot without that ending,
    // not as a test of its own.
    void typedLettersBecomeCapitals_data();
    void typedLettersBecomeCapitals();
    void objectNameTypingStopsAtNine();
    void comboKeepsWhatIsTyped();
    void unsavedChangesByControl_data();
    void unsavedChangesByControl();
    void switchedOffRowIsGreyedAndRestored();
    void choosingProgrammingPortEmptiesCurrentFile();
    void startWithFailingLastFile();
    void startShowsItsStateAtAGlance();
    void heldStartSaysWhyInTheStatusBar();
    void channelFieldShowsAWholeModemAddress();
};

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
            // A control that is no line edit has to be an editable combo box: a fixed one could
            // not show a loaded text that is missing from its list.
            auto *combo = qobject_cast<QComboBox *>(w);
            QVERIFY2(combo && combo->isEditable(), qPrintable(names[line - 1]));
            text = combo->currentText();
        }
        QCOMPARE(text, defaults.line(line));
    }
    // With no file loaded the title has one space before the version. The title that names a file
    // has two, see loadedConfigurationIsShown.
    QCOMPARE(window_->windowTitle(), QStringLiteral("Taviron v.1.4.2"));
    QCOMPARE(window_->StatusBar1->currentMessage(),
             QStringLiteral("Taviron v.1.4.2 - autorzy: zespół Taviron"));
    QCOMPARE(window_->StatusBar1->parentWidget(), window_->Panel1);
    QCOMPARE(window_->log->toPlainText(), QStringLiteral("Log systemowy"));
    QVERIFY(!window_->log->isReadOnly());
    QCOMPARE(window_->log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(window_->passcode->echoMode(), QLineEdit::Password);
    // displayText() returns the mask, one sign for each character, so this also tells that the
    // default passcode is one character long and that the mask is an asterisk.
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
    // Intervals are in milliseconds: Timer1 ticks once a minute and Timer2 once a second. Both
    // stay idle until START is pressed.
    QCOMPARE(window_->Timer1->interval(), 60000);
    QCOMPARE(window_->Timer2->interval(), 1000);
    QVERIFY(!window_->Timer1->isActive());
    QVERIFY(!window_->Timer2->isActive());
    QVERIFY(!window_->Image1->pixmap().isNull());
    QVERIFY(window_->station().currentFile().isEmpty());
    // A start without a last file counts as having unsaved changes although nothing was edited.
    // Tests that watch this flag rise therefore load a file first.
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
    // An index of -1 means that no list item is selected; an editable combo box may still show a
    // text of its own.
    QCOMPARE(window_->CallSignPath->currentIndex(), -1);
    for (int n = 0; n < kObjectCount; ++n) {
        QCOMPARE(itemsOf(window_->Path[n]), kPathItems);
        // Objects have "00" in front of the intervals the station has, and it switches the object
        // off. "05" is thus item 0 for CallSignTiming but item 1 for an object, and index 0 means
        // that objects start switched off.
        QCOMPARE(itemsOf(window_->Timing[n]), QStringList{"00"} + timings);
        QCOMPARE(window_->Timing[n]->currentIndex(), 0);
        // The limit of nine characters binds typing only (see objectNameTypingStopsAtNine).
        QCOMPARE(window_->O[n]->maxLength(), QLineEdit().maxLength());
    }
    // COM1 and COM3 are the ports the fixture's start() supplies. The empty entry in front shifts
    // them to indexes 1 and 2.
    QCOMPARE(itemsOf(window_->rsoption), (QStringList{"", "COM1", "COM3"}));
    QCOMPARE(window_->rsoption->currentIndex(), -1);
    // Each port appears twice, plain and behind "KISS", with the network channels in between, so
    // KISS COM1 is item 6. Other tests rely on these positions.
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
    // Sorting frees the comparison from the order in which the boxes were created, which
    // findChildren() follows.
    groups.sort();
    QCOMPARE(groups, (QStringList{"Definicje obiektów", "Praca jako ramker",
                                  "Programowanie ramkera", "Stacja"}));
    QStringList labels;
    for (const QLabel *label : window_->findChildren<QLabel *>()) {
        // A label that holds only a picture has no text and is left out.
        if (!label->text().isEmpty())
            labels.append(label->text());
    }
    // This only asks that these captions exist, so further labels do not fail it. The match is
    // exact, trailing spaces and spelling included.
    for (const char *expected :
         {"Port: ", "Adres serwera:", "Port serwera: ", "hasło:", "Tryb pracy / Port:", "Prędkosc"})
        QVERIFY2(labels.contains(QString::fromUtf8(expected)), expected);
    // M and S are what the labels show before the first START, which turns both into counters
    // beginning at 0.
    QCOMPARE(window_->Label4->text(), QStringLiteral("M"));
    QCOMPARE(window_->Label7->text(), QStringLiteral(":"));
    QCOMPARE(window_->Label8->text(), QStringLiteral("S"));
}

void WindowTest::fixedSizeCentredWithoutMaximise()
{
    start();
    showActive();
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    QCOMPARE(window_->minimumSize(), window_->maximumSize());
    QCOMPARE(window_->size(), window_->sizeHint());
    const Qt::WindowFlags flags = window_->windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    // Centred when it was placed, before the platform added its frame.
    const QPoint centre = window_->screen()->availableGeometry().center();
    // The difference of the two sizes is what the frame adds in all. With a title bar of 30 pixels
    // and no other border, the frame's centre lies 15 above the window's own, within the 30
    // allowed. Without a frame the centring has to be exact.
    const QSize frame = window_->frameGeometry().size() - window_->size();
    const QPoint offset = window_->frameGeometry().center() - centre;
    QVERIFY2(qAbs(offset.x()) <= frame.width() && qAbs(offset.y()) <= frame.height(),
             qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
}

void WindowTest::everyLineHasItsOwnControl()
{
    // Every line gets a text of its own, so two swapped controls are noticed. The texts are in
    // capitals because CallSign and passcode turn letters into capitals, which would spoil the
    // comparison.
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
        // The new text has to differ from the loaded one, as the setters signal a change only when
        // the text really changes.
        const QString edited = QStringLiteral("E%1").arg(n);
        if (auto *edit = qobject_cast<QLineEdit *>(control(names[n - 1])))
            edit->setText(edited);
        else
            control<QComboBox>(names[n - 1])->setEditText(edited);
        QCOMPARE(window_->station().configuration().line(n), edited);
    }
}

void WindowTest::portsFoundAfterStartUpKeepTheShownPorts()
{
    Configuration c;
    c.rsoption = "COM3";
    c.connection.connoption = "KISS COM1";
    const QString file = lastFile(c);
    // With true the window comes up before any port is known: the list has just its empty entry,
    // yet the port from the file is shown as text.
    start(true);
    QCOMPARE(itemsOf(window_->rsoption), QStringList{""});
    QCOMPARE(window_->rsoption->currentText(), QStringLiteral("COM3"));
    QCOMPARE(window_->connoption->currentText(), QStringLiteral("KISS COM1"));
    // The spy is made after start(), so signals sent while the file was loading are not counted.
    QSignalSpy edits(&window_->station(), &Station::configurationChanged);

    window_->station().serialPortsFound({"COM1", "COM3"});
    QCOMPARE(itemsOf(window_->rsoption), (QStringList{"", "COM1", "COM3"}));
    // COM3 was a free text until now. Once the list contains it, its item is selected, index 2
    // after the empty entry and COM1.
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
    // The values mix texts found in the lists with ones that are not, such as "17" and "ttyXYZ",
    // and include small letters and a name of twelve characters, so that loading is tried beyond
    // what typing allows.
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
    // The second argument becomes the active value of the settings, which makes the window come up
    // with START pressed.
    const QString file = lastFile(c, "true");
    start();
    QVERIFY(dialogs_->errors.isEmpty());
    QCOMPARE(window_->windowTitle(), "Taviron  v.1.4.2 (" + file + ")");
    QCOMPARE(window_->station().currentFile(), file);
    QVERIFY(!window_->station().unsavedChanges());
    // What the controls show is what was loaded: quitting has nothing to ask.
    QVERIFY(!window_->station().hasUnsavedEdits());
    QVERIFY(window_->ToggleBox1->isChecked());

    // The file holds "sp5abc-9". The field shows it in capitals, and that change does not count as
    // an edit, as the check of hasUnsavedEdits() above proves.
    QCOMPARE(window_->CallSign->text(), QStringLiteral("SP5ABC-9"));
    QCOMPARE(window_->passcode->text(), QStringLiteral("ABC12"));
    QCOMPARE(window_->passcode->displayText(), QStringLiteral("*****"));
    // The twelve characters survive loading uncut, although typing stops at nine.
    QCOMPARE(window_->O[1]->text(), QStringLiteral("ABCDEFGHIJKL"));
    QCOMPARE(window_->C[0]->text(), c.objects[0].C);
    // A text in the list selects its item; any other is kept with no item selected.
    QCOMPARE(window_->Path[0]->currentIndex(), 4);
    QCOMPARE(window_->Timing[1]->currentText(), QStringLiteral("17"));
    QCOMPARE(window_->Timing[1]->currentIndex(), -1);
    QCOMPARE(window_->rsoption->currentIndex(), 2);
    QCOMPARE(window_->connoption->currentText(), QStringLiteral("ttyXYZ"));
    QCOMPARE(window_->connoption->currentIndex(), -1);
    // 9600 follows 115200, 57600 and 38400, hence index 3.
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
    // The file held small letters before the save, so this shows that the converted text was
    // written and not the one loaded.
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
    // The default text has to go first, or the typed letters would be added to it.
    edit->clear();
    QTest::keyClicks(edit, "sp5");
    // keyClicks() can only send characters that have a key code in Latin-1, and ł has none, so its
    // text travels in a key event with an unknown key.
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
    // Twelve letters are typed and the last three, J, K and L, are refused.
    QTest::keyClicks(typed, "ABCDEFGHIJKL");
    QCOMPARE(typed->text(), QStringLiteral("ABCDEFGHI"));

    QLineEdit *loaded = window_->O[1];
    QCOMPARE(loaded->text(), QStringLiteral("ABCDEFGHIJKL"));
    // The cursor goes to the end without selecting, so that the next key would add a letter rather
    // than replace the text.
    loaded->end(false);
    QTest::keyClick(loaded, Qt::Key_X);
    QCOMPARE(loaded->text(), QStringLiteral("ABCDEFGHIJKL"));
    // Deleting works on a name that is too long. Eleven characters remain, still over nine, so the
    // Y that follows is refused as well.
    QTest::keyClick(loaded, Qt::Key_Backspace);
    QCOMPARE(loaded->text(), QStringLiteral("ABCDEFGHIJK"));
    QTest::keyClick(loaded, Qt::Key_Y);
    QCOMPARE(loaded->text(), QStringLiteral("ABCDEFGHIJK"));
    // The limit has to count the text as it would be after the selection is replaced: three
    // characters here, although eleven are in the field when typing begins.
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
    // Focus comes through the window system and may arrive late, so it is waited for. The combo
    // box itself holds it, being the focus proxy of its line edit.
    QTRY_COMPARE(QApplication::focusWidget(), path);
    path->lineEdit()->clear();
    // An editable QComboBox completes inline by default, and WIDE2-1 is in the list, so default
    // completion would alter the text after these keys.
    QTest::keyClicks(path, "WIDE2");
    QCOMPARE(path->currentText(), QStringLiteral("WIDE2")); // no "-1" filled in
    QTest::keyClicks(path, "-1");
    QCOMPARE(path->currentText(), QStringLiteral("WIDE2-1"));
    QCOMPARE(path->count(), kPathItems.size()); // nothing added to the list

    // Choosing an item from the list shows it.
    path->showPopup();
    QTRY_VERIFY(path->view()->isVisible());
    // This only highlights the row in the popup. Return then accepts it and closes the list.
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
    // Connection settings fall on both sides: connoption and ipoption raise the flag, while these
    // last three do not. rsoption has no row because changing it also drops the current file,
    // which this test expects to stay.
    QTest::addRow("portoption") << "portoption" << false;
    QTest::addRow("passcode") << "passcode" << false;
    QTest::addRow("pspeed") << "pspeed" << false;
}

void WindowTest::unsavedChangesByControl()
{
    QFETCH(QString, name);
    QFETCH(bool, raises);
    // A file has to be loaded, as without one the flag is already up at the start and could not be
    // seen to rise.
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
    // All rows start switched on, otherwise the colours noted below as a row's own could already
    // be the grey.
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
    // If a row's own colour equalled the grey, the comparisons below would pass without proving
    // anything.
    QVERIFY(!own.empty() && own[0] != off);

    window_->Timing[2]->setCurrentIndex(0); // "00"
    // The whole row turns grey, the interval field included, while its neighbour keeps its colour.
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
    // Item 1 is COM1. The choice drops the current file but raises no unsaved changes, unlike a
    // start without a file, where the name is empty and the flag is up.
    window_->rsoption->setCurrentIndex(1);
    QVERIFY(window_->station().currentFile().isEmpty());
    QVERIFY(!window_->station().unsavedChanges());
}

void WindowTest::startWithFailingLastFile()
{
    const QString missing = path("missing.conf");
    // The settings are written by hand because the file they name must not exist. They also ask
    // for START to be on, which the failed load has to override.
    writeBytes(settingsPath(), "[MAIN]\nlastfile=" + missing.toUtf8() + "\nactive=true\n");
    start();
    QCOMPARE(dialogs_->errors.size(), 1);
    QVERIFY(dialogs_->errors.first().contains(missing));
    QCOMPARE(window_->windowTitle(), QStringLiteral("Taviron v.1.4.2"));
    // The missing path stays the current file although the title does not show it, and the fields
    // keep their defaults.
    QCOMPARE(window_->station().currentFile(), missing);
    QVERIFY(window_->station().unsavedChanges());
    QVERIFY(!window_->ToggleBox1->isChecked());
    QCOMPARE(window_->CallSign->text(), Configuration().station.CallSign);
}

// On, the button is green with white text, not a slightly darker grey; its caption stays.
void WindowTest::startShowsItsStateAtAGlance()
{
    lastFile(sampleStation());
    start();
    showActive();
    // Each call grabs the button anew, so the same lambda gives the colour before and after a
    // click.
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
    // The margin of 60 rules out any grey, whose three parts are about equal: 200, 200, 200 would
    // give a difference of 0.
    QVERIFY2(on.green() > on.red() + 60 && on.green() > on.blue() + 60, qPrintable(on.name()));
    QVERIFY2(qAbs(off.red() - off.green()) < 30, qPrintable(off.name()));
    QTest::mouseClick(window_->ToggleBox1, Qt::LeftButton);
    QCOMPARE(colours(), off);
}

// Another programming port while START runs: the status bar says why nothing goes out,
// and Save offers the file START ran on.
void WindowTest::heldStartSaysWhyInTheStatusBar()
{
    const QString file = lastFile(sampleStation());
    start();
    window_->ToggleBox1->click();
    QVERIFY(station_->started());
    QCOMPARE(window_->StatusBar1->currentMessage(), texts::titleText());
    // Changing the port drops the current file, so START has nothing valid to run on. It is held
    // rather than stopped, and the button stays pressed.
    window_->rsoption->setEditText("COM3");
    QCOMPARE(window_->StatusBar1->currentMessage(),
             "START wstrzymany: zapisz plik, zmieniono port programowania");
    QVERIFY(window_->ToggleBox1->isChecked());
    // The answer has to be in place before Save is triggered. Once the file is saved again the
    // hold ends and the usual text returns to the status bar.
    dialogs_->nextSave = file;
    window_->MenuItem13->trigger();
    QCOMPARE(dialogs_->savePresets, QStringList{file});
    QCOMPARE(window_->StatusBar1->currentMessage(), texts::titleText());
}

void WindowTest::channelFieldShowsAWholeModemAddress()
{
    Configuration c = sampleStation();
    c.connection.connoption = "KISS-TCP 127.0.0.1:8101";
    lastFile(c);
    start();
    QLineEdit *shown = window_->connoption->lineEdit();
    QCOMPARE(shown->text(), c.connection.connoption);
    // The line edit is measured rather than the combo box, whose arrow takes part of the width.
    // The address must fit with more than 4 pixels to spare, so that none of it is scrolled out of
    // view.
    const QRect room = shown->rect().marginsRemoved(shown->textMargins());
    QVERIFY2(shown->fontMetrics().horizontalAdvance(c.connection.connoption) < room.width() - 4,
             qPrintable(QString::number(room.width())));
}

// QTEST_MAIN creates the QApplication that widgets need. The moc file is included after it because
// the Q_OBJECT class is defined in a source file and its generated code needs that definition.
QTEST_MAIN(WindowTest)
#include "test_window.moc"
