#pragma once

#include <QString>

// Turning a position as a map or a GPS gives it into the position text of a report:
// latitude "DDMM.mmN", the symbol table character, longitude "DDDMM.mmE" (18 characters,
// hundredths of a minute, rounded half up).
struct PositionConversion {
    QString text;  // the position text when accepted
    QString error; // why the input was refused, for the operator

    bool ok() const { return error.isEmpty(); }
};

// Accepts latitude then longitude, each as
//   decimal degrees                 "52.25025", "-33.5"
//   degrees and minutes             "52 15.015", "52°15.015'"
//   degrees, minutes and seconds    "52°15'0.9\""
// with a sign or a hemisphere letter before or after it ("N52 15.015", "20.92667E"), the
// two separated by a comma, a semicolon or only by blanks. `table` is '/', '\\', or an
// overlay character 0-9 or A-Z.
PositionConversion aprsPositionFrom(const QString &input, QChar table);

// True for the characters that may stand between latitude and longitude.
bool isSymbolTableCharacter(QChar table);
