#include "map/tile_layer.h"
#include "map/tile_loader.h"
#include "tile_server.h"
#include "version.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray kFresh = "Cache-Control: max-age=3600\r\n";

TileLoader::Options options(const TileServer &server, const QTemporaryDir &dir,
                            std::chrono::milliseconds stall = TileLoader::kDefaultStall)
{
    TileLoader::Options o;
    o.urlTemplate = server.urlTemplate();
    o.cacheFolder = dir.filePath("tiles");
    o.stall = stall;
    return o;
}

} // namespace

class TilesTest : public QObject {
    Q_OBJECT

private slots:
    void url_data();
    void url();
    void userAgentAndCache();
    void staleTileAskedAgain();
    void notFoundIsQuietAndNotRetried();
    void stalledServerGivenUp();
    void keysInView();
    void layerDrawsTilesAndAttribution();
};

void TilesTest::url_data()
{
    QTest::addColumn<QString>("urlTemplate");
    QTest::addColumn<QString>("url");

    QTest::addRow("osm style") << "https://tile.example.org/{z}/{x}/{y}.png"
                               << "https://tile.example.org/5/17/10.png";
    QTest::addRow("query") << "http://127.0.0.1:8080/t?z={z}&x={x}&y={y}"
                           << "http://127.0.0.1:8080/t?z=5&x=17&y=10";
    QTest::addRow("blanks around") << "  https://a.example/{z}/{x}/{y}  "
                                   << "https://a.example/5/17/10";
    QTest::addRow("no y") << "https://tile.example.org/{z}/{x}.png"
                          << "";
    QTest::addRow("a file") << "file:///tmp/{z}/{x}/{y}.png"
                            << "";
    QTest::addRow("no host") << "https:///{z}/{x}/{y}.png"
                             << "";
    QTest::addRow("empty") << ""
                           << "";
}

void TilesTest::url()
{
    QFETCH(QString, urlTemplate);
    QFETCH(QString, url);
    QCOMPARE(tileUrl(urlTemplate, {5, 17, 10}), url);
}

// The server hears the program's name and version, and a tile within its cache lifetime
// comes from the disk cache, even for a loader started afresh, without a second request.
void TilesTest::userAgentAndCache()
{
    TileServer server;
    server.setCacheHeaders(kFresh);
    QTemporaryDir dir;
    {
        TileLoader loader(options(server, dir));
        QSignalSpy loaded(&loader, &TileLoader::loaded);
        loader.want({{3, 4, 2}});
        QVERIFY(loaded.wait(10000));
        QCOMPARE(loaded[0][0].value<TileKey>(), (TileKey{3, 4, 2}));
        const QImage image = loaded[0][1].value<QImage>();
        QCOMPARE(image.size(), QSize(256, 256));
        QCOMPARE(image.pixel(10, 10), qRgb(0x20, 0x40, 0xc0));
    }
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests()[0].path, "/3/4/2.png");
    QCOMPARE(server.requests()[0].userAgent, QByteArray("Taviron/") + kTavironVersion);
    // The tile servers ask clients never to send no-cache.
    QVERIFY(!server.requests()[0].cacheControl.contains("no-cache"));

    TileLoader again(options(server, dir));
    QSignalSpy loaded(&again, &TileLoader::loaded);
    again.want({{3, 4, 2}});
    QVERIFY(loaded.wait(10000));
    QCOMPARE(loaded[0][1].value<QImage>().pixel(10, 10), qRgb(0x20, 0x40, 0xc0));
    QCOMPARE(server.requests().size(), 1);
}

// Past its lifetime a cached tile is asked for again, conditionally.
void TilesTest::staleTileAskedAgain()
{
    TileServer server;
    server.setCacheHeaders("Expires: Tue, 01 Dec 2026 11:00:00 GMT\r\n"
                           "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n");
    QTemporaryDir dir;
    TileLoader loader(options(server, dir));
    QSignalSpy loaded(&loader, &TileLoader::loaded);
    loader.want({{3, 4, 2}});
    QVERIFY(loaded.wait(10000));
    loader.want({});
    loader.want({{3, 4, 2}});
    QVERIFY(loaded.wait(10000));
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(server.requests()[1].ifModifiedSince, "Tue, 01 Dec 2026 10:00:00 GMT");
}

void TilesTest::notFoundIsQuietAndNotRetried()
{
    TileServer server;
    server.setAnswer(TileServer::Answer::NotFound);
    QTemporaryDir dir;
    TileLoader loader(options(server, dir));
    QSignalSpy failed(&loader, &TileLoader::failed);
    QSignalSpy loaded(&loader, &TileLoader::loaded);
    loader.want({{3, 4, 2}});
    QVERIFY(failed.wait(10000));
    QCOMPARE(failed[0][1].toString(), "HTTP 404");
    loader.want({{3, 4, 2}});
    QTest::qWait(20);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(loaded.size(), 0);

    // Another template is another server: its tiles are asked for.
    server.setAnswer(TileServer::Answer::Tile);
    loader.setUrlTemplate(server.urlTemplate() + "?v=2");
    loader.want({{3, 4, 2}});
    QVERIFY(loaded.wait(10000));
    QCOMPARE(server.requests().size(), 2);
}

