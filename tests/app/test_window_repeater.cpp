#include "repeater_dialog.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

// The repeater object dialog of an object row: what it writes into the row, a cancel, and
// what the object format cannot carry.
class WindowRepeaterTest : public WindowFixture {
    Q_OBJECT

private slots:
    void repeaterDialogEditsTheRow();
    void repeaterDialogCancelledChangesNothing();
    void repeaterDialogRefusesWhatTheFormatCannotCarry();
};

void WindowRepeaterTest::repeaterDialogEditsTheRow()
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

void WindowRepeaterTest::repeaterDialogCancelledChangesNothing()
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

void WindowRepeaterTest::repeaterDialogRefusesWhatTheFormatCannotCarry()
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

QTEST_MAIN(WindowRepeaterTest)
#include "test_window_repeater.moc"
