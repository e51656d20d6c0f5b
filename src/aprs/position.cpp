/*
 * Reads latitude and longitude out of free text and writes them in degrees and hundredths of a
 * minute. The text is cut into tokens, the tokens are split into two halves, each half becomes an
 * exact fraction, and rounding happens once, in formatted(). A step that fails writes the error
 * text and ends that reading. aprsPositionFrom runs this chain once, or twice when a comma between
 * digits can be read in two ways, and then compares the resulting texts. No floating point takes
 * part, so 52.5 and 52 30 come out the same.
 */
#include "position.h"

#include <QList>
#include <QStringList>
#include <optional>

namespace {

using Wide = __int128;

// Digits after the decimal point taken into account; further ones are dropped. Fifteen
// places of a degree are a few nanometres, so rounding never depends on them in practice.
constexpr int kMaxFractionDigits = 15;

// One hundredth of a minute is the unit of the position text.
constexpr int kHundredthsPerDegree = 60 * 100;

// A Number holds the characters as collected, not yet checked: "1.2.3" or a lone "-" can be one,
// and parseDecimal refuses it later.
struct Token {
    enum Kind { Number, Letter, Separator } kind;
    QString text;
};

// A decimal number as an exact fraction: mantissa / 10^scale.
struct Decimal {
    // "52.25" is mantissa 5225 with scale 2.
    Wide mantissa = 0;
    int scale = 0;
    // Kept apart from the mantissa because "-0 30" has a zero first number and still means south
    // or west.
    bool negative = false;
    // "52." is whole, since the point alone adds no scale, but "52.0" is not.
    bool whole() const { return scale == 0; }
};

// Accepts ".5" and "5."; a text without a digit gives no value.
std::optional<Decimal> parseDecimal(const QString &text)
{
    Decimal value;
    int at = 0;
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+')) {
        value.negative = text[at] == u'-';
        ++at;
    }
    bool digits = false;
    bool point = false;
    for (; at < text.size(); ++at) {
        const QChar c = text[at];
        if (c == u'.') {
            if (point)
                return std::nullopt;
            point = true;
            continue;
        }
        // isDigit() also accepts digits of other scripts, for which subtracting '0' below would
        // give a wrong value.
        if (!c.isDigit() || c.unicode() > 127)
            return std::nullopt;
        digits = true;
        // Skipped digits change neither mantissa nor scale, so the scale stays at 15 or less.
        if (point && value.scale >= kMaxFractionDigits)
            continue;
        // Tested before the multiplication, so the part before the point stays near 10^10 at most.
        // Together with the scale limit this keeps the numerator in parseCoordinate below about
        // 10^31, well inside 128 bits.
        if (!point && value.mantissa > Wide(1'000'000'000))
            return std::nullopt; // far outside any coordinate
        value.mantissa = value.mantissa * 10 + (c.unicode() - u'0');
        if (point)
            ++value.scale;
    }
    if (!digits)
        return std::nullopt;
    return value;
}

Wide power10(int n)
{
    Wide p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

bool isHemisphere(QChar c)
{
    const QChar u = c.toUpper();
    return u == u'N' || u == u'S' || u == u'E' || u == u'W';
}

bool isLatitudeLetter(const QString &letter)
{
    return letter == u"N" || letter == u"S";
}

// A comma with a digit right before and right after it.
bool isBetweenDigits(const QString &input, qsizetype at)
{
    return input[at] == u',' && at > 0 && at + 1 < input.size() && input[at - 1].isDigit() &&
           input[at + 1].isDigit();
}

// Tells aprsPositionFrom whether the two comma readings can differ at all.
bool hasCommaBetweenDigits(const QString &input)
{
    for (qsizetype at = 0; at < input.size(); ++at) {
        if (isBetweenDigits(input, at))
            return true;
    }
    return false;
}

// `decimalComma`: a comma between two digits is a decimal point.
std::optional<QList<Token>> tokenize(const QString &input, bool decimalComma, QString &error)
{
    QList<Token> tokens;
    QString number;
    // Closes the number being collected, if there is one. It has to run once more after the loop,
    // or a number at the very end of the text would be lost.
    const auto endNumber = [&] {
        if (!number.isEmpty())
            tokens.append({Token::Number, number});
        number.clear();
    };
    for (qsizetype at = 0; at < input.size(); ++at) {
        const QChar c = input[at];
        // Has to come before the separator test, which would otherwise take the comma. Two such
        // commas in a row, as in "1,2,3", collect "1.2.3", which parseDecimal refuses.
        if (decimalComma && isBetweenDigits(input, at)) {
            number.append(u'.');
            continue;
        }
        // A sign can only open a number. In "52-15" it ends the 52, matches nothing below and is
        // reported as not understood.
        if (c.isDigit() || c == u'.' || ((c == u'-' || c == u'+') && number.isEmpty())) {
            number.append(c);
            continue;
        }
        endNumber();
        // These marks end a number but leave no token, so a number's meaning comes from its place
        // alone: degrees, minutes, seconds. "52°15'" reads the same as "52 15".
        if (c.isSpace() || c == u'°' || c == u'º' || c == u'\'' || c == u'"' || c == u'′' ||
            c == u'″')
            continue;
        if (c == u',' || c == u';') {
            tokens.append({Token::Separator, QString(c)});
            continue;
        }
        if (isHemisphere(c)) {
            // Stored as a capital, because parseCoordinate compares with capitals only; "52n" is
            // accepted this way.
            tokens.append({Token::Letter, QString(c.toUpper())});
            continue;
        }
        error = QStringLiteral("Nie rozumiem znaku „%1”.").arg(c);
        return std::nullopt;
    }
    endNumber();
    return tokens;
}

int numberCount(const QList<Token> &tokens)
{
    int count = 0;
    for (const Token &token : tokens)
        count += token.kind == Token::Number;
    return count;
}

// Latitude and longitude apart: at the separator, else at the hemisphere letters, else
// half of the numbers each.
bool split(const QList<Token> &tokens, QList<Token> &latitude, QList<Token> &longitude,
           QString &error)
{
    qsizetype separator = -1;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind != Token::Separator)
            continue;
        if (separator >= 0) {
            error = QStringLiteral("Oddziel szerokość od długości jednym przecinkiem.");
            return false;
        }
        separator = i;
    }
    // The cut is the index where the longitude begins, or the separator's own index; skip then
    // leaves the separator out of both halves.
    qsizetype cut = separator;
    qsizetype skip = separator >= 0 ? 1 : 0;
    if (cut < 0) {
        const bool prefixed = !tokens.isEmpty() && tokens.first().kind == Token::Letter;
        for (qsizetype i = 0; i < tokens.size() && cut < 0; ++i) {
            if (tokens[i].kind != Token::Letter)
                continue;
            if (prefixed && i > 0)
                cut = i; // "N52 15 E020 55": the second letter opens the longitude
            else if (!prefixed)
                cut = i + 1; // "52 15N 020 55E": the first letter closes the latitude
        }
    }
    // Letters that leave one side without a number do not tell where the longitude begins.
    if (separator < 0 && cut >= 0 &&
        (numberCount(tokens.mid(0, cut)) == 0 || numberCount(tokens.mid(cut)) == 0))
        cut = -1;
    // Reached without a usable separator or letter. "52 15 20 55" is halved into 52 15 and 20 55,
    // while three numbers have no even split and are refused.
    if (cut < 0) {
        const int numbers = numberCount(tokens);
        if (numbers % 2 != 0) {
            error = QStringLiteral("Wpisz szerokość i długość, np. 52.25025, 20.92667");
            return false;
        }
        int seen = 0;
        // The cut moves past a token after counting it, so it ends right behind the last latitude
        // number.
        for (cut = 0; cut < tokens.size() && seen < numbers / 2; ++cut)
            seen += tokens[cut].kind == Token::Number;
    }
    latitude = tokens.mid(0, cut);
    longitude = tokens.mid(cut + skip);
    return true;
}

struct Coordinate {
    Wide numerator = 0; // hundredths of a minute times `denominator`
    Wide denominator = 1;
    bool negative = false;
};

// Takes the tokens by value: removing the letter here leaves the caller's list whole for the text
// that says how the input was read.
std::optional<Coordinate> parseCoordinate(QList<Token> tokens, bool latitude, QString &error)
{
    const QString what = latitude ? QStringLiteral("Szerokość") : QStringLiteral("Długość");
    QString letter;
    // One letter is taken, from the front or else from the back. A second one stays in the list
    // and is refused below, since it is not a number.
    if (!tokens.isEmpty() && tokens.first().kind == Token::Letter)
        letter = tokens.takeFirst().text;
    else if (!tokens.isEmpty() && tokens.last().kind == Token::Letter)
        letter = tokens.takeLast().text;
    QList<Decimal> parts;
    for (const Token &token : tokens) {
        const std::optional<Decimal> part =
            token.kind == Token::Number ? parseDecimal(token.text) : std::nullopt;
        if (!part) {
            error = QStringLiteral("%1: nie rozumiem zapisu.").arg(what);
            return std::nullopt;
        }
        parts.append(*part);
    }
    if (parts.isEmpty() || parts.size() > 3) {
        error = parts.isEmpty()
                    ? QStringLiteral("Wpisz szerokość i długość, np. 52.25025, 20.92667")
                    : QStringLiteral("%1: za dużo liczb.").arg(what);
        return std::nullopt;
    }
    // A letter of the wrong kind means the halves are swapped, as in "20E 52N"; they are refused,
    // not exchanged.
    if (!letter.isEmpty() && isLatitudeLetter(letter) != latitude) {
        error = QStringLiteral("Najpierw szerokość (N/S), potem długość (E/W).");
        return std::nullopt;
    }
    Coordinate c;
    c.negative = parts[0].negative || letter == u"S" || letter == u"W";
    if (parts[0].negative && !letter.isEmpty()) {
        error = QStringLiteral("%1: podaj znak minus albo literę półkuli, nie oba.").arg(what);
        return std::nullopt;
    }
    for (int i = 1; i < parts.size(); ++i) {
        // The sign belongs to the first number and a fraction to the last: "52.5 15" and "52 -15"
        // are both refused here.
        if (parts[i].negative || !parts[i - 1].whole()) {
            error = QStringLiteral("%1: ułamek tylko w ostatniej liczbie.").arg(what);
            return std::nullopt;
        }
        // Compares without dividing: 59.999 is 59999 against 60 * 1000, so it passes, and 60 does
        // not.
        if (parts[i].mantissa >= 60 * power10(parts[i].scale)) {
            error = i == 1 ? QStringLiteral("%1: minuty muszą być mniejsze niż 60.").arg(what)
                           : QStringLiteral("%1: sekundy muszą być mniejsze niż 60.").arg(what);
            return std::nullopt;
        }
    }
    // Degrees count 6000 hundredths of a minute, minutes 100, seconds 100/60.
    int scale = 0;
    for (const Decimal &part : parts)
        scale = std::max(scale, part.scale);
    // The power of ten brings the parts to one scale, and the 60 keeps seconds whole, as one
    // second is 100/60 hundredths of a minute.
    c.denominator = 60 * power10(scale);
    // Weights for degrees, minutes and seconds, already multiplied by that 60. For 52.25025 the
    // numerator is 5225025 * 360000 and the denominator 6000000, which is 313501.5 hundredths.
    static constexpr int kWeights[] = {kHundredthsPerDegree * 60, 100 * 60, 100};
    for (int i = 0; i < parts.size(); ++i)
        c.numerator += parts[i].mantissa * power10(scale - parts[i].scale) * kWeights[i];
    const int limit = latitude ? 90 : 180;
    // Checked on the exact value, before rounding: 90 itself passes, but 90.0000001 is refused
    // although it would round to 90.
    if (c.numerator > Wide(limit) * kHundredthsPerDegree * c.denominator) {
        error = QStringLiteral("%1 poza zakresem (najwyżej %2°).").arg(what).arg(limit);
        return std::nullopt;
    }
    return c;
}

QString formatted(const Coordinate &c, bool latitude)
{
    // Rounded half up in whole hundredths, so 59.995 minutes carries into the degrees.
    const long long hundredths =
        (long long)((2 * c.numerator + c.denominator) / (2 * c.denominator));
    // The 313501.5 from 52.25025 has become 313502: 52 degrees and 1502 left over, written
    // "5215.02N".
    const long long degrees = hundredths / kHundredthsPerDegree;
    const long long rest = hundredths % kHundredthsPerDegree;
    // The sign counts only if something is left after rounding: -0.00001 degrees is 0.06
    // hundredths, rounds to zero and gets N or E.
    const QChar hemisphere = latitude ? (c.negative && hundredths > 0 ? u'S' : u'N')
                                      : (c.negative && hundredths > 0 ? u'W' : u'E');
    return QStringLiteral("%1%2.%3%4")
        .arg(degrees, latitude ? 2 : 3, 10, QLatin1Char('0'))
        .arg(rest / 100, 2, 10, QLatin1Char('0'))
        .arg(rest % 100, 2, 10, QLatin1Char('0'))
        .arg(hemisphere);
}

} // namespace

