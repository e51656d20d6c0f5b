/*
 * Judges an outgoing APRS frame and returns Polish warnings about it; the caller's frame is left
 * unchanged. frameWarnings() joins two passes: checkFrame() looks at the form (source, path,
 * beacon or object body, bytes, length), and checkNetworkPractice() weighs the hops and the
 * sending interval. The form helpers append to one shared list, so the order of the calls is the
 * order the warnings are shown in. A placeholder or a broken layout ends a helper early, since
 * findings behind it would only describe the same mistake again. checkFrame() blanks line breaks
 * itself, while checkNetworkPractice() takes the frame as it is given.
 */
#include "frame_checks.h"

#include "aprs/frequency_object.h"
#include "aprs/path.h"
#include "feedback.h"

#include <QRegularExpression>
#include <QSet>

using namespace frame_limits;

namespace {

bool isUpperOrDigit(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isAlphanumeric(char c)
{
    return isUpperOrDigit(c) || (c >= 'a' && c <= 'z');
}

// CALL or CALL-SSID as an AX.25 address.
bool isRadioAddress(const QByteArray &text)
{
    // split() gives at least one part even for an empty text, so parts[0] exists; a second '-'
    // makes three parts and is refused.
    const QList<QByteArray> parts = text.split('-');
    if (parts.size() > 2)
        return false;
    const QByteArray &call = parts[0];
    if (call.isEmpty() || call.size() > kRadioCallLength ||
        !std::all_of(call.begin(), call.end(), isUpperOrDigit))
        return false;
    if (parts.size() == 1)
        return true;
    const QByteArray &ssid = parts[1];
    // One or two digits without a leading zero: "-0" and "-15" pass, "-05" and "-16" do not. The
    // digits are checked first, so toInt() below cannot fail and take a bad text for 0.
    if (ssid.isEmpty() || ssid.size() > 2 || (ssid.size() == 2 && ssid[0] == '0') ||
        !std::all_of(ssid.begin(), ssid.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    return ssid.toInt() <= kRadioMaxSsid;
}

// Looser than the radio form: lower case is allowed, the limit of 9 covers the whole text with its
// '-', and neither the place of the '-' nor the value of the SSID is looked at.
bool isServerAddress(const QByteArray &text)
{
    return !text.isEmpty() && text.size() <= kServerCallLength &&
           std::all_of(text.begin(), text.end(),
                       [](char c) { return isAlphanumeric(c) || c == '-'; });
}

QString quoted(const QByteArray &text)
{
    return QStringLiteral("„%1”").arg(QString::fromUtf8(text));
}

void checkSource(const QByteArray &source, bool radio, QStringList &warnings)
{
    // The start-up text gets its own warning and returns, so that it is not reported as a
    // malformed address as well.
    if (source == kCallSignPlaceholder) {
        warnings.append(QStringLiteral("Znak stacji: wpisz swój znak z SSID (jest tekst "
                                       "początkowy)."));
        return;
    }
    if (radio && !isRadioAddress(source))
        warnings.append(QStringLiteral("Znak stacji %1: w radiu 1-6 znaków A-Z, 0-9 i SSID "
                                       "0-15.")
                            .arg(quoted(source)));
    else if (!radio && !isServerAddress(source))
        warnings.append(QStringLiteral("Znak stacji %1: w APRS-IS do 9 znaków: litery, cyfry "
                                       "i „-”.")
                            .arg(quoted(source)));
}

// `kiss`: the path becomes the AX.25 frame's digipeater addresses, so an empty one is no
// digipeater at all rather than an empty entry.
void checkPath(const QByteArray &path, bool radio, bool kiss, QStringList &warnings)
{
    // Both texts stand for a path not yet chosen; without the return they would go on to the
    // address check below.
    if (path == kPathPlaceholder || path == "Path") {
        warnings.append(
            QStringLiteral("Ścieżka: wybierz ścieżkę (jest tekst %1).").arg(quoted(path)));
        return;
    }
    if (path.isEmpty() && kiss)
        return;
    // Tested before the split, which would turn an empty path into one empty entry and report that
    // as a bad address.
    if (path.isEmpty()) {
        warnings.append(QStringLiteral("Ścieżka pusta: w ramce zostaje pusty adres „,:”."));
        return;
    }
    // split() keeps empty entries, so "WIDE1-1,,WIDE2-1" gives three and the middle one is
    // reported. Each bad entry gets a warning of its own.
    const QList<QByteArray> entries = path.split(',');
    for (const QByteArray &entry : entries) {
        if (radio ? isRadioAddress(entry) : isServerAddress(entry))
            continue;
        warnings.append(radio ? QStringLiteral("Ścieżka: %1 to nie adres (1-6 znaków A-Z, 0-9 "
                                               "i SSID 0-15).")
                                    .arg(quoted(entry))
                              : QStringLiteral("Ścieżka: %1 to nie adres (do 9 znaków: litery, "
                                               "cyfry i „-”).")
                                    .arg(quoted(entry)));
    }
    // Only the radio has this limit, and bad entries count towards it too.
    if (radio && entries.size() > kRadioMaxPathEntries)
        warnings.append(QStringLiteral("Ścieżka: %1 adresów, najwyżej %2.")
                            .arg(entries.size())
                            .arg(kRadioMaxPathEntries));
}

// Degrees and minutes in whole numbers, so the range checks need no floating point: "5215.01N" is
// 52 and 1501.
struct Angle {
    int degrees = 0;
    int hundredths = 0; // of a minute, within the degree
};

// "DDMM.mmH" or "DDDMM.mmH": digits, with up to four trailing ones blank.
bool readAngle(const QByteArray &text, int degreeDigits, const char (&hemispheres)[3], Angle &angle)
{
    // The length is degree digits, two minutes digits, '.', two decimals and the hemisphere: 8 for
    // latitude with the '.' at 4, 9 for longitude with it at 5. The exact length also makes the
    // fixed indexes below valid.
    if (text.size() != degreeDigits + 6 || text[degreeDigits + 2] != '.')
        return false;
    const char hemisphere = text.back();
    if (hemisphere != hemispheres[0] && hemisphere != hemispheres[1])
        return false;
    // The digits without the '.', so that blanks can be counted across it: "5215.  N" gives "5215"
    // and two blanks.
    QByteArray digits = text.left(degreeDigits + 2) + text.mid(degreeDigits + 3, 2);
    int blanks = 0;
    for (const char c : digits) {
        // Once a blank is seen, a digit behind it refuses the text, so blanks can only stand at
        // the end.
        if (c == ' ')
            ++blanks;
        else if (c < '0' || c > '9' || blanks > 0)
            return false;
    }
    // With four blanks at most, the degrees always keep their digits.
    if (blanks > kMaxAmbiguousDigits)
        return false;
    // Blanks count as zeros, which gives the lowest value the text can mean: "521 .  N" is read as
    // 52 degrees and 1000 hundredths.
    digits.replace(' ', '0');
    angle.degrees = digits.left(degreeDigits).toInt();
    angle.hundredths = digits.mid(degreeDigits).toInt();
    return true;
}

// `name` is "szerokość" or "długość", `ofName` the same "of" ("szerokości").
void checkRange(const Angle &angle, int limit, const QString &name, const QString &ofName,
                QStringList &warnings)
{
    // Hundredths of a minute, so 60 minutes is 6000: "5259.99N" passes and "5260.00N" is reported.
    if (angle.hundredths >= 6000)
        warnings.append(
            QStringLiteral("Pozycja: minuty %1 muszą być mniejsze niż 60.").arg(ofName));
    // The limit itself is allowed, but nothing beyond it: "9000.00N" passes, "9000.01N" does not.
    // Both warnings can come from one angle.
    if (angle.degrees > limit || (angle.degrees == limit && angle.hundredths > 0))
        warnings.append(QStringLiteral("Pozycja: %1 większa niż %2°.").arg(name).arg(limit));
}

// The symbol table character is '/' or '\', or an overlay, for which a digit or an upper-case
// letter may stand.
bool isTableCharacter(char c)
{
    return c == '/' || c == '\\' || isUpperOrDigit(c);
}

// Position, symbol and comment from `at` on; the comment placeholder is looked for anywhere
// behind the position, since a short position moves it. Returns the comment behind the
// symbol code when the position is in form.
QByteArray checkPosition(const QByteArray &information, qsizetype at, QStringList &warnings)
{
    const QByteArray rest = information.mid(at);
    // Found before the position is judged, so that both placeholders are reported together when
    // neither field has been filled in.
    const bool commentPlaceholder = rest.contains(kCommentPlaceholder);
    if (rest.startsWith(kPositionPlaceholder)) {
        warnings.append(QStringLiteral("Pozycja: wpisz pozycję (jest tekst początkowy)."));
    } else {
        Angle latitude;
        Angle longitude;
        const QByteArray latitudeText = rest.left(kLatitudeLength);
        const QByteArray longitudeText = rest.mid(kLatitudeLength + 1, kLongitudeLength);
        if (!readAngle(latitudeText, 2, "NS", latitude) ||
            !readAngle(longitudeText, 3, "EW", longitude)) {
            // Without a readable position the places of the table, symbol code and comment are
            // unknown, so the check ends here.
            warnings.append(QStringLiteral("Pozycja: oczekiwany zapis 5215.01N/02055.60E."));
            if (commentPlaceholder)
                warnings.append(QStringLiteral("Symbol+Komentarz: wpisz symbol i komentarz "
                                               "(jest tekst początkowy)."));
            return {};
        }
        checkRange(latitude, kMaxLatitude, QStringLiteral("szerokość"),
                   QStringLiteral("szerokości"), warnings);
        checkRange(longitude, kMaxLongitude, QStringLiteral("długość"), QStringLiteral("długości"),
                   warnings);
        // The index is valid because readAngle() has accepted a full longitude behind this
        // character, which makes `rest` at least 18 bytes long.
        const char table = rest[kLatitudeLength];
        if (!isTableCharacter(table))
            warnings.append(QStringLiteral("Symbol: znak tablicy „%1” – dozwolone „/”, „\\”, "
                                           "0-9, A-Z.")
                                .arg(QString::fromLatin1(&table, 1)));
    }
    // The placeholder stands in for symbol and comment alike, so neither is checked, and the empty
    // result keeps the text from being read as an object's comment.
    if (commentPlaceholder) {
        warnings.append(QStringLiteral("Symbol+Komentarz: wpisz symbol i komentarz (jest tekst "
                                       "początkowy)."));
        return {};
    }
    // The position was already reported above, and its placeholder gives no place to look for the
    // symbol code.
    if (rest.startsWith(kPositionPlaceholder))
        return {};
    // 8 + 1 + 9 = 18: in "5215.01N/02055.60E-" the '-' at index 18 is the symbol code and the
    // comment starts at 19.
    const qsizetype codeAt = kLatitudeLength + 1 + kLongitudeLength;
    if (rest.size() <= codeAt) {
        warnings.append(QStringLiteral("Symbol: brak znaku symbolu po pozycji."));
        return {};
    }
    const char code = rest[codeAt];
    if (code < kFirstSymbolCode || code > kLastSymbolCode)
        warnings.append(QStringLiteral("Symbol: znak symbolu musi być znakiem ASCII od „!” do "
                                       "„~”."));
    // Counted in bytes, so a Polish letter in UTF-8 takes two of the 43.
    const qsizetype comment = rest.size() - codeAt - 1;
    if (comment > kCommentLimit)
        warnings.append(QStringLiteral("Komentarz: %1, najwyżej %2.")
                            .arg(bytesText(comment))
                            .arg(kCommentLimit));
    return rest.mid(codeAt + 1);
}

// Looks at the form alone, six digits and then 'z', 'h' or '/'; the values of day, hour and minute
// are not compared with their ranges.
bool isTimeStamp(const QByteArray &text)
{
    if (text.size() != kTimeStampLength)
        return false;
    for (int i = 0; i < kTimeStampLength - 1; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    const char zone = text.back();
    return zone == 'z' || zone == 'h' || zone == '/';
}

// ";" name, "*" (or "_" for a killed object), time stamp, position.
void checkObject(const QByteArray &information, QStringList &warnings)
{
    const auto isMark = [](char c) {
        return c == '*' || c == '_';
    };
    // ';' at 0 and the name at 1 to 9 put the mark at 10. Being a size too, this is compared with
    // the length before the byte is read.
    qsizetype mark = 1 + kObjectNameBytes;
    if (information.size() <= mark || !isMark(information[mark])) {
        // A longer name moves the mark: the first one followed by a time stamp.
        mark = -1;
        // The time stamp is required because '*' and '_' may be part of a long name. In
        // ";REPEATER-12*111111z" the mark is found at 12. A name that is too short puts its mark
        // before index 10, where it is not looked for, and ends in the warning about the form.
        for (qsizetype i = 1 + kObjectNameBytes; i < information.size() && mark < 0; ++i) {
            if (isMark(information[i]) && isTimeStamp(information.mid(i + 1, kTimeStampLength)))
                mark = i;
        }
        if (mark < 0) {
            warnings.append(QStringLiteral("Obiekt: oczekiwany zapis ;NAZWA____*111111z i "
                                           "pozycja."));
            return;
        }
        // The object is still checked from the mark that was found, so the other faults of a frame
        // with a long name show up in the same pass.
        warnings.append(
            QStringLiteral("Nazwa obiektu: dłuższa niż %1 znaków ASCII.").arg(kObjectNameBytes));
    }
    const QByteArray name = information.mid(1, mark - 1);
    // A name of blanks only is empty. The placeholder is recognised by the label
    // placeholderFields() returns, so the text compared here must stay the same as the one used
    // there.
    if (name.trimmed().isEmpty())
        warnings.append(QStringLiteral("Nazwa obiektu: pusta."));
    else if (placeholderFields({{}, {}, {}, information}).contains(QStringLiteral("nazwa obiektu")))
        warnings.append(QStringLiteral("Nazwa obiektu: wpisz nazwę (jest tekst początkowy)."));
    const QByteArray stamp = information.mid(mark + 1, kTimeStampLength);
    if (!isTimeStamp(stamp))
        warnings.append(QStringLiteral("Czas obiektu: %1 zamiast DDHHMMz.").arg(quoted(stamp)));
    // The comment is empty when the position or symbol could not be read, and the frequency check
    // below then has only the name to go by.
    const QByteArray comment = checkPosition(information, mark + 1 + kTimeStampLength, warnings);
    // Only the blanks that fill the name up at its end are removed; leading ones stay part of the
    // name.
    QByteArray bare = name;
    while (bare.endsWith(' '))
        bare.chop(1);
    warnings.append(checkFrequencyObject(bare, comment));
}

void checkBytes(const QByteArray &line, QStringList &warnings)
{
    // Decoded from UTF-8 first, so that "ą" counts as one character and not two bytes. Each
    // character is listed once however often it occurs, while control characters, 0x7f among them,
    // share a single warning.
    QStringList outside;
    bool control = false;
    for (const QChar c : QString::fromUtf8(line)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            control = true;
        else if (c.unicode() > 0x7e && !outside.contains(c))
            outside.append(c);
    }
    if (!outside.isEmpty())
        warnings.append(QStringLiteral("Znaki spoza ASCII: %1 – odbiorniki mogą ich nie pokazać "
                                       "albo odrzucić ramkę.")
                            .arg(outside.join(QStringLiteral(" "))));
    if (control)
        warnings.append(QStringLiteral("Znaki sterujące w ramce."));
}

// What goes out: a line break inside a field leaves as a blank.
Frame asSent(const Frame &frame)
{
    // Each CR and each LF becomes one blank, so the length stays the same and the size limits in
    // checkFrame() still hold for what is sent.
    Frame sent = frame;
    for (QByteArray *part : {&sent.source, &sent.path, &sent.information})
        part->replace('\r', ' ').replace('\n', ' ');
    return sent;
}

} // namespace

QStringList checkFrame(const Frame &frame, Channel::Kind kind)
{
    const bool radio = !Channel::isAprsIs(kind);
    const Frame sent = asSent(frame);

    QStringList warnings;
    checkSource(sent.source, radio, warnings);
    const bool kiss = kind == Channel::Kind::KissTcp || kind == Channel::Kind::KissSerial;
    checkPath(sent.path, radio, kiss, warnings);
    // Only '!' and ';' reports have a body check; other information gets the address, byte and
    // length checks alone.
    if (sent.information.startsWith('!'))
        checkPosition(sent.information, 1, warnings);
    else if (sent.information.startsWith(';'))
        checkObject(sent.information, warnings);
    // The whole text line, addresses included, so checkBytes() also sees characters outside ASCII
    // in the callsign and path.
    const QByteArray line = sent.tnc2();
    checkBytes(line, warnings);
    // The radio limit covers the information field alone, whereas the server limit below covers
    // the whole line and its end: 510 bytes + 2 = 512 passes, 511 is reported.
    if (radio && sent.information.size() > kRadioInformationLimit)
        warnings.append(QStringLiteral("Ramka: pole informacyjne %1, w radiu najwyżej %2.")
                            .arg(bytesText(sent.information.size()))
                            .arg(kRadioInformationLimit));
    if (!radio && line.size() + kServerLineEndBytes > kServerLineLimit)
        warnings.append(QStringLiteral("Ramka: %1 z końcem linii, APRS-IS przyjmuje "
                                       "najwyżej %2.")
                            .arg(bytesText(line.size() + kServerLineEndBytes))
                            .arg(kServerLineLimit));
    return warnings;
}

namespace {

// The digipeater hops a path asks for: a "new paradigm" alias (WIDEn-N, SPn-N) takes N, a
// digipeater named by its callsign one, anything else (NOGATE, RFONLY, TCPIP) none.
struct PathHops {
    // The sum of the remaining hops, not the number of entries: "WIDE1-1,WIDE2-1" gives 1 + 1 = 2
    // and "WIDE2-2" alone gives 2 as well.
    int total = 0;
    QByteArray longWide; // the first WIDE alias of three hops or more ("WIDE3-3")
    int wideTwoTwo = 0;  // WIDE2-2 entries
    // The Polish regional alias "SPn-N" when it is the path's only hop entry and asks for
    // at most three: the one path of three hops the Polish network's practice allows.
    QByteArray regional;
};

PathHops hopsOf(const QByteArray &path)
{
    // Tried before the callsign pattern, which would match "WIDE2-2" too and count it as a single
    // hop.
    static const QRegularExpression alias(QStringLiteral("^([A-Z]+)([1-7])-([1-7])$"));
    // At least one digit is required, which is what keeps NOGATE, RFONLY and TCPIP from counting
    // as digipeaters.
    static const QRegularExpression call(QStringLiteral("^[A-Z0-9]*[0-9][A-Z0-9]*(-[0-9]{1,2})?$"));
    PathHops hops;
    int hopEntries = 0;
    QByteArray regional;
    for (const QByteArray &entry : pathEntries(path)) {
        // Upper case for matching only, so "wide2-2" is counted like "WIDE2-2".
        const QString text = QString::fromLatin1(entry.toUpper());
        if (const QRegularExpressionMatch match = alias.match(text); match.hasMatch()) {
            const int wide = match.captured(2).toInt();
            const int remaining = match.captured(3).toInt();
            hops.total += remaining;
            ++hopEntries;
            if (match.captured(1) == QLatin1String("WIDE")) {
                // Either digit above 2 is enough, so WIDE3-2 is caught as well as WIDE3-3; only
                // the first such entry is kept for the warning.
                if ((wide > 2 || remaining > 2) && hops.longWide.isEmpty())
                    hops.longWide = text.toLatin1();
                if (wide == 2 && remaining == 2)
                    ++hops.wideTwoTwo;
            } else if (match.captured(1) == QLatin1String("SP")) {
                regional = text.toLatin1();
            }
        } else if (call.match(text).hasMatch()) {
            ++hops.total;
            ++hopEntries;
        }
    }
    // Decided after the loop, since any other hop entry takes the exception away: "SP3-3" is
    // regional, "WIDE1-1,SP3-3" is not and counts as 4 hops. An entry without hops, such as
    // NOGATE, does not matter.
    if (hopEntries == 1 && !regional.isEmpty() && hops.total <= 3)
        hops.regional = regional;
    return hops;
}

} // namespace

// A zero or negative number gives 0 like a text that is no number, so "00" also means that no
// interval is known.
int intervalMinutes(const QString &timing)
{
    bool number = false;
    const int minutes = timing.trimmed().toInt(&number);
    return number && minutes > 0 ? minutes : 0;
}

QStringList checkNetworkPractice(const Frame &frame, Channel::Kind kind, int minutes)
{
    QStringList warnings;
    const QByteArray &information = frame.information;
    const bool radio = !Channel::isAprsIs(kind);
    const PathHops hops = hopsOf(frame.path);

    // A repeater object belongs to the digipeater next to the repeater.
    if (information.startsWith(';')) {
        // Fixed places for a name of exactly 9 bytes. The symbol code is at 1 + 9 + 1 + 7 + 8 + 1
        // + 9 = 36 and the comment starts at 37; mid() past the end of a short frame gives an
        // empty comment.
        const QByteArray name = information.mid(1, kObjectNameBytes).trimmed();
        const qsizetype codeAt =
            1 + kObjectNameBytes + 1 + kTimeStampLength + kLatitudeLength + 1 + kLongitudeLength;
        if (frequencyOfObject(name, information.mid(codeAt + 1))) {
            if (!radio)
                warnings.append(QStringLiteral("Obiekt przemiennika w APRS-IS: stacja domowa "
                                               "go tam nie wysyła, nadaje go digipeater przy "
                                               "przemienniku."));
            else if (hops.total > 1)
                warnings.append(QStringLiteral("Obiekt przemiennika: skoków %1 – najwyżej "
                                               "jeden, najlepiej bez ścieżki, co 10 minut.")
                                    .arg(hops.total));
        }
    }
    // Must stay behind the repeater check, which has a warning for APRS-IS too; hops and intervals
    // below concern the radio only.
    if (!radio)
        return warnings;

    // No home station asks for more than two hops.
    if (!hops.longWide.isEmpty())
        warnings.append(QStringLiteral("Ścieżka: %1 – stacja domowa nie używa WIDE3-3 ani "
                                       "dłuższych, najwyżej dwa skoki.")
                            .arg(quoted(hops.longWide)));
    else if (hops.wideTwoTwo > 1)
        warnings.append(QStringLiteral("Ścieżka: WIDE2-2 dwa razy to cztery skoki, najwyżej "
                                       "dwa."));
    else if (hops.total > 2 && hops.regional.isEmpty())
        warnings.append(
            QStringLiteral("Ścieżka: skoków %1 – stacja domowa najwyżej dwa.").arg(hops.total));

    // A home station's beacon: every 10 minutes at most through digipeaters, every 20
    // through two hops, every 30 through the regional path.
    if (information.startsWith('!') && minutes > 0 && hops.total > 0) {
        // At most one of these is given, the strictest first. SP3-3 every 8 minutes gets the
        // first, every 20 the second and every 30 none; WIDE1-1,WIDE2-1 every 15 gets the third.
        // SP2-2 is regional but asks for two hops, so it falls under the 20 minutes.
        if (minutes < 10)
            warnings.append(QStringLiteral("Bikon co %1 min przez digipeatery: stacja domowa "
                                           "najczęściej co 10 minut.")
                                .arg(minutes));
        else if (!hops.regional.isEmpty() && hops.total > 2 && minutes < 30)
            warnings.append(QStringLiteral("Bikon co %1 min przez %2: najczęściej co 30 minut.")
                                .arg(minutes)
                                .arg(QString::fromLatin1(hops.regional)));
        else if (hops.total > 1 && minutes < 20)
            warnings.append(QStringLiteral("Bikon co %1 min przez dwa skoki: najczęściej co 20 "
                                           "minut.")
                                .arg(minutes));
    }
    return warnings;
}

QStringList frameWarnings(const Frame &frame, Channel::Kind kind, int minutes)
{
    // asSent() is applied here for the second pass only, because checkFrame() does it on its own.
    return checkFrame(frame, kind) + checkNetworkPractice(asSent(frame), kind, minutes);
}
