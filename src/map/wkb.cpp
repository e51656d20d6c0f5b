/*
 * Reads geometries in well-known binary, bare or behind a GeoPackage header, into flat lists of
 * lines and polygon rings. A Reader walks the bytes once from front to back: geometry() reads the
 * byte order and type, then hands over to the reader for that shape or calls itself for the parts
 * of a collection. Every read checks the bytes left first, and a false result is passed straight
 * up to the top. The caller then gets an error text and no shapes, even if some had already been
 * read.
 */
#include "wkb.h"

#include <QtEndian>
#include <cmath>
#include <cstring>

namespace {

// Bounds the recursion of geometry(). The outermost geometry is depth 0, so depth 8 is still read
// and 9 refused.
constexpr int kMaxDepth = 8;
constexpr quint32 kExtendedZ = 0x80000000u;
constexpr quint32 kExtendedM = 0x40000000u;
constexpr quint32 kExtendedSrid = 0x20000000u;

enum Type : quint32 {
    Point = 1,
    LineString = 2,
    Polygon = 3,
    MultiPoint = 4,
    MultiLineString = 5,
    MultiPolygon = 6,
    GeometryCollection = 7,
};

// Holds a reference to the bytes, which must outlive it. After a failed read the position means
// nothing, so callers have to stop.
class Reader {
public:
    explicit Reader(const QByteArray &bytes)
        : bytes_(bytes)
    {}

    bool geometry(WkbShapes &shapes, int depth)
    {
        if (depth > kMaxDepth)
            return fail(QStringLiteral("geometria zagnieżdżona zbyt głęboko"));
        quint8 order = 0;
        if (!byte(order) || order > 1)
            return fail(QStringLiteral("nieznany porządek bajtów"));
        // Every nested geometry sets this anew and it is not restored afterwards. That works
        // because a collection reads its count before its parts and nothing of its own after them.
        little_ = order == 1;
        quint32 code = 0;
        if (!uint32(code))
            return false;
        // Extended codes carry Z, M and an SRID in the high bits; ISO codes add 1000 for Z,
        // 2000 for M and 3000 for both.
        int dimensions = 2;
        if (code & kExtendedZ)
            ++dimensions;
        if (code & kExtendedM)
            ++dimensions;
        // The SRID stands between the type and the body, so it must be consumed even though its
        // value is not used.
        if (code & kExtendedSrid) {
            quint32 srid = 0;
            if (!uint32(srid))
                return false;
        }
        code &= 0x0fffffffu;
        // Type 1003 gives iso 1 and shape 3, a polygon with three numbers per point; 3003 gives
        // four. The extended form 0x80000003 reaches the same three through its high bit.
        const quint32 iso = code / 1000;
        if (iso > 3)
            return fail(QStringLiteral("nieznany typ geometrii %1").arg(code));
        dimensions += iso == 3 ? 2 : iso > 0 ? 1 : 0;
        switch (code % 1000) {
        // Points are stepped over, as only lines and rings are collected.
        case Point:
            return skip(qsizetype(dimensions) * 8);
        case LineString: {
            QPolygonF line;
            if (!points(line, dimensions))
                return false;
            shapes.lines.append(line);
            return true;
        }
        case Polygon:
            return polygon(shapes, dimensions);
        case MultiPoint:
        case MultiLineString:
        case MultiPolygon:
        case GeometryCollection: {
            quint32 parts = 0;
            if (!count(parts, 5)) // each part holds at least its order and type
                return false;
            // Parts add to the same lists, so the grouping is lost. A part's type is not compared
            // with that of its container.
            for (quint32 i = 0; i < parts; ++i) {
                if (!geometry(shapes, depth + 1))
                    return false;
            }
            return true;
        }
        default:
            return fail(QStringLiteral("nieznany typ geometrii %1").arg(code));
        }
    }

    bool skip(qsizetype n)
    {
        // Compared with what is left rather than as at_ + n, which could overflow.
        if (n < 0 || bytes_.size() - at_ < n)
            return fail(QStringLiteral("geometria urwana"));
        at_ += n;
        return true;
    }

    bool byte(quint8 &value)
    {
        if (at_ >= bytes_.size())
            return fail(QStringLiteral("geometria urwana"));
        value = quint8(bytes_[at_++]);
        return true;
    }

