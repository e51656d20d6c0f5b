#include "configuration.h"

#include <QtGlobal>

namespace {
constexpr int kRowsPerKind = 1 + kObjectCount;
constexpr int kKinds = 5;
static_assert(configurationLine(EntryField::Interval, kObjectCount) + 1 == kRsoptionLine);
static_assert(kPspeedLine == kConfigurationLines);
} // namespace

QString initialObjectName(int row)
{
    return QStringLiteral("Obiekt %1").arg(row);
}

std::array<ObjectEntry, kObjectCount> Configuration::defaultObjects()
{
    std::array<ObjectEntry, kObjectCount> objects;
    for (int n = 0; n < kObjectCount; ++n)
        objects[n].O = initialObjectName(n + 1);
    return objects;
}

QString &Configuration::line(int line)
{
    Q_ASSERT(line >= 1 && line <= kConfigurationLines);
    const int index = line - 1;
    if (index < kKinds * kRowsPerKind) {
        const int kind = index / kRowsPerKind;
        const int row = index % kRowsPerKind;
        if (row == 0) {
            StationEntry &s = station;
            QString *fields[kKinds] = {&s.CallSign, &s.CCallSign, &s.CPos, &s.CallSignPath,
                                       &s.CallSignTiming};
            return *fields[kind];
        }
        ObjectEntry &o = objects[row - 1];
        QString *fields[kKinds] = {&o.O, &o.C, &o.Pos, &o.Path, &o.Timing};
        return *fields[kind];
    }
    ConnectionSettings &c = connection;
    QString *rest[] = {&rsoption,     &c.connoption, &c.ipoption,
                       &c.portoption, &c.passcode,   &c.pspeed};
    return *rest[line - kRsoptionLine];
}

QString Configuration::normalised(int line, const QString &text)
{
    if (line == configurationLine(EntryField::Name, 0) || line == kPasscodeLine)
        return text.toUpper();
    return text;
}

const QString &Configuration::line(int line) const
{
    // The other overload only picks a field and writes nothing, so the cast changes no text.
    return const_cast<Configuration *>(this)->line(line);
}

QStringList Configuration::lines() const
{
    QStringList all;
    all.reserve(kConfigurationLines);
    for (int n = 1; n <= kConfigurationLines; ++n)
        all.append(line(n));
    return all;
}
