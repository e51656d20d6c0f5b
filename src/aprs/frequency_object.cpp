/*
 * Builds the name and comment of a repeater's object from typed values, and checks the same kind
 * of object when it was written by hand. Building stops at the first error and returns it;
 * checking changes nothing and collects warnings. Both work in whole kilohertz and with the same
 * comment layout: tone, offset, range, each split by a blank, then free text. The offset counts
 * tens of kHz, which both directions convert through the same step.
 */
#include "frequency_object.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

// The name's frequency takes "FFF.FFF", seven of the nine characters.
constexpr int kFrequencyNameLength = 7;
// The name has room for three digits before the point and three behind it, which sets both limits.
constexpr int kLowestKilohertz = 100'000;
constexpr int kHighestKilohertz = 999'999;
// The offset field counts tens of kHz in three digits.
constexpr int kOffsetStep = 10;
// 999 steps of 10 kHz: 9990 kHz either way.
constexpr int kLargestOffset = 999 * kOffsetStep;
constexpr double kLowestCtcss = 67.0;
constexpr double kHighestCtcss = 254.1;
constexpr int kLargestRange = 99;
// An object report's comment after the symbol code.
constexpr int kObjectCommentLimit = 43;
// "FFF.FFFMHz" or "FFF.FF MHz" when the frequency is in the comment.
constexpr int kCommentFrequencyLength = 10;

// Limits in kHz; both ends belong to the band.
struct Band {
    int low;
    int high;
};

// The amateur bands repeaters work on (kHz), the widest limits of the three IARU regions.
constexpr std::array<Band, 7> kBands = {{{28'000, 29'700},
                                         {50'000, 54'000},
                                         {144'000, 148'000},
                                         {219'000, 225'000},
                                         {420'000, 450'000},
                                         {902'000, 928'000},
                                         {1'240'000, 1'300'000}}};

// Points into the constant table above, or is null outside the bands listed there.
const Band *bandOf(int kilohertz)
{
    for (const Band &band : kBands) {
        if (kilohertz >= band.low && kilohertz <= band.high)
            return &band;
    }
    return nullptr;
}

// Seven significant digits without trailing zeros, with the Polish decimal comma: -6.0 gives "-6",
// -0.6 gives "-0,6".
QString megahertzText(double megahertz)
{
    return QString::number(megahertz, 'g', 7).replace(u'.', u',');
}

// On failure sets `error` and returns an empty text; on success leaves `error` as it was, so the
// caller can tell the two apart by `error` alone.
QString toneField(const RepeaterTone &tone, QString &error)
{
    // A narrow channel is told by the letter's case: 88.5 Hz gives "T088", or "t088" when narrow.
    const auto letter = [&tone](char upper) {
        return QChar::fromLatin1(tone.narrow ? char(upper - 'A' + 'a') : upper);
    };
    switch (tone.kind) {
    case RepeaterTone::Kind::None:
        return QStringLiteral("Toff");
    case RepeaterTone::Kind::Ctcss:
    case RepeaterTone::Kind::ToneSquelch:
        // Written as a negated range so that a value that is not a number fails as well.
        if (!(tone.hertz >= kLowestCtcss && tone.hertz <= kHighestCtcss)) {
            error = QStringLiteral("Ton CTCSS: od 67,0 do 254,1 Hz.");
            return {};
        }
        // The field keeps the whole hertz: 88.5 Hz is "T088".
        return letter(tone.kind == RepeaterTone::Kind::Ctcss ? 'T' : 'C') +
               QStringLiteral("%1").arg(int(tone.hertz), 3, 10, QLatin1Char('0'));
    case RepeaterTone::Kind::Dcs: {
        // The code is kept as a decimal number whose digits are read as octal ones: 23 becomes
        // "023" and passes, 80 becomes "080" and fails on its 8.
        const QString code = QStringLiteral("%1").arg(tone.dcsCode, 3, 10, QLatin1Char('0'));
        const bool octal =
            tone.dcsCode >= 0 && code.size() == 3 &&
            std::all_of(code.begin(), code.end(), [](QChar c) { return c >= u'0' && c <= u'7'; });
        if (!octal) {
            error = QStringLiteral("Kod DCS: trzy cyfry od 0 do 7, np. 023.");
            return {};
        }
        return letter('D') + code;
    }
    }
    return {};
}

