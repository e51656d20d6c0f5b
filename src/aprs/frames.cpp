#include "frames.h"

namespace {
constexpr qsizetype kObjectNameBytes = 9;
// Live object, fixed timestamp (day 11, 11:11 UTC): the same entries always give the same frame.
constexpr char kObjectMarkAndTime[] = "*111111z";
} // namespace

QByteArray composeBeaconFrame(const StationEntry &station, const QByteArray &destination)
{
    return station.CallSign.toUtf8() + '>' + destination + ',' + station.CallSignPath.toUtf8() +
           ":!" + station.CPos.toUtf8() + station.CCallSign.toUtf8();
}

QByteArray padObjectName(const QString &name)
{
    QByteArray bytes = name.toUtf8();
    if (bytes.size() < kObjectNameBytes)
        bytes.append(kObjectNameBytes - bytes.size(), ' ');
    return bytes;
}

QByteArray composeObjectFrame(const QString &callSign, const ObjectEntry &object,
                              const QByteArray &destination)
{
    return callSign.toUtf8() + '>' + destination + ',' + object.Path.toUtf8() + ":;" +
           padObjectName(object.O) + kObjectMarkAndTime + object.Pos.toUtf8() + object.C.toUtf8();
}

bool objectIsActive(const ObjectEntry &object)
{
    return object.Timing != QLatin1String("00");
}
