#include "ramker.h"

#include "hints.h"
#include "validators.h"
#include "widget_dialogs.h"

#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <vector>

TRamker *Ramker = nullptr;

namespace {

constexpr int kObjectNameLimit = 9;
constexpr int kTimer1Interval = 60000;
constexpr int kTimer2Interval = 1000;

const QStringList &pathItems()
{
    static const QStringList items = {"Path",    "NOGATE",  "WIDE1-1",        "WIDE1-1,NOGATE",
                                      "WIDE2-1", "WIDE2-2", "WIDE2-1,NOGATE", "WIDE2-2,NOGATE"};
    return items;
}

QString text(const QWidget *control)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(control))
        return edit->text();
    return static_cast<const QComboBox *>(control)->currentText();
}

// Places `value` as an edit would. A field with a validator shows the text as its
// validator makes it (capitals); running it here first keeps a text that the field
// already shows, in whatever letter case it was stored, from counting as a change.
void place(QLineEdit *edit, const QString &value)
{
    QString shown = value;
    if (const QValidator *validator = edit->validator()) {
        int pos = 0;
        validator->validate(shown, pos);
    }
    if (edit->text() != shown)
        edit->setText(shown);
}

// Selects the item with exactly this text if there is one; otherwise no item is selected
// and the combo box shows the text as given. A change of the shown text runs the change
// handling once.
void place(QComboBox *combo, const QString &value)
{
    const int index = combo->findText(value);
    const bool changes = combo->currentText() != value;
    if (index >= 0) {
        QSignalBlocker blocker(changes ? nullptr : combo);
        combo->setCurrentIndex(index);
        return;
    }
    {
        QSignalBlocker blocker(combo);
        combo->setCurrentIndex(-1);
        if (!changes)
            combo->setEditText(value);
    }
    if (changes)
        combo->setEditText(value);
}

void placeAny(QWidget *control, const QString &value)
{
    if (auto *edit = qobject_cast<QLineEdit *>(control))
        place(edit, value);
    else
        place(static_cast<QComboBox *>(control), value);
}

// Replaces the list of a combo box and keeps the text it shows, without change handling.
void replaceItems(QComboBox *combo, const QStringList &items)
{
    const QString shown = combo->currentText();
    QSignalBlocker blocker(combo);
    combo->clear();
    combo->addItems(items);
    combo->setCurrentIndex(combo->findText(shown));
    combo->setEditText(shown);
}

// A small mast with radio waves for the "Praca jako ramker" group.
QPixmap drawAntenna(int size, qreal ratio)
{
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QPointF top(s * 0.5, s * 0.3);

    QPen mast(QColor(60, 60, 70), s * 0.045, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(mast);
    p.drawLine(top, QPointF(s * 0.3, s * 0.92));
    p.drawLine(top, QPointF(s * 0.7, s * 0.92));
    p.drawLine(QPointF(s * 0.38, s * 0.68), QPointF(s * 0.62, s * 0.68));
    p.drawLine(QPointF(s * 0.42, s * 0.52), QPointF(s * 0.58, s * 0.52));
    p.drawLine(QPointF(s * 0.34, s * 0.8), QPointF(s * 0.66, s * 0.8));

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 40, 40));
    p.drawEllipse(top, s * 0.06, s * 0.06);

    QPen wave(QColor(30, 110, 200), s * 0.04, Qt::SolidLine, Qt::RoundCap);
    p.setPen(wave);
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 3; ++i) {
        const qreal r = s * 0.1 * i + s * 0.04;
        const QRectF arc(top.x() - r, top.y() - r, 2 * r, 2 * r);
        p.drawArc(arc, 30 * 16, 60 * 16);
        p.drawArc(arc, 90 * 16, 60 * 16);
    }
    return pixmap;
}

QGroupBox *group(const QString &title, QLayout *layout)
{
    auto *box = new QGroupBox(title);
    box->setLayout(layout);
    return box;
}

} // namespace

