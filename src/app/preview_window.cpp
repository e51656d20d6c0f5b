/*
 * Shows the frames the station would send as text, with the settings for watching and fallback and
 * a converter from coordinates to a position field. The controls pass changes to the station, and
 * its signals bring the controls and the text up to date, so the station holds the settings and
 * the window only mirrors them. convert() leaves its result in position_, which putPosition()
 * writes to the chosen row. placement() works out where the window goes from rectangles alone, and
 * placeBeside() applies the result. The clock timer runs only between a show and a hide.
 */
#include "preview_window.h"

#include "aprs/position.h"
#include "aprs/position_field.h"
#include "beacon/fallback.h"
#include "beacon/station.h"
#include "map/locator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// With the current time in the objects the preview moves on with the clock.
constexpr int kClockRefreshMs = 15'000;
} // namespace

// The widgets are built and given their limits before any signal is connected, so a value moved by
// setRange() does not reach the station. The starting values are loaded last, and the size is
// taken after that because the texts affect the size hint.
PreviewWindow::PreviewWindow(Station &station, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , station_(station)
{
    setObjectName(QStringLiteral("PreviewWindow"));
    setWindowTitle(QStringLiteral("Podgląd ramek – Taviron"));

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    text = new QPlainTextEdit;
    text->setObjectName(QStringLiteral("previewText"));
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A long line wraps at the window's edge; its visible line end shows where it stops.
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text->setFont(fixed);
    // Room for a whole line of a frame by preference; on a small screen a narrower window,
    // its lines wrapped, leaves the main window's fields in view.
    const QFontMetrics metrics(fixed);
    // The font is fixed-width, so one letter's advance is the width of a column. At 8 pixels the
    // text needs at least 44 columns, 352 pixels, and prefers 90, which is 720.
    const int column = metrics.horizontalAdvance(QLatin1Char('x'));
    text->setMinimumSize(column * 44, metrics.lineSpacing() * 12);
    preferredText_ = QSize(column * 90, metrics.lineSpacing() * 30);

    utcTime = new QCheckBox(QStringLiteral("Czas UTC w obiektach (zamiast stałego 111111z)"));
    utcTime->setObjectName(QStringLiteral("utcTime"));

    coordinates = new QLineEdit;
    coordinates->setObjectName(QStringLiteral("coordinates"));
    coordinates->setPlaceholderText(QStringLiteral("52.25025, 20.92667"));
    table = new QComboBox;
    table->setObjectName(QStringLiteral("table"));
    // The label is for the operator; the item's data is the bare table symbol, which convert()
    // reads. Each item needs data of at least one character, since convert() takes the first
    // without a check.
    table->addItem(QStringLiteral("/ główna"), QStringLiteral("/"));
    table->addItem(QStringLiteral("\\ zapasowa"), QStringLiteral("\\"));
    for (char c = '0'; c <= '9'; ++c)
        table->addItem(QStringLiteral("%1 nakładka").arg(c), QString(QLatin1Char(c)));
    for (char c = 'A'; c <= 'Z'; ++c)
        table->addItem(QStringLiteral("%1 nakładka").arg(c), QString(QLatin1Char(c)));
    converted = new QLabel;
    converted->setObjectName(QStringLiteral("converted"));
    converted->setFont(fixed);
    converted->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // What was understood can be long: it wraps rather than widen the window.
    converted->setWordWrap(true);
    targetRow = new QComboBox;
    targetRow->setObjectName(QStringLiteral("targetRow"));
    // The beacon comes first and object n has index n, so putPosition() can use the index as the
    // row number.
    targetRow->addItem(QStringLiteral("Bikon"));
    for (int n = 1; n <= kObjectCount; ++n)
        targetRow->addItem(QStringLiteral("Obiekt %1").arg(n));
    putIn = new QPushButton(QStringLiteral("Wstaw do pozycji"));
    putIn->setObjectName(QStringLiteral("putIn"));
    showMap = new QPushButton(QStringLiteral("Mapa"));
    showMap->setObjectName(QStringLiteral("showMap"));
    showMap->setToolTip(QStringLiteral("Pozycje na mapie; kliknięcie mapy wstawia pozycję (F7)"));

    auto *helperLayout = new QGridLayout;
    helperLayout->addWidget(new QLabel(QStringLiteral("Stopnie:")), 0, 0);
    helperLayout->addWidget(coordinates, 0, 1, 1, 3);
    helperLayout->addWidget(new QLabel(QStringLiteral("Tablica:")), 1, 0);
    helperLayout->addWidget(table, 1, 1);
    helperLayout->addWidget(converted, 1, 2, 1, 2);
    helperLayout->addWidget(new QLabel(QStringLiteral("Wiersz:")), 2, 0);
    helperLayout->addWidget(targetRow, 2, 1);
    helperLayout->addWidget(putIn, 2, 2);
    helperLayout->addWidget(showMap, 2, 3, Qt::AlignLeft);
    helperLayout->setColumnStretch(3, 1);
    auto *helper = new QGroupBox(QStringLiteral("Pozycja z mapy lub GPS"));
    helper->setLayout(helperLayout);

    watch = new QCheckBox(QStringLiteral("Sprawdzaj, czy ramki dotarły"));
    watch->setObjectName(QStringLiteral("watch"));
    watchSeconds = new QSpinBox;
    watchSeconds->setObjectName(QStringLiteral("watchSeconds"));
    watchSeconds->setRange(Station::kWatchSecondsMin, Station::kWatchSecondsMax);
    watchSeconds->setSuffix(QStringLiteral(" s"));
    watchServer = new QLineEdit;
    watchServer->setObjectName(QStringLiteral("watchServer"));
    watchServer->setPlaceholderText(QStringLiteral("np. euro.aprs2.net:14580"));
    watchServer->setToolTip(QStringLiteral(
        "Serwer APRS-IS, na którym program szuka własnych ramek, gdy wysyła przez modem "
        "lub TNC. Puste: tylko nasłuch modemu KISS-TCP."));
    fallback = new QCheckBox(QStringLiteral("Gdy żaden iGate nie przekaże ramki, wyślij ją "
                                            "przez APRS-IS po:"));
    fallback->setObjectName(QStringLiteral("fallback"));
    fallback->setToolTip(QStringLiteral(
        "Przy modemie lub TNC: ramkę, której w tym czasie nie przekazał do APRS-IS żaden "
        "iGate, program wysyła raz do serwera z pliku (Adres serwera, Port serwera, hasło), "
        "ze ścieżką TCPIP*. Nigdy ramek z NOGATE lub RFONLY w ścieżce. Włącza sprawdzanie."));
    fallbackSeconds = new QSpinBox;
    fallbackSeconds->setObjectName(QStringLiteral("fallbackSeconds"));
    fallbackSeconds->setRange(FallbackTracker::kSecondsMin, FallbackTracker::kSecondsMax);
    fallbackSeconds->setSuffix(QStringLiteral(" s"));
    fallbackServer = new QLabel;
    fallbackServer->setObjectName(QStringLiteral("fallbackServer"));
    fallbackServer->setWordWrap(true);
    auto *watchLayout = new QGridLayout;
    watchLayout->addWidget(watch, 0, 0, 1, 2);
    watchLayout->addWidget(new QLabel(QStringLiteral("Czas nasłuchu:")), 1, 0);
    watchLayout->addWidget(watchSeconds, 1, 1);
    watchLayout->addWidget(new QLabel(QStringLiteral("Serwer dla modemu/TNC:")), 2, 0);
    watchLayout->addWidget(watchServer, 2, 1);
    watchLayout->addWidget(fallback, 3, 0);
    watchLayout->addWidget(fallbackSeconds, 3, 1, Qt::AlignLeft);
    watchLayout->addWidget(fallbackServer, 4, 0, 1, 2);
    watchLayout->setColumnStretch(1, 1);
    auto *watchBox = new QGroupBox(QStringLiteral("Czy usłyszano?"));
    watchBox->setLayout(watchLayout);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text, 1);
    layout->addWidget(utcTime);
    layout->addWidget(watchBox);
    layout->addWidget(helper);

    // Only set up here; showEvent() starts it.
    clockTimer_ = new QTimer(this);
    clockTimer_->setInterval(kClockRefreshMs);

    connect(&station_, &Station::configurationChanged, this, &PreviewWindow::refresh);
    // This and the next connection form a circle between the box and the station. It ends by
    // itself, because setChecked() with the present state emits no toggled.
    connect(&station_, &Station::objectTimeChanged, this,
            [this](bool utc) { utcTime->setChecked(utc); });
    connect(utcTime, &QCheckBox::toggled, this,
            [this](bool on) { station_.setObjectTime(on ? ObjectTime::Utc : ObjectTime::Fixed); });
    connect(coordinates, &QLineEdit::textChanged, this, &PreviewWindow::convert);
    connect(table, &QComboBox::currentIndexChanged, this, &PreviewWindow::convert);
    connect(putIn, &QPushButton::clicked, this, &PreviewWindow::putPosition);
    connect(showMap, &QPushButton::clicked, this, &PreviewWindow::mapAsked);
    connect(clockTimer_, &QTimer::timeout, this, &PreviewWindow::refresh);
    connect(&station_, &Station::heardChanged, this, &PreviewWindow::refresh);
    connect(&station_, &Station::watchSettingsChanged, this, &PreviewWindow::showWatchSettings);
    connect(watch, &QCheckBox::toggled, this, [this](bool on) { station_.setWatching(on); });
    connect(watchSeconds, &QSpinBox::valueChanged, this,
            [this](int seconds) { station_.setWatchSeconds(seconds); });
    // Taken when editing ends, not at each key, so the station does not get half-typed addresses.
    connect(watchServer, &QLineEdit::editingFinished, this,
            [this] { station_.setWatchServer(watchServer->text()); });
    connect(fallback, &QCheckBox::toggled, this, [this](bool on) { station_.setFallback(on); });
    connect(fallbackSeconds, &QSpinBox::valueChanged, this,
            [this](int seconds) { station_.setFallbackSeconds(seconds); });
    // The server it would use comes from the file's fields.
    connect(&station_, &Station::configurationChanged, this, &PreviewWindow::showWatchSettings);

    showWatchSettings();
    utcTime->setChecked(station_.objectTime() == ObjectTime::Utc);
    convert();
    refresh();
    resize(preferredSize());
}

