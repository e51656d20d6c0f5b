/*
 * Checks the path of map data from WKB bytes to painted land: readWkb(), the GeoPackage blob
 * header, readGeoPackage() on an SQLite file, BaseMap and BaseMapLoader. The input is built here
 * in layers: Wkb writes geometry bytes, geoPackageBlob() puts the header in front, and
 * makeGeoPackage() stores such blobs in a new database. The same square with a hole runs through
 * most tests, so ring counts, point counts and pixels can be worked out from its coordinates.
 * Damaged input is expected to give an error or a skipped feature, never partial shapes.
 */
#include "map/base_map.h"
#include "map/geopackage.h"
#include "map/wkb.h"

#include <QDataStream>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// WKB written by hand, in either byte order, so the reader is checked against the format
// and not against itself.
class Wkb {
public:
    explicit Wkb(bool little = true)
        : stream_(&bytes_, QIODevice::WriteOnly)
    {
        // Applies to every count, type and coordinate written later, so it has to be set before
        // the first head().
        stream_.setByteOrder(little ? QDataStream::LittleEndian : QDataStream::BigEndian);
        stream_.setFloatingPointPrecision(QDataStream::DoublePrecision);
        little_ = little;
    }
    // Starts a geometry: the byte order mark, 1 for little-endian and 0 for big-endian, then the
    // type in that same order.
    Wkb &head(quint32 type)
    {
        stream_ << quint8(little_ ? 1 : 0) << type;
        return *this;
    }
    // Writes a bare number of rings or parts. Nothing compares it with what follows, which lets
    // the damaged rows announce far more than they hold.
    Wkb &count(quint32 n)
    {
        stream_ << n;
        return *this;
    }
    // Writes the point count and the points. Each point gets `extra` further values of 99.0 for Z
    // and M, so a reader that failed to step over them would take 99 for a coordinate.
    Wkb &points(const QList<QPointF> &points, int extra = 0)
    {
        stream_ << quint32(points.size());
        for (const QPointF &p : points) {
            stream_ << p.x() << p.y();
            for (int i = 0; i < extra; ++i)
                stream_ << 99.0;
        }
        return *this;
    }
    Wkb &raw(const QByteArray &more)
    {
        // Raw writing adds no length, unlike streaming a QByteArray, so a nested geometry follows
        // directly and keeps its own byte order.
        stream_.writeRawData(more.constData(), int(more.size()));
        return *this;
    }
    QByteArray bytes() const { return bytes_; }

private:
    // Declared before stream_, which is constructed on its address and writes into it.
    QByteArray bytes_;
    QDataStream stream_;
    bool little_;
};

// Rings are closed, the first point repeated at the end: five points for the square and four for
// the triangular hole. Coordinates are longitude, then latitude.
const QList<QPointF> kSquare{{20, 50}, {22, 50}, {22, 52}, {20, 52}, {20, 50}};
const QList<QPointF> kHole{{20.5, 50.5}, {21, 50.5}, {21, 51}, {20.5, 50.5}};

QByteArray polygon(bool little = true)
{
    return Wkb(little).head(3).count(2).points(kSquare).points(kHole).bytes();
}

// The GeoPackage header: "GP", version 0, flags (little-endian, envelope kind), SRS 4326.
QByteArray geoPackageBlob(const QByteArray &wkb, int envelope = 1)
{
    QByteArray header("GP");
    header += char(0);
    // Bit 0 marks little-endian and the envelope kind starts at bit 1, so kind 1 gives 0x03 and
    // kind 2 gives 0x05.
    header += char(0x01 | (envelope << 1));
    // 4326 is 0x10e6, lowest byte first. The length is given because the text contains zero bytes.
    header += QByteArray("\xe6\x10\x00\x00", 4);
    // Kind 1 takes four doubles, 32 bytes, and kind 2 six, 48 bytes. They stay zero, so they do
    // not describe the geometry behind them.
    header += QByteArray(envelope == 0 ? 0 : envelope == 1 ? 32 : 48, '\0');
    return header + wkb;
}

