/*
 * Joins the main window's controls to the session: edits, buttons, timers and menu items become
 * calls on the Station, and the Station's signals set what the controls show. An edit travels
 * through setLine(), and a value the session changes comes back through showLine() or
 * placeEntries(), both of which write with place(). Since writing a control fires its change
 * signal again, equal texts and blocked signals are what keep the two directions from chasing each
 * other. The signals are connected in the constructor, so FormCreate(), which starts the session,
 * comes after it.
 */
#include "ramker.h"

#include "hints.h"
#include "map_window.h"
#include "preview_window.h"
#include "repeater_dialog.h"
#include "status_fields.h"
#include "texts.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <memory>

namespace {

// Shows `value` in a control. The session holds the value already, so the change handling
// this runs finds nothing changed. A combo box selects the item with exactly this text if
// there is one, and otherwise shows the text with no item selected. A text longer than the
// field shows its start.
void place(QWidget *control, const QString &value)
{
    // Setting the same text again would still drop the field's undo history and move its cursor,
    // so an equal text is left alone.
    if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        if (edit->text() != value) {
            edit->setText(value);
            edit->setCursorPosition(0);
        }
        return;
    }
    // The cast is unchecked: a control passed here must be a line edit or an editable combo box,
    // since lineEdit() is used below.
    auto *combo = static_cast<QComboBox *>(control);
    if (const int index = combo->findText(value); index >= 0) {
        combo->setCurrentIndex(index);
    } else {
        {
            // No item selected would show an empty text for a moment.
            const QSignalBlocker blocker(combo);
            combo->setCurrentIndex(-1);
        }
        // Set once the blocker is gone, so the change signal carries the final text to the session
        // and not the empty one in between.
        combo->setEditText(value);
    }
    combo->lineEdit()->setCursorPosition(0);
}

} // namespace

TRamker::TRamker(Station &station, QWidget *parent)
    : QMainWindow(parent)
    , station_(station)
{
    setObjectName(QStringLiteral("Ramker"));
    setWindowTitle(QStringLiteral("Taviron"));
    // CustomizeWindowHint drops the default title bar buttons, leaving just those named; there is
    // no maximize button, as the layout fixes the window's size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    // The controls must exist before connectHandlers() and connectStation() run, for both connect
    // to them directly.
    buildControls();
    buildMenus();
    buildLineTable();
    connectHandlers();
    connectStation();

    // The size is settled before placeCentred() measures the frame; centring first would leave the
    // window off centre once it took its final size.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    placeCentred();
}

TRamker::~TRamker() = default;

QColor TRamker::switchedOffColour()
{
    // Light grey-blue, as Windows paints an inactive title bar's gradient; Qt's palette
    // has no role for that colour.
    return QColor(215, 228, 242);
}

void TRamker::connectHandlers()
{
    // Every edit of a line goes to the session, which knows what each line's change means.
    for (int line = 1; line <= kConfigurationLines; ++line) {
        QWidget *control = lineControl(line);
        // The line number is captured by value, so each control keeps its own after the loop has
        // moved on. Lines count from 1.
        const auto edited = [this, line](const QString &text) {
            station_.setLine(line, text);
        };
        if (auto *edit = qobject_cast<QLineEdit *>(control))
            connect(edit, &QLineEdit::textChanged, this, edited);
        else
            connect(static_cast<QComboBox *>(control), &QComboBox::currentTextChanged, this,
                    edited);
    }

    connect(writebtn, &QPushButton::clicked, this, &TRamker::writebtnClick);
    connect(readbtn, &QPushButton::clicked, this, &TRamker::readbtnClick);
    connect(ToggleBox1, &QPushButton::toggled, this, &TRamker::ToggleBox1Change);
    connect(Timer1, &QTimer::timeout, this, &TRamker::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TRamker::Timer2Timer);

    // The arrays count from 0 and the session's rows from 1: a right click in O[0] opens the menu
    // for row 1.
    for (int n = 0; n < kObjectCount; ++n) {
        O[n]->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(O[n], &QWidget::customContextMenuRequested, this,
                [this, n](const QPoint &position) { showObjectMenu(n + 1, position); });
    }
}