// -600 kHz becomes "-060" and -7600 becomes "-760"; zero is written "+000". A value between steps,
// such as -605, is refused rather than rounded.
QString offsetField(int kilohertz, QString &error)
{
    if (kilohertz % kOffsetStep != 0) {
        error = QStringLiteral("Przesunięcie: w krokach po 10 kHz.");
        return {};
    }
    if (std::abs(kilohertz) > kLargestOffset) {
        error = QStringLiteral("Przesunięcie: najwyżej ±9990 kHz.");
        return {};
    }
    return (kilohertz < 0 ? u'-' : u'+') +
           QStringLiteral("%1").arg(std::abs(kilohertz) / kOffsetStep, 3, 10, QLatin1Char('0'));
}

// ASCII only, so that each character of the suffix is one byte and a name of nine characters also
// fits the report's nine bytes.
bool isSuffixCharacter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'-';
}

// The text of `name` without the blanks that fill it up to 9 bytes.
QString trimmedName(const QString &name)
{
    QString text = name;
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}

} // namespace

// Both ends of each range count. Elsewhere there is no usual offset, and buildRepeaterObject()
// leaves the field out unless the input gives one.
std::optional<int> usualOffsetKilohertz(int kilohertz)
{
    if (kilohertz >= 144'000 && kilohertz <= 146'000)
        return -600;
    if (kilohertz >= 430'000 && kilohertz <= 440'000)
        return -7600;
    return std::nullopt;
}

// An error returns at once with the name and comment not yet filled in. Warnings do not stop the
// build: the object comes out whole and the operator is told what to look at.
RepeaterObjectText buildRepeaterObject(const RepeaterInput &input, const QStringList &takenNames)
{
    RepeaterObjectText built;
    if (input.kilohertz < kLowestKilohertz || input.kilohertz > kHighestKilohertz) {
        built.error = QStringLiteral("Częstotliwość: od 100,000 do 999,999 MHz.");
        return built;
    }
    const QString suffix = input.suffix.trimmed();
    if (suffix.size() > kObjectNameLength - kFrequencyNameLength) {
        built.error = QStringLiteral("Przyrostek: najwyżej 2 znaki, by nazwa miała najwyżej 9.");
        return built;
    }
    if (!std::all_of(suffix.begin(), suffix.end(), isSuffixCharacter)) {
        built.error = QStringLiteral("Przyrostek: tylko litery A-Z, cyfry i „-”.");
        return built;
    }

    QStringList fields;
    QString error;
    // A tone error leaves an empty entry in `fields`, which is never used: the steps below run
    // only while `error` is empty, so the first error is the one reported.
    fields.append(toneField(input.tone, error));
    // An offset given in the input goes before the band's usual one.
    const std::optional<int> offset =
        input.offsetKilohertz ? input.offsetKilohertz : usualOffsetKilohertz(input.kilohertz);
    if (error.isEmpty() && offset)
        fields.append(offsetField(*offset, error));
    // 0 means that no range is given and leaves the field out; 5 becomes "R05k".
    if (error.isEmpty() && input.rangeKilometres != 0) {
        if (input.rangeKilometres < 1 || input.rangeKilometres > kLargestRange)
            error = QStringLiteral("Zasięg: od 1 do 99 km.");
        else
            fields.append(
                QStringLiteral("R%1k").arg(input.rangeKilometres, 2, 10, QLatin1Char('0')));
    }
    if (!error.isEmpty()) {
        built.error = error;
        return built;
    }
    // simplified() folds line breaks and runs of blanks into single blanks, so the text follows
    // the fields on one line.
    if (const QString text = input.text.simplified(); !text.isEmpty())
        fields.append(text);

    // Both parts need their zeros: 145050 kHz is 145 and 50, written "145.050".
    const QString frequency = QStringLiteral("%1.%2")
                                  .arg(input.kilohertz / 1000, 3, 10, QLatin1Char('0'))
                                  .arg(input.kilohertz % 1000, 3, 10, QLatin1Char('0'));
    // Names filled up with blanks must compare equal to the bare one, or "145.600" would not be
    // seen as taken.
    QStringList taken;
    for (const QString &name : takenNames)
        taken.append(trimmedName(name));
    QString name = frequency + suffix;
    if (taken.contains(name)) {
        // The last character of the suffix becomes the first free letter.
        const QString stem = frequency + (suffix.size() < 2 ? suffix : suffix.left(1));
        QString free;
        // The new name keeps within nine characters. When "145.600" is taken the first try is
        // "145.600A"; for "145.600R" it is "145.600RA", and for "145.600AB" it is "145.600AA".
        for (char letter = 'A'; letter <= 'Z' && free.isEmpty(); ++letter) {
            if (!taken.contains(stem + QLatin1Char(letter)))
                free = stem + QLatin1Char(letter);
        }
        if (free.isEmpty()) {
            built.error =
                QStringLiteral("Nazwa: każdy przyrostek %1A-Z jest już zajęty.").arg(stem);
            return built;
        }
        built.warnings.append(
            QStringLiteral("Nazwę %1 ma już inny obiekt: ten dostaje nazwę %2.").arg(name, free));
        name = free;
    }

    built.name = name;
    built.table = input.alternateTable ? u'\\' : u'/';
    built.code = u'r';
    built.comment = fields.join(u' ');
    // Counted in UTF-8 bytes, where a Polish letter such as "ł" takes two. "T088 -060 R30k " uses
    // 15 of the 43, leaving 28 for the text. The comment is not cut here.
    if (const qsizetype bytes = built.comment.toUtf8().size(); bytes > kObjectCommentLimit)
        built.warnings.append(QStringLiteral("Komentarz: %1 bajtów, w raporcie obiektu najwyżej "
                                             "%2 – skróć tekst.")
                                  .arg(bytes)
                                  .arg(kObjectCommentLimit));
    return built;
}

