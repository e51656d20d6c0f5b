#pragma once

#include "entries.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <optional>

// APRS frames in TNC2 text form: source>destination,path:payload, UTF-8 bytes,
// without a line terminator (the channel adds that).

// The destination address of every frame.
inline constexpr char destinationCall[] = "APZTAV";

// One frame as its pieces. The path is the path field's text as it stands (it may hold
// several entries separated by commas, or nothing at all).
struct Frame {
    QByteArray source;
    QByteArray destination;
    QByteArray path;
    QByteArray information;

    // source>destination,path:information
    QByteArray tnc2() const;
    // A TNC2 text line read back: the path as it stands, the information from the first
    // colon behind the address on. Nothing for a server's comment ("#") or a line without
    // a source, a destination and an information field.
    static std::optional<Frame> fromTnc2(const QByteArray &line);

    bool operator==(const Frame &) const = default;
};

Frame composeBeaconFrame(const StationEntry &station);

// Fills the name up with spaces to 9 bytes; a longer name stays whole.
QByteArray padObjectName(const QString &name);

// The station is always the sender of its objects, so the report carries its callsign.
Frame composeObjectFrame(const QString &callSign, const ObjectEntry &object);

// The same report marked killed: "_" in place of the "*" behind the name. Map programs take
// the object off at once instead of letting it age out.
Frame composeKilledObjectFrame(const QString &callSign, const ObjectEntry &object);

// An object is switched off only by the interval text "00" exactly.
bool objectIsActive(const ObjectEntry &object);

// What object reports carry as their time: the fixed stamp they are composed with, or the
// current UTC time put in when they are handed to the channel.
enum class ObjectTime { Fixed, Utc };

// The time stamp of every object report as composed: day 11, 11:11 UTC.
inline constexpr char kFixedObjectTime[] = "111111z";

// `utc` as an object report's time stamp, day, hour and minute: "DDHHMMz".
QByteArray objectTimeStamp(const QDateTime &utc);

// An object report (live or killed) with `stamp` in place of its fixed time stamp; any other
// frame, or one whose stamp is not the fixed one, comes back as it is. The stamp is found
// behind the object name, which takes at least 9 bytes.
Frame withObjectTime(const Frame &frame, const QByteArray &stamp);

// The initial texts of the window's fields, which mean nothing was typed there.
inline constexpr char kCallSignPlaceholder[] = "ZNAK STACJI Z SSID";
inline constexpr char kPathPlaceholder[] = "Ścieżka";
inline constexpr char kPositionPlaceholder[] = "Pozycja";
inline constexpr char kCommentPlaceholder[] = "Symbol+Komentarz";
// Object row n starts as "Obiekt n".
inline constexpr char kObjectNamePlaceholder[] = "Obiekt ";

// The fields of `frame` that still hold their initial text, by their Polish names
// ("znak stacji", "ścieżka", "pozycja", "nazwa obiektu"), in that order; empty when every
// one was filled in. Such a frame means nothing on the air and is never sent.
QStringList placeholderFields(const Frame &frame);
