/*
 * Lists the station and the objects for the map, all built by one helper. The list index equals
 * the row number, because an entry whose position does not parse stays in the list with its error.
 */
#include "map_entries.h"

#include "aprs/frames.h"

namespace {

MapEntry entry(int row, const QString &name, const QString &symbolAndComment,
               const QString &position, bool active)
{
    MapEntry e;
    e.row = row;
    e.name = name.trimmed();
    // The first character is taken untrimmed, so a leading space becomes the symbol. Empty text
    // has no first character and gets '/'.
    e.symbol = symbolAndComment.isEmpty() ? QChar(u'/') : symbolAndComment[0];
    e.active = active;
    const FieldPosition field = readFieldPosition(position);
    e.point = field.point;
    e.error = field.error;
    // A position that names no symbol table leaves the default '/' in place.
    if (!field.table.isNull())
        e.table = field.table;
    return e;
}

} // namespace

QList<MapEntry> mapEntries(const Configuration &configuration)
{
    QList<MapEntry> entries;
    const StationEntry &station = configuration.station;
    entries.append(entry(0, station.CallSign, station.CCallSign, station.CPos, true));
    for (int n = 0; n < kObjectCount; ++n) {
        const ObjectEntry &object = configuration.objects[n];
        entries.append(entry(n + 1, object.O, object.C, object.Pos, objectIsActive(object)));
    }
    return entries;
}

QString rowTitle(int row)
{
    return row == 0 ? QStringLiteral("Bikon") : QStringLiteral("Obiekt %1").arg(row);
}

QString unplacedLine(const MapEntry &entry)
{
    const QString title = entry.name.isEmpty()
                              ? rowTitle(entry.row)
                              : QStringLiteral("%1 (%2)").arg(rowTitle(entry.row), entry.name);
    return QStringLiteral("%1: %2").arg(title, entry.error);
}