// Works on its own copy of the row: path and interval stay as they were, and after a failed build
// the whole row does.
ObjectEntry withRepeaterObject(ObjectEntry object, const RepeaterObjectText &built)
{
    if (!built.ok())
        return object;
    object.O = built.name;
    // The symbol code has to be the first character of C; the comment follows it directly.
    object.C = built.code + built.comment;
    // "DDMM.mmN" + table + "DDDMM.mmE": the table character is the ninth.
    static const QRegularExpression position(
        QStringLiteral("^[0-9 ]{4}\\.[0-9 ]{2}[NS].[0-9 ]{5}\\.[0-9 ]{2}[EW]$"));
    // In "5213.00N/02100.00E" index 8 is the "/". A position in another form, the initial
    // "Pozycja" among them, is left alone, since its ninth character may be something else or not
    // exist.
    if (position.match(object.Pos).hasMatch())
        object.Pos[8] = built.table;
    return object;
}

namespace {

// A frequency read from a name, with the two departures from the plain form that
// checkFrequencyObject() warns about.
struct NamedFrequency {
    int kilohertz = 0;
    QByteArray rest; // behind the frequency
    bool decimalComma = false;
    bool finerThanKilohertz = false;
};

// "FFF.FF" or "FFF.FFF" at the start of a name, a decimal comma taken as well.
std::optional<NamedFrequency> frequencyInName(const QByteArray &name)
{
    // At least two decimals are needed and all digits in a row are taken: "439.35" is 439350 kHz,
    // "145.6" is no match, and "145.6001" gives 145600 with finerThanKilohertz set.
    static const QRegularExpression form(QStringLiteral("^([0-9]{3})([.,])([0-9]{2,})(.*)$"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(name));
    if (!match.hasMatch())
        return std::nullopt;
    NamedFrequency named;
    QString decimals = match.captured(3);
    named.finerThanKilohertz = decimals.size() > 3;
    named.rest = (decimals.mid(3) + match.captured(4)).toLatin1();
    decimals = decimals.left(3);
    if (decimals.size() == 2)
        decimals += u'0';
    named.kilohertz = match.captured(1).toInt() * 1000 + decimals.toInt();
    named.decimalComma = match.captured(2) == QLatin1String(",");
    return named;
}

// "FFF.FFFMHz" or "FFF.FF MHz" opening a comment (MHz in any case, as receivers read it).
std::optional<int> frequencyInComment(const QByteArray &comment)
{
    // Both forms are ten characters long, the two-decimal one through its blank, so callers can
    // cut off the same length for either.
    static const QRegularExpression form(QStringLiteral("^([0-9]{3})\\.([0-9]{3}|[0-9]{2} )MHz"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match =
        form.match(QString::fromLatin1(comment.left(kCommentFrequencyLength)));
    if (!match.hasMatch())
        return std::nullopt;
    QString decimals = match.captured(2).trimmed();
    if (decimals.size() == 2)
        decimals += u'0';
    return match.captured(1).toInt() * 1000 + decimals.toInt();
}

// The values follow the order the fields must have in a comment; checkFrequencyObject() compares
// them as numbers.
enum class Field { Tone, Offset, Range, None };

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Deliberately looser than the checks below: "T88.5" or "R5k" is still taken for a field, so that
// its check can warn about the spelling. "Repeater" has no digit after the R and counts as free
// text.
Field fieldOf(const QByteArray &token)
{
    if (token.size() < 2)
        return Field::None;
    const char first = token[0];
    const bool number = isDigit(token[1]) || token[1] == '.' || token[1] == ',';
    if ((QByteArray("TtCcDd").contains(first) && number) || token.toLower() == "toff" ||
        token == "1750" || token == "l750")
        return Field::Tone;
    if ((first == '+' || first == '-') && number)
        return Field::Offset;
    if ((first == 'R' || first == 'r') && isDigit(token[1]))
        return Field::Range;
    return Field::None;
}

QString quoted(const QByteArray &text)
{
    return QStringLiteral("„%1”").arg(QString::fromLatin1(text));
}

void checkTone(const QByteArray &token, QStringList &warnings)
{
    if (token == "Toff" || token == "1750" || token == "l750")
        return;
    static const QRegularExpression form(QStringLiteral("^[TtCcDd][0-9]{3}$"));
    if (!form.match(QString::fromLatin1(token)).hasMatch()) {
        warnings.append(QStringLiteral("Ton %1: litera T, C lub D i trzy cyfry (88,5 Hz to "
                                       "T088) albo Toff.")
                            .arg(quoted(token)));
        return;
    }
    const QByteArray digits = token.mid(1);
    if (token[0] == 'D' || token[0] == 'd') {
        // The pattern above has made sure these are digits, so only 8 and 9 are left to catch.
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c <= '7'; }))
            warnings.append(
                QStringLiteral("Ton %1: kod DCS ma cyfry od 0 do 7.").arg(quoted(token)));
        return;
    }
    // The field holds whole hertz, so the limits are cut to 67 and 254: "T254" passes, "T050" gets
    // a warning.
    if (const int hertz = digits.toInt(); hertz < int(kLowestCtcss) || hertz > int(kHighestCtcss))
        warnings.append(QStringLiteral("Ton %1: CTCSS od T067 do T254.").arg(quoted(token)));
}

// Catches an offset written in kHz: at 145600 kHz "-600" means -6000 kHz, which puts the input at
// 139600, below the band's 144000. "-060" gives 145000 and passes.
void checkOffset(const QByteArray &token, std::optional<int> kilohertz, QStringList &warnings)
{
    static const QRegularExpression form(QStringLiteral("^[+-][0-9]{3}$"));
    if (!form.match(QString::fromLatin1(token)).hasMatch()) {
        warnings.append(QStringLiteral("Przesunięcie %1: znak i trzy cyfry w dziesiątkach kHz "
                                       "(-600 kHz to -060).")
                            .arg(quoted(token)));
        return;
    }
    if (!kilohertz)
        return;
    const Band *band = bandOf(*kilohertz);
    const int offset = token.toInt() * kOffsetStep;
    const int input = *kilohertz + offset;
    // Outside the listed bands there are no limits to compare with, so only the spelling is
    // judged.
    if (band && (input < band->low || input > band->high))
        warnings.append(QStringLiteral("Przesunięcie %1 to %2 MHz (liczone w dziesiątkach kHz), "
                                       "wejście wypada poza pasmem; -600 kHz to -060.")
                            .arg(quoted(token), megahertzText(offset / 1000.0)));
}

// Two digits are required: "R5k" gets a warning, "R05k" does not.
void checkRange(const QByteArray &token, QStringList &warnings)
{
    static const QRegularExpression form(QStringLiteral("^R[0-9]{2}[km]$"));
    if (!form.match(QString::fromLatin1(token)).hasMatch())
        warnings.append(QStringLiteral("Zasięg %1: R, dwie cyfry i k (km) albo m (mile), np. "
                                       "R30k.")
                            .arg(quoted(token)));
}

} // namespace

