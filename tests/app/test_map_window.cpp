/*
 * Drives the map window from the main window, the way an operator reaches it, and checks what it
 * lists, draws, writes back and remembers. A test goes through start, which writes a configuration
 * and settings and builds the station and main window on them, and then openMap, which triggers
 * the menu entry and returns the window. The scratch folder is new for each test, but the known
 * stations file lies in a data folder shared by the whole run, so init removes it. Anything the
 * program should find on disk has to be written before start.
 */
#include "aprs/position_field.h"
#include "config/config_file.h"
#include "map_canvas.h"
#include "map_window.h"
#include "preview_window.h"
#include "ramker.h"
#include "recording_dialogs.h"
#include "sample_station.h"
#include "test_files.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <memory>

namespace {

const QColor kDigipeaterBlue(0x1f, 0x5f, 0xbf);

// Each channel may differ by up to 39, so a blended pixel still counts: against a red of 0x1f
// (31), 70 passes and 71 does not. Alpha is not looked at.
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

} // namespace

class MapWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void opensFromMenuAndPreview();
    void unplacedRowsListed();
    void clickPlacesTheChosenRow();
    void heardLineDrawn();
    void remembersPlaceAndView();

private:
    // `settings` false: the settings file of the start before stays.
    void start(const Configuration &configuration, bool settings = true);
    MapWindow *openMap();

    // Only init replaces this folder, cleanup leaves it: a test may call cleanup midway and start
    // again on the same settings file.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<RecordingDialogs> dialogs_;
    // Built on the dialogs, as the window below is built on the station. Members are destroyed in
    // reverse order, so the order of declaration matters.
    std::unique_ptr<Station> station_;
    std::unique_ptr<TRamker> window_;
};

void MapWindowTest::initTestCase()
{
    // The known stations and the tile cache live in the user's folders: scratch ones here.
    static QTemporaryDir home;
    // The folder is static because a plain local one would be deleted as this method returns,
    // while the tests still use the paths.
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
}

void MapWindowTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    dialogs_ = std::make_unique<RecordingDialogs>();
    // Otherwise the station noted by heardLineDrawn would be listed in a later test too. That the
    // file may be missing does not matter: the result is ignored.
    QFile::remove(KnownStations::defaultPath());
}

void MapWindowTest::cleanup()
{
    window_.reset();
    station_.reset();
}

void MapWindowTest::start(const Configuration &configuration, bool settings)
{
    // The station is not handed the configuration, it finds it through lastfile. With `settings`
    // false the old settings still name this same path, and the file behind it is written anew.
    const QString file = dir_->filePath("beacon.conf");
    QVERIFY(writeConfigurationFile(file, configuration).ok());
    // No base map: the grid is drawn, so the pictures do not hang on a package.
    if (settings)
        writeBytes(dir_->filePath("taviron.ini"),
                   "[MAIN]\nlastfile=" + file.toUtf8() +
                       "\nmapbase=" + dir_->filePath("none.gpkg").toUtf8() + "\n");
    Station::Setup setup;
    setup.settingsPath = dir_->filePath("taviron.ini");
    setup.lockFolder = dir_->path();
    setup.serialPorts = [] {
        return QStringList{};
    };
    setup.workerMode = ChannelWorker::Mode::Inline;
    station_ = std::make_unique<Station>(*dialogs_, setup);
    window_ = std::make_unique<TRamker>(*station_);
    window_->FormCreate();
}

// Null when the menu entry brought no window, so callers verify the result. A window that is not
// exposed in time only leaves a warning.
MapWindow *MapWindowTest::openMap()
{
    window_->MenuItem20->trigger();
    MapWindow *map = window_->mapWindow();
    if (map) {
        map->resize(900, 600);
        if (!QTest::qWaitForWindowExposed(map))
            qWarning("the map window was not exposed");
    }
    return map;
}

void MapWindowTest::opensFromMenuAndPreview()
{
    start(sampleStation());
    QCOMPARE(window_->MenuItem20->text(), "Mapa");
    QCOMPARE(window_->MenuItem20->shortcut(), QKeySequence(Qt::Key_F7));
    MapWindow *map = openMap();
    QVERIFY(map);
    QVERIFY(map->isVisible());
    // Hidden first, so that the window seen below can only have been shown by the preview's
    // button.
    map->hide();
    window_->MenuItem17->trigger();
    window_->previewWindow()->showMap->click();
    QCOMPARE(window_->mapWindow(), map);
    QVERIFY(map->isVisible());
    // Without the base map the window says why and that a package brings it.
    QTRY_VERIFY(map->status->text().contains("qgis-common"));
}

void MapWindowTest::unplacedRowsListed()
{
    Configuration configuration = sampleStation();
    configuration.objects[1].Pos = "Pozycja";
    // 52 degrees and 65 minutes: well formed but out of range, which gives another reason than the
    // text in the row before. The list counts objects from 1, so objects[2] is shown as 3.
    configuration.objects[2].Pos = "5265.00N/02055.60E";
    start(configuration);
    MapWindow *map = openMap();
    QVERIFY(map);
    QCOMPARE(map->unplaced->text(), "Bez pozycji na mapie:\n"
                                    "Obiekt 2 (OBJ2): nie wpisano pozycji\n"
                                    "Obiekt 3 (OBJ3): minuty muszą być mniejsze niż 60");
    // Mended in the main window's field: the list follows the edit.
    station_->setLine(configurationLine(EntryField::Position, 3), "5215.00N/02055.60E");
    QCOMPARE(map->unplaced->text(), "Bez pozycji na mapie:\nObiekt 2 (OBJ2): nie wpisano pozycji");
}

