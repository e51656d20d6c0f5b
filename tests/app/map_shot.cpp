// Shows the map window as an operator sees it after a watched send, for a picture under
// Xvfb (see the README): the example station with three objects, a few digipeaters and
// iGates whose beacons were heard, and the copies of the beacon and one object they
// carried. With a tile address as the argument, tiles come from there (a loopback server).
//
//   map_shot [TILE-TEMPLATE]     (XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME scratch)

#include "config/config_file.h"
#include "config/known_stations.h"
#include "map_canvas.h"
#include "map_window.h"
#include "ramker.h"
#include "tile_server.h"
#include "widget_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool tiles = argc > 1 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--tiles");
    TileServer server;
    server.setColour(qRgb(0xb8, 0xd8, 0xb0));
    server.setCacheHeaders("Cache-Control: max-age=3600\r\n");

    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(config + "/taviron");
    const QString file = config + "/taviron/shot.conf";
    Configuration c;
    c.station.CallSign = "SP5ABC-9";
    c.station.CallSignPath = "WIDE2-1";
    c.station.CPos = "5213.80N/02100.60E";
    c.station.CCallSign = "-Home";
    const char *names[] = {"SR5WA", "KLUB", "MEETING", "", ""};
    const char *positions[] = {"5214.60N/02055.20E", "5210.10N/02108.30E", "5209.00N/02050.00E",
                               "Pozycja", "52l5.00N/02100.00E"};
    const char *timings[] = {"10", "30", "00", "00", "00"};
    for (int n = 0; n < kObjectCount; ++n) {
        c.objects[n].O = names[n];
        c.objects[n].Pos = positions[n];
        c.objects[n].C = n == 0 ? "r145.600MHz" : ";Klub";
        c.objects[n].Timing = timings[n];
    }
    writeConfigurationFile(file, c);
    QFile settings(config + "/taviron/taviron.ini");
    settings.open(QIODevice::WriteOnly);
    settings.write("[MAIN]\nlastfile=" + file.toUtf8() + "\n");
    if (tiles)
        settings.write("maptiles=" + server.urlTemplate().toUtf8() + "\n");
    settings.write("mapwindow=0 0 1200 760 52.2 21.0 9.4\n");
    settings.close();

    KnownStations known(KnownStations::defaultPath());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    known.note({"SR5DIG", {52.3350, 21.2130}, now.addSecs(-600), u'/', u'#'});
    known.note({"SP5KAB-2", {52.1020, 20.7400}, now.addSecs(-300), u'/', u'#'});
    known.note({"SP5IGT-10", {52.2600, 20.8000}, now.addSecs(-120), u'I', u'&'});
    known.note({"SQ5NET", {52.1500, 21.2500}, now.addSecs(-60), u'/', u'&'});
    known.save();

    WidgetDialogs dialogs;
    Station station(dialogs, Station::Setup{});
    TRamker window(station);
    window.FormCreate();
    window.MenuItem20->trigger();
    MapWindow *map = window.mapWindow();
    map->move(0, 0);
    map->showCopy(0, heardRoute("SR5DIG*,WIDE2*,qAR,SP5IGT-10"), std::chrono::milliseconds(2300),
                  true);
    map->showCopy(0, heardRoute("SP5KAB-2*,WIDE2*,qAR,SQ5NET"), std::chrono::milliseconds(3100));
    map->showCopy(1, heardRoute("SP5KAB-2*,WIDE1*,qAR,SP5IGT-10"), std::chrono::milliseconds(1800),
                  true);
    map->reloadKnown();
    map->raise();
    QTimer::singleShot(6000, &app, &QApplication::quit);
    return app.exec();
}
