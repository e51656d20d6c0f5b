#include "position_field.h"

#include "position.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kLatitudeLength = 8;
constexpr int kLongitudeLength = 9;
constexpr int kPositionLength = kLatitudeLength + 1 + kLongitudeLength;
constexpr char kInitialText[] = "Pozycja";

struct Angle {
    double degrees = 0;
    bool minutesOver59 = false;
};

// "DDMM.mmH" with `degreeDigits` digits of degrees; blanks may stand for trailing digits.
std::optional<Angle> readAngle(const QString &text, int degreeDigits, QChar positive,
                               QChar negative)
{
    if (text.size() != degreeDigits + 6 || text[degreeDigits + 2] != u'.')
        return std::nullopt;
    const QChar hemisphere = text.back();
    if (hemisphere != positive && hemisphere != negative)
        return std::nullopt;
    QString digits = text.left(degreeDigits + 2) + text.mid(degreeDigits + 3, 2);
    bool blank = false;
    for (QChar &c : digits) {
        if (c == u' ') {
            blank = true;
            c = u'0';
        } else if (c < u'0' || c > u'9' || blank) {
            return std::nullopt;
        }
    }
    const int degrees = digits.left(degreeDigits).toInt();
    const int hundredths = digits.mid(degreeDigits).toInt();
    const double value = degrees + hundredths / 6000.0;
    return Angle{hemisphere == negative ? -value : value, hundredths >= 6000};
}

} // namespace

FieldPosition readFieldPosition(const QString &input)
{
    FieldPosition result;
    const QString text = input.trimmed();
    if (text.isEmpty() || text == QLatin1String(kInitialText)) {
        result.error = QStringLiteral("nie wpisano pozycji");
        return result;
    }
    const QString format = QStringLiteral("oczekiwany zapis 5215.01N/02055.60E");
    if (text.size() != kPositionLength) {
        result.error = format;
        return result;
    }
    result.table = text[kLatitudeLength];
    const std::optional<Angle> latitude = readAngle(text.left(kLatitudeLength), 2, u'N', u'S');
    const std::optional<Angle> longitude = readAngle(text.mid(kLatitudeLength + 1), 3, u'E', u'W');
    if (!latitude || !longitude) {
        result.error = format;
        return result;
    }
    if (latitude->minutesOver59 || longitude->minutesOver59) {
        result.error = QStringLiteral("minuty muszą być mniejsze niż 60");
        return result;
    }
    if (std::abs(latitude->degrees) > 90.0) {
        result.error = QStringLiteral("szerokość większa niż 90°");
        return result;
    }
    if (std::abs(longitude->degrees) > 180.0) {
        result.error = QStringLiteral("długość większa niż 180°");
        return result;
    }
    if (!isSymbolTableCharacter(result.table)) {
        result.error = QStringLiteral("znak tablicy symboli „%1” – dozwolone „/”, „\\”, 0-9, A-Z")
                           .arg(result.table);
        return result;
    }
    result.point = GeoPoint{latitude->degrees, longitude->degrees};
    return result;
}

QString positionTextAt(const GeoPoint &point, QChar table)
{
    // The position code rounds a decimal text exactly; nine places of a degree are far below
    // the hundredth of a minute it rounds to.
    const double latitude = std::clamp(point.latitude, -90.0, 90.0);
    // Longitude brought into -180 (included) .. 180 (excluded).
    double longitude = std::fmod(point.longitude + 180.0, 360.0);
    longitude = (longitude < 0 ? longitude + 360.0 : longitude) - 180.0;
    const QString decimal =
        QStringLiteral("%1, %2").arg(latitude, 0, 'f', 9).arg(longitude, 0, 'f', 9);
    return aprsPositionFrom(decimal, table).text;
}