// A GeoPackage as a GIS program writes one, with the tables the reader looks at.
bool makeGeoPackage(const QString &path, const QList<std::pair<QString, QList<QByteArray>>> &layers,
                    int srs = 4326)
{
    bool ok = true;
    {
        // The inner block destroys the database handle and the query before removeDatabase(),
        // which Qt requires for a connection to be removed cleanly. The name is then free for the
        // next call.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "make");
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        ok = ok && q.exec("CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT, srs_id INTEGER "
                          "PRIMARY KEY, organization TEXT, organization_coordsys_id INTEGER, "
                          "definition TEXT)");
        // Only 4326 is entered here, even when the layers are declared with another srs.
        ok = ok && q.exec("INSERT INTO gpkg_spatial_ref_sys VALUES ('WGS 84', 4326, 'EPSG', "
                          "4326, '')");
        ok = ok && q.exec("CREATE TABLE gpkg_contents (table_name TEXT PRIMARY KEY, data_type "
                          "TEXT, srs_id INTEGER)");
        ok = ok && q.exec("CREATE TABLE gpkg_geometry_columns (table_name TEXT, column_name "
                          "TEXT, geometry_type_name TEXT, srs_id INTEGER, z INTEGER, m INTEGER)");
        for (const auto &[name, blobs] : layers) {
            ok = ok && q.exec(QString("CREATE TABLE \"%1\" (fid INTEGER PRIMARY KEY, shape BLOB, "
                                      "NAME TEXT)")
                                  .arg(name));
            ok = ok && q.exec(QString("INSERT INTO gpkg_contents VALUES ('%1', 'features', %2)")
                                  .arg(name)
                                  .arg(srs));
            // The geometry column is called "shape" in this table, where a reader can look the
            // name up.
            ok = ok && q.exec(QString("INSERT INTO gpkg_geometry_columns VALUES ('%1', 'shape', "
                                      "'MULTIPOLYGON', %2, 0, 0)")
                                  .arg(name)
                                  .arg(srs));
            for (const QByteArray &blob : blobs) {
                q.prepare(QString("INSERT INTO \"%1\" (shape, NAME) VALUES (?, 'x')").arg(name));
                q.addBindValue(blob);
                ok = ok && q.exec();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("make");
    return ok;
}

} // namespace

class GeoPackageTest : public QObject {
    Q_OBJECT

private slots:
    void wkb_data();
    void wkb();
    void damagedWkb_data();
    void damagedWkb();
    void geoPackageHeader();
    void readsLayers();
    void notAGeoPackage();
    void baseMapDrawsLand();
    void loaderDeliversOnItsThread();
};

void GeoPackageTest::wkb_data()
{
    QTest::addColumn<QByteArray>("wkb");
    QTest::addColumn<int>("rings");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QPointF>("firstPoint");

    const QPointF first(20, 50);
    QTest::addRow("polygon with a hole") << polygon() << 2 << 0 << first;
    QTest::addRow("big-endian polygon") << polygon(false) << 2 << 0 << first;
    // Two parts of two rings each make four rings, and each part is read in its own byte order.
    QTest::addRow("multipolygon, parts in both orders")
        << Wkb().head(6).count(2).raw(polygon(false)).raw(polygon()).bytes() << 4 << 0 << first;
    // ISO adds 1000 to the type for Z and 3000 for ZM, so a polygon becomes 1003 or 3003; the
    // extended form below sets the top bit instead.
    QTest::addRow("ISO Z polygon")
        << Wkb().head(1003).count(1).points(kSquare, 1).bytes() << 1 << 0 << first;
    QTest::addRow("ISO ZM polygon")
        << Wkb().head(3003).count(1).points(kSquare, 2).bytes() << 1 << 0 << first;
    QTest::addRow("extended Z polygon")
        << Wkb().head(0x80000003u).count(1).points(kSquare, 1).bytes() << 1 << 0 << first;
    QTest::addRow("multilinestring")
        << Wkb().head(5).count(1).raw(Wkb().head(2).points({{1, 2}, {3, 4}}).bytes()).bytes() << 0
        << 1 << QPointF(1, 2);
    // The point counts neither as a ring nor as a line, but its 16 bytes must be consumed for the
    // polygon after it to be found.
    QTest::addRow("collection with a point")
        << Wkb()
               .head(7)
               .count(2)
               .raw(Wkb().head(1).raw(QByteArray(16, '\0')).bytes())
               .raw(polygon())
               .bytes()
        << 2 << 0 << first;
}

void GeoPackageTest::wkb()
{
    QFETCH(QByteArray, wkb);
    QFETCH(int, rings);
    QFETCH(int, lines);
    QFETCH(QPointF, firstPoint);
    const WkbResult result = readWkb(wkb);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.shapes.rings.size(), rings);
    QCOMPARE(result.shapes.lines.size(), lines);
    const QPolygonF &shape = rings ? result.shapes.rings[0] : result.shapes.lines[0];
    QCOMPARE(shape.first(), firstPoint);
    // Comparing the whole ring, not just its first point, shows that Z and M values were skipped
    // at every point.
    if (rings)
        QCOMPARE(shape, QPolygonF(kSquare));
}

void GeoPackageTest::damagedWkb_data()
{
    QTest::addColumn<QByteArray>("wkb");

    QTest::addRow("empty") << QByteArray();
    // The first point starts at byte 13 and the second at 29, so 40 bytes end inside the second
    // one.
    QTest::addRow("cut in a point") << polygon().left(40);
    QTest::addRow("unknown byte order") << QByteArray("\x07\x03\x00\x00\x00", 5);
    QTest::addRow("unknown type") << Wkb().head(42).count(0).bytes();
    // A count far beyond the blob must not reserve memory for it.
    QTest::addRow("huge ring count") << Wkb().head(3).count(0x7fffffff).bytes();
    // At 16 bytes a point this count needs 2^32 bytes, which a 32-bit product would wrap to 0.
    QTest::addRow("huge point count") << Wkb().head(3).count(1).count(0x10000000).bytes();
    QByteArray nested = polygon();
    // Each collection is well formed; only the depth of twenty around the polygon makes the reader
    // refuse it.
    for (int i = 0; i < 20; ++i)
        nested = Wkb().head(7).count(1).raw(nested).bytes();
    QTest::addRow("nested too deep") << nested;
}

void GeoPackageTest::damagedWkb()
{
    QFETCH(QByteArray, wkb);
    const WkbResult result = readWkb(wkb);
    QVERIFY(!result.ok());
    // Rings read before the damage was met are not handed out either.
    QVERIFY(result.shapes.rings.isEmpty());
}

void GeoPackageTest::geoPackageHeader()
{
    for (int envelope : {0, 1, 2}) {
        const WkbResult result = readGeoPackageGeometry(geoPackageBlob(polygon(), envelope));
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.shapes.rings.size(), 2);
    }
    QVERIFY(!readGeoPackageGeometry(polygon()).ok()); // no "GP"
    QByteArray empty = geoPackageBlob(QByteArray(), 0);
    // Byte 3 holds the flags, after "GP" and the version. With the empty bit 0x10 set, a blob
    // without any WKB is valid, while readWkb() refuses empty bytes.
    empty[3] = char(empty[3] | 0x10);
    QVERIFY(readGeoPackageGeometry(empty).ok());
}