// The layout's hint with the text's minimum size exchanged for its preferred one. With 8-pixel
// columns and 16-pixel lines that adds 46 × 8 = 368 to the width and 18 × 16 = 288 to the height.
QSize PreviewWindow::preferredSize() const
{
    return sizeHint() + preferredText_ - text->minimumSize();
}

// Runs on each change in the station and on the timer, so it has to leave a reader undisturbed:
// text that has not changed is not set again.
void PreviewWindow::refresh()
{
    const QString shown = previewText(station_.preview());
    if (shown == text->toPlainText())
        return; // a selection being made stays
    // setPlainText() scrolls back to the top, so the position is kept and put back. The bar limits
    // it if the new text is shorter.
    QScrollBar *bar = text->verticalScrollBar();
    const int at = bar->value();
    text->setPlainText(shown);
    bar->setValue(at);
}

// The blockers last to the end of the function. Without them each value set here would go back to
// the station as if the operator had changed it, while the later controls still show old values.
void PreviewWindow::showWatchSettings()
{
    const QSignalBlocker blockWatch(watch);
    const QSignalBlocker blockSeconds(watchSeconds);
    const QSignalBlocker blockFallback(fallback);
    const QSignalBlocker blockFallbackSeconds(fallbackSeconds);
    watch->setChecked(station_.watching());
    watchSeconds->setValue(station_.watchSeconds());
    fallback->setChecked(station_.fallback());
    fallbackSeconds->setValue(station_.fallbackSeconds());
    fallbackServer->setText(station_.fallbackServerText());
    // An address being typed is not overwritten. This field needs no blocker, as setText() does
    // not emit editingFinished.
    if (!watchServer->hasFocus())
        watchServer->setText(station_.watchServer());
}

