/*
 * Draws the double arrow of a tool bar's extension button with a painter and hands it out wherever
 * Qt asks the style for that icon. ProgramStyle catches the two extension icons and passes other
 * requests on to the platform's style; the icon engine then paints at whatever size and mode it is
 * asked for.
 */
#include "program_style.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

namespace {

// Two chevrons pointing on (right, or down when `vertical`), in the text colour of buttons.
class ExtensionArrowEngine : public QIconEngine {
public:
    explicit ExtensionArrowEngine(bool vertical)
        : vertical_(vertical)
    {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // The chevrons are laid out in a unit square, scaled to the shorter side and centred: in a
        // 20 by 10 rectangle the side is 10 and the origin (5, 0).
        const qreal side = qMin(rect.width(), rect.height());
        const QPointF origin = QRectF(rect).center() - QPointF(side / 2, side / 2);
        QPainterPath path;
        for (const qreal start : {0.25, 0.5}) {
            path.moveTo(start, 0.25);
            path.lineTo(start + 0.25, 0.5);
            path.lineTo(start, 0.75);
        }
        QTransform transform;
        transform.translate(origin.x(), origin.y());
        transform.scale(side, side);
        // The swap of x and y stands on the left of the product, so it is applied before scaling
        // and moving.
        if (vertical_) // mirrored on the diagonal: the chevrons point down
            transform = QTransform(0, 1, 1, 0, 0, 0) * transform;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QPalette palette = QApplication::palette();
        QPen pen(palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                               QPalette::ButtonText),
                 qMax<qreal>(1.0, side / 10));
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // The path is mapped rather than the painter scaled, so the pen's width stays in pixels:
        // 1.6 for a side of 16.
        painter->drawPath(transform.map(path));
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine *clone() const override { return new ExtensionArrowEngine(vertical_); }

private:
    bool vertical_;
};

} // namespace

ProgramStyle::ProgramStyle() = default;

QIcon ProgramStyle::standardIcon(StandardPixmap icon, const QStyleOption *option,
                                 const QWidget *widget) const
{
    if (icon == SP_ToolBarHorizontalExtensionButton || icon == SP_ToolBarVerticalExtensionButton)
        return QIcon(new ExtensionArrowEngine(icon == SP_ToolBarVerticalExtensionButton));
    return QProxyStyle::standardIcon(icon, option, widget);
}
