/*
 * Drives the object rows' menus and the repeater dialog through the window that WindowFixture sets
 * up: a test fills a Configuration, hands it to lastFile() and calls start() before it touches a
 * menu. Menus and modal dialogs run their own event loop, so the answer is queued with a zero
 * timer before the call that opens them. What the answer saw goes into locals that are checked
 * afterwards. The last test needs no session and works on a RepeaterDialog alone.
 */
#include "aprs_is_server.h"
#include "login_text.h"
#include "repeater_dialog.h"
#include "texts.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

// What the menus offer for an object row: taking the object off the map from the name
// field's menu and from the Akcja menu, and the repeater object dialog (what it writes into
// the row, a cancel, what the object format cannot carry).
class WindowObjectsTest : public WindowFixture {
    Q_OBJECT

private slots:
    void killFromTheNameFieldMenu();
    void killFromTheActionMenuAsksWhichObject();
    void repeaterDialogEditsTheRow();
    void repeaterDialogCancelledChangesNothing();
    void repeaterDialogRefusesWhatTheFormatCannotCarry();
};

void WindowObjectsTest::killFromTheNameFieldMenu()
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
    // Status text and menu state are sampled at the signal itself, because the first report's
    // message is gone once the run has ended.
    connect(&*station_, &Station::killStatusChanged, this, [&](const QString &) {
        shown.append(window_->StatusBar1->currentMessage() + "|" +
                     (window_->MenuItem19->isEnabled() ? "on" : "off"));
    });
    // The name field's own menu, with the removal below its editing commands.
    QStringList entries;
    // Has to be queued before the menu is requested, since it fires inside the menu's event loop.
    // If no popup came up, `entries` stays empty and the size check below fails.
    QTimer::singleShot(0, this, [&entries] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions())
            entries.append(action->isSeparator() ? "-" : action->text());
        if (auto *kill = menu->findChild<QAction *>("killObject"))
            kill->trigger();
        // Ends the menu's event loop, so that the emit below returns.
        menu->close();
    });
    emit window_->O[1]->customContextMenuRequested(QPoint(2, 2));
    // mid() below starts three entries from the end; with fewer than three that start would be
    // negative.
    QVERIFY(entries.size() > 2);
    QCOMPARE(entries.mid(entries.size() - 3),
             (QStringList{"-", "Obiekt przemiennika…", "Usuń obiekt z mapy"}));

    // TESTREP has seven characters and is padded with two spaces to the nine of an object name;
    // the `_` after it marks the object as killed. The first character of the row's comment, `r`,
    // follows the position as the symbol, then the rest of the comment.
    const QByteArray killed =
        "N0CALL-1>APZTAV,WIDE1-1:;TESTREP  _111111z5217.14N\\02056.32Er145.600MHz\r";
    // The reports arrive through the event loop, hence the waiting compare. A report makes its own
    // connection and logs in again, so the server ends up with three equal texts.
    QTRY_COMPARE(server.connections(),
                 QList<QByteArray>(3, expectedLogin("N0CALL-1", "13023") + killed));
    // Pauses lie between reports and none follows the last: three reports, two pauses, 2 × 31 = 62
    // s, the time named in the question.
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
    // The file still says 10, so the 00 is an unsaved change.
    QVERIFY(station_->unsavedChanges());
    QVERIFY(window_->log->toPlainText().endsWith(
        "Obiekt TESTREP usunięty z mapy (wysłano 3 z 3 raportów); interwał ustawiony na 00, "
        "zmiana niezapisana."));
}

