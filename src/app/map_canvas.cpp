/*
 * Draws the map in layers and turns mouse, wheel and keyboard input into changes of one shared
 * view. Setters store new data and ask for a repaint; paintEvent() then draws it all through
 * view_. A press, its moves and its release form one gesture, held in pressed_, moved_ and
 * draggedRow_, and only the release reports a placement. Pixels become coordinates through
 * view_.toWorld() and then mercator::fromWorld().
 */
#include "map_canvas.h"

#include "map/locator.h"
#include "map/map_painter.h"
#include "map/tile_layer.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>

namespace {

const QColor kSea(0xc6, 0xdc, 0xec);
// A press that moves less than this is a click.
constexpr double kClickSlack = 4;
constexpr double kKeyPan = 80;

} // namespace

MapCanvas::MapCanvas(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("mapCanvas"));
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events come only while a button is held, and pointed() would not
    // follow a free mouse.
    setMouseTracking(true);
    setMinimumSize(320, 240);
    // Qt no longer clears the background, so paintEvent() must cover the whole widget itself; its
    // first fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void MapCanvas::setBaseMap(std::shared_ptr<const BaseMap> map)
{
    baseMap_ = std::move(map);
    update();
}

void MapCanvas::setTiles(TileLayer *tiles)
{
    tiles_ = tiles;
    update();
}

void MapCanvas::setEntries(const QList<MapEntry> &entries)
{
    entries_ = entries;
    update();
}

void MapCanvas::setKnown(const QList<KnownStation> &stations)
{
    known_ = stations;
    update();
}

void MapCanvas::setLinks(const QList<HeardLink> &links)
{
    links_ = links;
    // The highlight is an index into the old list, so it cannot outlive it.
    highlighted_ = -1;
    update();
}

void MapCanvas::setSelectedRow(int row)
{
    selectedRow_ = row;
    update();
}

// Known stations count only when no entry has a point and there are no lines: with one placed
// entry, a distant known station does not widen the view.
void MapCanvas::showAll()
{
    QList<GeoPoint> points;
    for (const MapEntry &entry : entries_) {
        if (entry.point)
            points.append(*entry.point);
    }
    for (const HeardLink &link : links_)
        points.append(link.to);
    if (points.isEmpty()) {
        for (const KnownStation &station : known_)
            points.append(station.point);
    }
    view_.fit(points);
    update();
    emit viewChanged();
}

void MapCanvas::paintEvent(QPaintEvent *)
{
    view_.size = size();
    QPainter painter(this);
    painter.fillRect(rect(), kSea);
    if (baseMap_)
        baseMap_->paint(painter, view_);
    if (tiles_)
        tiles_->paint(painter, view_);
    // The grid is left out only when the base map is loaded and the tiles are on as well.
    if (!baseMap_ || !tiles_ || !tiles_->isOn())
        mapdraw::paintGrid(painter, view_);
    // Later layers cover earlier ones, so the entries end up on top.
    mapdraw::paintLinks(painter, view_, links_, highlighted_);
    mapdraw::paintKnown(painter, view_, known_);
    mapdraw::paintEntries(painter, view_, entries_, selectedRow_);
}

void MapCanvas::resizeEvent(QResizeEvent *)
{
    view_.size = size();
}

void MapCanvas::wheelEvent(QWheelEvent *event)
{
    // One notch of a wheel (120) is half a zoom level; touchpads send smaller steps.
    view_.zoomAbout(event->position(), event->angleDelta().y() / 240.0);
    update();
    emit viewChanged();
}

void MapCanvas::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    pressed_ = true;
    moved_ = false;
    pressAt_ = lastAt_ = event->position();
    // Known stations and lines are left out of this test, so only an entry's marker can start a
    // marker drag; a press on anything else pans.
    const mapdraw::Hit hit = mapdraw::hitTest(view_, entries_, {}, {}, pressAt_);
    draggedRow_ = hit.kind == mapdraw::Hit::Kind::Entry ? entries_[hit.index].row : -1;
}

void MapCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    // Sent before the button is checked, so the readout follows the mouse during a drag too.
    emit pointed(mercator::fromWorld(view_.toWorld(at)));
    if (!pressed_)
        return;
    // A move of (3, 2) is about 3.6 pixels and still a click; (3, 3) is about 4.2 and starts a
    // drag. Once moved_ is set the test is skipped, so coming back to the start does not make it a
    // click again.
    if (!moved_ && std::hypot(at.x() - pressAt_.x(), at.y() - pressAt_.y()) < kClickSlack)
        return;
    moved_ = true;
    if (draggedRow_ >= 0) {
        // The marker follows the mouse; the field changes when it is dropped.
        for (MapEntry &entry : entries_) {
            if (entry.row == draggedRow_)
                entry.point = mercator::fromWorld(view_.toWorld(at));
        }
    } else {
        // lastAt_ stays at the press until the slack is passed, so the first pan includes those
        // pixels and the map does not lag behind the mouse.
        view_.panBy(at - lastAt_);
        emit viewChanged();
    }
    lastAt_ = at;
    update();
}

// A dropped marker reports its own row. A click without movement reports the row of the marker
// under it, or the chosen row on open map. The end of a pan reports nothing.
void MapCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    const GeoPoint point = mercator::fromWorld(view_.toWorld(event->position()));
    if (draggedRow_ >= 0 && moved_)
        emit placed(draggedRow_, point);
    else if (!moved_)
        emit placed(draggedRow_ >= 0 ? draggedRow_ : selectedRow_, point);
    draggedRow_ = -1;
}

void MapCanvas::keyPressEvent(QKeyEvent *event)
{
    const QPointF centre(width() / 2.0, height() / 2.0);
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        view_.zoomAbout(centre, 1);
        break;
    case Qt::Key_Minus:
        view_.zoomAbout(centre, -1);
        break;
    // The picture shifts right by kKeyPan, which brings what lies to the left into view.
    case Qt::Key_Left:
        view_.panBy({kKeyPan, 0});
        break;
    case Qt::Key_Right:
        view_.panBy({-kKeyPan, 0});
        break;
    case Qt::Key_Up:
        view_.panBy({0, kKeyPan});
        break;
    case Qt::Key_Down:
        view_.panBy({0, -kKeyPan});
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    update();
    emit viewChanged();
}

// The line under the mouse is highlighted when Qt asks for a tooltip, not on each move. A request
// anywhere else takes the highlight away.
bool MapCanvas::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = tipAt(help->pos());
        const mapdraw::Hit hit = mapdraw::hitTest(view_, entries_, known_, links_, help->pos());
        const int highlighted = hit.kind == mapdraw::Hit::Kind::Link ? hit.index : -1;
        if (highlighted != highlighted_) {
            highlighted_ = highlighted;
            update();
        }
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}

// Distance and bearing are measured from entry 0, so they are added only when that entry has a
// point.
QString MapCanvas::tipAt(const QPointF &position) const
{
    const QLocale polish(QLocale::Polish, QLocale::Poland);
    const mapdraw::Hit hit = mapdraw::hitTest(view_, entries_, known_, links_, position);
    const GeoPoint station =
        !entries_.isEmpty() && entries_[0].point ? *entries_[0].point : GeoPoint{};
    const bool stationPlaced = !entries_.isEmpty() && entries_[0].point.has_value();
    switch (hit.kind) {
    case mapdraw::Hit::Kind::Entry: {
        const MapEntry &entry = entries_[hit.index];
        return QStringLiteral("%1 %2 · %3")
            .arg(rowTitle(entry.row), entry.name, maidenheadLocator(*entry.point));
    }
    case mapdraw::Hit::Kind::Known: {
        const KnownStation &known = known_[hit.index];
        QString text = QStringLiteral("%1 · %2 · słyszana %3 UTC")
                           .arg(known.callsign, maidenheadLocator(known.point),
                                known.heard.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        // The remainder is taken after rounding: 359.6 rounds to 360 and is shown as 0.
        if (stationPlaced)
            text += QStringLiteral(" · %1 km, %2°")
                        .arg(polish.toString(distanceKm(station, known.point), 'f', 1))
                        .arg(std::lround(bearingDegrees(station, known.point)) % 360);
        return text;
    }
    case mapdraw::Hit::Kind::Link:
        return linkText(links_[hit.index]);
    case mapdraw::Hit::Kind::None:
        break;
    }
    return {};
}
