/*
 * Checks the map's arithmetic and the text forms of positions against fixed expected values.
 * Geographic points go through the Web Mercator projection to world coordinates, where 0 to 1
 * spans the whole world, and through a view to screen pixels and back. Further tests cover grid
 * locators, distances and bearings, and the position text that is written from a click, read from
 * an input field or taken from a received frame. The last test joins these: positions noted from
 * two frames become the ends of the lines drawn for a heard route. Tests share no state, and each
 * builds the views or station store it needs.
 */
#include "aprs/position_field.h"
#include "aprs/position_report.h"
#include "map/heard_links.h"
#include "map/locator.h"
#include "map/map_view.h"
#include "map/projection.h"

#include <QTemporaryDir>
#include <QTest>
#include <cmath>

// Qt Test runs the private slots as tests in declaration order. A slot whose name ends in _data is
// not a test: it runs before the slot it is named after and fills the table whose rows that test
// then gets one at a time. Renaming one of a pair without the other leaves the test without its
// data.
class MapGeometryTest : public QObject {
    Q_OBJECT

private slots:
    void projection_data();
    void projection();
    void projectionRoundTrip_data();
    void projectionRoundTrip();
    void zoomScale();
    void viewFitsZoomsAndPans();
    void locator_data();
    void locator();
    void distanceAndBearing_data();
    void distanceAndBearing();
    void clickedPosition_data();
    void clickedPosition();
    void fieldPosition_data();
    void fieldPosition();
    void fieldRefused_data();
    void fieldRefused();
    void reportedPosition_data();
    void reportedPosition();
    void heardLines();
};

void MapGeometryTest::projection_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");

    // World y grows southwards: 0 is the northern edge, 1 the southern, and the equator lies at
    // 0.5.
    QTest::addRow("null island") << 0.0 << 0.0 << 0.5 << 0.5;
    QTest::addRow("north-west corner") << mercator::kMaxLatitude << -180.0 << 0.0 << 0.0;
    QTest::addRow("south edge") << -mercator::kMaxLatitude << 0.0 << 0.5 << 1.0;
    // Beyond the square's edges Web Mercator has no point: the poles land on the edges.
    QTest::addRow("north pole") << 90.0 << 0.0 << 0.5 << 0.0;
    QTest::addRow("south pole") << -90.0 << 0.0 << 0.5 << 1.0;
    QTest::addRow("past the pole limit") << 89.0 << 0.0 << 0.5 << 0.0;
    // 180° east and 180° west are the same meridian: the world's left edge.
    QTest::addRow("date line east") << 0.0 << 180.0 << 0.0 << 0.5;
    QTest::addRow("date line west") << 0.0 << -180.0 << 0.0 << 0.5;
    // Longitude wraps where latitude is clamped: 190° is 170° west, so x is (-170 + 180) / 360 =
    // 10 / 360.
    QTest::addRow("past the date line") << 0.0 << 190.0 << 10.0 / 360 << 0.5;
    QTest::addRow("west of it") << 0.0 << -190.0 << 350.0 / 360 << 0.5;
    // Here x is (21.0122 + 180) / 360, written out to ten digits; the rounding stays well below
    // the test's 1e-9 tolerance.
    QTest::addRow("Warsaw") << 52.2297 << 21.0122 << 0.5583672222 << 0.3292760487;
    QTest::addRow("Sydney") << -33.8688 << 151.2093 << (151.2093 + 180) / 360 << 0.6000922515;
}

void MapGeometryTest::projection()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, x);
    QFETCH(double, y);
    // The argument order is latitude first, while the result has x from longitude and y from
    // latitude.
    const QPointF world = mercator::toWorld({latitude, longitude});
    QVERIFY2(std::abs(world.x() - x) < 1e-9, qPrintable(QString::number(world.x(), 'g', 12)));
    QVERIFY2(std::abs(world.y() - y) < 1e-9, qPrintable(QString::number(world.y(), 'g', 12)));
}

