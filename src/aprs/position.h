#pragma once

#include <QString>

// Turning a position as a map or a GPS gives it into the position text of a report:
// latitude "DDMM.mmN", the symbol table character, longitude "DDDMM.mmE" (18 characters,
// hundredths of a minute, rounded half up).
struct PositionConversion {
    QString text;  // the position text when accepted
    QString error; // why the input was refused, for the operator
    // When accepted, how the input was read: "szerokość 50.0755, długość 19.9445", the
    // numbers with a decimal point and a hemisphere letter where one was given.
    QString understood;

    bool ok() const { return error.isEmpty(); }
};

// Accepts latitude then longitude, each as
//   decimal degrees                 "52.25025", "-33.5"
//   degrees and minutes             "52 15.015", "52°15.015'"
//   degrees, minutes and seconds    "52°15'0.9\""
// with a sign or a hemisphere letter before or after it ("N52 15.015", "20.92667E"), the
// two separated by a comma, a semicolon or only by blanks. A comma between two digits may
// be a decimal comma ("50,0755 19,9445", "50,0755; 19,9445"): it is taken as one where
// only that reading makes a position; where both readings do and differ ("52,5 20") the
// input is refused as ambiguous. `table` is '/', '\\', or an overlay character 0-9 or A-Z.
PositionConversion aprsPositionFrom(const QString &input, QChar table);

// True for the characters that may stand between latitude and longitude.
bool isSymbolTableCharacter(QChar table);