TRamker::TRamker(const Setup &setup, QWidget *parent)
    : QMainWindow(parent)
{
    Ramker = this;
    setObjectName(QStringLiteral("Ramker"));
    setWindowTitle(QStringLiteral("Taviron"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    if (setup.dialogs) {
        dialogs_ = setup.dialogs;
    } else {
        ownDialogs_ = std::make_unique<WidgetDialogs>(this);
        dialogs_ = ownDialogs_.get();
    }
    document_ = std::make_unique<Document>(static_cast<UserInterface &>(*this),
                                           SettingsFile(setup.settingsPath), setup.serialPorts);

    buildControls();
    buildMenus();
    connectHandlers();
    FormCreate();

    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    placeCentred();
}

TRamker::~TRamker()
{
    if (Ramker == this)
        Ramker = nullptr;
}

QColor TRamker::switchedOffColour()
{
    // Light grey-blue, as Windows paints an inactive title bar's gradient; Qt's palette
    // has no role for that colour.
    return QColor(215, 228, 242);
}

void TRamker::buildControls()
{
    const QFontMetrics metrics = fontMetrics();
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
    const auto combo = [&noCompletion](const char *name, const QStringList &items, int width) {
        auto *c = new QComboBox;
        c->setObjectName(QString::fromLatin1(name));
        // Editable through its own line edit: unlike setEditable(), this leaves the popup
        // list to be built when it is first opened, which keeps start-up quick.
        auto *edit = new QLineEdit;
        edit->setCompleter(&noCompletion);
        c->setLineEdit(edit);
        edit->setCompleter(nullptr);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->addItems(items);
        c->setFixedWidth(width);
        return c;
    };
    // A combo box whose text is not one of its items shows it with no item selected.
    const auto showText = [](QComboBox *c, const QString &shown) {
        c->setCurrentIndex(-1);
        c->setEditText(shown);
    };
    const QStringList stationTimings = {"05", "10", "15", "20", "30", "60"};
    const QStringList objectTimings = QStringList{"00"} + stationTimings;

    // Station row.
    CallSign = edit("CallSign", QStringLiteral("ZNAK STACJI Z SSID"), nameWidth);
    CallSign->setValidator(new UpperCaseValidator(CallSign));
    CallSignPath = combo("CallSignPath", pathItems(), pathWidth);
    showText(CallSignPath, QStringLiteral("Ścieżka"));
    CCallSign = edit("CCallSign", QStringLiteral("Symbol+Komentarz"), commentWidth);
    CPos = edit("CPos", QStringLiteral("Pozycja"), positionWidth);
    CallSignTiming = combo("CallSignTiming", stationTimings, timingWidth);
    auto *stationLayout = new QHBoxLayout;
    for (QWidget *w :
         std::initializer_list<QWidget *>{CallSign, CallSignPath, CCallSign, CPos, CallSignTiming})
        stationLayout->addWidget(w);
    auto *station = group(QStringLiteral("Stacja"), stationLayout);

    // Object rows.
    auto *objectsLayout = new QGridLayout;
    for (int n = 0; n < kObjectCount; ++n) {
        const QByteArray number = QByteArray::number(n + 1);
        O[n] = edit("O" + number, QStringLiteral("Obiekt %1").arg(n + 1), nameWidth);
        O[n]->setValidator(new TypedLengthValidator(kObjectNameLimit, O[n]));
        Path[n] = combo("Path" + number, pathItems(), pathWidth);
        showText(Path[n], QStringLiteral("Ścieżka"));
        C[n] = edit("C" + number, QStringLiteral("Symbol+Komentarz"), commentWidth);
        Pos[n] = edit("Pos" + number, QStringLiteral("Pozycja"), positionWidth);
        Timing[n] = combo("Timing" + number, objectTimings, timingWidth);
        const std::array<QWidget *, 5> row = {O[n], Path[n], C[n], Pos[n], Timing[n]};
        for (int column = 0; column < 5; ++column)
            objectsLayout->addWidget(row[column], n, column);
    }
    O[4]->installEventFilter(this);
    auto *objects = group(QStringLiteral("Definicje obiektów"), objectsLayout);

    // Device programming.
    rsoption = combo("rsoption", {QString()}, pathWidth);
    showText(rsoption, QStringLiteral("?"));
    writebtn = new QPushButton(QStringLiteral("Zapis"));
    writebtn->setObjectName(QStringLiteral("writebtn"));
    readbtn = new QPushButton(QStringLiteral("Odczyt"));
    readbtn->setObjectName(QStringLiteral("readbtn"));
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
    connoption = combo("connoption", {QStringLiteral("APRSIS")}, pathWidth);
    showText(connoption, QStringLiteral("?"));
    pspeed = combo("pspeed", {"115200", "57600", "38400", "9600", "4800", "2400", "1200", "300"},
                   pathWidth);
    showText(pspeed, QString());
    ToggleBox1 = new QPushButton(QStringLiteral("START"));
    ToggleBox1->setObjectName(QStringLiteral("ToggleBox1"));
    ToggleBox1->setCheckable(true);
    const auto label = [](const char *name, const QString &shown) {
        auto *l = new QLabel(shown);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    Label4 = label("Label4", QStringLiteral("M"));
    Label7 = label("Label7", QStringLiteral(":"));
    Label8 = label("Label8", QStringLiteral("S"));
    Image1 = label("Image1", QString());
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
    operationLayout->addLayout(startRow, int(fields.size()), 0, 1, 2);
    auto *operation = group(QStringLiteral("Praca jako ramker"), operationLayout);

    log = new QPlainTextEdit(QStringLiteral("Log systemowy"));
    log->setObjectName(QStringLiteral("log"));
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log->setFixedHeight(metrics.lineSpacing() * 6 + 2 * log->frameWidth() + 8);

    Panel1 = new QWidget;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    StatusBar1 = new QStatusBar(Panel1);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    auto *panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(StatusBar1);

    auto *left = new QVBoxLayout;
    left->addWidget(station);
    left->addWidget(objects);
    left->addWidget(log);
    auto *right = new QVBoxLayout;
    right->addWidget(programming);
    right->addWidget(operation);
    right->addStretch();
    auto *columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);
    auto *central = new QWidget;
    auto *centralLayout = new QVBoxLayout(central);
    centralLayout->addLayout(columns);
    centralLayout->addWidget(Panel1);
    setCentralWidget(central);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kTimer1Interval);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(kTimer2Interval);

    // Only the path of the station shows its hint until the operator switches hints on.
    CallSignPath->setToolTip(hintText(QStringLiteral("CallSignPath")));
}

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
    action->addSeparator();
    MenuItem11 =
        item(action, "MenuItem11", "Programuj urządzenie", QKeySequence(Qt::CTRL | Qt::Key_F10));
    MenuItem12 =
        item(action, "MenuItem12", "Czytaj urządzenie", QKeySequence(Qt::CTRL | Qt::Key_F11));
    MenuItem12->setEnabled(false);

    QMenu *help = menuBar()->addMenu(QStringLiteral("Pomoc"));
    help->setObjectName(QStringLiteral("MenuItem10"));
    MenuItem16 = item(help, "MenuItem16", "Pokaż podpowiedzi w dymkach");
    MenuItem16->setCheckable(true);
    MenuItem9 = item(help, "MenuItem9", "O programie", QKeySequence(Qt::Key_F1));
}