void TRamker::connectStation()
{
    connect(&station_, &Station::captionChanged, this,
            [this](Station::Caption form, const QString &path) {
                setWindowTitle(texts::caption(form, path));
            });
    connect(&station_, &Station::titleShown, this, [this] { status_->showTitle(); });
    connect(&station_, &Station::busyChanged, this, [this](bool busy) { status_->setBusy(busy); });
    connect(&station_, &Station::portListsChanged, this, &TRamker::setPortLists);
    connect(&station_, &Station::entriesReplaced, this, &TRamker::placeEntries);
    connect(&station_, &Station::objectRowGreyed, this, &TRamker::setObjectRowGreyed);
    // Blocked, because the toggled signal would otherwise send the session's own change back to it
    // through setStart().
    connect(&station_, &Station::startToggleChanged, this, [this](bool on) {
        const QSignalBlocker blocker(ToggleBox1);
        ToggleBox1->setChecked(on);
    });
    // Both timers start and stop together. Starting one that already runs begins its interval
    // anew.
    connect(&station_, &Station::timersRunning, this, [this](bool running) {
        for (QTimer *timer : {Timer1, Timer2}) {
            if (running)
                timer->start();
            else
                timer->stop();
        }
    });
    connect(&station_, &Station::minutesShown, Label4, &QLabel::setText);
    connect(&station_, &Station::secondsShown, Label8, &QLabel::setText);
    // The entry is stamped with the session's clock, turned into local time, and not with a clock
    // of the window's own.
    connect(&station_, &Station::logAppended, this, [this](const QString &entry) {
        log->appendPlainText(texts::timedLogEntry(station_.now().toLocalTime().time(), entry));
    });
    connect(&station_, &Station::progressChanged, ProgressBar1, &QProgressBar::setValue);
    connect(&station_, &Station::lineChanged, this, &TRamker::showLine);
    connect(
        &station_, &Station::channelOutcome, this,
        [this](const QString &summary, bool problem) { status_->showOutcome(summary, problem); });
    connect(&station_, &Station::nextSendShown, this,
            [this](const QString &text) { status_->showNext(text); });
    connect(&station_, &Station::heardVerdictShown, this,
            [this](const QString &verdict, bool problem) { status_->showHeard(verdict, problem); });
    connect(&station_, &Station::startHeld, this,
            [this](const QString &text) { status_->setHeld(text); });
    // An empty text means there is nothing to cancel, so the menu item that calls cancelKill() is
    // enabled only while a text is shown.
    connect(&station_, &Station::killStatusChanged, this, [this](const QString &text) {
        MenuItem19->setEnabled(!text.isEmpty());
        status_->setKillStatus(text);
    });
}

void TRamker::FormCreate()
{
    // Kept out of the constructor so that the caller can first give the dialogs this window;
    // runProgram() does so just before this call.
    station_.formCreate();
}

void TRamker::showLine(int line, const QString &value)
{
    // An edit in the control itself holds the value already; a value from elsewhere (the
    // position helper) is shown.
    QWidget *control = lineControl(line);
    const auto *edit = qobject_cast<QLineEdit *>(control);
    const QString shown = edit ? edit->text() : static_cast<QComboBox *>(control)->currentText();
    // The comparison matters most for a combo box: place() puts its cursor at the start even when
    // the text is the same, which would disturb someone typing in it.
    if (shown != value)
        place(control, value);
}