bool isSymbolTableCharacter(QChar table)
{
    return table == u'/' || table == u'\\' || (table >= u'0' && table <= u'9') ||
           (table >= u'A' && table <= u'Z');
}

namespace {

QString tokenText(const QList<Token> &tokens)
{
    QStringList texts;
    for (const Token &token : tokens)
        texts.append(token.text);
    return texts.join(u' ');
}

// Runs one comma reading from text to position. The table character goes in unchecked, so the
// caller has to test it first.
PositionConversion convert(const QString &input, QChar table, bool decimalComma)
{
    PositionConversion result;
    const std::optional<QList<Token>> tokens = tokenize(input, decimalComma, result.error);
    if (!tokens)
        return result;
    if (numberCount(*tokens) == 0) {
        result.error = QStringLiteral("Wpisz szerokość i długość, np. 52.25025, 20.92667");
        return result;
    }
    QList<Token> latitudeTokens;
    QList<Token> longitudeTokens;
    if (!split(*tokens, latitudeTokens, longitudeTokens, result.error))
        return result;
    const std::optional<Coordinate> latitude = parseCoordinate(latitudeTokens, true, result.error);
    if (!latitude)
        return result;
    const std::optional<Coordinate> longitude =
        parseCoordinate(longitudeTokens, false, result.error);
    if (!longitude)
        return result;
    // Filled in after both halves have passed, so a refused input has no position text.
    result.text = formatted(*latitude, true) + table + formatted(*longitude, false);
    result.understood = QStringLiteral("szerokość %1, długość %2")
                            .arg(tokenText(latitudeTokens), tokenText(longitudeTokens));
    return result;
}

} // namespace

PositionConversion aprsPositionFrom(const QString &input, QChar table)
{
    if (!isSymbolTableCharacter(table))
        return {{}, QStringLiteral("Tablica symboli: „/”, „\\”, cyfra lub wielka litera."), {}};
    const QString text = input.trimmed();
    const PositionConversion separator = convert(text, table, false);
    if (!hasCommaBetweenDigits(text))
        return separator;
    // A comma between digits reads as a decimal comma or as the separator: the reading
    // that makes a position wins, and two that make different ones are not guessed at.
    const PositionConversion decimal = convert(text, table, true);
    // "52,5 20" makes 52 and 5°20' one way, 52.5 and 20 the other, so it is refused. "52,20"
    // passes, as its decimal reading leaves a single number.
    if (decimal.ok() && separator.ok() && decimal.text != separator.text)
        return {{},
                QStringLiteral("Niejednoznaczny przecinek: dziesiętny czy między szerokością a "
                               "długością? Oddziel je średnikiem, np. 50,0755; 19,9445"),
                {}};
    if (separator.ok())
        return separator;
    // When both readings fail, the operator sees the error of the decimal one.
    return decimal;
}
