/*
 * Connects the map canvas with the station's configuration and the settings file. A placement on
 * the canvas becomes a position line in the station, and the station's change signals make the
 * window read its entries again. entries_, known_ and copies_ together feed refreshLinks(), which
 * rebuilds both the lines on the map and the list beside it, so whatever changes one of them calls
 * it afterwards. The window's frame and view are restored on the first show and saved on each
 * hide.
 */
#include "map_window.h"

#include "aprs/position_field.h"
#include "beacon/station.h"
#include "config/settings_file.h"
#include "map/base_map.h"
#include "map/heard_links.h"
#include "map/locator.h"
#include "map/tile_layer.h"
#include "map_canvas.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// "x y width height latitude longitude zoom" in the settings file.
constexpr int kRememberedParts = 7;

QString wrapped(const QStringList &lines)
{
    return lines.join(u'\n');
}

} // namespace

// Widgets are built first, then filled from the settings, then connected, and only then are
// stations and entries loaded. The controls can thus take their starting values without setting
// off the handlers.
MapWindow::MapWindow(Station &station, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , station_(station)
    , settingsPath_(station.settingsPath())
    , known_(KnownStations::defaultPath())
    , loader_(new BaseMapLoader(this))
{
    setObjectName(QStringLiteral("MapWindow"));
    setWindowTitle(QStringLiteral("Mapa – Taviron"));

    canvas = new MapCanvas;
    row = new QComboBox;
    row->setObjectName(QStringLiteral("mapRow"));
    // Items are added from 0 up, so the index in the box is the row number. The canvas's chosen
    // row and place() both rely on that.
    for (int n = 0; n <= kObjectCount; ++n)
        row->addItem(rowTitle(n));
    showAll = new QPushButton(QStringLiteral("Pokaż wszystko"));
    showAll->setObjectName(QStringLiteral("mapShowAll"));
    tiles = new QCheckBox(QStringLiteral("Mapa z internetu (OpenStreetMap)"));
    tiles->setObjectName(QStringLiteral("mapTiles"));
    auto *tilesNote = new QLabel(QStringLiteral("Pobiera tylko widoczne kafelki z serwera "
                                                "OpenStreetMap i trzyma je w pamięci podręcznej."));
    tilesNote->setWordWrap(true);
    pointer = new QLabel;
    pointer->setObjectName(QStringLiteral("mapPointer"));
    pointer->setTextInteractionFlags(Qt::TextSelectableByMouse);
    unplaced = new QLabel;
    unplaced->setObjectName(QStringLiteral("mapUnplaced"));
    unplaced->setWordWrap(true);
    status = new QLabel;
    status->setObjectName(QStringLiteral("mapStatus"));
    status->setWordWrap(true);
    heardList = new QTreeWidget;
    heardList->setObjectName(QStringLiteral("mapHeard"));
    heardList->setHeaderLabels({QStringLiteral("Stacja"), QStringLiteral("km"),
                                QStringLiteral("Azymut"), QStringLiteral("Lokator"),
                                QStringLiteral("Ostatnio (UTC)")});
    heardList->setRootIsDecorated(false);
    heardList->setSortingEnabled(true);
    heardList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    auto *side = new QVBoxLayout;
    auto *placing = new QLabel(
        QStringLiteral("Kliknij mapę lub przeciągnij znacznik, aby wstawić pozycję wiersza:"));
    placing->setWordWrap(true);
    side->addWidget(placing);
    side->addWidget(row);
    side->addWidget(pointer);
    side->addWidget(showAll);
    side->addWidget(tiles);
    side->addWidget(tilesNote);
    side->addWidget(unplaced);
    side->addWidget(new QLabel(QStringLiteral("Stacje, które słyszały ramki:")));
    side->addWidget(heardList, 1);
    side->addWidget(status);
    auto *sidePanel = new QWidget;
    sidePanel->setLayout(side);
    sidePanel->setFixedWidth(340);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(canvas, 1);
    layout->addWidget(sidePanel);

    SettingsFile::Values values;
    SettingsFile(settingsPath_).read(values);
    // An empty template means that the tiles are off.
    tileTemplate_ = values.maptiles.trimmed();
    TileLoader::Options options;
    options.urlTemplate = tileTemplate_;
    options.cacheFolder = TileLoader::defaultCacheFolder();
    tileLayer_ = std::make_unique<TileLayer>(options);
    // The canvas keeps a plain pointer; the window owns the layer.
    canvas->setTiles(tileLayer_.get());
    // Set before toggled is connected, so opening the window does not run switchTiles() and write
    // the settings file.
    tiles->setChecked(!tileTemplate_.isEmpty());
    const QString basePath = values.mapbase.trimmed().isEmpty()
                                 ? QString::fromLatin1(BaseMap::kDebianPath)
                                 : values.mapbase;
    status->setText(QStringLiteral("Wczytywanie mapy granic…"));
    loader_->load(basePath);

    connect(loader_, &BaseMapLoader::loaded, this,
            [this, basePath](std::shared_ptr<const BaseMap> map, const QString &error) {
                // After a failed load the map is null, which makes the canvas draw its grid; the
                // status line then gives the reason. A successful load clears the loading message.
                canvas->setBaseMap(map);
                status->setText(map ? QString()
                                    : QStringLiteral("Bez mapy granic (%1): siatka stopni i "
                                                     "lokatorów. Granice daje pakiet qgis-common.")
                                          .arg(error));
            });
    // update() has several overloads, so the one without arguments is named explicitly.
    connect(tileLayer_.get(), &TileLayer::changed, canvas, qOverload<>(&QWidget::update));
    connect(tileLayer_.get(), &TileLayer::tileFailed, this, [this](const QString &reason) {
        status->setText(QStringLiteral("Kafelki: %1").arg(reason));
    });
    connect(row, &QComboBox::currentIndexChanged, canvas, &MapCanvas::setSelectedRow);
    connect(showAll, &QPushButton::clicked, canvas, &MapCanvas::showAll);
    connect(tiles, &QCheckBox::toggled, this, &MapWindow::switchTiles);
    connect(canvas, &MapCanvas::placed, this, &MapWindow::place);
    connect(canvas, &MapCanvas::pointed, this, [this](const GeoPoint &point) {
        pointer->setText(QStringLiteral("%1, %2 · %3")
                             .arg(point.latitude, 0, 'f', 5)
                             .arg(point.longitude, 0, 'f', 5)
                             .arg(maidenheadLocator(point)));
    });
    connect(&station_, &Station::configurationChanged, this, &MapWindow::refreshEntries);
    connect(&station_, &Station::entriesReplaced, this, &MapWindow::refreshEntries);

    // reloadKnown() already calls refreshLinks(), at a time when entries_ is still empty;
    // refreshLinks() has to cope with that. refreshEntries() then fills the entries and builds the
    // links again.
    reloadKnown();
    refreshEntries();
}

// Defined here because the unique_ptr needs the complete TileLayer type to delete it, and the
// header only declares the class.
MapWindow::~MapWindow() = default;

void MapWindow::reloadKnown()
{
    const KnownStations::LoadResult result = known_.load();
    if (!result.ok && !result.setAsideAs.isEmpty())
        status->setText(QStringLiteral("Uszkodzona lista znanych stacji odłożona jako %1.")
                            .arg(result.setAsideAs));
    canvas->setKnown(known_.all());
    refreshLinks();
}

// The old copies are cleared before the new one is appended, so the copy that announces a new send
// is kept as its first. An entry seen for the first time gets an empty list from the map's
// operator[].
void MapWindow::showCopy(int entry, const HeardRoute &route, std::chrono::milliseconds delay,
                         bool newSend)
{
    if (newSend)
        copies_[entry].clear();
    copies_[entry].append({route, delay});
    refreshLinks();
}

// Entries without a point stay in the list, so an index still matches its row; they are named in
// the side panel instead.
void MapWindow::refreshEntries()
{
    entries_ = mapEntries(station_.configuration());
    canvas->setEntries(entries_);
    QStringList lines;
    for (const MapEntry &entry : entries_) {
        if (!entry.point)
            lines.append(unplacedLine(entry));
    }
    unplaced->setText(lines.isEmpty() ? QString()
                                      : QStringLiteral("Bez pozycji na mapie:\n") + wrapped(lines));
    refreshLinks();
}

void MapWindow::refreshLinks()
{
    QList<HeardLink> links;
    for (const auto &[entry, copies] : copies_) {
        // Copies of an entry that has no point now are skipped, not forgotten: their lines come
        // back once the entry is placed again.
        if (entry < 0 || entry >= entries_.size() || !entries_[entry].point)
            continue;
        for (const Copy &copy : copies)
            links += heardLinks(*entries_[entry].point, entry, copy.route, copy.delay, known_);
    }
    canvas->setLinks(links);

    // With sorting on, the tree would sort again as rows are added and their texts set. Switching
    // it back on at the end sorts the finished list once.
    heardList->setSortingEnabled(false);
    heardList->clear();
    const std::optional<GeoPoint> station = entries_.isEmpty() ? std::nullopt : entries_[0].point;
    const QLocale polish(QLocale::Polish, QLocale::Poland);
    for (const KnownStation &known : known_.all()) {
        auto *item = new QTreeWidgetItem(heardList);
        item->setText(0, known.callsign);
        // While the station itself has no position, the distance and bearing columns stay blank.
        if (station) {
            const double km = distanceKm(*station, known.point);
            item->setText(1, polish.toString(km, 'f', 1));
            item->setData(1, Qt::UserRole, km);
            item->setText(2, QStringLiteral("%1°").arg(
                                 std::lround(bearingDegrees(*station, known.point)) % 360));
        }
        item->setText(3, maidenheadLocator(known.point));
        item->setText(4, known.heard.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    }
    heardList->setSortingEnabled(true);
}

// The position is written with the symbol table the row already has. A row outside the entries, or
// a point that gives no text, changes nothing.
void MapWindow::place(int row, const GeoPoint &point)
{
    if (row < 0 || row >= entries_.size())
        return;
    const QString text = positionTextAt(point, entries_[row].table);
    if (text.isEmpty())
        return;
    station_.setLine(configurationLine(EntryField::Position, row), text);
    // The parameter hides the combo box of the same name, hence this->. Selecting the row sends
    // the next click on open map to the same one.
    this->row->setCurrentIndex(row);
    emit pointPlaced(point);
}

// Switching off stores an empty template in the file but keeps the last one in tileTemplate_.
// Switching on again in the same window therefore brings back the operator's own server, while a
// window that starts from the empty setting gets kOsmTiles.
void MapWindow::switchTiles(bool on)
{
    const QString urlTemplate =
        on ? (tileTemplate_.isEmpty() ? QString::fromLatin1(kOsmTiles) : tileTemplate_) : QString();
    if (on)
        tileTemplate_ = urlTemplate;
    tileLayer_->setUrlTemplate(urlTemplate);
    SettingsFile(settingsPath_).write(SettingsFile::kMapTiles, urlTemplate);
    status->clear();
    // The canvas draws its grid depending on whether the tiles are on, so it has to be repainted
    // even if no tile arrives.
    canvas->update();
}

void MapWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show restores; later ones keep the frame and view the window had when hidden.
    if (!restored_) {
        restored_ = true;
        restore();
    }
}

void MapWindow::hideEvent(QHideEvent *event)
{
    remember();
    QWidget::hideEvent(event);
}

// Four numbers of the frame and the view's text make the kRememberedParts parts that restore()
// expects. geometry() leaves out the window manager's frame, as setGeometry() does, so the window
// does not creep across the screen from one run to the next.
void MapWindow::remember()
{
    const QRect frame = geometry();
    const QString text = QStringLiteral("%1 %2 %3 %4 %5")
                             .arg(frame.x())
                             .arg(frame.y())
                             .arg(frame.width())
                             .arg(frame.height())
                             .arg(canvas->view().text());
    SettingsFile(settingsPath_).write(SettingsFile::kMapWindow, text);
}

void MapWindow::restore()
{
    SettingsFile::Values values;
    SettingsFile(settingsPath_).read(values);
    const QStringList parts = values.mapwindow.split(u' ', Qt::SkipEmptyParts);
    if (parts.size() == kRememberedParts) {
        // toInt() gives 0 for text that is no number, so an unreadable width or height fails the
        // size test below and the window keeps its own frame. The view is still tried.
        const QRect frame(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
        if (frame.width() >= 320 && frame.height() >= 240)
            setGeometry(frame);
        const std::optional<MapView> view =
            MapView::fromText(parts.mid(4).join(u' '), canvas->size());
        if (view) {
            canvas->view() = *view;
            // The assignment replaces the whole view, its size included, so the canvas's present
            // size is put back.
            canvas->view().size = canvas->size();
            return;
        }
    }
    // Reached when nothing usable was remembered, or when the view's part could not be read; the
    // frame may have been applied by then.
    canvas->showAll();
}