void MapGeometryTest::projectionRoundTrip_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");

    QTest::addRow("centre") << 0.5 << 0.5 << 0.0 << 0.0;
    // The same rounded figures as in the forward test, taken the other way. An error of 5e-11 in x
    // becomes about 2e-8 degrees, which is why the tolerance here is 1e-7 and not 1e-9.
    QTest::addRow("Warsaw") << 0.5583672222 << 0.3292760487 << 52.2297 << 21.0122;
    QTest::addRow("top edge") << 0.25 << 0.0 << mercator::kMaxLatitude << -90.0;
    // A y outside 0 to 1 is held at the edge, since the map does not repeat northwards or
    // southwards.
    QTest::addRow("above the top") << 0.25 << -0.5 << mercator::kMaxLatitude << -90.0;
    // A map panned across the date line shows x past the world's width.
    QTest::addRow("one world east") << 1.25 << 0.5 << 0.0 << -90.0;
    // -0.25 is one world left of 0.75, and 0.75 * 360 - 180 gives 90° east.
    QTest::addRow("one world west") << -0.25 << 0.5 << 0.0 << 90.0;
}

void MapGeometryTest::projectionRoundTrip()
{
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    const GeoPoint point = mercator::fromWorld({x, y});
    QVERIFY2(std::abs(point.latitude - latitude) < 1e-7,
             qPrintable(QString::number(point.latitude)));
    QVERIFY2(std::abs(point.longitude - longitude) < 1e-7,
             qPrintable(QString::number(point.longitude)));
}

void MapGeometryTest::zoomScale()
{
    // At zoom 0 the world is 256 pixels wide, and each zoom step doubles that: at zoom 3 it is 256
    // * 8 = 2048 pixels.
    QCOMPARE(mercator::worldPerPixel(0), 1.0 / 256);
    QCOMPARE(mercator::worldPerPixel(3), 1.0 / 2048);
    // Zoom need not be whole: half a step widens the world by the square root of two. The
    // irrational factor calls for a tolerance in place of an exact comparison.
    QVERIFY(std::abs(mercator::worldPerPixel(0.5) - 1.0 / (256 * std::sqrt(2.0))) < 1e-15);
}

