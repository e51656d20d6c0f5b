/*
 * Paints the mast, its red tip and the waves on a transparent pixmap, with every length a fraction
 * of `size` so the picture scales as a whole.
 */
#include "antenna.h"

#include <QPainter>

QPixmap drawAntenna(int size, qreal ratio)
{
    // Size 24 at ratio 2 allocates 48 x 48 pixels, while the painter still works in 24 units.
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
        // Angles are in sixteenths of a degree, counterclockwise from three o'clock: 30 to 90,
        // then 90 to 150, which join above the tip.
        p.drawArc(arc, 30 * 16, 60 * 16);
        p.drawArc(arc, 90 * 16, 60 * 16);
    }
    return pixmap;
}