void TRamker::connectHandlers()
{
    std::vector<QLineEdit *> edits = {CallSign, CCallSign, CPos, ipoption};
    std::vector<QComboBox *> combos = {CallSignPath, CallSignTiming, connoption};
    for (int n = 0; n < kObjectCount; ++n) {
        edits.insert(edits.end(), {O[n], C[n], Pos[n]});
        combos.insert(combos.end(), {Path[n], Timing[n]});
    }
    for (QLineEdit *e : edits)
        connect(e, &QLineEdit::textChanged, this, &TRamker::zablokuj_wysylanie);
    for (QComboBox *c : combos)
        connect(c, &QComboBox::currentTextChanged, this, &TRamker::zablokuj_wysylanie);
    connect(rsoption, &QComboBox::currentTextChanged, this, &TRamker::rsoptionChange);

    connect(writebtn, &QPushButton::clicked, this, &TRamker::writebtnClick);
    connect(readbtn, &QPushButton::clicked, this, &TRamker::readbtnClick);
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
    connect(MenuItem11, &QAction::triggered, this, &TRamker::writebtnClick);
    connect(MenuItem16, &QAction::triggered, this, &TRamker::MenuItem16Click);
    connect(MenuItem9, &QAction::triggered, this, &TRamker::MenuItem9Click);
}

void TRamker::FormCreate()
{
    document_->formCreate();
}

void TRamker::placeCentred()
{
    const QScreen *screen = this->screen();
    if (!screen)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

bool TRamker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == O[4] && event->type() == QEvent::Leave)
        O5MouseLeave();
    return QMainWindow::eventFilter(watched, event);
}