// A click puts the point's position text into the chosen row, its table kept, as an edit.
void MapWindowTest::clickPlacesTheChosenRow()
{
    start(sampleStation());
    MapWindow *map = openMap();
    QVERIFY(map);
    QVERIFY(!station_->unsavedChanges());
    // Row 1 stands for objects[0], one ahead of the array index.
    map->row->setCurrentIndex(1);
    const QPoint at(200, 150);
    // Worked out before the click, from the view the click will meet.
    const GeoPoint point = mercator::fromWorld(map->canvas->view().toWorld(at));
    QTest::mouseClick(map->canvas, Qt::LeftButton, {}, at);
    const QString expected = positionTextAt(point, u'\\');
    QVERIFY(!expected.isEmpty());
    QCOMPARE(station_->configuration().objects[0].Pos, expected);
    QCOMPARE(window_->Pos[0]->text(), expected);
    QVERIFY(station_->unsavedChanges());
    // The station's own row is not touched.
    QCOMPARE(station_->configuration().station.CPos, "5215.01N/02055.60E");
}

// A copy repeated by a digipeater whose position is known draws a line from the station to
// it; before the copy there is none.
void MapWindowTest::heardLineDrawn()
{
    KnownStations known(KnownStations::defaultPath());
    known.note({"SP5DIG-1", {52.0, 21.6}, QDateTime::currentDateTimeUtc(), u'/', u'#'});
    // An empty text means success. Saving comes before start, so that the program finds the
    // station in the file.
    QCOMPARE(known.save(), QString());
    start(sampleStation());
    MapWindow *map = openMap();
    QVERIFY(map);
    QCOMPARE(map->heardList->topLevelItemCount(), 1);
    QCOMPARE(map->heardList->topLevelItem(0)->text(0), "SP5DIG-1");
    // The Maidenhead locator of 52.0 N, 21.6 E: 201.6 / 20 gives K, the remaining 1.6 gives 0 and
    // then t (1.6 * 12 = 19.2); 142 / 10 gives O, then 2 and a.
    QCOMPARE(map->heardList->topLevelItem(0)->text(3), "KO02ta");

    MapView &view = map->canvas->view();
    view.size = map->canvas->size();
    view.fit({{52.25, 20.93}, {52.0, 21.6}}, 100);
    // The sample station's 5215.01N/02055.60E in degrees: about 52.2502 and 20.9267.
    const GeoPoint station{52 + 15.01 / 60, 20 + 55.6 / 60};
    const QPointF middle = (view.toScreen(mercator::toWorld(station)) +
                            view.toScreen(mercator::toWorld({52.0, 21.6}))) /
                           2;
    // Shows that the background at this point is not blue itself, without which the check after
    // the copy would prove nothing.
    QVERIFY(!near(map->canvas->grab().toImage().pixelColor(middle.toPoint()), kDigipeaterBlue));

    map->showCopy(0, heardRoute("SP5DIG-1*,WIDE2-1"), std::chrono::milliseconds(2400), true);
    const QImage image = map->canvas->grab().toImage();
    QVERIFY2(near(image.pixelColor(middle.toPoint()), kDigipeaterBlue),
             qPrintable(QStringLiteral("%1 at %2,%3 of %4x%5")
                            .arg(image.pixelColor(middle.toPoint()).name())
                            .arg(middle.x())
                            .arg(middle.y())
                            .arg(image.width())
                            .arg(image.height())));
    // A copy of another send of the same entry replaces the lines of the one before.
    map->showCopy(0, heardRoute("SP5XYZ*"), std::chrono::milliseconds(900), true);
    // SP5XYZ was not noted as known, so this copy has no position to draw a line to, and the old
    // line must be gone.
    QVERIFY(!near(map->canvas->grab().toImage().pixelColor(middle.toPoint()), kDigipeaterBlue));
}

void MapWindowTest::remembersPlaceAndView()
{
    start(sampleStation());
    MapWindow *map = openMap();
    QVERIFY(map);
    map->canvas->view().zoom = 9.5;
    map->canvas->view().center = mercator::toWorld({50.06, 19.94});
    map->hide();
    // Stands in for quitting: window and station are destroyed, the folder stays. The framework
    // calls cleanup once more after the test.
    cleanup();
    QVERIFY(readBytes(dir_->filePath("taviron.ini")).contains("mapwindow="));

    start(sampleStation(), false);
    map = openMap();
    QVERIFY(map);
    QCOMPARE(map->canvas->view().zoom, 9.5);
    const GeoPoint centre = mercator::fromWorld(map->canvas->view().center);
    // The position goes through the projection and the settings file, so it is compared within
    // 0.0001 degree, about 11 m of latitude.
    QVERIFY(std::abs(centre.latitude - 50.06) < 1e-4);
    QVERIFY(std::abs(centre.longitude - 19.94) < 1e-4);
}

QTEST_MAIN(MapWindowTest)
#include "test_map_window.moc"