// A server that accepts and never answers: at most two requests are open at once, each is
// given up after the stall time, and what was queued behind them is asked for in turn.
void TilesTest::stalledServerGivenUp()
{
    TileServer server;
    server.setAnswer(TileServer::Answer::Stall);
    QTemporaryDir dir;
    TileLoader loader(options(server, dir, std::chrono::milliseconds(300)));
    QSignalSpy failed(&loader, &TileLoader::failed);
    // Requests the server has that were not given up yet, each time one is given up.
    qsizetype mostOutstanding = 0;
    connect(&loader, &TileLoader::failed, this, [&] {
        mostOutstanding = std::max(mostOutstanding, server.requests().size() - (failed.size() - 1));
    });
    loader.want({{3, 0, 0}, {3, 1, 0}, {3, 2, 0}, {3, 3, 0}});
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 2, 10000);
    QCOMPARE(failed.size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 4, 20000);
    QCOMPARE(failed[0][1].toString(), "serwer kafelków nie odpowiada");
    QCOMPARE(server.requests().size(), 4);
    QVERIFY2(mostOutstanding <= TileLoader::kMaxConnections,
             qPrintable(QString::number(mostOutstanding)));
}

void TilesTest::keysInView()
{
    MapView view;
    view.size = QSizeF(512, 256);
    view.zoom = 2;
    view.center = QPointF(0.5, 0.5);
    // 512 x 256 pixels at zoom 2 (4 x 4 tiles of 256) around the centre: two columns, two
    // rows half shown.
    QList<TileKey> keys = TileLayer::keysInView(view, 2);
    QCOMPARE(keys.size(), 4);
    for (const TileKey &key : keys) {
        QVERIFY(key.x == 1 || key.x == 2);
        QVERIFY(key.y == 1 || key.y == 2);
    }
    // Across the date line the columns wrap round.
    view.center = QPointF(0.0, 0.5);
    keys = TileLayer::keysInView(view, 2);
    QCOMPARE(keys.size(), 4);
    for (const TileKey &key : keys)
        QVERIFY(key.x == 3 || key.x == 0);
    // At the top edge there are no rows above row 0.
    view.center = QPointF(0.5, 0.0);
    keys = TileLayer::keysInView(view, 2);
    QCOMPARE(keys.size(), 2);
    QCOMPARE(TileLayer::tileZoom(7.4), 7);
    QCOMPARE(TileLayer::tileZoom(25), TileLayer::kMaxTileZoom);
}

// Tiles from the loopback server are drawn, and the attribution is drawn over them.
void TilesTest::layerDrawsTilesAndAttribution()
{
    TileServer server;
    server.setCacheHeaders(kFresh);
    QTemporaryDir dir;
    TileLayer layer(options(server, dir));
    QVERIFY(layer.isOn());
    QSignalSpy changed(&layer, &TileLayer::changed);
    MapView view;
    view.size = QSizeF(300, 200);
    view.zoom = 3;
    view.center = QPointF(0.55, 0.35);
    QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
    const auto paint = [&] {
        image.fill(Qt::white);
        QPainter painter(&image);
        layer.paint(painter, view);
    };
    paint();
    QTRY_VERIFY_WITH_TIMEOUT(layer.tilesInMemory() == TileLayer::keysInView(view, 3).size(), 10000);
    paint();
    const QRgb blue = qRgb(0x20, 0x40, 0xc0);
    QCOMPARE(image.pixel(5, 5), blue);
    QCOMPARE(image.pixel(150, 100), blue);
    // Bottom right: the light box with dark letters.
    int light = 0;
    int dark = 0;
    for (int x = 200; x < 299; ++x) {
        for (int y = 190; y < 199; ++y) {
            const QColor c = image.pixelColor(x, y);
            light += c.lightness() > 200;
            dark += c.lightness() < 120 && c != QColor(blue);
        }
    }
    QVERIFY2(light > 100 && dark > 10, qPrintable(QStringLiteral("%1 %2").arg(light).arg(dark)));
    const qsizetype requests = server.requests().size();

    // Switched off: nothing drawn, not even the attribution, and nothing asked for.
    layer.setUrlTemplate(QString());
    QVERIFY(!layer.isOn());
    paint();
    QCOMPARE(image.pixel(5, 5), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(295, 195), qRgb(255, 255, 255));
    QCOMPARE(server.requests().size(), requests);
}

QTEST_MAIN(TilesTest)
#include "test_tiles.moc"
