/*
 * Keeps a list of heard stations in memory, sorted by time heard with the oldest first, and moves
 * it to and from a text file of one header line and one tab-separated line per station. load()
 * takes the file whole or not at all, and new reports then pass through note(), which noteFrame()
 * feeds with positions taken from frames. Changes stay in memory until save() writes the whole
 * list. The sort order is shared state: load() establishes it, and note() relies on it both to
 * insert and to pick what to drop.
 */
#include "known_stations.h"

#include "aprs/position_report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>

namespace {

// load() compares the first line with this text exactly, so changing it makes files already saved
// count as damaged.
constexpr char kHeader[] = "taviron known stations 1";
constexpr qsizetype kMaxCallsign = 9;

bool isCallsign(const QString &call)
{
    // The limit includes the suffix: "N0CALL-11" has nine characters and just fits.
    if (call.isEmpty() || call.size() > kMaxCallsign)
        return false;
    return std::all_of(call.begin(), call.end(), [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-';
    });
}

bool isPrintable(QChar c)
{
    return c.unicode() >= 0x21 && c.unicode() <= 0x7e;
}

// "CALL<TAB>latitude<TAB>longitude<TAB>time<TAB>table symbol"
std::optional<KnownStation> readLine(const QString &line)
{
    const QStringList fields = line.split(u'\t');
    // Empty fields are kept by the split, so a trailing tab makes six fields and the line is
    // refused.
    if (fields.size() != 5)
        return std::nullopt;
    KnownStation station;
    station.callsign = fields[0];
    bool latOk = false;
    bool lonOk = false;
    station.point = {fields[1].toDouble(&latOk), fields[2].toDouble(&lonOk)};
    station.heard = QDateTime::fromString(fields[3], Qt::ISODate);
    const QString &symbol = fields[4];
    if (!isCallsign(station.callsign) || !latOk || !lonOk ||
        !std::isfinite(station.point.latitude) || !std::isfinite(station.point.longitude) ||
        std::abs(station.point.latitude) > 90 || std::abs(station.point.longitude) > 180 ||
        !station.heard.isValid() || symbol.size() != 2 || !isPrintable(symbol[0]) ||
        !isPrintable(symbol[1]))
        return std::nullopt;
    station.heard = station.heard.toUTC();
    station.table = symbol[0];
    station.symbol = symbol[1];
    return station;
}

} // namespace

// A capacity of zero or less becomes 1, so the list can hold at least one station.
KnownStations::KnownStations(QString path, qsizetype capacity, ReadBound bound)
    : path_(std::move(path))
    , capacity_(std::max<qsizetype>(1, capacity))
    , bound_(std::move(bound))
{}

QString KnownStations::defaultPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return folder + QStringLiteral("/taviron/known-stations.txt");
}

KnownStations::LoadResult KnownStations::load()
{
    stations_.clear();
    LoadResult result;
    // exists() follows links and is false for a dangling one; the second test sends that case on
    // to the read, which reports an error instead of an empty list.
    if (!QFileInfo::exists(path_) && !QFileInfo(path_).isSymLink())
        return result;
    const FileBytes bytes = readRegularFile(path_, kMaxFileBytes, bound_);
    QList<KnownStation> read;
    bool damaged = !bytes.ok();
    result.error = bytes.error;
    if (bytes.ok()) {
        const QStringList lines = QString::fromUtf8(bytes.data).split(u'\n', Qt::SkipEmptyParts);
        // The empty test must come first, as it guards lines[0]. The header is not counted: with a
        // capacity of 300, 301 lines pass and 302 do not.
        damaged =
            lines.isEmpty() || lines[0] != QLatin1String(kHeader) || lines.size() - 1 > capacity_;
        for (qsizetype i = 1; !damaged && i < lines.size(); ++i) {
            const std::optional<KnownStation> station = readLine(lines[i]);
            damaged = !station;
            if (station)
                read.append(*station);
        }
        if (damaged)
            result.error = QStringLiteral("plik nie jest listą znanych stacji");
    }
    if (!damaged) {
        // Times are saved in whole seconds, so stations heard at 12:00:00.200 and 12:00:00.700
        // read back as equal; the stable sort keeps their order from the file.
        std::stable_sort(
            read.begin(), read.end(),
            [](const KnownStation &a, const KnownStation &b) { return a.heard < b.heard; });
        stations_ = read;
        return result;
    }
    result.ok = false;
    // A file that is not a regular one (a FIFO, a folder) is left where it is: renaming
    // it would not make it readable, and a save replaces nothing but a regular file.
    const QFileInfo info(path_);
    if (info.isFile()) {
        const QString aside =
            path_ + QStringLiteral(".damaged-") +
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddThhmmsszzz"));
        // If the rename fails, setAsideAs stays empty and the file keeps its name.
        if (QFile::rename(path_, aside))
            result.setAsideAs = aside;
    }
    return result;
}

QString KnownStations::save() const
{
    QByteArray bytes = QByteArray(kHeader) + '\n';
    for (const KnownStation &s : stations_) {
        // Six decimals keep about 0.1 m of latitude.
        bytes += s.callsign.toLatin1() + '\t' + QByteArray::number(s.point.latitude, 'f', 6) +
                 '\t' + QByteArray::number(s.point.longitude, 'f', 6) + '\t' +
                 s.heard.toUTC().toString(Qt::ISODate).toLatin1() + '\t' +
                 QString(s.table).toLatin1() + QString(s.symbol).toLatin1() + '\n';
    }
    // The result is not checked, because a folder that is still absent makes the save below return
    // a reason.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    return saveBounded(path_, bytes, bound_);
}

// False means either a refused station or a report equal to the entry already held.
bool KnownStations::note(const KnownStation &station)
{
    if (!isCallsign(station.callsign) || !isPrintable(station.table) ||
        !isPrintable(station.symbol) || std::abs(station.point.latitude) > 90 ||
        std::abs(station.point.longitude) > 180 || !station.heard.isValid())
        return false;
    const auto same = [&](const KnownStation &s) {
        return s.callsign == station.callsign;
    };
    const auto old = std::find_if(stations_.begin(), stations_.end(), same);
    if (old != stations_.end()) {
        if (*old == station)
            return false;
        // The old entry goes first, so the station moves to the place its new time gives it and is
        // not listed twice.
        stations_.erase(old);
    }
    KnownStation kept = station;
    kept.heard = kept.heard.toUTC();
    // Kept in the order heard, so the one to drop is always the first.
    const auto after = std::upper_bound(
        stations_.begin(), stations_.end(), kept,
        [](const KnownStation &a, const KnownStation &b) { return a.heard < b.heard; });
    stations_.insert(after, kept);
    while (stations_.size() > capacity_)
        stations_.removeFirst();
    return true;
}

bool KnownStations::noteFrame(const Frame &frame, const QDateTime &heard)
{
    const std::optional<ReportedPosition> position = reportedPosition(frame);
    if (!position)
        return false;
    return note({QString::fromLatin1(frame.source), position->point, heard, position->table,
                 position->symbol});
}

std::optional<KnownStation> KnownStations::find(const QString &callsign) const
{
    for (const KnownStation &s : stations_) {
        if (s.callsign == callsign)
            return s;
    }
    return std::nullopt;
}
