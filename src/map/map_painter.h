#pragma once

#include "config/known_stations.h"
#include "heard_links.h"
#include "map_entries.h"
#include "map_view.h"

#include <QList>
#include <QPointF>

class QPainter;

// Drawing what lies over the base map: the latitude and longitude grid with the Maidenhead
// fields and squares, the lines of who heard a frame, the known stations and the entries'
// markers; and finding what lies under the mouse.
namespace mapdraw {

// Where `point` is on the screen: the copy of the world nearest the view's centre, so a
// station just east of the date line shows beside one just west of it.
QPointF screenOf(const MapView &view, const GeoPoint &point);

void paintGrid(QPainter &painter, const MapView &view);
// Digipeaters as solid lines, iGates as dashed ones; `highlighted` is an index or -1.
void paintLinks(QPainter &painter, const MapView &view, const QList<HeardLink> &links,
                int highlighted = -1);
void paintKnown(QPainter &painter, const MapView &view, const QList<KnownStation> &stations);
// Switched-off objects faded; `selectedRow` ringed (the row a click places).
void paintEntries(QPainter &painter, const MapView &view, const QList<MapEntry> &entries,
                  int selectedRow);

struct Hit {
    enum class Kind { None, Entry, Known, Link };
    Kind kind = Kind::None;
    int index = -1; // into the list of its kind
};

// What is under `position`: a marker first, then a known station, then a line.
Hit hitTest(const MapView &view, const QList<MapEntry> &entries,
            const QList<KnownStation> &stations, const QList<HeardLink> &links,
            const QPointF &position);

} // namespace mapdraw