void GeoPackageTest::readsLayers()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("small.gpkg");
    const QByteArray island = geoPackageBlob(Wkb().head(6).count(1).raw(polygon()).bytes());
    QVERIFY(makeGeoPackage(
        path, {{"countries", {island, island, "damaged"}}, {"states_provinces", {island}}}));

    // A requested layer that the file lacks is listed in skipped and is no error; the others come
    // in the order asked for.
    const GeoPackageRead read = readGeoPackage(path, {"countries", "rivers", "states_provinces"});
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.skipped, QStringList{"rivers"});
    QCOMPARE(read.layers.size(), 2);
    QCOMPARE(read.layers[0].name, "countries");
    // The damaged feature is left out, the others read.
    QCOMPARE(read.layers[0].features.size(), 2);
    QCOMPARE(read.layers[0].features[0].rings[0], QPolygonF(kSquare));
    QCOMPARE(read.layers[1].features.size(), 1);

    // The file is opened read-only and let go: it can be removed and read again at once.
    QVERIFY(readGeoPackage(path, {"countries"}).ok());

    // Given up half way: nothing is returned.
    int asked = 0;
    // The callback answers false the first time and true from the second on, so the read has begun
    // before it is given up.
    const GeoPackageRead cancelled =
        readGeoPackage(path, {"countries"}, [&] { return ++asked > 1; });
    QVERIFY(!cancelled.ok());
    QVERIFY(cancelled.layers.isEmpty());

    // A layer in another coordinate system is not taken as longitudes and latitudes.
    const QString projected = dir.filePath("projected.gpkg");
    QVERIFY(makeGeoPackage(projected, {{"countries", {island}}}, 3857));
    QCOMPARE(readGeoPackage(projected, {"countries"}).skipped, QStringList{"countries"});
}

