#include "frames.h"

namespace {
// Live object, fixed timestamp (day 11, 11:11 UTC): the same entries always give the same frame.
constexpr char kObjectMarkAndTime[] = "*111111z";
} // namespace

QByteArray Frame::tnc2() const
{
    return source + '>' + destination + ',' + path + ':' + information;
}

Frame composeBeaconFrame(const StationEntry &station)
{
    return {station.CallSign.toUtf8(), destinationCall, station.CallSignPath.toUtf8(),
            '!' + station.CPos.toUtf8() + station.CCallSign.toUtf8()};
}

QByteArray padObjectName(const QString &name)
{
    QByteArray bytes = name.toUtf8();
    if (bytes.size() < kObjectNameLength)
        bytes.append(kObjectNameLength - bytes.size(), ' ');
    return bytes;
}

Frame composeObjectFrame(const QString &callSign, const ObjectEntry &object)
{
    return {callSign.toUtf8(), destinationCall, object.Path.toUtf8(),
            ';' + padObjectName(object.O) + kObjectMarkAndTime + object.Pos.toUtf8() +
                object.C.toUtf8()};
}

bool objectIsActive(const ObjectEntry &object)
{
    return object.Timing != QLatin1String("00");
}