void MapGeometryTest::viewFitsZoomsAndPans()
{
    MapView view;
    // The size has to be set before fit, which works out the zoom from the pixels available.
    view.size = QSizeF(600, 400);
    const QList<GeoPoint> points{{52.25, 20.93}, {50.06, 19.94}, {54.35, 18.65}};
    view.fit(points, 40);
    // The 600 x 400 view less a margin of 40 on each side leaves 520 x 320. The rectangle is
    // widened by 1e-6 so that a point lying exactly on the margin is not lost to rounding.
    const QRectF inner(40 - 1e-6, 40 - 1e-6, 520 + 2e-6, 320 + 2e-6);
    bool touches = false;
    for (const GeoPoint &point : points) {
        const QPointF at = view.toScreen(mercator::toWorld(point));
        QVERIFY2(inner.contains(at), qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
        // Only the top margin at 40 and the bottom one at 400 - 40 = 360 are looked at. These
        // points spread much farther north to south than east to west, so the height decides the
        // zoom.
        touches = touches || std::abs(at.y() - 40) < 1e-6 || std::abs(at.y() - 360) < 1e-6;
    }
    // As close as the points allow: the farthest reach the margin.
    QVERIFY(touches);
    // One point alone is not shown at street level.
    view.fit({{52.25, 20.93}}, 40, 12);
    // A single point has no extent to limit the zoom, so the third argument of fit, 12, is what
    // decides it.
    QCOMPARE(view.zoom, 12.0);

    // Zooming about the mouse keeps the point under it.
    const QPointF mouse(450, 100);
    const QPointF before = view.toWorld(mouse);
    // The second argument is a change of zoom, not a new zoom: 12 - 2.5 = 9.5.
    view.zoomAbout(mouse, -2.5);
    QCOMPARE(view.zoom, 9.5);
    QVERIFY(std::abs(view.toWorld(mouse).x() - before.x()) < 1e-12);
    QVERIFY(std::abs(view.toWorld(mouse).y() - before.y()) < 1e-12);
    // 9.5 - 100 would be far below zero; the zoom stops at the minimum.
    view.zoomAbout(mouse, -100);
    QCOMPARE(view.zoom, MapView::kMinZoom);

    // A drag east past the date line goes on round the world.
    view.zoom = 2;
    view.center = mercator::toWorld({0, 179});
    // A negative x moves the centre east. The centre starts at x = 0.99722 and gains 100 / 1024 =
    // 0.09766, giving 1.09488, which has to wrap to 0.09488 to stay in the range from 0 up to but
    // not including 1.
    view.panBy(QPointF(-100, 0));
    QVERIFY(view.center.x() >= 0 && view.center.x() < 1);
    // 100 pixels at zoom 2 are 100 / 1024 of the world: 35.16° east of 179° E.
    QVERIFY(std::abs(mercator::fromWorld(view.center).longitude - (179 + 35.15625 - 360)) < 1e-9);

    // Remembered as text and read back.
    view.zoom = 7.25;
    view.center = mercator::toWorld({50.06, 19.94});
    const std::optional<MapView> back = MapView::fromText(view.text(), view.size);
    // A failed QVERIFY leaves the test function, so the optional is not dereferenced below when it
    // is empty.
    QVERIFY(back);
    QCOMPARE(back->zoom, 7.25);
    // The text may round the centre a little: at zoom 7.25 the world is about 39,000 pixels wide,
    // so 1e-7 of it is 0.004 pixel.
    QVERIFY(std::abs(back->center.x() - view.center.x()) < 1e-7);
    // Text that is not a full, valid view gives no view at all: here the zoom is missing, then the
    // latitude is beyond 90, then a value is not a number.
    QVERIFY(!MapView::fromText("52 21", view.size));
    QVERIFY(!MapView::fromText("95 21 3", view.size));
    QVERIFY(!MapView::fromText("nan 21 3", view.size));
}

void MapGeometryTest::locator_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<int>("pairs");
    QTest::addColumn<QString>("locator");

    // Longitude comes first in each pair and is counted from 180° west: 201.0122 / 20 gives 10, K;
    // the remaining 1.0122 / 2 gives 0; 1.0122 * 12 = 12.1 gives m. Latitude counted from the
    // south pole is 142.2297: 14 tens give O, then 2, and 0.2297 * 24 = 5.5 gives f.
    QTest::addRow("Warsaw") << 52.2297 << 21.0122 << 3 << "KO02mf";
    // The fourth pair is digits again, tenths of the cell before: the fractions 0.146 and 0.513
    // left over give 1 and 5.
    QTest::addRow("Warsaw, extended") << 52.2297 << 21.0122 << 4 << "KO02mf15";
    QTest::addRow("Warsaw, square") << 52.2297 << 21.0122 << 2 << "KO02";
    QTest::addRow("south and east: Sydney") << -33.8688 << 151.2093 << 3 << "QF56od";
    QTest::addRow("north and west: New York") << 40.7128 << -74.0060 << 3 << "FN20xr";
    QTest::addRow("south and west: Buenos Aires") << -34.6037 << -58.3816 << 3 << "GF05tj";
    QTest::addRow("null island") << 0.0 << 0.0 << 3 << "JJ00aa";
    // 90° would start a nineteenth field, S, which does not exist, so the pole belongs to the
    // topmost cell: R, 9, x.
    QTest::addRow("north pole") << 90.0 << 0.0 << 3 << "JR09ax";
    QTest::addRow("south pole, date line") << -90.0 << -180.0 << 3 << "AA00aa";
    QTest::addRow("date line east is west") << 0.0 << 180.0 << 3 << "AJ00aa";
    QTest::addRow("just west of the date line") << 0.0 << 179.99 << 3 << "RJ90xa";
    // 181° is 179° west, one degree from the left edge: field A, square 0, and 1 * 12 = 12 gives
    // m.
    QTest::addRow("past the date line") << 0.0 << 181.0 << 3 << "AJ00ma";
}

void MapGeometryTest::locator()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(int, pairs);
    QFETCH(QString, locator);
    QCOMPARE(maidenheadLocator({latitude, longitude}, pairs), locator);
}

void MapGeometryTest::distanceAndBearing_data()
{
    QTest::addColumn<GeoPoint>("from");
    QTest::addColumn<GeoPoint>("to");
    QTest::addColumn<double>("km");
    QTest::addColumn<double>("bearing");

    QTest::addRow("Warsaw to Cracow")
        << GeoPoint{52.2297, 21.0122} << GeoPoint{50.0647, 19.9450} << 251.977 << 197.600;
    // The short way over the date line is 2°, not 358°, and leads east. One degree of a great
    // circle is 111.195 km here, so two make 222.390.
    QTest::addRow("across the date line")
        << GeoPoint{0, 179} << GeoPoint{0, -179} << 222.390 << 90.0;
    QTest::addRow("due north") << GeoPoint{10, 20} << GeoPoint{11, 20} << 111.195 << 0.0;
    QTest::addRow("due south") << GeoPoint{11, 20} << GeoPoint{10, 20} << 111.195 << 180.0;
    // Bearings run clockwise from north up to 360, so west is 270 and not -90.
    QTest::addRow("due west") << GeoPoint{0, 20} << GeoPoint{0, 19} << 111.195 << 270.0;
}

