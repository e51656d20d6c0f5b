/*
 * Converts frames to AX.25 UI bytes and back, giving a reason in place of a result when the input
 * does not fit. Encoding checks each text address before it writes a byte, then lays out
 * destination, source, digipeaters, control, PID and information. Decoding walks the address field
 * in blocks of seven bytes until one carries the end bit, then checks the two bytes after it and
 * rebuilds the text form. Both directions share the address structure and the character rule, and
 * neither keeps state between calls.
 */
#include "ax25.h"

#include <QList>
#include <algorithm>

namespace {

constexpr int kCallLength = 6;
// Six shifted characters and the SSID byte; both directions step through the address field by this
// size.
constexpr int kAddressLength = kCallLength + 1;
constexpr int kMaxSsid = 15;
constexpr char kControlUi = 0x03;
constexpr char kPidNoLayer3 = char(0xF0);

// The SSID byte: the reserved bits are always set; bit 7 is the command/response bit of
// the destination and the source and the has-been-repeated bit of a digipeater; bit 0
// ends the address field.
constexpr quint8 kReservedBits = 0x60;
constexpr quint8 kCommandOrRepeated = 0x80;
constexpr quint8 kEndOfAddresses = 0x01;

// The repeated flag is filled in by decoding only. Encoding works out the bit from the position of
// the last starred path entry.
struct Address {
    QByteArray call; // 1 to 6 capital letters and digits
    int ssid = 0;
    bool repeated = false;
};

// Compares with plain ASCII ranges, so accented letters and digits of other scripts fail. The
// later conversion to Latin-1 therefore loses nothing.
bool isCallCharacter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// `what` names the field in the reason: "znak stacji", "adresat", "pozycja ścieżki".
QString parseAddress(const QByteArray &bytes, const QString &what, Address &address)
{
    const QString text = QString::fromUtf8(bytes);
    const auto problem = [&](const char *reason) {
        return QStringLiteral("%1 „%2” %3").arg(what, text, QString::fromUtf8(reason));
    };
    // Tested before the general character rule, which would also refuse small letters but with a
    // less exact reason.
    for (const QChar c : text) {
        if (c.isLower())
            return problem("zawiera małe litery");
    }
    // The first dash splits the text. In "AB1C-1-2" the rest is "1-2", whose second dash then
    // fails the digit test.
    const qsizetype dash = text.indexOf(u'-');
    const QString call = dash < 0 ? text : text.left(dash);
    for (const QChar c : call) {
        if (!isCallCharacter(c))
            return problem("zawiera znaki inne niż A-Z i 0-9");
    }
    if (call.isEmpty())
        return problem("nie ma znaku przed SSID");
    if (call.size() > kCallLength)
        return problem("ma więcej niż 6 znaków");

    int ssid = 0;
    if (dash >= 0) {
        const QString digits = text.mid(dash + 1);
        if (digits.isEmpty())
            return problem("ma SSID, które nie jest liczbą");
        for (const QChar c : digits) {
            if (c < u'0' || c > u'9')
                return problem("ma SSID, które nie jest liczbą");
            // Capped at 16, one above the highest SSID, so a long run of digits cannot overflow
            // and still fails the range test. For "-99" the value goes 9, then 16. Leading zeros
            // pass: "-007" gives 7.
            ssid = std::min(ssid * 10 + (c.unicode() - u'0'), kMaxSsid + 1);
        }
        if (ssid > kMaxSsid)
            return problem("ma SSID spoza zakresu 0-15");
    }
    // Written only after every check has passed, so a failed parse leaves the address as it was.
    address.call = call.toLatin1();
    address.ssid = ssid;
    return {};
}

// Expects a checked address: characters move up one bit, which keeps bit 0 free for the end mark,
// and short calls are filled with blanks. 'A' (0x41) becomes 0x82 and a blank 0x40. SSID 7 in the
// last address with bit 7 clear gives 0x60 + 0x0E + 0x01 = 0x6F.
void appendAddress(QByteArray &out, const Address &address, bool bit7, bool last)
{
    for (int i = 0; i < kCallLength; ++i) {
        const char c = i < address.call.size() ? address.call.at(i) : ' ';
        out.append(char(quint8(c) << 1));
    }
    quint8 ssid = kReservedBits | quint8(address.ssid << 1);
    if (bit7)
        ssid |= kCommandOrRepeated;
    if (last)
        ssid |= kEndOfAddresses;
    out.append(char(ssid));
}

// One address of the address field; false when its characters are not a callsign.
bool readAddress(const QByteArray &bytes, qsizetype at, Address &address)
{
    QByteArray call;
    bool padding = false;
    for (int i = 0; i < kCallLength; ++i) {
        const quint8 b = quint8(bytes.at(at + i));
        // The end mark belongs in the SSID byte alone; inside the call it means that the address
        // is cut short or the bytes are out of step.
        if (b & kEndOfAddresses)
            return false;
        const char c = char(b >> 1);
        if (c == ' ') {
            padding = true;
            continue;
        }
        // Blanks may only fill the end of the call, so a character after one is refused: "AB C" is
        // no callsign.
        if (padding || !isCallCharacter(QChar(c)))
            return false;
        call.append(c);
    }
    if (call.isEmpty())
        return false;
    const quint8 ssid = quint8(bytes.at(at + kCallLength));
    address.call = call;
    // The mask drops the reserved bits and bit 7 after the shift: 0xEF gives 0x77, then 7.
    address.ssid = (ssid >> 1) & 0x0F;
    address.repeated = ssid & kCommandOrRepeated;
    return true;
}

QByteArray addressText(const Address &address)
{
    if (address.ssid == 0)
        return address.call;
    return address.call + '-' + QByteArray::number(address.ssid);
}

} // namespace

