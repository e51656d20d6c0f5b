#pragma once

#include "entries.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>
#include <optional>

// Repeater (frequency) objects: the frequency in the object name ("145.650" and a short
// suffix), the symbol "r", and at the start of the comment the tone, the offset in tens of
// kHz with its sign and the range, each four characters and a blank: "T110 -060 R30k".
// Radios that tune to such an object read these fields by their place and form.

// The tone a repeater wants.
struct RepeaterTone {
    enum class Kind {
        None,        // "Toff"
        Ctcss,       // "Tnnn": a tone sent with the voice
        ToneSquelch, // "Cnnn": the repeater also sends it back (tone squelch)
        Dcs,         // "Dnnn"
    };
    Kind kind = Kind::None;
    double hertz = 0;    // Ctcss and ToneSquelch: 67.0 to 254.1
    int dcsCode = 0;     // Dcs: the code as written, three octal digits ("023" is 23)
    bool narrow = false; // a narrow-band repeater: the letter in lower case
};

// What the repeater dialog asks for.
struct RepeaterInput {
    int kilohertz = 0; // the repeater's output, the frequency a radio listens on
    // The input minus the output in kHz; none: the band's usual one (none on other bands).
    std::optional<int> offsetKilohertz;
    RepeaterTone tone;
    int rangeKilometres = 0;     // 0: no range field
    QString text;                // free text after the fields
    QString suffix;              // after the frequency in the name; empty for none
    bool alternateTable = false; // "\r" in place of "/r"
};

struct RepeaterObjectText {
    QString name;    // "145.650" and the suffix
    QChar table;     // '/' or '\\'
    QChar code;      // 'r'
    QString comment; // the fields in their order, then the free text
    // Why nothing can be built (a frequency or value the format cannot carry); the other
    // fields are then empty.
    QString error;
    // What is wrong with what was built, though it can be used: a comment too long for the
    // object report, a suffix changed to keep the name unique.
    QStringList warnings;

    bool ok() const { return error.isEmpty(); }
};

// The usual repeater offset of the band of `kilohertz`: -600 kHz on 2 m, -7600 kHz on 70 cm
// (as repeaters in Poland and the rest of IARU Region 1 work); none elsewhere.
std::optional<int> usualOffsetKilohertz(int kilohertz);

// Builds the name, symbol and comment. A name that one of `takenNames` (the other objects,
// compared without trailing blanks) already has gets the next free letter A-Z as the last
// character of its suffix.
RepeaterObjectText buildRepeaterObject(const RepeaterInput &input, const QStringList &takenNames);

// `object` edited to carry `built`: its name, its symbol code and comment, and the table
// character inside its position when the position is in the report's form (otherwise the
// position stays as it is).
ObjectEntry withRepeaterObject(ObjectEntry object, const RepeaterObjectText &built);

// The frequency of a frequency object in kHz, read from the name ("145.650", "438.65T")
// or, for another name, from the start of the comment ("145.650MHz", "146.52 MHz"); none
// for an object that names no frequency.
std::optional<int> frequencyOfObject(const QByteArray &name, const QByteArray &comment);

// Short Polish warnings about the frequency fields of a frequency object with `name`
// (without its filling blanks) and `comment` (the text behind the symbol code): the name's
// form, the tone, the offset and the range and their order. Empty when all is in form or
// the object names no frequency.
QStringList checkFrequencyObject(const QByteArray &name, const QByteArray &comment);