// Runs when the coordinates or the table change. position_, the label and the button are set
// together, so the button is enabled only while position_ holds a converted text.
void PreviewWindow::convert()
{
    const QString input = coordinates->text();
    const PositionConversion result =
        aprsPositionFrom(input, table->currentData().toString().at(0));
    // A failed conversion empties the position, so an earlier good result cannot be inserted by
    // mistake.
    position_ = result.ok() ? result.text : QString();
    // An empty field shows nothing instead of an error. The locator is worked out from the
    // finished field text, not from the input, so it shows the place that would be inserted.
    converted->setText(input.trimmed().isEmpty() ? QString()
                       : result.ok()
                           ? QStringLiteral("%1 (%2) · %3")
                                 .arg(result.text, result.understood,
                                      maidenheadLocator(*readFieldPosition(result.text).point))
                           : result.error);
    putIn->setEnabled(result.ok());
}

void PreviewWindow::putPosition()
{
    if (position_.isEmpty())
        return;
    station_.setLine(configurationLine(EntryField::Position, targetRow->currentIndex()), position_);
}

// Tries the places in order and takes the first with room for the minimum: right of the main
// window, left of it, over its right-hand column beside `keep`, below it, above it, and last the
// screen's right edge. All rectangles must be in screen coordinates, and the sizes must include
// the window's frame. QRect's right() and bottom() are the last pixel inside, hence each + 1.
QRect PreviewWindow::placement(const QRect &main, const QRect &keep, const QSize &preferred,
                               const QSize &minimum, const QRect &screen)
{
    constexpr int kGap = 8;
    const int height = std::min(preferred.height(), screen.height());
    const int width = std::min(preferred.width(), screen.width());
    // Level with the main window, within the screen.
    const auto level = [&](int x, int w) {
        // Starts level with the main window but moves up if it would run off the bottom. On a
        // screen from 0 to 1079 with a height of 900 the lowest start is 180, so a main window at
        // 300 gives 180. The inner max keeps the limits of the clamp in order.
        const int y = std::clamp(main.top(), screen.top(),
                                 std::max(screen.top(), screen.bottom() + 1 - height));
        return QRect(x, y, w, height);
    };
    // Beside the main window, then beside the fields and the log over the right-hand column,
    // as wide as preferred or as the room there allows.
    for (const int from : {main.right() + 1 + kGap, keep.right() + 1 + kGap}) {
        // For a screen 1920 wide and a main window whose last column is 1199, the place starts at
        // 1208 and leaves 712. A preferred width of 720 is then cut to 712.
        const int room = screen.right() + 1 - from;
        if (room >= minimum.width())
            return level(from, std::min(width, room));
        // The left side is tried in the first round only, so it comes before the place that covers
        // part of the main window.
        if (from == main.right() + 1 + kGap) {
            const int left = main.left() - kGap - screen.left();
            if (left >= minimum.width()) {
                const int w = std::min(width, left);
                // Set from its right edge, so it stays kGap away from the main window however
                // narrow it had to become.
                return level(main.left() - kGap - w, w);
            }
        }
    }
    // Below or above the main window, as tall as the room allows.
    const int x =
        std::clamp(main.left(), screen.left(), std::max(screen.left(), screen.right() + 1 - width));
    // The place starts kGap under the main window: if that ends at pixel 699 of a screen 1080
    // high, 1080 - 708 = 372 is left.
    const int below = screen.bottom() + 1 - (main.bottom() + 1 + kGap);
    if (below >= minimum.height())
        return QRect(x, main.bottom() + 1 + kGap, width, std::min(height, below));
    const int above = main.top() - kGap - screen.top();
    if (above >= minimum.height()) {
        const int h = std::min(height, above);
        return QRect(x, main.top() - kGap - h, width, h);
    }
    // No room anywhere: at the screen's right-hand edge.
    return level(std::max(screen.left(), screen.right() + 1 - width), width);
}