void MapGeometryTest::distanceAndBearing()
{
    QFETCH(GeoPoint, from);
    QFETCH(GeoPoint, to);
    QFETCH(double, km);
    QFETCH(double, bearing);
    // The tolerance is 10 metres for the distance, and a hundredth of a degree for the bearing
    // below.
    QVERIFY2(std::abs(distanceKm(from, to) - km) < 0.01,
             qPrintable(QString::number(distanceKm(from, to))));
    QVERIFY2(std::abs(bearingDegrees(from, to) - bearing) < 0.01,
             qPrintable(QString::number(bearingDegrees(from, to))));
}

void MapGeometryTest::clickedPosition_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<QChar>("table");
    QTest::addColumn<QString>("text");

    // 52.25025° is 52° 15.015': half a hundredth rounds up.
    QTest::addRow("half up") << 52.25025 << 20.92667 << QChar('/') << "5215.02N/02055.60E";
    QTest::addRow("just below half") << 52.2502 << 20.9266 << QChar('/') << "5215.01N/02055.60E";
    QTest::addRow("alternate table")
        << 52.25025 << 20.92667 << QChar('\\') << "5215.02N\\02055.60E";
    QTest::addRow("overlay kept") << 40.7128 << -74.0060 << QChar('D') << "4042.77ND07400.36W";
    QTest::addRow("south and east") << -33.8688 << 151.2093 << QChar('/') << "3352.13S/15112.56E";
    // The minutes come to 59.999994 and round to 60.00, which is no valid minute value, so the
    // degrees go up by one.
    QTest::addRow("minutes carry into degrees")
        << 52.9999999 << 20.0 << QChar('/') << "5300.00N/02000.00E";
    QTest::addRow("null island") << 0.0 << 0.0 << QChar('/') << "0000.00N/00000.00E";
    // The hemisphere letter follows the rounded value: what rounds to zero is written N and E,
    // never as a southern or western zero.
    QTest::addRow("a hair south of the equator")
        << -0.00001 << -0.00001 << QChar('/') << "0000.00N/00000.00E";
    QTest::addRow("north pole") << 90.0 << 0.0 << QChar('/') << "9000.00N/00000.00E";
    QTest::addRow("past the date line") << 10.0 << 200.0 << QChar('/') << "1000.00N/16000.00W";
    // A character that cannot stand between latitude and longitude yields an empty text instead of
    // one the reader would refuse.
    QTest::addRow("not a table character") << 52.0 << 21.0 << QChar('*') << "";
}

void MapGeometryTest::clickedPosition()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(QChar, table);
    QFETCH(QString, text);
    QCOMPARE(positionTextAt({latitude, longitude}, table), text);
    if (text.isEmpty())
        return;
    // The text reads back as the point it was made of, to half a hundredth of a minute.
    const FieldPosition back = readFieldPosition(text);
    QVERIFY(back.point);
    // Only the table and the latitude are compared on the way back. A longitude may return as
    // another number for the same meridian, as 200 does in the form of -160.
    QCOMPARE(back.table, table);
    QVERIFY(std::abs(back.point->latitude - std::clamp(latitude, -90.0, 90.0)) <=
            0.5 / 6000 + 1e-9);
}

