/*
 * Builds the main window and carries values between its controls and the session, which makes the
 * decisions. An edit goes out through setLine() with its line number; the session's signals come
 * back and set texts, lists, colours, timers and status. lineControls_ serves both directions,
 * giving the control of a configuration line counted from 1. The constructor depends on its order:
 * controls, menus and line table first, connections last, so that the starting texts do not reach
 * the session as edits. After that the caller runs FormCreate().
 */
#include "ramker.h"

#include "antenna.h"
#include "beacon/feedback.h"
#include "hints.h"
#include "preview_window.h"
#include "texts.h"
#include "validators.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Both in milliseconds: Timer1 drives the session's minuteTick(), Timer2 its secondTick().
constexpr int kTimer1Interval = 60000;
constexpr int kTimer2Interval = 1000;

// One list shared by the station row and the object rows, built on the first call.
const QStringList &pathItems()
{
    static const QStringList items = {"Path",    "NOGATE",  "WIDE1-1",        "WIDE1-1,NOGATE",
                                      "WIDE2-1", "WIDE2-2", "WIDE2-1,NOGATE", "WIDE2-2,NOGATE"};
    return items;
}

// Shows `value` in a control. The session holds the value already, so the change handling
// this runs finds nothing changed. A combo box selects the item with exactly this text if
// there is one, and otherwise shows the text with no item selected. A text longer than the
// field shows its start.
void place(QWidget *control, const QString &value)
{
    if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        // An equal text is left alone, so the cursor stays where the operator has it.
        if (edit->text() != value) {
            edit->setText(value);
            edit->setCursorPosition(0);
        }
        return;
    }
    // Only line edits and combo boxes are placed, so whatever is not the first is taken for the
    // second without a check.
    auto *combo = static_cast<QComboBox *>(control);
    if (const int index = combo->findText(value); index >= 0) {
        combo->setCurrentIndex(index);
    } else {
        {
            // No item selected would show an empty text for a moment.
            const QSignalBlocker blocker(combo);
            combo->setCurrentIndex(-1);
        }
        // Outside the blocker, so the change handling runs once, with the final text.
        combo->setEditText(value);
    }
    combo->lineEdit()->setCursorPosition(0);
}

// The width the popup list of `combo` needs for its longest item, at most the screen's.
int popupWidthFor(const QComboBox *combo)
{
    // Asking for the view builds the popup list if it does not exist yet, so this is called when
    // the list is about to open and not at start-up.
    const QFontMetrics metrics = combo->view()->fontMetrics();
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)));
    // The item's margins and a scroll bar.
    widest += metrics.averageCharWidth() * 4 +
              combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, combo);
    if (const QScreen *screen = combo->screen())
        widest = std::min(widest, screen->availableGeometry().width());
    // The field's width comes last and wins over the limits above. With a longest item of 300
    // pixels, characters of 7 and a scroll bar of 16, the list needs 344; a field of 400 would
    // still give 400.
    return std::max(widest, combo->width());
}

// Replaces the list of a combo box and keeps the text it shows, without change handling.
void replaceItems(QComboBox *combo, const QStringList &items)
{
    // Read before clear(), which empties the field as well.
    const QString shown = combo->currentText();
    // Without the blocker the session would take the cleared field, and then the restored one, for
    // edits by the operator.
    QSignalBlocker blocker(combo);
    combo->clear();
    combo->addItems(items);
    // A text not in the new list gives -1, which selects nothing and empties the field; the next
    // line puts the text back. A "?" therefore survives a new list that has no such item, and so
    // does the name of a port that has gone.
    combo->setCurrentIndex(combo->findText(shown));
    combo->setEditText(shown);
    // As placed: a text longer than the field shows its start.
    if (combo->lineEdit())
        combo->lineEdit()->setCursorPosition(0);
}

// A list of ports and channels: names such as "KISS-TCP 127.0.0.1:8001" or
// /dev/serial/by-id/... are longer than the field, so the popup list takes the width of the
// longest, and the field's tooltip shows its whole text while it does not fit.
class PortComboBox : public QComboBox {
public:
    PortComboBox()
    {
        connect(this, &QComboBox::editTextChanged, this, &PortComboBox::showWholeText);
        // A name picked from the list shows its start, which tells the names apart.
        connect(this, &QComboBox::currentIndexChanged, this, [this] {
            // The box is constructed before it is given its line edit, so there may be none yet.
            if (lineEdit())
                lineEdit()->setCursorPosition(0);
        });
    }

