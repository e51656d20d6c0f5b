#pragma once

#include "wkb.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// Reading feature layers of a GeoPackage (an SQLite file) through Qt SQL's SQLite driver,
// opened read-only. Only layers in longitude and latitude (EPSG:4326) are taken, as the
// base map's borders are. A blocking read: run it off the window thread.
struct GeoPackageLayer {
    QString name;
    QList<WkbShapes> features;
};

struct GeoPackageRead {
    QList<GeoPackageLayer> layers; // in the order asked, those found
    QString error;                 // why nothing could be read; empty on success
    QStringList skipped;           // layers asked for that are not there or not usable
    bool ok() const { return error.isEmpty(); }
};

// `cancelled` is asked between features; true ends the read with what was read so far
// thrown away.
GeoPackageRead readGeoPackage(const QString &path, const QStringList &layers,
                              const std::function<bool()> &cancelled = {});
