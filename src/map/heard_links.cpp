#include "heard_links.h"

#include "locator.h"

#include <QLocale>
#include <cmath>

QList<HeardLink> heardLinks(const GeoPoint &from, const HeardCopy &copy, const KnownStations &known)
{
    QList<HeardLink> links;
    const auto add = [&](const QString &call, HeardLink::Kind kind) {
        for (const HeardLink &link : links) {
            if (link.callsign == call && link.kind == kind)
                return;
        }
        const std::optional<KnownStation> station = known.find(call);
        if (!station)
            return;
        links.append({copy.entry, kind, call, from, station->point, copy.delay,
                      copy.route.qConstruct, distanceKm(from, station->point),
                      bearingDegrees(from, station->point)});
    };
    for (const QString &digipeater : copy.route.digipeaters)
        add(digipeater, HeardLink::Kind::Digipeater);
    if (copy.route.entry == HeardRoute::Entry::Gated && !copy.route.via.isEmpty())
        add(copy.route.via, HeardLink::Kind::IGate);
    return links;
}

QString linkText(const HeardLink &link)
{
    const QLocale polish(QLocale::Polish, QLocale::Poland);
    QStringList parts{link.callsign,
                      link.kind == HeardLink::Kind::IGate ? QStringLiteral("iGate")
                                                          : QStringLiteral("digipeater"),
                      delayText(link.delay)};
    if (!link.qConstruct.isEmpty())
        parts.append(link.qConstruct);
    parts.append(QStringLiteral("%1 km, %2°")
                     .arg(polish.toString(link.km, 'f', 1))
                     .arg(std::lround(link.bearing) % 360));
    return parts.join(QStringLiteral(" · "));
}
