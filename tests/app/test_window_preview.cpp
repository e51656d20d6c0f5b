#include "beacon/feedback.h"
#include "beacon/heard_texts.h"
#include "preview_window.h"
#include "status_fields.h"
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
#include <memory>

// What the window shows beside its fields: the frame preview, the position helper, the
// object time, the status bar's fields and long channel names.
class WindowPreviewTest : public WindowFixture {
    Q_OBJECT

private slots:
    void statusFieldWidthOfTheWidestText_data();
    void statusFieldWidthOfTheWidestText();
    void previewOpensBesideOnF8();
    void previewPlace_data();
    void previewPlace();
    void previewFollowsTheFields();
    void positionHelperPutsTheTextIntoARow();
    void objectTimeCheckBox();
    void statusFieldsOnTheRight();
    void longChannelNamesReadable();
};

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

void WindowPreviewTest::previewOpensBesideOnF8()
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

void WindowPreviewTest::previewPlace_data()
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

void WindowPreviewTest::previewPlace()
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

void WindowPreviewTest::previewFollowsTheFields()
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

void WindowPreviewTest::positionHelperPutsTheTextIntoARow()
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

void WindowPreviewTest::objectTimeCheckBox()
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

void WindowPreviewTest::statusFieldsOnTheRight()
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

    // The verdict on the last frame under watch has a row of its own above the bar, which
    // holds its widest forms whole at the window's own size.
    QLabel *heard = window_->findChild<QLabel *>("StatusHeard");
    QVERIFY(heard);
    QVERIFY(heard->text().isEmpty());
    emit window_->station().heardVerdictShown("Bikon: powtórzony przez N0DIG-1 po 2 s, iGate "
                                              "N0DIG-1",
                                              false);
    QCOMPARE(heard->text(), "Bikon: powtórzony przez N0DIG-1 po 2 s, iGate N0DIG-1");
    QCOMPARE(heard->toolTip(), heard->text());
    const QColor calm = heard->palette().color(QPalette::WindowText);
    emit window_->station().heardVerdictShown("Obiekt TESTREP: nieusłyszany", true);
    QVERIFY(heard->palette().color(QPalette::WindowText) != calm);
    QCOMPARE(window_->size(), size);
    for (const QString &form : heardSummaryForms())
        QVERIFY2(heard->fontMetrics().horizontalAdvance(form) <= heard->contentsRect().width(),
                 qPrintable(form));
}

void WindowPreviewTest::longChannelNamesReadable()
{
    start();
    showActive();
    QComboBox *box = window_->connoption;
    // A modem's address fits the field whole; an adapter's stable name does not.
    const QString port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0";
    station_->serialPortsFound({port});
    const QString name = "KISS " + port;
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

void WindowPreviewTest::statusFieldWidthOfTheWidestText_data()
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

void WindowPreviewTest::statusFieldWidthOfTheWidestText()
{
    QFETCH(QStringList, texts);
    QFETCH(QFont, font);
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString &text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    QCOMPARE(widestTextWidth(metrics, texts), widest);
}

QTEST_MAIN(WindowPreviewTest)
#include "test_window_preview.moc"