void GeoPackageTest::notAGeoPackage()
{
    QTemporaryDir dir;
    QCOMPARE(readGeoPackage(dir.filePath("missing.gpkg"), {"countries"}).error,
             "brak pliku " + dir.filePath("missing.gpkg"));
    const QString text = dir.filePath("text.gpkg");
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a database at all, but long enough to look like a header....");
    file.close();
    // SQLite may open such a file without complaint and fail only at the first query, so a
    // successful open is not enough for the reader.
    QVERIFY(!readGeoPackage(text, {"countries"}).ok());
}

// The land of a layer read from a file is drawn where the projection puts it, and the
// view's other side of the date line shows the same world again.
void GeoPackageTest::baseMapDrawsLand()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("small.gpkg");
    QVERIFY(makeGeoPackage(path, {{"countries", {geoPackageBlob(polygon())}}}));
    const std::shared_ptr<const BaseMap> map =
        BaseMap::fromGeoPackage(readGeoPackage(path, {"countries"}));
    QCOMPARE(map->layers().size(), 1);
    // The last level keeps all 5 + 4 = 9 points; level 0 must have fewer.
    QCOMPARE(map->pointCount(BaseMap::kLevels - 1), kSquare.size() + kHole.size());
    QVERIFY(map->pointCount(0) < map->pointCount(BaseMap::kLevels - 1));

    MapView view;
    view.size = QSizeF(400, 300);
    view.zoom = 6;
    // Latitude comes first here, unlike in kSquare. The point 51, 21 is the middle of the square.
    view.center = mercator::toWorld({51, 21});
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The painter ends with its block, before the pixels are read.
        QPainter painter(&image);
        map->paint(painter, view);
    }
    // This point lies in the square but clear of the hole, which ends at 21 east and 51 north; the
    // next one is beyond the square's corner.
    const QPoint inside = view.toScreen(mercator::toWorld({51.5, 21.5})).toPoint();
    const QPoint outside = view.toScreen(mercator::toWorld({53, 23})).toPoint();
    QVERIFY(image.pixelColor(inside) != QColor(Qt::white));
    QCOMPARE(image.pixelColor(outside), QColor(Qt::white));

    // One world east: the square is drawn again at the same place of the copy.
    view.center += QPointF(1, 0);
    // Cleared again, so land left from the first painting cannot pass for the copy.
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        map->paint(painter, view);
    }
    QVERIFY(image.pixelColor(inside) != QColor(Qt::white));
}

void GeoPackageTest::loaderDeliversOnItsThread()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("small.gpkg");
    QVERIFY(makeGeoPackage(path, {{"countries", {geoPackageBlob(polygon())}}}));
    BaseMapLoader loader;
    QSignalSpy spy(&loader, &BaseMapLoader::loaded);
    // The first load is given up for the second; only the second is delivered.
    loader.load(dir.filePath("missing.gpkg"));
    loader.load(path);
    QVERIFY(spy.wait(10000));
    // wait() returns at the first signal; the extra time lets a late delivery of the abandoned
    // load show up in the count.
    QTest::qWait(50);
    QCOMPARE(spy.size(), 1);
    const auto map = spy[0][0].value<std::shared_ptr<const BaseMap>>();
    QVERIFY(map);
    QCOMPARE(map->layers().size(), 1);

    // A load that fails is delivered as well, with a null map and the error text. The spy still
    // holds the earlier signal, so this one is at index 1.
    loader.load(dir.filePath("missing.gpkg"));
    QVERIFY(spy.wait(10000));
    QVERIFY(!spy[1][0].value<std::shared_ptr<const BaseMap>>());
    QCOMPARE(spy[1][1].toString(), "brak pliku " + dir.filePath("missing.gpkg"));
}

QTEST_MAIN(GeoPackageTest)
#include "test_geopackage.moc"
