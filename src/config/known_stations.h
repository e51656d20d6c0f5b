#pragma once

#include "aprs/frames.h"
#include "aprs/geo_point.h"
#include "file_guard.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// The stations whose positions the watchers heard (digipeaters and iGates beaconing their
// own position), so that the map can draw who carried a frame. A small text file in the
// user's data folder keeps them between runs: bounded in stations and bytes, the station
// heard longest ago dropped first, written atomically. A file that does not read as such a
// list is set aside under another name and the list starts empty, so nothing in it is
// trusted beyond what it can show.
struct KnownStation {
    QString callsign;
    GeoPoint point;
    QDateTime heard; // UTC
    QChar table = u'/';
    QChar symbol = u'/';

    bool operator==(const KnownStation &) const = default;
};

class KnownStations {
public:
    static constexpr qsizetype kDefaultCapacity = 300;
    // Far more than kDefaultCapacity lines could take.
    static constexpr qint64 kMaxFileBytes = 128 * 1024;

    explicit KnownStations(QString path, qsizetype capacity = kDefaultCapacity,
                           ReadBound bound = {});

    // `$XDG_DATA_HOME/taviron/known-stations.txt` (by default under ~/.local/share).
    static QString defaultPath();

    struct LoadResult {
        bool ok = true;     // false: the file was damaged (or could not be read)
        QString setAsideAs; // where a damaged file went; empty when it stayed
        QString error;      // why it was not taken
    };
    // Replaces the list with the file's. A missing file is an empty list.
    LoadResult load();
    // Writes the list in place of the file; empty on success, else the reason.
    QString save() const;

    // A station was heard at `position` at `heard`: its entry is added or renewed. Returns
    // true when the list changed. A full list drops the station heard longest ago.
    bool note(const KnownStation &station);
    // The same for a frame a watcher heard: only a position report of its own sender.
    bool noteFrame(const Frame &frame, const QDateTime &heard);

    std::optional<KnownStation> find(const QString &callsign) const;
    const QList<KnownStation> &all() const { return stations_; }
    const QString &path() const { return path_; }

private:
    QString path_;
    qsizetype capacity_;
    ReadBound bound_;
    QList<KnownStation> stations_; // most recently heard last
};
