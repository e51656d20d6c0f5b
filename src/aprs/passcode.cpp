#include "passcode.h"

namespace {
// The published starting value of the hash.
constexpr int kPasscodeSeed = 0x73e2;
constexpr int kPasscodeMask = 0x7fff;
} // namespace

QByteArray passcodeBaseCall(const QString &callSign)
{
    QByteArray base = callSign.toUtf8();
    if (const qsizetype dash = base.indexOf('-'); dash >= 0)
        base.truncate(dash);
    for (char &c : base) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return base;
}

int aprsIsPasscode(const QString &callSign)
{
    const QByteArray base = passcodeBaseCall(callSign);
    if (base.isEmpty())
        return -1;
    int hash = kPasscodeSeed;
    // Characters in pairs: the first of each pair into the high byte, the second into the low.
    for (qsizetype i = 0; i < base.size(); i += 2) {
        hash ^= int(quint8(base[i])) << 8;
        if (i + 1 < base.size())
            hash ^= int(quint8(base[i + 1]));
    }
    return hash & kPasscodeMask;
}

bool passcodeMatches(const QString &callSign, const QString &passcode)
{
    const int expected = aprsIsPasscode(callSign);
    if (expected < 0 || passcode.isEmpty() || passcode.size() > 9)
        return false;
    int given = 0;
    for (const QChar c : passcode) {
        if (c < u'0' || c > u'9')
            return false;
        given = given * 10 + (c.unicode() - u'0');
    }
    return given == expected;
}