void MapGeometryTest::fieldPosition_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<QChar>("table");

    QTest::addRow("north east") << "5215.01N/02055.60E" << 52 + 15.01 / 60 << 20 + 55.6 / 60
                                << QChar('/');
    QTest::addRow("south west") << "3352.13S\\07400.36W" << -(33 + 52.13 / 60) << -(74 + 0.36 / 60)
                                << QChar('\\');
    QTest::addRow("blanks around")
        << "  5215.01N/02055.60E " << 52 + 15.01 / 60 << 20 + 55.6 / 60 << QChar('/');
    // Blanks in place of the last digits, the APRS way of giving a less exact position, count as
    // zeros: 15 minutes make 52.25°.
    QTest::addRow("ambiguous digits")
        << "5215.  N/02055.  E" << 52.25 << 20 + 55.0 / 60 << QChar('/');
    // The digit 5 between N and the longitude is the overlay, not part of either number; the
    // fields are told apart by their fixed widths.
    QTest::addRow("overlay") << "5215.01N502055.60E" << 52 + 15.01 / 60 << 20 + 55.6 / 60
                             << QChar('5');
    // West keeps its sign on the date line: the result is -180, not 180.
    QTest::addRow("date line") << "0000.00N/18000.00W" << 0.0 << -180.0 << QChar('/');
}

void MapGeometryTest::fieldPosition()
{
    QFETCH(QString, text);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(QChar, table);
    const FieldPosition field = readFieldPosition(text);
    // On failure the reader's own error text becomes the test message.
    QVERIFY2(field.point, qPrintable(field.error));
    QVERIFY(std::abs(field.point->latitude - latitude) < 1e-9);
    QVERIFY(std::abs(field.point->longitude - longitude) < 1e-9);
    QCOMPARE(field.table, table);
}

void MapGeometryTest::fieldRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");

    // One message serves each text whose shape is wrong. The more exact messages further down come
    // for texts of the right shape with a value out of range. They are compared word for word, so
    // a change of wording has to be made here too.
    const QString format = "oczekiwany zapis 5215.01N/02055.60E";
    // The word the field holds before anything is typed counts as no entry, just like an empty
    // text.
    QTest::addRow("initial text") << "Pozycja"
                                  << "nie wpisano pozycji";
    QTest::addRow("empty") << ""
                           << "nie wpisano pozycji";
    // Longitude degrees take three digits, so 20° has to be written 020.
    QTest::addRow("short longitude") << "5215.01N/2055.60E" << format;
    QTest::addRow("wrong hemisphere letter") << "5215.01E/02055.60N" << format;
    // Blanks may only replace digits from the right; a digit after a blank leaves the value
    // undefined.
    QTest::addRow("digit after a blank") << "5215. 1N/02055.60E" << format;
    QTest::addRow("letters for digits") << "52l5.01N/02055.60E" << format;
    QTest::addRow("minutes of 60") << "5260.00N/02055.60E"
                                   << "minuty muszą być mniejsze niż 60";
    QTest::addRow("latitude over 90") << "9100.00N/02055.60E"
                                      << "szerokość większa niż 90°";
    QTest::addRow("longitude over 180") << "5215.01N/18100.00E"
                                        << "długość większa niż 180°";
    QTest::addRow("table") << "5215.01N*02055.60E"
                           << "znak tablicy symboli „*” – dozwolone „/”, „\\”, 0-9, A-Z";
}

void MapGeometryTest::fieldRefused()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    const FieldPosition field = readFieldPosition(text);
    QVERIFY(!field.point);
    QCOMPARE(field.error, error);
}

void MapGeometryTest::reportedPosition_data()
{
    QTest::addColumn<QByteArray>("information");
    QTest::addColumn<bool>("found");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<QChar>("symbol");

    const double lat = 52 + 15.01 / 60;
    const double lon = 20 + 55.6 / 60;
    QTest::addRow("no messaging") << QByteArray("!5215.01N/02055.60E#PHG5130") << true << lat << lon
                                  << QChar('#');
    QTest::addRow("messaging") << QByteArray("=5215.01N/02055.60E&iGate") << true << lat << lon
                               << QChar('&');
    // After @ comes a time stamp of seven characters, which has to be skipped before the position
    // starts.
    QTest::addRow("time stamp") << QByteArray("@092345z5215.01N/02055.60E#") << true << lat << lon
                                << QChar('#');
    QTest::addRow("compressed") << QByteArray("!/5L!!<*e7>7P[") << true << 49.5 << -72.75
                                << QChar('>');
    // The text ends after the longitude. Without the symbol character that follows it the position
    // is not accepted, even though its coordinates are complete.
    QTest::addRow("no symbol") << QByteArray("!5215.01N/02055.60E") << false << 0.0 << 0.0
                               << QChar();
    // An object report carries the position of the object it names, which is not to be taken for
    // that of the sending station.
    QTest::addRow("object") << QByteArray(";TESTREP  *092345z5215.01N/02055.60E#") << false << 0.0
                            << 0.0 << QChar();
    QTest::addRow("status") << QByteArray(">on the air") << false << 0.0 << 0.0 << QChar();
    QTest::addRow("garbage position")
        << QByteArray("!52x5.01N/02055.60E#") << false << 0.0 << 0.0 << QChar();
}

