/*
 * Builds the main window's controls, menus and line table, and starts nothing. Widgets are made
 * without a parent, gathered into group boxes and columns, and come under the window's ownership
 * when the central widget is set. The menus are written as tables of rows, which one helper turns
 * into actions and stores in the window's members. buildControls() has to run before
 * buildLineTable(), because the table copies the control pointers that it sets. The design names
 * given here as object names are also what the style sheet of the START button selects by.
 */
#include "antenna.h"
#include "hints.h"
#include "port_combo_box.h"
#include "ramker.h"
#include "status_fields.h"
#include "validators.h"

#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

// The window's form: its controls with their design names and texts, and its menus.

namespace {

// Both intervals are in milliseconds: 60000 is one minute and 1000 is one second.
constexpr int kTimer1Interval = 60000;
constexpr int kTimer2Interval = 1000;

// The program's own path list, then what the Polish network recommends beyond it: SP3-3
// (the regional path, every 30 minutes), WIDE1-1,WIDE2-1 and RFONLY (kept on the radio).
const QStringList &pathItems()
{
    // Built on the first call and shared afterwards by reference, since the width measurement and
    // six combo boxes all read it.
    static const QStringList items = {
        "Path",           "NOGATE",         "WIDE1-1", "WIDE1-1,NOGATE",  "WIDE2-1", "WIDE2-2",
        "WIDE2-1,NOGATE", "WIDE2-2,NOGATE", "SP3-3",   "WIDE1-1,WIDE2-1", "RFONLY"};
    return items;
}

// The box starts without a parent. Setting the layout moves the widgets already in it under the
// box, so the caller has to place only the box itself.
QGroupBox *group(const QString &title, QLayout *layout)
{
    auto *box = new QGroupBox(title);
    box->setLayout(layout);
    return box;
}

// One item of a menu: the window's member, its design name, text, shortcut (portable text)
// and handler. A row without a member is a separator.
struct MenuItemDesign {
    // One value per item, so a row is either greyed at the start or checkable, not both.
    enum State { Enabled, Greyed, Checkable };
    // A pointer to a member, not to an action: it tells addMenu() which field of the window
    // receives the action once it has been made. Null marks a separator.
    QAction *TRamker::*member = nullptr;
    const char *name = nullptr;
    const char *text = nullptr;
    const char *shortcut = "";
    // Takes no arguments, so the checked flag that QAction::triggered carries is dropped. Null
    // leaves the action unconnected.
    void (TRamker::*handler)() = nullptr;
    State state = Enabled;
};

// With every field at its default the member pointer is null, which is the test addMenu() makes.
constexpr MenuItemDesign kSeparator{};

// The initializer_list does not own its rows; they last as long as the braced expression they were
// written in. Pass a MenuDesign straight to addMenu(), as buildMenus() does, and do not keep one
// for later.
struct MenuDesign {
    const char *name;
    const char *title;
    std::initializer_list<MenuItemDesign> items;
};

// Appends one menu to the window's menu bar, so the order of the calls is the order of the menus.
// Rows are handled from top to bottom, and each row with a member ends up both in the menu and in
// that member of the window.
void addMenu(TRamker &window, const MenuDesign &design)
{
    QMenu *menu = window.menuBar()->addMenu(QString::fromUtf8(design.title));
    menu->setObjectName(QString::fromLatin1(design.name));
    for (const MenuItemDesign &item : design.items) {
        if (!item.member) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(QString::fromUtf8(item.text));
        action->setObjectName(QString::fromLatin1(item.name));
        // Portable text reads "Ctrl+N" the same way whatever the language of the system. The
        // default empty string gives an empty key sequence, that is, no shortcut.
        action->setShortcut(QKeySequence::fromString(QString::fromLatin1(item.shortcut),
                                                     QKeySequence::PortableText));
        action->setEnabled(item.state != MenuItemDesign::Greyed);
        action->setCheckable(item.state == MenuItemDesign::Checkable);
        if (item.handler)
            QObject::connect(action, &QAction::triggered, &window, item.handler);
        // Reads as window.*(item.member): the row's member pointer picks the field. Until this has
        // run for a row, the window's pointer for that item must not be used.
        window.*item.member = action;
    }
}

} // namespace