void TRamker::zablokuj_wysylanie()
{
    document_->zablokuj_wysylanie();
}

void TRamker::rsoptionChange()
{
    document_->rsoptionChange();
}

void TRamker::MenuItem2Click()
{
    document_->open();
}

void TRamker::MenuItem13Click()
{
    document_->save();
}

void TRamker::MenuItem3Click()
{
    document_->saveAs();
}

void TRamker::MenuItem4Click()
{
    close();
    QCoreApplication::quit();
}

// Sending, the scheduler and device programming come with their own commands; their
// menu items, buttons and timers are here already.
void TRamker::MenuItem7Click() {}
void TRamker::MenuItem8Click() {}
void TRamker::ToggleBox1Change() {}
void TRamker::Timer1Timer() {}
void TRamker::Timer2Timer() {}
void TRamker::writebtnClick() {}
void TRamker::readbtnClick() {}

void TRamker::MenuItem9Click()
{
    dialogs_->showMessage(document_->aboutText());
}

void TRamker::MenuItem15Click() {}

void TRamker::MenuItem16Click()
{
    // The item's tick has already flipped; the hints follow it.
    const bool on = MenuItem16->isChecked();
    for (const QString &name : hintedControls()) {
        if (auto *control = centralWidget()->findChild<QWidget *>(name))
            control->setToolTip(on ? hintText(name) : QString());
    }
}

void TRamker::O5MouseLeave() {}

QWidget *TRamker::lineControl(int line) const
{
    // Same order as the configuration file: names, symbol-and-comments, positions, paths,
    // intervals (station, then objects 1 to 5), then the port and connection values.
    constexpr int rows = 1 + kObjectCount;
    const int index = line - 1;
    if (index < 5 * rows) {
        const int kind = index / rows;
        const int row = index % rows;
        if (row == 0) {
            const std::array<QWidget *, 5> station = {CallSign, CCallSign, CPos, CallSignPath,
                                                      CallSignTiming};
            return station[kind];
        }
        const int n = row - 1;
        const std::array<QWidget *, 5> object = {O[n], C[n], Pos[n], Path[n], Timing[n]};
        return object[kind];
    }
    const std::array<QWidget *, 6> rest = {rsoption,   connoption, ipoption,
                                           portoption, passcode,   pspeed};
    return rest[index - 5 * rows];
}

void TRamker::showMessage(const QString &text)
{
    dialogs_->showMessage(text);
}

void TRamker::reportError(const QString &text)
{
    dialogs_->reportError(text);
}

std::optional<QString> TRamker::askOpenFile()
{
    return dialogs_->askOpenFile();
}

std::optional<QString> TRamker::askSaveFile(const QString &presetName)
{
    return dialogs_->askSaveFile(presetName);
}

void TRamker::setCaption(const QString &caption)
{
    setWindowTitle(caption);
}

void TRamker::setStatusText(const QString &text)
{
    StatusBar1->showMessage(text);
}

Configuration TRamker::entries() const
{
    Configuration configuration;
    for (int line = 1; line <= kConfigurationLines; ++line)
        configuration.line(line) = text(lineControl(line));
    return configuration;
}

void TRamker::placeEntries(const Configuration &configuration)
{
    for (int line = 1; line <= kConfigurationLines; ++line)
        placeAny(lineControl(line), configuration.line(line));
}

void TRamker::setPortLists(const QStringList &rsoptionItems, const QStringList &connoptionItems)
{
    replaceItems(rsoption, rsoptionItems);
    replaceItems(connoption, connoptionItems);
}

void TRamker::setObjectRowGreyed(int row, bool greyed)
{
    bool &state = rowGreyed_[row - 1];
    if (state == greyed)
        return;
    state = greyed;
    const int n = row - 1;
    for (QWidget *control :
         std::initializer_list<QWidget *>{O[n], Path[n], C[n], Pos[n], Timing[n]}) {
        if (greyed) {
            QPalette palette = control->palette();
            palette.setColor(QPalette::Base, switchedOffColour());
            control->setPalette(palette);
        } else {
            control->setPalette(QPalette()); // back to the control's own colours
        }
    }
}

void TRamker::setStartToggle(bool on)
{
    ToggleBox1->setChecked(on);
}
