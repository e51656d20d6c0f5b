#pragma once

#include "aprs/entries.h"

#include <QString>
#include <QStringList>
#include <array>

// How frames leave the computer: a serial port name, "APRSIS", "KISS-TCP host:port" or
// "KISS " and a port name, and the server or modem settings.
struct ConnectionSettings {
    QString connoption = QStringLiteral("?");
    QString ipoption = QStringLiteral("127.0.0.1");
    QString portoption = QStringLiteral("?");
    QString passcode = QStringLiteral("?");
    QString pspeed;

    bool operator==(const ConnectionSettings &) const = default;
};

inline constexpr int kObjectCount = 5;
inline constexpr int kConfigurationLines = 36;
// Lines 1 to 30 are the station and the objects, which programming sends to the beacon
// device; the rest (the ports, the server and the passcode) concern this computer only and
// never leave it.
inline constexpr int kDeviceLines = 30;

// The station and object lines come in five groups of six (the station, then objects 1 to
// 5), in this order; the six lines of this computer's settings follow them.
enum class EntryField { Name, Comment, Position, Path, Interval };
enum SettingLine {
    kRsoptionLine = 31,
    kConnoptionLine,
    kIpoptionLine,
    kPortoptionLine,
    kPasscodeLine,
    kPspeedLine,
};

// Line number (1-based) of `field` in `row`: 0 is the station, 1 to 5 the objects.
constexpr int configurationLine(EntryField field, int row)
{
    return 1 + int(field) * (1 + kObjectCount) + row;
}

// The text the name field of object row `row` (1 to 5) starts with: "Obiekt 1" ...
QString initialObjectName(int row);

// Everything one configuration file holds: 36 texts, defaulting to the window's initial texts.
struct Configuration {
    StationEntry station;
    std::array<ObjectEntry, kObjectCount> objects = defaultObjects();
    QString rsoption = QStringLiteral("?");
    ConnectionSettings connection;

    bool operator==(const Configuration &) const = default;

    // The 36 texts in file order: names, symbol-and-comments, positions, paths, intervals
    // (each group station first, then objects 1 to 5), then the port and connection values.
    QStringList lines() const;
    // Text of line `line` (1-based) in file order.
    const QString &line(int line) const;
    QString &line(int line);

    // The text as line `line` holds it: the callsign and the passcode in capitals.
    static QString normalised(int line, const QString &text);

private:
    static std::array<ObjectEntry, kObjectCount> defaultObjects();
};
