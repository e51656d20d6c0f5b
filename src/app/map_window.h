#pragma once

#include "beacon/heard.h"
#include "config/known_stations.h"
#include "map/map_entries.h"

#include <QWidget>
#include <chrono>
#include <map>
#include <memory>

class BaseMapLoader;
class MapCanvas;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class Station;
class TileLayer;

// "Mapa": the station and the objects where their fields put them, placed by a click or a
// drag, the stations that carried each entry's last watched frame, on the offline base map
// (or a grid), with raster tiles only when the operator turns them on.
class MapWindow : public QWidget {
    Q_OBJECT

public:
    // The standard tiles of OpenStreetMap, offered when the settings name none.
    static constexpr char kOsmTiles[] = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";

    explicit MapWindow(Station &station, QWidget *parent = nullptr);
    ~MapWindow() override;

    // A copy of entry `entry`'s frame came back by `route` after `delay`: its lines are
    // drawn. `newSend` forgets the copies of the entry's earlier send.
    void showCopy(int entry, const HeardRoute &route, std::chrono::milliseconds delay,
                  bool newSend = false);
    // Reads the known stations again (they are read when the window opens).
    void reloadKnown();

    MapCanvas *canvas;
    QComboBox *row;
    QPushButton *showAll;
    QCheckBox *tiles;
    QLabel *pointer;
    QLabel *unplaced;
    QLabel *status;
    QTreeWidget *heardList;

signals:
    // A click or a drag put a row's position at `point`.
    void pointPlaced(const GeoPoint &point);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refreshEntries();
    void refreshLinks();
    void place(int row, const GeoPoint &point);
    void switchTiles(bool on);
    void remember();
    void restore();

    Station &station_;
    QString settingsPath_;
    QString tileTemplate_;
    KnownStations known_;
    QList<MapEntry> entries_;
    struct Copy {
        HeardRoute route;
        std::chrono::milliseconds delay;
    };
    std::map<int, QList<Copy>> copies_;
    BaseMapLoader *loader_;
    std::unique_ptr<TileLayer> tileLayer_;
    bool restored_ = false;
};