// Takes the same menu item through a refused row, a "no" and a cancelled choice. The lists in
// dialogs_ are not cleared in between, so the one message of the first round is still the count at
// the end.
void WindowObjectsTest::killFromTheActionMenuAsksWhichObject()
{
    Configuration c;
    c.objects[0] = {"TESTREP", "WIDE1-1", "r", "5217.14N\\02056.32E", "10"};
    c.connection.connoption = "APRSIS";
    lastFile(c);
    start();
    QStringList offered;
    // Call it before the trigger that opens the dialog; an empty choice cancels. The inner lambda
    // runs after answer() has returned, so it copies `choice` and refers to `offered`, which lives
    // in the test.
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
    // The numbers offered count from 1: objects[0] is "1: TESTREP".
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
    // Still the refusal from the first round; a "no" adds no message.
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

// Opens the dialog from the third row's name field, fills it in, and follows the result into the
// row's fields and on into the session's configuration.
void WindowObjectsTest::repeaterDialogEditsTheRow()
{
    Configuration c;
    c.objects[0] = {"145.650", "", "rT110 -060", "5224.50N/01655.20E", "10"};
    c.objects[2] = {"SR3PO", "WIDE1-1", "-", "5224.50N\\01655.20E", "10"};
    c.connection.connoption = "APRSIS";
    lastFile(c);
    start();
    // Loading alone leaves nothing unsaved, so the opposite result at the end comes from the
    // dialog.
    QVERIFY(!station_->unsavedChanges());
    // Filled in as an operator would: 145.650 MHz, the usual offset, CTCSS 110.9 Hz, 30 km.
    // Row 1 has the name already, so row 3 gets a suffix.
    QString shown;
    bool okAtFirst = true;
    // Works in two stages: this one finds the action and closes the menu, the inner one answers
    // the dialog. The inner timer is queued before trigger(), because it has to fire while the
    // dialog is open.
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
            // Empties the field again, so the A expected in 145.650A comes from the name clash
            // with row 1 and not from typed text.
            dialog->suffix->setText("");
            okAtFirst = dialog->ok->isEnabled();
            shown = dialog->result->text();
            dialog->accept();
        });
        if (repeater)
            repeater->trigger();
    });
    emit window_->O[2]->customContextMenuRequested(QPoint(2, 2));
    // Stays empty if the menu or the dialog never came up, which fails here before the texts are
    // compared.
    QTRY_VERIFY(!shown.isEmpty());
    QVERIFY(okAtFirst);
    QVERIFY2(shown.contains("145.650A"), qPrintable(shown));
    QVERIFY2(shown.contains("T110 -060 R30k Poznan"), qPrintable(shown));
    QVERIFY2(shown.contains("Nazwę 145.650 ma już inny obiekt"), qPrintable(shown));
    QTRY_COMPARE(window_->O[2]->text(), "145.650A");
    // The leading `r` is the symbol, the rest the dialog's comment. T110 drops the fraction of
    // 110.9, and -060 counts 10 kHz steps, so it stands for -600 kHz.
    QCOMPARE(window_->C[2]->text(), "rT110 -060 R30k Poznan");
    // The coordinates are kept, but the `\` the row was loaded with becomes `/`, the table
    // character of the dialog's result.
    QCOMPARE(window_->Pos[2]->text(), "5224.50N/01655.20E");
    // The path and the interval stay the operator's; the edit is one like typing.
    QCOMPARE(window_->Path[2]->currentText(), "WIDE1-1");
    QCOMPARE(window_->Timing[2]->currentText(), "10");
    QCOMPARE(station_->configuration().objects[2].O, "145.650A");
    QCOMPARE(station_->configuration().objects[2].C, "rT110 -060 R30k Poznan");
    QVERIFY(station_->unsavedChanges());
}

// Takes the same two-stage way into the dialog as the editing test, but ends it with reject().
void WindowObjectsTest::repeaterDialogCancelledChangesNothing()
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
    // Compares the complete row, so a change to its path or interval would show as well as one to
    // the name.
    QCOMPARE(station_->configuration().objects[1], c.objects[1]);
    QVERIFY(!station_->unsavedChanges());
}

// The steps build on one another: code 754 and the narrow setting stay in force to the end, which
// is why the later comments still begin with d754.
void WindowObjectsTest::repeaterDialogRefusesWhatTheFormatCannotCarry()
{
    RepeaterDialog dialog({});
    QVERIFY(dialog.ok->isEnabled());
    // DCS codes are octal: 128 is none.
    dialog.toneKind->setCurrentIndex(3);
    // The digit 8 does not exist in octal; 754 below has no digit above 7.
    dialog.dcsCode->setValue(128);
    QVERIFY(!dialog.ok->isEnabled());
    QVERIFY2(dialog.result->text().contains("Kod DCS"), qPrintable(dialog.result->text()));
    dialog.dcsCode->setValue(754);
    QVERIFY(dialog.ok->isEnabled());
    // Capital D is the wide form; ticking `narrow` turns it into the lower-case d seen below.
    QCOMPARE(dialog.built().comment, "D754 -060");
    // Narrow band, an own offset not on the 10 kHz steps, then on them.
    dialog.narrow->setChecked(true);
    dialog.usualOffset->setChecked(false);
    QVERIFY(dialog.offset->isEnabled());
    // 605 kHz would be 60.5 steps of 10 kHz, which three digits cannot express; 600 is 60 steps
    // and gives +060.
    dialog.offset->setValue(605);
    QVERIFY(!dialog.ok->isEnabled());
    dialog.offset->setValue(600);
    QCOMPARE(dialog.built().comment, "d754 +060");
    // 70 cm with the usual offset: the field shows what is used.
    dialog.usualOffset->setChecked(true);
    dialog.frequency->setValue(438.65);
    // The 600 entered by hand gives way to the band's usual value, and -7600 / 10 gives the -760
    // in the comment.
    QCOMPARE(dialog.offset->value(), -7600);
    QVERIFY(!dialog.offset->isEnabled());
    QCOMPARE(dialog.built().name, "438.650");
    QCOMPARE(dialog.built().comment, "d754 -760");
    dialog.table->setCurrentIndex(1);
    QCOMPARE(dialog.built().table, u'\\');
}

QTEST_MAIN(WindowObjectsTest)
#include "test_window_objects.moc"