Ax25Encoding encodeAx25(const Frame &frame)
{
    if (frame.source.isEmpty())
        return {{}, QStringLiteral("brak znaku stacji")};
    if (frame.destination.isEmpty())
        return {{}, QStringLiteral("brak adresata")};

    Address destination;
    Address source;
    if (QString error = parseAddress(frame.destination, QStringLiteral("adresat"), destination);
        !error.isEmpty())
        return {{}, error};
    if (QString error = parseAddress(frame.source, QStringLiteral("znak stacji"), source);
        !error.isEmpty())
        return {{}, error};

    // Splitting an empty array yields one empty entry, which the loop below would refuse, so an
    // empty path is turned into an empty list here.
    const QList<QByteArray> entries =
        frame.path.isEmpty() ? QList<QByteArray>() : frame.path.split(',');
    if (entries.size() > kMaxDigipeaters)
        return {{},
                QStringLiteral("ścieżka „%1” ma więcej niż %2 pozycji")
                    .arg(QString::fromUtf8(frame.path))
                    .arg(kMaxDigipeaters)};
    QList<Address> digipeaters;
    qsizetype lastRepeated = -1;
    // Each entry is a copy because its star is cut off before parsing. Only one star is removed,
    // so a second one fails the character rule.
    for (QByteArray entry : entries) {
        if (entry.isEmpty())
            return {
                {},
                QStringLiteral("ścieżka „%1” ma pustą pozycję").arg(QString::fromUtf8(frame.path))};
        Address digipeater;
        if (entry.endsWith('*')) {
            entry.chop(1);
            // The size before appending is the index this entry will get. A later star replaces an
            // earlier one, and without any the value stays -1 and no digipeater is marked.
            lastRepeated = digipeaters.size();
        }
        if (QString error = parseAddress(entry, QStringLiteral("pozycja ścieżki"), digipeater);
            !error.isEmpty())
            return {{}, error};
        digipeaters.append(digipeater);
    }

    QByteArray out;
    out.reserve(kAddressLength * (2 + digipeaters.size()) + 2 + frame.information.size());
    // A command frame: C set in the destination, clear in the source.
    appendAddress(out, destination, true, false);
    // Without digipeaters the source is the last address and carries the end bit itself.
    appendAddress(out, source, false, digipeaters.isEmpty());
    // For the path "AA1A,BB2B*,CC3C" the last repeated index is 1, so the first two get bit 7 and
    // the third gets the end bit.
    for (qsizetype i = 0; i < digipeaters.size(); ++i)
        appendAddress(out, digipeaters[i], i <= lastRepeated, i == digipeaters.size() - 1);
    out.append(kControlUi);
    out.append(kPidNoLayer3);
    out.append(frame.information);
    return {out, {}};
}

Ax25Decoding decodeAx25(const QByteArray &bytes)
{
    QList<Address> addresses;
    qsizetype at = 0;
    for (;;) {
        // Makes sure that seven whole bytes are left, which readAddress relies on, as it checks no
        // bounds itself.
        if (at + kAddressLength > bytes.size())
            return {{}, QStringLiteral("pole adresowe nie ma końca")};
        // Ten addresses are the most: two stations and eight digipeaters. Reaching this point with
        // ten means that the tenth had no end bit.
        if (addresses.size() == 2 + kMaxDigipeaters)
            return {{}, QStringLiteral("więcej niż %1 digipeaterów").arg(kMaxDigipeaters)};
        Address address;
        if (!readAddress(bytes, at, address))
            return {{},
                    QStringLiteral("adres %1 nie jest znakiem stacji").arg(addresses.size() + 1)};
        addresses.append(address);
        const bool last = quint8(bytes.at(at + kCallLength)) & kEndOfAddresses;
        at += kAddressLength;
        if (last)
            break;
    }
    if (addresses.size() < 2)
        return {{}, QStringLiteral("brak adresu nadawcy")};
    // The length is tested first, so the control and PID bytes are read only when both exist.
    if (at + 2 > bytes.size() || bytes.at(at) != kControlUi || bytes.at(at + 1) != kPidNoLayer3)
        return {{}, QStringLiteral("to nie jest ramka UI z PID F0")};

    Frame frame;
    frame.destination = addressText(addresses[0]);
    frame.source = addressText(addresses[1]);
    qsizetype lastRepeated = -1;
    // Counts from 2, past destination and source, where bit 7 is the command/response bit and says
    // nothing about repeating.
    for (qsizetype i = 2; i < addresses.size(); ++i) {
        if (addresses[i].repeated)
            lastRepeated = i;
    }
    QList<QByteArray> path;
    // Only the last repeated entry gets a star, so a gap before it is not kept: if just the second
    // digipeater had the bit, encoding the result again marks the first as well.
    for (qsizetype i = 2; i < addresses.size(); ++i)
        path.append(addressText(addresses[i]) + (i == lastRepeated ? "*" : ""));
    frame.path = path.join(',');
    // Empty when nothing follows the PID, which still counts as a valid frame.
    frame.information = bytes.mid(at + 2);
    return {frame, {}};
}
