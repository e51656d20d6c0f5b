#pragma once

#include "geo_point.h"

#include <QChar>
#include <QString>
#include <optional>

// A position field ("5215.01N/02055.60E") read as a point on the map, or why it cannot be.
struct FieldPosition {
    std::optional<GeoPoint> point;
    QChar table;   // the symbol table character between latitude and longitude
    QString error; // for the operator, when there is no point
};

// Reads the 18 characters of a position field: latitude "DDMM.mmN", the table character,
// longitude "DDDMM.mmE". Trailing blanks in place of digits (position ambiguity) count as
// zeros. Blanks around the text are ignored; anything else is refused with the reason.
FieldPosition readFieldPosition(const QString &text);

// The position field's text for a point clicked on the map, to a hundredth of a minute,
// with `table` kept between the two halves. Empty when `table` is not a table character.
QString positionTextAt(const GeoPoint &point, QChar table);