void MapGeometryTest::reportedPosition()
{
    QFETCH(QByteArray, information);
    QFETCH(bool, found);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(QChar, symbol);
    // The leading :: is needed: inside the class the plain name means this test slot, which hides
    // the free function.
    const std::optional<ReportedPosition> position =
        ::reportedPosition({"SP5DIG-1", "APRS", "", information});
    QCOMPARE(bool(position), found);
    // Rows without a position hold zeros only to fill the columns; they are not compared.
    if (!found)
        return;
    // 1e-5 degrees is about a metre on the ground.
    QVERIFY(std::abs(position->point.latitude - latitude) < 1e-5);
    QVERIFY(std::abs(position->point.longitude - longitude) < 1e-5);
    QCOMPARE(position->symbol, symbol);
}

// A copy repeated by a digipeater whose beacon was heard draws a line to it; the iGate's
// line has its own kind; a station of unknown position and a used-up alias draw nothing.
void MapGeometryTest::heardLines()
{
    QTemporaryDir dir;
    // The folder is declared before the store, so it is destroyed after it and the store's file
    // path stays valid for the store's whole life.
    KnownStations known(dir.filePath("known.txt"));
    const QDateTime at = QDateTime::fromString("2026-12-31T12:00:00Z", Qt::ISODate);
    // The stations' positions are learnt from their own beacons, so both frames have to be noted
    // before links are asked for.
    QVERIFY(known.noteFrame({"SP5DIG-1", "APRS", "WIDE2-1", "!5220.00N/02100.00E#"}, at));
    QVERIFY(known.noteFrame({"SP5IGT-10", "APRS", "", "=5210.00N/02110.00E&"}, at));

    const GeoPoint station{52.25, 20.9};
    const std::chrono::milliseconds delay(3200);
    // The route holds four stations or aliases, but only two have a noted position: the first
    // digipeater and the iGate after qAR. The second argument, 2, comes back as the entry of the
    // links.
    const QList<HeardLink> links =
        heardLinks(station, 2, heardRoute("SP5DIG-1*,SP5XYZ*,WIDE2*,qAR,SP5IGT-10"), delay, known);
    // The count is checked first because a failure ends the test here, before the list is indexed
    // past its end.
    QCOMPARE(links.size(), 2);
    QCOMPARE(links[0].callsign, "SP5DIG-1");
    QCOMPARE(links[0].kind, HeardLink::Kind::Digipeater);
    QCOMPARE(links[0].entry, 2);
    QCOMPARE(links[0].from, station);
    // The parentheses keep the comma inside the braces from splitting the macro's arguments.
    // 5220.00N is 52° 20', hence 20 / 60.
    QCOMPARE(links[0].to, (GeoPoint{52 + 20.0 / 60, 21.0}));
    QVERIFY(std::abs(links[0].km - distanceKm(station, links[0].to)) < 1e-9);
    QCOMPARE(links[1].callsign, "SP5IGT-10");
    QCOMPARE(links[1].kind, HeardLink::Kind::IGate);
    QCOMPARE(links[1].qConstruct, "qAR");
    // The delay of 3200 ms shows as 3,2 s, with the Polish decimal comma. Distance and bearing are
    // taken from the link itself, so this checks the layout and rounding of the text, not the
    // geometry.
    QCOMPARE(linkText(links[1]), QStringLiteral("SP5IGT-10 · iGate · 3,2 s · qAR · %1 km, %2°")
                                     .arg(QLocale(QLocale::Polish).toString(links[1].km, 'f', 1))
                                     .arg(std::lround(links[1].bearing)));

    // Sent straight to a server: no iGate line, the server is not a station on the map.
    QVERIFY(heardLinks(station, 0, heardRoute("TCPIP*,qAC,T2POLAND"), delay, known).isEmpty());
}

// Points, sizes and rectangles need no window system, so the test runs with a core application and
// without a display.
QTEST_GUILESS_MAIN(MapGeometryTest)
#include "test_map_geometry.moc"
