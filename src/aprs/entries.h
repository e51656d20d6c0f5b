#pragma once

#include <QString>

// An object name is typed up to this many characters; its report fills it up to as many bytes.
inline constexpr int kObjectNameLength = 9;

// The station's own position beacon, as the operator entered it.
struct StationEntry {
    QString CallSign = QStringLiteral("ZNAK STACJI Z SSID");
    QString CallSignPath = QStringLiteral("Ścieżka");
    QString CPos = QStringLiteral("Pozycja");
    QString CCallSign = QStringLiteral("Symbol+Komentarz"); // symbol character, then the comment
    QString CallSignTiming = QStringLiteral("05");

    bool operator==(const StationEntry &) const = default;
};

// One of the five APRS objects; the interval "00" switches it off.
struct ObjectEntry {
    QString O; // name, up to 9 characters when typed
    QString Path = QStringLiteral("Ścieżka");
    QString C = QStringLiteral("Symbol+Komentarz"); // symbol character, then the comment
    QString Pos = QStringLiteral("Pozycja");
    QString Timing = QStringLiteral("00");

    bool operator==(const ObjectEntry &) const = default;
};
