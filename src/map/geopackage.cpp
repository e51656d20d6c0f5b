/*
 * Reads chosen tables of an SQLite file into lists of shapes. readGeoPackage() opens a connection
 * for one call and hands it to readOpen(), which looks up each layer's geometry column and
 * coordinate system, then decodes its rows. A layer that cannot be used is noted as skipped and
 * the next one is tried, while a failed metadata query or a cancel ends the whole read with an
 * error.
 */
#include "geopackage.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

constexpr int kLonLatSrs = 4326;

// Table and column names cannot be bound as query parameters, so they are quoted into the text. An
// inner quote is doubled: a"b becomes "a""b".
QString quoted(const QString &identifier)
{
    QString text = identifier;
    text.replace(u'"', QStringLiteral("\"\""));
    return u'"' + text + u'"';
}

GeoPackageRead readOpen(QSqlDatabase &db, const QStringList &layers,
                        const std::function<bool()> &cancelled)
{
    GeoPackageRead result;
    for (const QString &layer : layers) {
        QSqlQuery column(db);
        column.prepare(QStringLiteral("SELECT column_name, srs_id FROM gpkg_geometry_columns "
                                      "WHERE table_name = ?"));
        column.addBindValue(layer);
        if (!column.exec()) {
            result.error =
                QStringLiteral("to nie jest plik GeoPackage (%1)").arg(column.lastError().text());
            return result;
        }
        if (!column.next() || column.value(1).toInt() != kLonLatSrs) {
            result.skipped.append(layer);
            continue;
        }
        QSqlQuery rows(db);
        // Rows are read once from first to last, so the query need not keep those already passed.
        rows.setForwardOnly(true);
        if (!rows.exec(QStringLiteral("SELECT %1 FROM %2")
                           .arg(quoted(column.value(0).toString()), quoted(layer)))) {
            result.skipped.append(layer);
            continue;
        }
        GeoPackageLayer read{layer, {}};
        while (rows.next()) {
            if (cancelled && cancelled())
                return {{}, QStringLiteral("przerwano"), {}};
            const WkbResult shapes = readGeoPackageGeometry(rows.value(0).toByteArray());
            // A damaged feature is left out; the rest of the layer still draws.
            if (shapes.ok() && (!shapes.shapes.rings.isEmpty() || !shapes.shapes.lines.isEmpty()))
                read.features.append(shapes.shapes);
        }
        // A layer without a single usable feature is still added, and so counts as found.
        result.layers.append(read);
    }
    return result;
}

} // namespace

GeoPackageRead readGeoPackage(const QString &path, const QStringList &layers,
                              const std::function<bool()> &cancelled)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {{}, QStringLiteral("brak pliku %1").arg(path), {}};
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return {{}, QStringLiteral("brak sterownika SQLite biblioteki Qt"), {}};
    // One connection per read, under a name of its own, so reads on several threads never
    // share one.
    static QAtomicInt serial;
    // Relaxed order is enough, as the counter only has to give each call a different number.
    const QString name = QStringLiteral("taviron-geopackage-%1").arg(serial.fetchAndAddRelaxed(1));
    GeoPackageRead result;
    {
        // The inner block ends the life of the handle before removeDatabase(), which needs the
        // connection to be out of use; readOpen()'s queries are gone by then as well.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            result.error =
                QStringLiteral("nie można otworzyć %1: %2").arg(path, db.lastError().text());
        else
            result = readOpen(db, layers, cancelled);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}