// `keep` is the part of the main window that should stay visible, in screen coordinates. Without a
// screen the window stays where it is.
void PreviewWindow::placeBeside(const QWidget *main, const QRect &keep)
{
    const QScreen *screen = main->screen();
    if (!screen)
        return;
    // The window manager's frame around the window counts in the room it takes.
    const QSize frame = frameGeometry().size() - size();
    const QRect place = placement(main->frameGeometry(), keep, preferredSize() + frame,
                                  minimumSizeHint() + frame, screen->availableGeometry());
    // placement() gives the outer rectangle. resize() takes the size without the frame, so the
    // frame is subtracted again, while move() places the frame's corner and needs no correction.
    resize(place.size() - frame);
    move(place.topLeft());
}

void PreviewWindow::showEvent(QShowEvent *event)
{
    // The timer stands still while the window is hidden, so a text with the current time in it may
    // be old by now.
    refresh();
    clockTimer_->start();
    QWidget::showEvent(event);
}

void PreviewWindow::keyPressEvent(QKeyEvent *event)
{
    // As a dialog does: Escape that no field took for itself closes the window.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    // Other keys go on to the base class, which leaves them for the usual handling.
    QWidget::keyPressEvent(event);
}

void PreviewWindow::hideEvent(QHideEvent *event)
{
    // A hidden window has no use for the regular refresh; the next show refreshes the text and
    // starts the timer again.
    clockTimer_->stop();
    QWidget::hideEvent(event);
}