// A frequency in the name goes before one in the comment.
std::optional<int> frequencyOfObject(const QByteArray &name, const QByteArray &comment)
{
    if (const std::optional<NamedFrequency> named = frequencyInName(name))
        return named->kilohertz;
    return frequencyInComment(comment);
}

// The frequency's place decides where the fields start: at the front of the comment when the name
// holds it, behind the frequency otherwise. The fields are then read one by one up to the free
// text.
QStringList checkFrequencyObject(const QByteArray &name, const QByteArray &comment)
{
    QStringList warnings;
    std::optional<int> kilohertz;
    QByteArray fields;
    if (const std::optional<NamedFrequency> named = frequencyInName(name)) {
        kilohertz = named->kilohertz;
        if (named->decimalComma)
            warnings.append(QStringLiteral("Nazwa %1: w częstotliwości kropka, nie przecinek.")
                                .arg(quoted(name)));
        if (named->finerThanKilohertz)
            warnings.append(QStringLiteral("Nazwa %1: częstotliwość najwyżej do 1 kHz "
                                           "(FFF.FFF), dalsze cyfry radio weźmie za przyrostek.")
                                .arg(quoted(name)));
        fields = comment;
        // Warns only if a field follows the blank; free text may start with one.
        if (fields.startsWith(' ') && fieldOf(fields.trimmed().split(' ').first()) != Field::None)
            warnings.append(QStringLiteral("Komentarz: pola od pierwszego znaku, bez spacji na "
                                           "początku."));
        // A crossband repeater names the frequency of its other band in the comment.
        if (frequencyInComment(fields))
            fields = fields.mid(kCommentFrequencyLength);
    } else if (const std::optional<int> inComment = frequencyInComment(comment)) {
        kilohertz = inComment;
        fields = comment.mid(kCommentFrequencyLength);
    } else {
        // Without a frequency in either place this is an ordinary object, and there is nothing to
        // check.
        return warnings;
    }

    // The highest field seen so far. In "R30k T110" the tone (0) comes after the range (2) and is
    // reported; "T110 T088" is caught too, as an equal value is a repeat. The order is told once,
    // however many fields break it.
    int last = -1;
    bool orderTold = false;
    for (const QByteArray &token : fields.split(' ')) {
        // Two blanks in a row give an empty token.
        if (token.isEmpty())
            continue;
        const Field field = fieldOf(token);
        // The first word that is no field starts the free text, and nothing behind it is judged:
        // in "T110 Klub R5k" the "R5k" is left alone.
        if (field == Field::None)
            break;
        if (int(field) <= last && !orderTold) {
            warnings.append(QStringLiteral("Pola: ton, przesunięcie, zasięg, każde raz i w tej "
                                           "kolejności (T110 -060 R30k)."));
            orderTold = true;
        }
        last = std::max(last, int(field));
        if (field == Field::Tone)
            checkTone(token, warnings);
        else if (field == Field::Offset)
            checkOffset(token, kilohertz, warnings);
        else
            checkRange(token, warnings);
    }
    return warnings;
}