    bool uint32(quint32 &value)
    {
        if (bytes_.size() - at_ < 4)
            return fail(QStringLiteral("geometria urwana"));
        const uchar *p = reinterpret_cast<const uchar *>(bytes_.constData() + at_);
        value = little_ ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
        at_ += 4;
        return true;
    }

    bool float64(double &value)
    {
        if (bytes_.size() - at_ < 8)
            return fail(QStringLiteral("geometria urwana"));
        const uchar *p = reinterpret_cast<const uchar *>(bytes_.constData() + at_);
        // Bytes are put in order as an integer and only then copied into the double, so a swapped
        // pattern is never handled as a floating-point value.
        const quint64 bits = little_ ? qFromLittleEndian<quint64>(p) : qFromBigEndian<quint64>(p);
        std::memcpy(&value, &bits, sizeof value);
        at_ += 8;
        return true;
    }

    const QString &error() const { return error_; }

    bool fail(const QString &why)
    {
        // The first reason is kept, being the one nearest the cause.
        if (error_.isEmpty())
            error_ = why;
        return false;
    }

private:
    // A count of items of at least `itemBytes` each, which the rest of the blob must hold.
    bool count(quint32 &n, qsizetype itemBytes)
    {
        if (!uint32(n))
            return false;
        // With 100 bytes left and 16 per point at most 6 fit, so a corrupt count of millions fails
        // here, before points() reserves memory for it.
        if (qsizetype(n) > (bytes_.size() - at_) / itemBytes)
            return fail(QStringLiteral("geometria urwana"));
        return true;
    }

    bool points(QPolygonF &line, int dimensions)
    {
        quint32 n = 0;
        if (!count(n, qsizetype(dimensions) * 8))
            return false;
        line.reserve(n);
        for (quint32 i = 0; i < n; ++i) {
            double x = 0;
            double y = 0;
            // The order matters: x and y come first, then Z and M are skipped. With two dimensions
            // the skip is of zero bytes.
            if (!float64(x) || !float64(y) || !skip(qsizetype(dimensions - 2) * 8))
                return false;
            // One infinite or NaN coordinate rejects the whole geometry.
            if (!std::isfinite(x) || !std::isfinite(y))
                return fail(QStringLiteral("współrzędna nie jest liczbą"));
            line.append(QPointF(x, y));
        }
        return true;
    }

    bool polygon(WkbShapes &shapes, int dimensions)
    {
        quint32 rings = 0;
        // Four bytes is the least a ring takes, its own point count.
        if (!count(rings, 4))
            return false;
        for (quint32 i = 0; i < rings; ++i) {
            QPolygonF ring;
            if (!points(ring, dimensions))
                return false;
            // A ring too short to enclose an area is dropped without an error. Outer rings and
            // holes go into the same list in stored order.
            if (ring.size() >= 3)
                shapes.rings.append(ring);
        }
        return true;
    }

    const QByteArray &bytes_;
    qsizetype at_ = 0;
    bool little_ = true;
    QString error_;
};

} // namespace

WkbResult readWkb(const QByteArray &wkb)
{
    WkbResult result;
    Reader reader(wkb);
    if (!reader.geometry(result.shapes, 0))
        return {{}, reader.error()};
    return result;
}

WkbResult readGeoPackageGeometry(const QByteArray &blob)
{
    // "GP", version 0, flags: bit 0 the header's byte order, bits 1-3 the envelope's kind,
    // bit 4 an empty geometry.
    if (blob.size() < 8 || blob[0] != 'G' || blob[1] != 'P')
        return {{}, QStringLiteral("to nie jest geometria GeoPackage")};
    const quint8 flags = quint8(blob[3]);
    static constexpr int kEnvelopeBytes[] = {0, 32, 48, 48, 64};
    const int envelope = (flags >> 1) & 0x7;
    if (envelope > 4)
        return {{}, QStringLiteral("nieznana obwiednia geometrii")};
    // An empty geometry is a valid result with neither shapes nor error.
    if (flags & 0x10)
        return {};
    // Flags 0x03 mean envelope kind 1, so the geometry starts at 8 + 32 = 40. The envelope is
    // jumped over unread, and the geometry states its own byte order, so bit 0 is not needed.
    const qsizetype start = 8 + kEnvelopeBytes[envelope];
    if (blob.size() <= start)
        return {{}, QStringLiteral("geometria urwana")};
    return readWkb(blob.mid(start));
}