// Makes the controls box by box, then the log, the status panel and the columns that hold them,
// and last the timers. Sizes come from the window's font, so the form follows the font in use
// instead of fixed pixel counts.
void TRamker::buildControls()
{
    // Room for a sample is its own width plus three average characters. With an average of 7
    // pixels, a sample 120 wide gets 141, and a combo box 28 more for its arrow, 169 in all.
    const QFontMetrics metrics = fontMetrics();
    const auto widthFor = [&metrics](const QString &sample) {
        return metrics.horizontalAdvance(sample) + metrics.averageCharWidth() * 3;
    };
    const int comboExtra = metrics.averageCharWidth() * 4; // the arrow button
    const int nameWidth = widthFor(QStringLiteral("ZNAK STACJI Z SSID"));
    // The widest item decides, so a longer path added to pathItems() widens the path boxes by
    // itself.
    int pathWidth = 0;
    for (const QString &item : pathItems())
        pathWidth = std::max(pathWidth, widthFor(item) + comboExtra);
    const int commentWidth = widthFor(QStringLiteral("Symbol+Komentarz op. 434.075MHz"));
    const int positionWidth = widthFor(QStringLiteral("5215.01N/02055.60E"));
    const int timingWidth = widthFor(QStringLiteral("00")) + comboExtra;
    // The operation column shows a whole soundcard modem's address, the longest usual text.
    const int operationWidth =
        std::max(pathWidth, widthFor(QStringLiteral("KISS-TCP 127.0.0.1:8101")) + comboExtra);

    // The name is copied into a QString at once, so a temporary byte array may be passed for it.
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
    const auto setUp = [&noCompletion](QComboBox *c, const char *name, const QStringList &items,
                                       int width) {
        c->setObjectName(QString::fromLatin1(name));
        // Editable through its own line edit: unlike setEditable(), this leaves the popup
        // list to be built when it is first opened, which keeps start-up quick.
        auto *edit = new QLineEdit;
        edit->setCompleter(&noCompletion);
        // Handing over the line edit makes the box editable and gives the box ownership of it.
        c->setLineEdit(edit);
        // Has to be done before the local completer goes out of scope. The completer has no
        // parent, so taking it off does not delete it.
        edit->setCompleter(nullptr);
        // Pressing Enter on a typed value leaves the list as it is.
        c->setInsertPolicy(QComboBox::NoInsert);
        // Filling an empty box makes Qt select the first item. The timing boxes keep that, so the
        // station starts at "05" and the objects at "00"; the other boxes replace it through
        // showText().
        c->addItems(items);
        c->setFixedWidth(width);
    };
    const auto combo = [&setUp](const char *name, const QStringList &items, int width) {
        auto *c = new QComboBox;
        setUp(c, name, items, width);
        return c;
    };
    // The same set-up as combo(), for the boxes that must be a PortComboBox.
    const auto portCombo = [&setUp](const char *name, const QStringList &items, int width) {
        auto *c = new PortComboBox;
        setUp(c, name, items, width);
        return c;
    };
    // A combo box whose text is not one of its items shows it with no item selected.
    const auto showText = [](QComboBox *c, const QString &shown) {
        // The order matters: clearing the selection also empties the line edit, so the text has to
        // be set afterwards.
        c->setCurrentIndex(-1);
        c->setEditText(shown);
    };
    const QStringList stationTimings = {"05", "10", "15", "20", "30", "60"};
    // The objects get the station's six values with "00" in front, seven in all.
    const QStringList objectTimings = QStringList{"00"} + stationTimings;

    // Station row.
    CallSign = edit("CallSign", QStringLiteral("ZNAK STACJI Z SSID"), nameWidth);
    // The validator is a child of the field and is deleted with it.
    CallSign->setValidator(new UpperCaseValidator(CallSign));
    CallSignPath = combo("CallSignPath", pathItems(), pathWidth);
    showText(CallSignPath, QStringLiteral("Ścieżka"));
    CCallSign = edit("CCallSign", QStringLiteral("Symbol+Komentarz"), commentWidth);
    CPos = edit("CPos", QStringLiteral("Pozycja"), positionWidth);
    CallSignTiming = combo("CallSignTiming", stationTimings, timingWidth);
    auto *stationLayout = new QHBoxLayout;
    // The element type is spelled out because the controls have different pointer types, from
    // which a plain braced list cannot deduce one. The order is left to right.
    for (QWidget *w :
         std::initializer_list<QWidget *>{CallSign, CallSignPath, CCallSign, CPos, CallSignTiming})
        stationLayout->addWidget(w);
    auto *station = group(QStringLiteral("Stacja"), stationLayout);

    // Object rows.
    auto *objectsLayout = new QGridLayout;
    // Arrays and grid rows count from 0, names and texts from 1: n = 0 gives "O1" and "Obiekt 1"
    // in grid row 0.
    for (int n = 0; n < kObjectCount; ++n) {
        const QByteArray number = QByteArray::number(n + 1);
        O[n] = edit("O" + number, QStringLiteral("Obiekt %1").arg(n + 1), nameWidth);
        O[n]->setValidator(new TypedLengthValidator(kObjectNameLength, O[n]));
        Path[n] = combo("Path" + number, pathItems(), pathWidth);
        showText(Path[n], QStringLiteral("Ścieżka"));
        C[n] = edit("C" + number, QStringLiteral("Symbol+Komentarz"), commentWidth);
        Pos[n] = edit("Pos" + number, QStringLiteral("Pozycja"), positionWidth);
        Timing[n] = combo("Timing" + number, objectTimings, timingWidth);
        // Same order and widths as in the station row, so that the entries of both boxes
        // correspond column by column.
        const std::array<QWidget *, 5> row = {O[n], Path[n], C[n], Pos[n], Timing[n]};
        for (int column = 0; column < 5; ++column)
            objectsLayout->addWidget(row[column], n, column);
    }
    auto *objects = group(QStringLiteral("Definicje obiektów"), objectsLayout);

    // Device programming.
    rsoption = portCombo("rsoption", {QString()}, pathWidth);
    showText(rsoption, QStringLiteral("?"));
    writebtn = new QPushButton(QStringLiteral("Zapis"));
    writebtn->setObjectName(QStringLiteral("writebtn"));
    readbtn = new QPushButton(QStringLiteral("Odczyt"));
    readbtn->setObjectName(QStringLiteral("readbtn"));
    // Disabled like MenuItem12, its counterpart in the menu.
    readbtn->setEnabled(false);
    ProgressBar1 = new QProgressBar;
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    auto *programmingLayout = new QGridLayout;
    programmingLayout->addWidget(new QLabel(QStringLiteral("Port: ")), 0, 0);
    programmingLayout->addWidget(rsoption, 0, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(writebtn);
    buttons->addWidget(readbtn);
    // Row 1, column 0, one row high and two columns wide, so the buttons run under both the
    // caption and the port box.
    programmingLayout->addLayout(buttons, 1, 0, 1, 2);
    programmingLayout->addWidget(ProgressBar1, 2, 0, 1, 2);
    auto *programming = group(QStringLiteral("Programowanie ramkera"), programmingLayout);

    // Operation.
    ipoption = edit("ipoption", QStringLiteral("127.0.0.1"), operationWidth);
    portoption = edit("portoption", QStringLiteral("?"), operationWidth);
    passcode = edit("passcode", QStringLiteral("?"), operationWidth);
    // Hides the characters on the screen only; text() still returns what was typed.
    passcode->setEchoMode(QLineEdit::Password);
    passcode->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // "*"
    passcode->setValidator(new UpperCaseValidator(passcode));
    connoption = portCombo("connoption", {QStringLiteral("APRSIS")}, operationWidth);
    showText(connoption, QStringLiteral("?"));
    pspeed = combo("pspeed", {"115200", "57600", "38400", "9600", "4800", "2400", "1200", "300"},
                   operationWidth);
    // Without this the box would show "115200", its first item, as if that speed had been chosen.
    showText(pspeed, QString());
    ToggleBox1 = new QPushButton(QStringLiteral("START"));
    ToggleBox1->setObjectName(QStringLiteral("ToggleBox1"));
    // Checkable, so a click leaves it pressed until the next one, and the :checked rules of the
    // style sheet apply meanwhile.
    ToggleBox1->setCheckable(true);
    // On, it reads at a glance: green, pressed in, the caption bold and white; off, a plain
    // button. The caption stays "START" either way.
    ToggleBox1->setStyleSheet(
        QStringLiteral("QPushButton#ToggleBox1 { padding: 4px 12px; }"
                       "QPushButton#ToggleBox1:checked { background-color: #2e7d32; color: white;"
                       " font-weight: bold; border: 2px inset #1b5e20; border-radius: 3px; }"
                       "QPushButton#ToggleBox1:checked:hover { background-color: #388e3c; }"));
    const auto label = [](const char *name, const QString &shown) {
        auto *l = new QLabel(shown);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    Label4 = label("Label4", QStringLiteral("M"));
    Label7 = label("Label7", QStringLiteral(":"));
    Label8 = label("Label8", QStringLiteral("S"));
    // The counters change every minute and every second: at a fixed size a change repaints
    // the label alone instead of laying out the whole window again.
    for (QLabel *counter : {Label4, Label8}) {
        // The widest of the three samples wins: with "00" 16 pixels wide, M 11 and S 9, both
        // counters become 16 wide. A text wider than these samples would be cut off, so a longer
        // one needs its own sample here.
        const QFontMetrics counterMetrics = counter->fontMetrics();
        const int widest = std::max({counterMetrics.horizontalAdvance(QStringLiteral("00")),
                                     counterMetrics.horizontalAdvance(QStringLiteral("M")),
                                     counterMetrics.horizontalAdvance(QStringLiteral("S"))});
        counter->setFixedSize(widest, counter->sizeHint().height());
        counter->setAutoFillBackground(true); // opaque: nothing under it is painted again
    }
    Label4->setAlignment(Qt::AlignRight | Qt::AlignVCenter); // minutes close up to the colon
    Image1 = label("Image1", QString());
    // Three text heights: 48 for a font 16 high.
    const int pictureSize = metrics.height() * 3;
    Image1->setPixmap(drawAntenna(pictureSize, devicePixelRatioF()));

    auto *operationLayout = new QGridLayout;
    // The position in this array is the row in the grid. The captions are UTF-8 literals and are
    // converted as such below.
    const std::array<std::pair<const char *, QWidget *>, 5> fields = {{
        {"Adres serwera:", ipoption},
        {"Port serwera: ", portoption},
        {"hasło:", passcode},
        {"Tryb pracy / Port:", connoption},
        {"Prędkosc", pspeed},
    }};
    for (int row = 0; row < int(fields.size()); ++row) {
        operationLayout->addWidget(new QLabel(QString::fromUtf8(fields[row].first)), row, 0);
        operationLayout->addWidget(fields[row].second, row, 1);
    }
    auto *timeLayout = new QHBoxLayout;
    timeLayout->setSpacing(2);
    timeLayout->addWidget(Label4);
    timeLayout->addWidget(Label7);
    timeLayout->addWidget(Label8);
    // Takes up the spare width, which keeps minutes, colon and seconds together on the left.
    timeLayout->addStretch();
    auto *startColumn = new QVBoxLayout;
    startColumn->addWidget(ToggleBox1);
    startColumn->addLayout(timeLayout);
    auto *startRow = new QHBoxLayout;
    // The stretch factor of 1 gives spare width to the START column, while the picture keeps its
    // own size.
    startRow->addLayout(startColumn, 1);
    startRow->addWidget(Image1, 0, Qt::AlignRight | Qt::AlignVCenter);
    // The five fields take rows 0 to 4, so this lands in row 5 across both columns. Using the
    // array's size keeps it below the last field when one is added.
    operationLayout->addLayout(startRow, int(fields.size()), 0, 1, 2);
    auto *operation = group(QStringLiteral("Praca jako ramker"), operationLayout);

    log = new QPlainTextEdit(QStringLiteral("Log systemowy"));
    log->setObjectName(QStringLiteral("log"));
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Once the limit is reached, the oldest lines drop off the top as new ones are appended.
    log->setMaximumBlockCount(Station::kLogLineLimit);
    // Six lines of text, the frame above and below, and 8 pixels to spare: a line spacing of 16
    // and a frame of 1 give 96 + 2 + 8 = 106.
    log->setFixedHeight(metrics.lineSpacing() * 6 + 2 * log->frameWidth() + 8);

    Panel1 = new QWidget;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // Needs Panel1 as its argument and supplies the three pointers that follow, so it stands
    // between them.
    status_ = std::make_unique<StatusFields>(Panel1);
    // This bar sits in Panel1 and is not installed with setStatusBar(). Code that wants it must
    // use StatusBar1, since QMainWindow::statusBar() would create another, empty one.
    StatusBar1 = status_->bar();
    StatusOutcome = status_->outcome();
    StatusNext = status_->next();
    auto *panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(status_->heard());
    panelLayout->addWidget(StatusBar1);

    auto *left = new QVBoxLayout;
    // Kept because this column holds the station fields, the object fields and the log, the part
    // of the window that editingArea() is about.
    editingColumn_ = left;
    left->addWidget(station);
    left->addWidget(objects);
    left->addWidget(log);
    auto *right = new QVBoxLayout;
    right->addWidget(programming);
    right->addWidget(operation);
    // Keeps the two boxes at the top when the left column is taller.
    right->addStretch();
    auto *columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);
    auto *central = new QWidget;
    auto *centralLayout = new QVBoxLayout(central);
    centralLayout->addLayout(columns);
    centralLayout->addWidget(Panel1);
    // From here on the window owns the whole tree of boxes and controls and deletes it with
    // itself.
    setCentralWidget(central);

    // Both timers get their interval here but are not started.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kTimer1Interval);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(kTimer2Interval);

    // Only the path of the station shows its hint until the operator switches hints on.
    CallSignPath->setToolTip(hintText(QStringLiteral("CallSignPath")));
}

// Adds the three menus in the order they appear in the bar. A row gives member, design name, text,
// shortcut, handler and state; where the state is left out the item starts enabled.
void TRamker::buildMenus()
{
    addMenu(
        *this,
        {"MenuItem1",
         "Plik",
         {
             {&TRamker::MenuItem15, "MenuItem15", "Nowy", "Ctrl+N", &TRamker::MenuItem15Click,
              MenuItemDesign::Greyed},
             {&TRamker::MenuItem2, "MenuItem2", "Otwórz", "Ctrl+O", &TRamker::MenuItem2Click},
             {&TRamker::MenuItem13, "MenuItem13", "Zapisz", "Ctrl+S", &TRamker::MenuItem13Click},
             {&TRamker::MenuItem3, "MenuItem3", "Zapisz jako", "", &TRamker::MenuItem3Click},
             kSeparator,
             // Ctrl+X ends the program only where it means nothing else: an edit
             // field with the focus claims the key for its own cut command first.
             {&TRamker::MenuItem4, "MenuItem4", "Zamknij program", "Ctrl+X",
              &TRamker::MenuItem4Click},
         }});
    // MenuItem11 has no slot of its own and calls writebtnClick(). MenuItem19 starts greyed while
    // MenuItem18 is enabled, so at the start a removal can be begun but not broken off.
    addMenu(
        *this,
        {"MenuItem6",
         "Akcja",
         {
             {&TRamker::MenuItem7, "MenuItem7", "Wyslij bikon", "F9", &TRamker::MenuItem7Click},
             {&TRamker::MenuItem8, "MenuItem8", "Wyslij aktywne obiekty", "F10",
              &TRamker::MenuItem8Click},
             {&TRamker::MenuItem17, "MenuItem17", "Podgląd ramek", "F8", &TRamker::MenuItem17Click},
             {&TRamker::MenuItem20, "MenuItem20", "Mapa", "F7", &TRamker::MenuItem20Click},
             kSeparator,
             {&TRamker::MenuItem18, "MenuItem18", "Usuń obiekt z mapy", "",
              &TRamker::MenuItem18Click},
             {&TRamker::MenuItem19, "MenuItem19", "Przerwij usuwanie obiektu", "",
              &TRamker::MenuItem19Click, MenuItemDesign::Greyed},
             kSeparator,
             {&TRamker::MenuItem11, "MenuItem11", "Programuj urządzenie", "Ctrl+F10",
              &TRamker::writebtnClick},
             // Reading the device back does not exist yet.
             {&TRamker::MenuItem12, "MenuItem12", "Czytaj urządzenie", "Ctrl+F11", nullptr,
              MenuItemDesign::Greyed},
         }});
    // MenuItem16 is the one checkable item and starts unchecked, which agrees with buildControls()
    // giving a hint to the station's path alone.
    addMenu(*this,
            {"MenuItem10",
             "Pomoc",
             {
                 {&TRamker::MenuItem16, "MenuItem16", "Pokaż podpowiedzi w dymkach", "",
                  &TRamker::MenuItem16Click, MenuItemDesign::Checkable},
                 {&TRamker::MenuItem9, "MenuItem9", "O programie", "F1", &TRamker::MenuItem9Click},
             }});
}

// Maps each line number of the configuration to its control, for lineControl(). Six rows of five
// fields make 30 entries and the six single settings below complete the 36 lines. It copies
// pointers, so a control replaced later would need its entry set again.
void TRamker::buildLineTable()
{
    const auto put = [this](EntryField field, int row, QWidget *control) {
        lineControls_[configurationLine(field, row) - 1] = control;
    };
    // Row 0 is the station.
    put(EntryField::Name, 0, CallSign);
    put(EntryField::Comment, 0, CCallSign);
    put(EntryField::Position, 0, CPos);
    put(EntryField::Path, 0, CallSignPath);
    put(EntryField::Interval, 0, CallSignTiming);
    // Objects follow as rows 1 to 5, hence n + 1: O[0], the first object, is row 1.
    for (int n = 0; n < kObjectCount; ++n) {
        put(EntryField::Name, n + 1, O[n]);
        put(EntryField::Comment, n + 1, C[n]);
        put(EntryField::Position, n + 1, Pos[n]);
        put(EntryField::Path, n + 1, Path[n]);
        put(EntryField::Interval, n + 1, Timing[n]);
    }
    // These settings belong to no row, so their line numbers come from constants instead of
    // configurationLine().
    lineControls_[kRsoptionLine - 1] = rsoption;
    lineControls_[kConnoptionLine - 1] = connoption;
    lineControls_[kIpoptionLine - 1] = ipoption;
    lineControls_[kPortoptionLine - 1] = portoption;
    lineControls_[kPasscodeLine - 1] = passcode;
    lineControls_[kPspeedLine - 1] = pspeed;
}
