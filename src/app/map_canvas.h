#pragma once

#include "config/known_stations.h"
#include "map/base_map.h"
#include "map/heard_links.h"
#include "map/map_entries.h"
#include "map/map_view.h"

#include <QWidget>
#include <memory>

class TileLayer;

// The map itself: draws the base map (or only the grid), the tiles when they are on, the
// heard lines, the known stations and the entries; the wheel zooms about the mouse, a drag
// pans, a click places the chosen row, a marker can be dragged, keys move and zoom.
class MapCanvas : public QWidget {
    Q_OBJECT

public:
    explicit MapCanvas(QWidget *parent = nullptr);

    MapView &view() { return view_; }
    void setBaseMap(std::shared_ptr<const BaseMap> map);
    void setTiles(TileLayer *tiles);
    void setEntries(const QList<MapEntry> &entries);
    void setKnown(const QList<KnownStation> &stations);
    void setLinks(const QList<HeardLink> &links);
    void setSelectedRow(int row);
    // Shows the entries, the lines and the known stations all at once.
    void showAll();

signals:
    // The operator put row `row` at `point` (a click, or a marker dropped).
    void placed(int row, const GeoPoint &point);
    // The mouse is over nothing any more, or over a point of its own.
    void pointed(const GeoPoint &point);
    void viewChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    QString tipAt(const QPointF &position) const;

    MapView view_;
    std::shared_ptr<const BaseMap> baseMap_;
    TileLayer *tiles_ = nullptr;
    QList<MapEntry> entries_;
    QList<KnownStation> known_;
    QList<HeardLink> links_;
    int selectedRow_ = 0;
    int highlighted_ = -1;
    // A press: where, and the row of a marker under it.
    QPointF pressAt_;
    QPointF lastAt_;
    int draggedRow_ = -1;
    bool pressed_ = false;
    bool moved_ = false;
};
