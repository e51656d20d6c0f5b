/*
 * Turns the operator's entries into APRS frames and reads such frames back from text lines. Object
 * reports are composed with a fixed time stamp, which withObjectTime() can later replace with a
 * real one. That function and placeholderFields() find their way by the byte layout objectReport()
 * writes, so a change to the layout has to be made in all three.
 */
#include "frames.h"

#include <algorithm>

namespace {
// A live object's mark; with the fixed time stamp the same entries always give the same frame.
constexpr char kLiveObjectMark = '*';
// The window's object rows, "Obiekt 1" to "Obiekt 5" at first.
constexpr char kLastObjectRow = '5';
constexpr char kKilledObjectMark = '_';

// The layout is ';', the name, the mark, the 7-byte stamp, the position, then symbol and comment.
// "Obiekt 1" gives ";Obiekt 1 *111111z" and the position; for names up to 9 bytes the mark is at
// index 10.
Frame objectReport(const QString &callSign, const ObjectEntry &object, char mark)
{
    return {callSign.toUtf8(), destinationCall, object.Path.toUtf8(),
            ';' + padObjectName(object.O) + mark + QByteArray(kFixedObjectTime) +
                object.Pos.toUtf8() + object.C.toUtf8()};
}
} // namespace

QByteArray Frame::tnc2() const
{
    return source + '>' + destination + ',' + path + ':' + information;
}

// The first colon behind the '>' ends the address, so later colons stay in the information:
// "A>B,C:;x:y" gives path "C" and information ";x:y".
std::optional<Frame> Frame::fromTnc2(const QByteArray &line)
{
    if (line.startsWith('#'))
        return std::nullopt;
    const qsizetype arrow = line.indexOf('>');
    const qsizetype colon = line.indexOf(':', arrow + 1);
    // An arrow at 0 means an empty source, -1 that there is none.
    if (arrow <= 0 || colon < 0)
        return std::nullopt;
    Frame frame;
    frame.source = line.left(arrow);
    const QByteArray address = line.mid(arrow + 1, colon - arrow - 1);
    const qsizetype comma = address.indexOf(',');
    frame.destination = comma < 0 ? address : address.left(comma);
    // tnc2() writes the comma even for an empty path, so "A>B:x" comes back out as "A>B,:x".
    frame.path = comma < 0 ? QByteArray() : address.mid(comma + 1);
    frame.information = line.mid(colon + 1);
    if (frame.destination.isEmpty())
        return std::nullopt;
    return frame;
}

Frame composeBeaconFrame(const StationEntry &station)
{
    return {station.CallSign.toUtf8(), destinationCall, station.CallSignPath.toUtf8(),
            '!' + station.CPos.toUtf8() + station.CCallSign.toUtf8()};
}

// Counts UTF-8 bytes, not characters: "Żółw" is 7 bytes and gets two spaces.
QByteArray padObjectName(const QString &name)
{
    QByteArray bytes = name.toUtf8();
    if (bytes.size() < kObjectNameLength)
        bytes.append(kObjectNameLength - bytes.size(), ' ');
    return bytes;
}

Frame composeObjectFrame(const QString &callSign, const ObjectEntry &object)
{
    return objectReport(callSign, object, kLiveObjectMark);
}

Frame composeKilledObjectFrame(const QString &callSign, const ObjectEntry &object)
{
    return objectReport(callSign, object, kKilledObjectMark);
}

// Other spellings of zero, such as "0" or an empty text, count as active.
bool objectIsActive(const ObjectEntry &object)
{
    return object.Timing != QLatin1String("00");
}

QByteArray objectTimeStamp(const QDateTime &utc)
{
    return utc.toUTC().toString(QStringLiteral("ddHHmm")).toLatin1() + 'z';
}

Frame withObjectTime(const Frame &frame, const QByteArray &stamp)
{
    const QByteArray &information = frame.information;
    if (!information.startsWith(';'))
        return frame;
    // A name of up to 9 bytes puts the mark right behind it; a longer one (from a file)
    // moves it to the first mark behind 9 bytes that a time stamp follows.
    const QByteArray fixed(kFixedObjectTime);
    // Near the end of the information mid() returns fewer bytes; the size test turns those down.
    const auto isStamp = [&fixed](const QByteArray &text) {
        return text.size() == fixed.size() && text.endsWith('z') &&
               std::all_of(text.begin(), text.end() - 1,
                           [](char c) { return c >= '0' && c <= '9'; });
    };
    // A 12-byte name has its mark at index 13. A mark character inside the name is passed over
    // unless seven bytes shaped like a stamp follow it.
    for (qsizetype at = 1 + kObjectNameLength; at < information.size(); ++at) {
        const char mark = information[at];
        if ((mark != kLiveObjectMark && mark != kKilledObjectMark) ||
            !isStamp(information.mid(at + 1, fixed.size())))
            continue;
        // The first real stamp decides: a report that already carries another time keeps it.
        if (information.mid(at + 1, fixed.size()) != fixed)
            return frame;
        Frame stamped = frame;
        stamped.information.replace(at + 1, fixed.size(), stamp);
        return stamped;
    }
    return frame;
}

QStringList placeholderFields(const Frame &frame)
{
    QStringList fields;
    if (frame.source == kCallSignPlaceholder)
        fields.append(QStringLiteral("znak stacji"));
    if (frame.path == kPathPlaceholder)
        fields.append(QStringLiteral("ścieżka"));
    const QByteArray &information = frame.information;
    // Stays -1 for frames that are neither a beacon nor an object report; their position is not
    // judged.
    qsizetype position = -1;
    bool placeholderName = false;
    if (information.startsWith('!')) {
        position = 1;
    } else if (information.startsWith(';')) {
        const QByteArray name = information.mid(1, kObjectNameLength).trimmed();
        const QByteArray prefix(kObjectNamePlaceholder);
        // One digit must follow the prefix: "Obiekt 3" is an untouched row, "Obiekt 6" a name
        // somebody typed.
        placeholderName = name.size() == prefix.size() + 1 && name.startsWith(prefix) &&
                          name.back() >= '1' && name.back() <= kLastObjectRow;
        // The position follows the mark and the 7-byte time stamp behind the name.
        for (qsizetype at = 1 + kObjectNameLength; at < information.size(); ++at) {
            if (information[at] == kLiveObjectMark || information[at] == kKilledObjectMark) {
                // The array's size counts its closing null, hence the -1. With the mark at index
                // 10 the position starts at 18.
                position = at + 1 + qsizetype(sizeof(kFixedObjectTime) - 1);
                break;
            }
        }
    }
    // The symbol and comment follow without a separator, so only the start can be compared.
    if (position >= 0 && information.mid(position).startsWith(kPositionPlaceholder))
        fields.append(QStringLiteral("pozycja"));
    if (placeholderName)
        fields.append(QStringLiteral("nazwa obiektu"));
    return fields;
}