    void showPopup() override
    {
        view()->setTextElideMode(Qt::ElideRight);
        // Measured at each opening, since setPortLists() can have replaced the items since the
        // last one.
        view()->setMinimumWidth(popupWidthFor(this));
        QComboBox::showPopup();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QComboBox::resizeEvent(event);
        // A new width changes what fits. The base class goes first because it gives the line edit
        // its new size.
        showWholeText(currentText());
    }

private:
    void showWholeText(const QString &text)
    {
        QLineEdit *edit = lineEdit();
        if (!edit)
            return;
        // One average character is kept in reserve. In a field of 150 pixels with characters of 7,
        // a text of 120 fits and gets no tooltip, while one of 145 gets it.
        const bool fits = edit->fontMetrics().horizontalAdvance(text) <
                          edit->contentsRect().width() - edit->fontMetrics().averageCharWidth();
        edit->setToolTip(fits ? QString() : text);
    }
};

// The box becomes the parent of the widgets in the layout, which is how controls made without a
// parent find their owner.
QGroupBox *group(const QString &title, QLayout *layout)
{
    auto *box = new QGroupBox(title);
    box->setLayout(layout);
    return box;
}

} // namespace

// The session is held by reference and must outlive the window. The size is settled before the
// window is centred, since centring uses it.
TRamker::TRamker(Station &station, QWidget *parent)
    : QMainWindow(parent)
    , station_(station)
{
    setObjectName(QStringLiteral("Ramker"));
    setWindowTitle(QStringLiteral("Taviron"));
    // No maximize button is asked for, as the layout holds the window at a fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    buildControls();
    buildMenus();
    buildLineTable();
    connectHandlers();
    connectStation();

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

// Creates the controls with their starting texts and widths, then the groups and columns around
// them. Object names matter beyond styling: the hint switch finds controls by them, so a renamed
// control would lose its hint.
void TRamker::buildControls()
{
    const QFontMetrics metrics = fontMetrics();
    // The sample's width and three average characters for the frame and margins: a sample of 126
    // pixels with characters of 7 gives 147, and comboExtra adds 28 more for a combo box.
    const auto widthFor = [&metrics](const QString &sample) {
        return metrics.horizontalAdvance(sample) + metrics.averageCharWidth() * 3;
    };
    const int comboExtra = metrics.averageCharWidth() * 4; // the arrow button
    const int nameWidth = widthFor(QStringLiteral("ZNAK STACJI Z SSID"));
    const int pathWidth = widthFor(QStringLiteral("WIDE2-2,NOGATE")) + comboExtra;
    const int commentWidth = widthFor(QStringLiteral("Symbol+Komentarz op. 434.075MHz"));
    const int positionWidth = widthFor(QStringLiteral("5215.01N/02055.60E"));
    const int timingWidth = widthFor(QStringLiteral("00")) + comboExtra;

    const auto edit = [](const char *name, const QString &initial, int width) {
        auto *e = new QLineEdit(initial);
        e->setObjectName(QString::fromLatin1(name));
        e->setFixedWidth(width);
        return e;
    };
    // The value of a combo box is what the operator typed, so no list item is filled in as
    // he types. QComboBox::setLineEdit() would build a completer for a line edit without
    // one; this placeholder stands in while each line edit is handed over, and goes again.
    QCompleter noCompletion;
    // Makes an editable combo box of fixed width; `ports` picks the kind that widens its popup
    // list for long names. noCompletion is shared by all calls and has no parent, so taking it off
    // a line edit does not delete it.
    const auto combo = [&noCompletion](const char *name, const QStringList &items, int width,
                                       bool ports = false) {
        QComboBox *c = ports ? new PortComboBox : new QComboBox;
        c->setObjectName(QString::fromLatin1(name));
        // Editable through its own line edit: unlike setEditable(), this leaves the popup
        // list to be built when it is first opened, which keeps start-up quick.
        auto *edit = new QLineEdit;
        edit->setCompleter(&noCompletion);
        c->setLineEdit(edit);
        edit->setCompleter(nullptr);
        // Enter in the field does not add the typed text to the list.
        c->setInsertPolicy(QComboBox::NoInsert);
        // Filling an empty combo box selects its first item. Boxes that should start with another
        // text go through showText() afterwards.
        c->addItems(items);
        c->setFixedWidth(width);
        return c;
    };
    // A combo box whose text is not one of its items shows it with no item selected.
    const auto showText = [](QComboBox *c, const QString &shown) {
        // Deselecting empties the field, so the text has to be set after it.
        c->setCurrentIndex(-1);
        c->setEditText(shown);
    };
    const QStringList stationTimings = {"05", "10", "15", "20", "30", "60"};
    // Objects can also be set to "00", which the station's list does not offer.
    const QStringList objectTimings = QStringList{"00"} + stationTimings;

    // Station row.
    CallSign = edit("CallSign", QStringLiteral("ZNAK STACJI Z SSID"), nameWidth);
    CallSign->setValidator(new UpperCaseValidator(CallSign));
    CallSignPath = combo("CallSignPath", pathItems(), pathWidth);
    showText(CallSignPath, QStringLiteral("Ścieżka"));
    CCallSign = edit("CCallSign", QStringLiteral("Symbol+Komentarz"), commentWidth);
    CPos = edit("CPos", QStringLiteral("Pozycja"), positionWidth);
    // Not passed to showText(), so it starts on its first item, "05"; the object rows start on
    // "00" in the same way.
    CallSignTiming = combo("CallSignTiming", stationTimings, timingWidth);
    auto *stationLayout = new QHBoxLayout;
    for (QWidget *w :
         std::initializer_list<QWidget *>{CallSign, CallSignPath, CCallSign, CPos, CallSignTiming})
        stationLayout->addWidget(w);
    auto *station = group(QStringLiteral("Stacja"), stationLayout);

    // Object rows.
    auto *objectsLayout = new QGridLayout;
    for (int n = 0; n < kObjectCount; ++n) {
        // Names and labels count from 1 while the arrays count from 0: O[0] is named "O1" and
        // shows "Obiekt 1".
        const QByteArray number = QByteArray::number(n + 1);
        O[n] = edit("O" + number, QStringLiteral("Obiekt %1").arg(n + 1), nameWidth);
        // The validator belongs to its field and is deleted with it.
        O[n]->setValidator(new TypedLengthValidator(kObjectNameLength, O[n]));
        Path[n] = combo("Path" + number, pathItems(), pathWidth);
        showText(Path[n], QStringLiteral("Ścieżka"));
        C[n] = edit("C" + number, QStringLiteral("Symbol+Komentarz"), commentWidth);
        Pos[n] = edit("Pos" + number, QStringLiteral("Pozycja"), positionWidth);
        Timing[n] = combo("Timing" + number, objectTimings, timingWidth);
        const std::array<QWidget *, 5> row = {O[n], Path[n], C[n], Pos[n], Timing[n]};
        for (int column = 0; column < 5; ++column)
            objectsLayout->addWidget(row[column], n, column);
    }
    auto *objects = group(QStringLiteral("Definicje obiektów"), objectsLayout);

    // Device programming.
    rsoption = combo("rsoption", {QString()}, pathWidth, true);
    showText(rsoption, QStringLiteral("?"));
    writebtn = new QPushButton(QStringLiteral("Zapis"));
    writebtn->setObjectName(QStringLiteral("writebtn"));
    readbtn = new QPushButton(QStringLiteral("Odczyt"));
    readbtn->setObjectName(QStringLiteral("readbtn"));
    readbtn->setEnabled(false);
    ProgressBar1 = new QProgressBar;
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // The session's progress values go straight to the bar, so they count from 0 to 100.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    auto *programmingLayout = new QGridLayout;
    programmingLayout->addWidget(new QLabel(QStringLiteral("Port: ")), 0, 0);
    programmingLayout->addWidget(rsoption, 0, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(writebtn);
    buttons->addWidget(readbtn);
    programmingLayout->addLayout(buttons, 1, 0, 1, 2);
    programmingLayout->addWidget(ProgressBar1, 2, 0, 1, 2);
    auto *programming = group(QStringLiteral("Programowanie ramkera"), programmingLayout);

    // Operation.
    ipoption = edit("ipoption", QStringLiteral("127.0.0.1"), pathWidth);
    portoption = edit("portoption", QStringLiteral("?"), pathWidth);
    passcode = edit("passcode", QStringLiteral("?"), pathWidth);
    passcode->setEchoMode(QLineEdit::Password);
    passcode->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // "*"
    passcode->setValidator(new UpperCaseValidator(passcode));
    // Offers APRSIS alone until setPortLists() brings the full list.
    connoption = combo("connoption", {QStringLiteral("APRSIS")}, pathWidth, true);
    showText(connoption, QStringLiteral("?"));
    pspeed = combo("pspeed", {"115200", "57600", "38400", "9600", "4800", "2400", "1200", "300"},
                   pathWidth);
    showText(pspeed, QString());
    ToggleBox1 = new QPushButton(QStringLiteral("START"));
    ToggleBox1->setObjectName(QStringLiteral("ToggleBox1"));
    // Checkable, so one button both starts and stops: its handler receives the new state.
    ToggleBox1->setCheckable(true);
    const auto label = [](const char *name, const QString &shown) {
        auto *l = new QLabel(shown);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    // The letters hold the place of the minutes and seconds until the session sends the first
    // numbers.
    Label4 = label("Label4", QStringLiteral("M"));
    Label7 = label("Label7", QStringLiteral(":"));
    Label8 = label("Label8", QStringLiteral("S"));
    // The counters change every minute and every second: at a fixed size a change repaints
    // the label alone instead of laying out the whole window again.
    for (QLabel *counter : {Label4, Label8}) {
        const QFontMetrics counterMetrics = counter->fontMetrics();
        // Measures the starting letters as well as two digits, so that neither is cut off at the
        // fixed size.
        const int widest = std::max({counterMetrics.horizontalAdvance(QStringLiteral("00")),
                                     counterMetrics.horizontalAdvance(QStringLiteral("M")),
                                     counterMetrics.horizontalAdvance(QStringLiteral("S"))});
        counter->setFixedSize(widest, counter->sizeHint().height());
        counter->setAutoFillBackground(true); // opaque: nothing under it is painted again
    }
    Label4->setAlignment(Qt::AlignRight | Qt::AlignVCenter); // minutes close up to the colon
    Image1 = label("Image1", QString());
    // Three text lines high, drawn at the screen's pixel ratio so that it stays sharp on a dense
    // display.
    const int pictureSize = metrics.height() * 3;
    Image1->setPixmap(drawAntenna(pictureSize, devicePixelRatioF()));

    auto *operationLayout = new QGridLayout;
    const std::array<std::pair<const char *, QWidget *>, 5> fields = {{
        {"Adres serwera:", ipoption},
        {"Port serwera: ", portoption},
        {"hasło:", passcode},
        {"Tryb pracy / Port:", connoption},
        {"Prędkosc", pspeed},
    }};
    for (int row = 0; row < int(fields.size()); ++row) {
        // The labels are UTF-8 literals with Polish letters, which a Latin-1 conversion would
        // garble.
        operationLayout->addWidget(new QLabel(QString::fromUtf8(fields[row].first)), row, 0);
        operationLayout->addWidget(fields[row].second, row, 1);
    }
    auto *timeLayout = new QHBoxLayout;
    timeLayout->setSpacing(2);
    timeLayout->addWidget(Label4);
    timeLayout->addWidget(Label7);
    timeLayout->addWidget(Label8);
    timeLayout->addStretch();
    auto *startColumn = new QVBoxLayout;
    startColumn->addWidget(ToggleBox1);
    startColumn->addLayout(timeLayout);
    auto *startRow = new QHBoxLayout;
    startRow->addLayout(startColumn, 1);
    startRow->addWidget(Image1, 0, Qt::AlignRight | Qt::AlignVCenter);
    // One row below the last field, across both columns; a field added to the array moves it down
    // by itself.
    operationLayout->addLayout(startRow, int(fields.size()), 0, 1, 2);
    auto *operation = group(QStringLiteral("Praca jako ramker"), operationLayout);

    log = new QPlainTextEdit(QStringLiteral("Log systemowy"));
    log->setObjectName(QStringLiteral("log"));
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Beyond the limit the oldest lines drop off the top, so a long session does not grow the log
    // without end.
    log->setMaximumBlockCount(Station::kLogLineLimit);
    // Six lines, the frame above and below, and 8 pixels more: with lines of 16 and a frame of 1
    // that is 106.
    log->setFixedHeight(metrics.lineSpacing() * 6 + 2 * log->frameWidth() + 8);

    Panel1 = new QWidget;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    StatusBar1 = new QStatusBar(Panel1);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // Fixed sizes, so that a longer text never widens the fixed-size window, and a new text
    // every second (the next send) repaints the field alone instead of laying the window out
    // again: each as wide as the widest text it can get. The whole text is in the tooltip.
    const auto statusField = [&](const char *name, const QStringList &forms) {
        auto *field = new QLabel;
        field->setObjectName(QString::fromLatin1(name));
        const QFontMetrics fieldMetrics = field->fontMetrics();
        int widest = 0;
        for (const QString &form : forms)
            widest = std::max(widest, fieldMetrics.horizontalAdvance(form));
        // For forms of 90 and 130 pixels and characters of 7 the field is 144 wide. It is still
        // empty here, so its height is at least that of the font.
        field->setFixedSize(widest + fieldMetrics.averageCharWidth() * 2,
                            std::max(field->sizeHint().height(), fieldMetrics.height()));
        // A permanent widget stays visible beside the messages of showStatus(); an ordinary one
        // would be hidden while a message is shown.
        StatusBar1->addPermanentWidget(field);
        return field;
    };
    StatusOutcome = statusField("StatusOutcome", outcomeSummaryForms());
    StatusNext = statusField("StatusNext", nextSendForms());
    auto *panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(StatusBar1);

    auto *left = new QVBoxLayout;
    // Kept for editingArea(), which tells the preview window which part of this window to leave in
    // view. The column holds the station row, the objects and the log.
    editingColumn_ = left;
    left->addWidget(station);
    left->addWidget(objects);
    left->addWidget(log);
    auto *right = new QVBoxLayout;
    right->addWidget(programming);
    right->addWidget(operation);
    // Spare height collects below the two groups instead of stretching them.
    right->addStretch();
    auto *columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);
    auto *central = new QWidget;
    auto *centralLayout = new QVBoxLayout(central);
    centralLayout->addLayout(columns);
    centralLayout->addWidget(Panel1);
    // The window now owns the whole tree of controls, and findChild() on the central widget
    // reaches them.
    setCentralWidget(central);

    // The timers are only prepared here; the session starts and stops them through timersRunning.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kTimer1Interval);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(kTimer2Interval);

    // Only the path of the station shows its hint until the operator switches hints on.
    CallSignPath->setToolTip(hintText(QStringLiteral("CallSignPath")));
}

// Builds the three menus. The shortcuts belong to the actions, so a disabled item does not answer
// to its key either.
void TRamker::buildMenus()
{
    const auto item = [](QMenu *menu, const char *name, const char *title,
                         const QKeySequence &shortcut = {}) {
        QAction *action = menu->addAction(QString::fromUtf8(title));
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(shortcut);
        return action;
    };
    QMenu *file = menuBar()->addMenu(QStringLiteral("Plik"));
    file->setObjectName(QStringLiteral("MenuItem1"));
    MenuItem15 = item(file, "MenuItem15", "Nowy", QKeySequence(Qt::CTRL | Qt::Key_N));
    MenuItem15->setEnabled(false);
    MenuItem2 = item(file, "MenuItem2", "Otwórz", QKeySequence(Qt::CTRL | Qt::Key_O));
    MenuItem13 = item(file, "MenuItem13", "Zapisz", QKeySequence(Qt::CTRL | Qt::Key_S));
    MenuItem3 = item(file, "MenuItem3", "Zapisz jako");
    file->addSeparator();
    // Ctrl+X ends the program only where it means nothing else: an edit field with the
    // focus claims the key for its own cut command first.
    MenuItem4 = item(file, "MenuItem4", "Zamknij program", QKeySequence(Qt::CTRL | Qt::Key_X));

    QMenu *action = menuBar()->addMenu(QStringLiteral("Akcja"));
    action->setObjectName(QStringLiteral("MenuItem6"));
    MenuItem7 = item(action, "MenuItem7", "Wyslij bikon", QKeySequence(Qt::Key_F9));
    MenuItem8 = item(action, "MenuItem8", "Wyslij aktywne obiekty", QKeySequence(Qt::Key_F10));
    MenuItem17 = item(action, "MenuItem17", "Podgląd ramek", QKeySequence(Qt::Key_F8));
    action->addSeparator();
    MenuItem18 = item(action, "MenuItem18", "Usuń obiekt z mapy");
    MenuItem19 = item(action, "MenuItem19", "Przerwij usuwanie obiektu");
    // Enabled only while a removal is under way; the handler of killStatusChanged switches it.
    MenuItem19->setEnabled(false);
    action->addSeparator();
    MenuItem11 =
        item(action, "MenuItem11", "Programuj urządzenie", QKeySequence(Qt::CTRL | Qt::Key_F10));
    MenuItem12 =
        item(action, "MenuItem12", "Czytaj urządzenie", QKeySequence(Qt::CTRL | Qt::Key_F11));
    MenuItem12->setEnabled(false);

    QMenu *help = menuBar()->addMenu(QStringLiteral("Pomoc"));
    help->setObjectName(QStringLiteral("MenuItem10"));
    MenuItem16 = item(help, "MenuItem16", "Pokaż podpowiedzi w dymkach");
    // Qt flips the tick before the handler runs, so MenuItem16Click() reads the new state from it.
    MenuItem16->setCheckable(true);
    MenuItem9 = item(help, "MenuItem9", "O programie", QKeySequence(Qt::Key_F1));
}

// Fills the table from line number to control. Every line from 1 to kConfigurationLines needs an
// entry, because connectHandlers() and placeEntries() use each one without testing for null.
void TRamker::buildLineTable()
{
    const auto put = [this](EntryField field, int row, QWidget *control) {
        lineControls_[configurationLine(field, row) - 1] = control;
    };
    put(EntryField::Name, 0, CallSign);
    put(EntryField::Comment, 0, CCallSign);
    put(EntryField::Position, 0, CPos);
    put(EntryField::Path, 0, CallSignPath);
    put(EntryField::Interval, 0, CallSignTiming);
    // Row 0 is the station, so object n of the arrays is row n + 1.
    for (int n = 0; n < kObjectCount; ++n) {
        put(EntryField::Name, n + 1, O[n]);
        put(EntryField::Comment, n + 1, C[n]);
        put(EntryField::Position, n + 1, Pos[n]);
        put(EntryField::Path, n + 1, Path[n]);
        put(EntryField::Interval, n + 1, Timing[n]);
    }
    lineControls_[kRsoptionLine - 1] = rsoption;
    lineControls_[kConnoptionLine - 1] = connoption;
    lineControls_[kIpoptionLine - 1] = ipoption;
    lineControls_[kPortoptionLine - 1] = portoption;
    lineControls_[kPasscodeLine - 1] = passcode;
    lineControls_[kPspeedLine - 1] = pspeed;
}

void TRamker::connectHandlers()
{
    // Every edit of a line goes to the session, which knows what each line's change means.
    for (int line = 1; line <= kConfigurationLines; ++line) {
        QWidget *control = lineControl(line);
        // The line number is copied into the handler, so each control reports its own line after
        // the loop has ended.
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
    // toggled also fires when the program sets the button, so connectStation() blocks the signal
    // where the session does that.
    connect(ToggleBox1, &QPushButton::toggled, this, &TRamker::ToggleBox1Change);
    connect(Timer1, &QTimer::timeout, this, &TRamker::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TRamker::Timer2Timer);

    connect(MenuItem15, &QAction::triggered, this, &TRamker::MenuItem15Click);
    connect(MenuItem2, &QAction::triggered, this, &TRamker::MenuItem2Click);
    connect(MenuItem13, &QAction::triggered, this, &TRamker::MenuItem13Click);
    connect(MenuItem3, &QAction::triggered, this, &TRamker::MenuItem3Click);
    connect(MenuItem4, &QAction::triggered, this, &TRamker::MenuItem4Click);
    connect(MenuItem7, &QAction::triggered, this, &TRamker::MenuItem7Click);
    connect(MenuItem8, &QAction::triggered, this, &TRamker::MenuItem8Click);
    connect(MenuItem17, &QAction::triggered, this, &TRamker::MenuItem17Click);
    connect(MenuItem18, &QAction::triggered, this, &TRamker::MenuItem18Click);
    connect(MenuItem19, &QAction::triggered, this, &TRamker::MenuItem19Click);
    for (int n = 0; n < kObjectCount; ++n) {
        // The field's own menu is replaced by showObjectMenu(), which adds the removal of that
        // object to the standard entries.
        O[n]->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(O[n], &QWidget::customContextMenuRequested, this,
                [this, n](const QPoint &position) { showObjectMenu(n + 1, position); });
    }
    // The menu item and the button share one handler, so both program the device in the same way.
    connect(MenuItem11, &QAction::triggered, this, &TRamker::writebtnClick);
    connect(MenuItem16, &QAction::triggered, this, &TRamker::MenuItem16Click);
    connect(MenuItem9, &QAction::triggered, this, &TRamker::MenuItem9Click);
}

// The way back from the session to the window. Status signals only store their part and call
// showStatus(), which decides what is visible.
void TRamker::connectStation()
{
    connect(&station_, &Station::captionChanged, this,
            [this](Station::Caption form, const QString &path) {
                setWindowTitle(texts::caption(form, path));
            });
    connect(&station_, &Station::titleShown, this, [this] {
        titleShown_ = true;
        showStatus();
    });
    connect(&station_, &Station::busyChanged, this, [this](bool busy) {
        busy_ = busy;
        showStatus();
    });
    connect(&station_, &Station::portListsChanged, this, &TRamker::setPortLists);
    connect(&station_, &Station::entriesReplaced, this, &TRamker::placeEntries);
    connect(&station_, &Station::objectRowGreyed, this, &TRamker::setObjectRowGreyed);
    connect(&station_, &Station::startToggleChanged, this, [this](bool on) {
        // The session already knows this state. Unblocked, the change would come back to it
        // through setStart() as if the operator had clicked.
        const QSignalBlocker blocker(ToggleBox1);
        ToggleBox1->setChecked(on);
    });
    connect(&station_, &Station::timersRunning, this, [this](bool running) {
        for (QTimer *timer : {Timer1, Timer2}) {
            // Starting a timer that runs already begins its interval again from zero.
            if (running)
                timer->start();
            else
                timer->stop();
        }
    });
    connect(&station_, &Station::minutesShown, Label4, &QLabel::setText);
    connect(&station_, &Station::secondsShown, Label8, &QLabel::setText);
    connect(&station_, &Station::logAppended, log, &QPlainTextEdit::appendPlainText);
    connect(&station_, &Station::progressChanged, ProgressBar1, &QProgressBar::setValue);
    connect(&station_, &Station::lineChanged, this, &TRamker::showLine);
    connect(&station_, &Station::channelOutcome, this, &TRamker::showOutcome);
    connect(&station_, &Station::nextSendShown, this, [this](const QString &text) {
        StatusNext->setText(text);
        StatusNext->setToolTip(text);
    });
    connect(&station_, &Station::killStatusChanged, this, [this](const QString &text) {
        killStatus_ = text;
        // An empty text means that no removal is under way, so there is nothing to cancel.
        MenuItem19->setEnabled(!text.isEmpty());
        showStatus();
    });
}

// Kept apart from the constructor so that the caller can first give the dialogs their window; the
// signals sent from here on find their handlers connected.
void TRamker::FormCreate()
{
    station_.formCreate();
}

// Picks one message by rank: a removal under way, then busy, then the title. When a higher one
// ends, the next still in force appears again, which is why all three are remembered.
void TRamker::showStatus()
{
    if (!killStatus_.isEmpty())
        StatusBar1->showMessage(killStatus_ + QStringLiteral("…"));
    else if (busy_)
        StatusBar1->showMessage(texts::busyText());
    else if (titleShown_)
        StatusBar1->showMessage(texts::titleText());
    else
        StatusBar1->clearMessage();
}

void TRamker::showLine(int line, const QString &value)
{
    // An edit in the control itself holds the value already; a value from elsewhere (the
    // position helper) is shown.
    QWidget *control = lineControl(line);
    const auto *edit = qobject_cast<QLineEdit *>(control);
    const QString shown = edit ? edit->text() : static_cast<QComboBox *>(control)->currentText();
    // Placing a text moves the cursor to the start. Without this test each typed character would
    // throw the operator back to the beginning of the field.
    if (shown != value)
        place(control, value);
}

void TRamker::showOutcome(const QString &summary, bool problem)
{
    StatusOutcome->setText(summary);
    StatusOutcome->setToolTip(summary);
    QPalette palette = StatusOutcome->palette();
    // A fresh QPalette gives the application's normal text colour, so the red goes away with the
    // next outcome that is no problem.
    palette.setColor(QPalette::WindowText,
                     problem ? QColor(190, 0, 0) : QPalette().color(QPalette::WindowText));
    StatusOutcome->setPalette(palette);
}

void TRamker::placeCentred()
{
    const QScreen *screen = this->screen();
    // With no screen to measure, the window stays where the system puts it.
    if (!screen)
        return;
    QRect frame = frameGeometry();
    // The frame is centred rather than the contents, in the area left free by task bars and
    // panels.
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
    // close() runs closeEvent() and returns false if that refused, for instance when the operator
    // cancels; the program then goes on.
    if (close())
        QCoreApplication::quit();
}

void TRamker::closeEvent(QCloseEvent *event)
{
    // The window's close button and the menu item both end up here, so the question is asked in
    // one place.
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
    // The session can still refuse and turn the button back through startToggleChanged.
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

// Creates the preview on first use and shows the same one from then on. It is a child of this
// window and is deleted with it.
void TRamker::MenuItem17Click()
{
    const bool first = !preview_;
    if (first)
        preview_ = new PreviewWindow(station_, this);
    // Shown before it is placed: only then does the window manager's frame, which placeBeside()
    // counts in, have a size.
    preview_->show();
    // Placed once its size is settled; later it stays where the operator put it.
    if (first)
        preview_->placeBeside(this, editingArea());
    // The preview may already be open behind other windows, so it is brought to the front and
    // given the focus.
    preview_->raise();
    preview_->activateWindow();
}

QRect TRamker::editingArea() const
{
    // A layout's geometry is relative to the widget it lays out, so its corner is mapped to the
    // screen through the central widget.
    const QRect area = editingColumn_->geometry();
    return QRect(centralWidget()->mapToGlobal(area.topLeft()), area.size());
}

void TRamker::MenuItem18Click()
{
    QStringList rows;
    // The leading number keeps rows apart when two objects have the same name. It is put in first,
    // so a "%1" within a name is left as it is.
    for (int n = 0; n < kObjectCount; ++n)
        rows.append(QStringLiteral("%1: %2").arg(n + 1).arg(O[n]->text()));
    bool chosen = false;
    const QString row = QInputDialog::getItem(this, QStringLiteral("Usuń obiekt z mapy"),
                                              QStringLiteral("Który obiekt usunąć z mapy?"), rows,
                                              0, false, &chosen);
    // The position in the list gives the row: the second entry has index 1 and removes object 2.
    // Cancelling leaves `chosen` false and removes nothing.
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
    // The caller owns the standard menu, so it is deleted on return. exec() waits until the menu
    // closes, so it lives long enough, and a chosen removal runs before that.
    const std::unique_ptr<QMenu> menu(name->createStandardContextMenu());
    menu->addSeparator();
    QAction *kill = menu->addAction(QStringLiteral("Usuń obiekt z mapy"));
    kill->setObjectName(QStringLiteral("killObject"));
    connect(kill, &QAction::triggered, this, [this, row] { station_.killObject(row); });
    // The position comes relative to the name field, while a menu opens at screen coordinates.
    menu->exec(name->mapToGlobal(position));
}

void TRamker::MenuItem16Click()
{
    // The item's tick has already flipped; the hints follow it.
    const bool on = MenuItem16->isChecked();
    for (const QString &name : hintedControls()) {
        // A name without a control is passed over. Switching off clears the tooltip of each listed
        // control, including one set at start-up.
        if (auto *control = centralWidget()->findChild<QWidget *>(name))
            control->setToolTip(on ? hintText(name) : QString());
    }
}

// Shows a whole configuration the session has taken over. Each control goes through place(), so a
// text that is in no list is still shown as it is.
void TRamker::placeEntries(const Configuration &configuration)
{
    for (int line = 1; line <= kConfigurationLines; ++line)
        place(lineControl(line), configuration.line(line));
}

// Changes only what can be picked: the text in each field stays, even when its port is missing
// from the new list.
void TRamker::setPortLists(const QStringList &rsoptionItems, const QStringList &connoptionItems)
{
    replaceItems(rsoption, rsoptionItems);
    replaceItems(connoption, connoptionItems);
}

void TRamker::setObjectRowGreyed(int row, bool greyed)
{
    // A reference, so the assignment below updates the stored state of the row. Rows count from 1
    // here and the array from 0.
    bool &state = rowGreyed_[row - 1];
    // A repeated signal with the same state ends here and spares five controls a new palette and
    // repaint.
    if (state == greyed)
        return;
    state = greyed;
    const int n = row - 1;
    for (QWidget *control :
         std::initializer_list<QWidget *>{O[n], Path[n], C[n], Pos[n], Timing[n]}) {
        if (greyed) {
            QPalette palette = control->palette();
            // Only the background changes; the controls stay enabled and can still be edited.
            palette.setColor(QPalette::Base, switchedOffColour());
            control->setPalette(palette);
        } else {
            control->setPalette(QPalette()); // back to the control's own colours
        }
    }
}
