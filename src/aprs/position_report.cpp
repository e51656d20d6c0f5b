#include "position_report.h"

#include "position_field.h"

namespace {

constexpr int kTimeStampLength = 7;
constexpr int kPlainLength = 19;      // position with table, then the symbol code
constexpr int kCompressedLength = 10; // table, 4 + 4 base-91 digits, symbol code

bool isBase91(char c)
{
    return c >= '!' && c <= '{';
}

std::optional<ReportedPosition> compressed(const QByteArray &text)
{
    if (text.size() < kCompressedLength)
        return std::nullopt;
    const char table = text[0];
    const bool overlay = (table >= 'A' && table <= 'J') || (table >= 'a' && table <= 'j');
    if (table != '/' && table != '\\' && !overlay)
        return std::nullopt;
    double y = 0;
    double x = 0;
    for (int i = 0; i < 4; ++i) {
        if (!isBase91(text[1 + i]) || !isBase91(text[5 + i]))
            return std::nullopt;
        y = y * 91 + (text[1 + i] - 33);
        x = x * 91 + (text[5 + i] - 33);
    }
    const GeoPoint point{90.0 - y / 380926.0, -180.0 + x / 190463.0};
    if (point.latitude < -90 || point.latitude > 90 || point.longitude > 180)
        return std::nullopt;
    // A compressed overlay is written as a letter a-j for the digits 0-9.
    const QChar shown = table >= 'a' && table <= 'j' ? QChar('0' + (table - 'a')) : QChar(table);
    return ReportedPosition{point, shown, QChar(text[9])};
}

} // namespace

std::optional<ReportedPosition> reportedPosition(const Frame &frame)
{
    const QByteArray &information = frame.information;
    if (information.isEmpty())
        return std::nullopt;
    qsizetype at = 0;
    switch (information[0]) {
    case '!':
    case '=':
        at = 1;
        break;
    case '/':
    case '@':
        at = 1 + kTimeStampLength;
        break;
    default:
        return std::nullopt;
    }
    const QByteArray rest = information.mid(at);
    if (rest.isEmpty())
        return std::nullopt;
    if (rest[0] >= '0' && rest[0] <= '9') {
        if (rest.size() < kPlainLength)
            return std::nullopt;
        const FieldPosition field = readFieldPosition(QString::fromLatin1(rest.left(18)));
        if (!field.point)
            return std::nullopt;
        return ReportedPosition{*field.point, field.table, QChar(rest[18])};
    }
    return compressed(rest);
}