void TRamker::placeCentred()
{
    const QScreen *screen = this->screen();
    // Without a screen the window keeps the position it has.
    if (!screen)
        return;
    // The frame is centred, title bar included, because move() takes the frame's corner. A frame
    // of 400 by 300 in a free area of 1920 by 1040 at the origin goes to (760, 370).
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void TRamker::MenuItem2Click()
{
    station_.open();
}

void TRamker::MenuItem13Click()
{
    station_.save();
}

void TRamker::MenuItem3Click()
{
    station_.saveAs();
}

void TRamker::MenuItem4Click()
{
    // close() runs closeEvent() and returns false when that ignores the event, so a refused
    // confirmation leaves the program running.
    if (close())
        QCoreApplication::quit();
}

void TRamker::closeEvent(QCloseEvent *event)
{
    // Both ways of closing, the title bar's button and the menu item, pass through this question.
    if (station_.confirmQuit())
        event->accept();
    else
        event->ignore();
}

void TRamker::MenuItem7Click()
{
    station_.sendBeacon();
}

void TRamker::MenuItem8Click()
{
    station_.sendObjects();
}

void TRamker::ToggleBox1Change(bool checked)
{
    station_.setStart(checked);
}

void TRamker::Timer1Timer()
{
    station_.minuteTick();
}

void TRamker::Timer2Timer()
{
    station_.secondTick();
}

void TRamker::writebtnClick()
{
    station_.programDevice();
}

// Reading the device back does not exist yet; its button stays disabled.
void TRamker::readbtnClick()
{
    station_.dialogs().showMessage(QStringLiteral("Function Under Construction"));
}

void TRamker::MenuItem9Click()
{
    station_.dialogs().showMessage(texts::aboutText());
}

void TRamker::MenuItem15Click() {}

void TRamker::MenuItem17Click()
{
    // The window is made on first use and then kept, so later calls bring back the same one with
    // its contents. As a child of this window it is deleted with it.
    const bool first = !preview_;
    if (first) {
        preview_ = new PreviewWindow(station_, this);
        connect(preview_, &PreviewWindow::mapAsked, this, &TRamker::MenuItem20Click);
    }
    preview_->show();
    // Placed once its size is settled; later it stays where the operator put it.
    if (first)
        preview_->placeBeside(this, editingArea());
    // Needed when the preview is already open but covered: show() alone does not bring a visible
    // window to the front.
    preview_->raise();
    preview_->activateWindow();
}

void TRamker::MenuItem20Click()
{
    // Reached from the menu and from the preview's mapAsked signal; both share one map window,
    // made on first use.
    if (!map_) {
        map_ = new MapWindow(station_, this);
        // The position helper of the preview shows the point placed, with its locator.
        connect(map_, &MapWindow::pointPlaced, this, [this](const GeoPoint &point) {
            // The map can be open without the preview, so the pointer is tested each time a point
            // is placed. Five decimals are about a metre of latitude, and the decimal sign is a
            // point in every locale: 52.2297 and 21.01178 give "52.22970, 21.01178".
            if (preview_)
                preview_->coordinates->setText(QStringLiteral("%1, %2")
                                                   .arg(point.latitude, 0, 'f', 5)
                                                   .arg(point.longitude, 0, 'f', 5));
        });
    }
    map_->show();
    map_->raise();
    map_->activateWindow();
}

QRect TRamker::editingArea() const
{
    // The geometry is taken as relative to the central widget, so only its corner needs mapping to
    // the screen. This holds while the column lies directly in that widget.
    const QRect area = editingColumn_->geometry();
    return QRect(centralWidget()->mapToGlobal(area.topLeft()), area.size());
}

void TRamker::MenuItem18Click()
{
    QStringList rows;
    // The number in front keeps the choices distinct even when two objects share a name or have
    // none, so the text chosen leads back to one row: "2: X" is at index 1 and stands for object
    // 2.
    for (int n = 0; n < kObjectCount; ++n)
        rows.append(QStringLiteral("%1: %2").arg(n + 1).arg(O[n]->text()));
    bool chosen = false;
    const QString row = QInputDialog::getItem(this, QStringLiteral("Usuń obiekt z mapy"),
                                              QStringLiteral("Który obiekt usunąć z mapy?"), rows,
                                              0, false, &chosen);
    // A text that is not in the list would have index -1 and so ask for row 0, which does not
    // exist; the check stops that, and `chosen` stops a cancelled dialog.
    if (chosen && rows.contains(row))
        station_.killObject(int(rows.indexOf(row)) + 1);
}

void TRamker::MenuItem19Click()
{
    station_.cancelKill();
}

void TRamker::showObjectMenu(int row, const QPoint &position)
{
    QLineEdit *name = O[row - 1];
    // The standard menu keeps cut, copy and paste beside the added actions. The caller owns it,
    // and since exec() returns only when the menu has closed, it can be deleted at the end of this
    // method.
    const std::unique_ptr<QMenu> menu(name->createStandardContextMenu());
    menu->addSeparator();
    QAction *repeater = menu->addAction(QStringLiteral("Obiekt przemiennika…"));
    repeater->setObjectName(QStringLiteral("repeaterObject"));
    connect(repeater, &QAction::triggered, this, [this, row] { editRepeaterObject(row); });
    QAction *kill = menu->addAction(QStringLiteral("Usuń obiekt z mapy"));
    kill->setObjectName(QStringLiteral("killObject"));
    connect(kill, &QAction::triggered, this, [this, row] { station_.killObject(row); });
    menu->exec(name->mapToGlobal(position));
}

void TRamker::editRepeaterObject(int row)
{
    // The row's own name is left out, so that keeping it while editing does not make it count as
    // taken.
    QStringList taken;
    for (int n = 1; n <= kObjectCount; ++n) {
        if (n != row)
            taken.append(O[n - 1]->text());
    }
    RepeaterDialog dialog(taken, this);
    // A cancelled dialog or a result that is not ok leaves the row untouched.
    if (dialog.exec() != QDialog::Accepted || !dialog.built().ok())
        return;
    // Placed like typing: each field's edit reaches the session as the operator's own.
    const ObjectEntry edited =
        withRepeaterObject(station_.configuration().objects[row - 1], dialog.built());
    // All three values were worked out before the first is placed, because each place() that
    // changes a field already alters the session's row. The row's path and timing fields are not
    // written.
    place(O[row - 1], edited.O);
    place(C[row - 1], edited.C);
    place(Pos[row - 1], edited.Pos);
}

void TRamker::MenuItem16Click()
{
    // The item's tick has already flipped; the hints follow it.
    const bool on = MenuItem16->isChecked();
    // Controls are found by object name, so a renamed control silently loses its hint. An empty
    // text removes the tooltip.
    for (const QString &name : hintedControls()) {
        if (auto *control = centralWidget()->findChild<QWidget *>(name))
            control->setToolTip(on ? hintText(name) : QString());
    }
}

void TRamker::placeEntries(const Configuration &configuration)
{
    // Each changed control fires its edit handler during this loop, so the session must already
    // hold the whole configuration when it asks for this.
    for (int line = 1; line <= kConfigurationLines; ++line)
        place(lineControl(line), configuration.line(line));
}

void TRamker::setPortLists(const QStringList &rsoptionItems, const QStringList &connoptionItems)
{
    rsoption->replaceItems(rsoptionItems);
    connoption->replaceItems(connoptionItems);
}

void TRamker::setObjectRowGreyed(int row, bool greyed)
{
    // A reference, so the assignment below is remembered for the next call. An unchanged state
    // returns early and spares five controls a new palette.
    bool &state = rowGreyed_[row - 1];
    if (state == greyed)
        return;
    state = greyed;
    const int n = row - 1;
    for (QWidget *control :
         std::initializer_list<QWidget *>{O[n], Path[n], C[n], Pos[n], Timing[n]}) {
        if (greyed) {
            // Starting from the control's present palette changes the background of the entry
            // alone; the text and the other colours stay.
            QPalette palette = control->palette();
            palette.setColor(QPalette::Base, switchedOffColour());
            control->setPalette(palette);
        } else {
            control->setPalette(QPalette()); // back to the control's own colours
        }
    }
}
