/*
 * Builds the map lines for the stations that carried a heard frame, and the text shown for one
 * line. Digipeaters go first, in route order, then the gating station, all through one lambda that
 * drops repeats and stations without a known position.
 */
#include "heard_links.h"

#include "locator.h"

#include <QLocale>
#include <cmath>

QList<HeardLink> heardLinks(const GeoPoint &from, int entry, const HeardRoute &route,
                            std::chrono::milliseconds delay, const KnownStations &known)
{
    QList<HeardLink> links;
    const auto add = [&](const QString &call, HeardLink::Kind kind) {
        // Callsign and kind together make the key. With both positions known, digipeaters A, B, A
        // give two lines, and A as the gate adds a third.
        for (const HeardLink &link : links) {
            if (link.callsign == call && link.kind == kind)
                return;
        }
        const std::optional<KnownStation> station = known.find(call);
        if (!station)
            return;
        links.append({entry, kind, call, from, station->point, delay, route.qConstruct,
                      distanceKm(from, station->point), bearingDegrees(from, station->point)});
    };
    for (const QString &digipeater : route.digipeaters)
        add(digipeater, HeardLink::Kind::Digipeater);
    if (route.entry == HeardRoute::Entry::Gated && !route.via.isEmpty())
        add(route.via, HeardLink::Kind::IGate);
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
    // The remainder is taken after rounding: 359.6 rounds to 360 and is shown as 0°.
    parts.append(QStringLiteral("%1 km, %2°")
                     .arg(polish.toString(link.km, 'f', 1))
                     .arg(std::lround(link.bearing) % 360));
    return parts.join(QStringLiteral(" · "));
}
