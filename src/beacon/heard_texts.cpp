/*
 * Words copies and verdicts in Polish without keeping any state: every text is built afresh from
 * its arguments. Helpers in the unnamed namespace each word one piece (a time, a repeater list, an
 * iGate, a reason), and the public functions put those pieces behind the title from heardTitle().
 * how() and routeInFull() both switch on the route's entry, the first for a running sentence, the
 * second for a compact item in the closing line, so a new Entry value needs wording in both.
 * heardSummaryForms() calls the real summary functions on made-up copies, so its texts follow any
 * change in their wording.
 */
#include "heard_texts.h"

#include "aprs/entries.h"

#include <algorithm>

namespace {

using Entry = HeardRoute::Entry;

// Local time of day without the date.
QString clock(const QDateTime &at)
{
    return at.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

// Whole seconds for the status field, rounded to the nearest: 1499 ms gives 1999 / 1000 = 1, and
// 1500 ms gives 2. A negative delay counts as 0.
QString seconds(std::chrono::milliseconds delay)
{
    return QString::number((std::max<qint64>(delay.count(), 0) + 500) / 1000);
}

// "SP5DIG-1, digipeater bez znaku (WIDE2)".
QString repeaters(const HeardRoute &route)
{
    // A copy, so the aliases join the shown list and not the route. Callsigns stand before unnamed
    // aliases here.
    QStringList names = route.digipeaters;
    for (const QString &alias : route.unnamed)
        names.append(QStringLiteral("digipeater bez znaku (%1)").arg(alias));
    return names.join(QStringLiteral(", "));
}

// The first station that repeated it, for the short forms.
QString firstRepeater(const HeardRoute &route)
{
    if (!route.digipeaters.isEmpty())
        return route.digipeaters.first();
    // value(0) gives an empty string when the list is empty. heardSummary() asks only about a
    // route that was repeated.
    return QStringLiteral("digipeater bez znaku (%1)").arg(route.unnamed.value(0));
}

QString igate(const HeardRoute &route)
{
    return route.via.isEmpty() ? QStringLiteral("iGate bez znaku")
                               : QStringLiteral("iGate ") + route.via;
}

// How a copy that counts travelled: "powtórzony przez SP5DIG-1, do APRS-IS przez iGate X".
QString how(const HeardCopy &copy)
{
    const HeardRoute &route = copy.route;
    QStringList parts;
    if (route.repeated())
        parts.append(QStringLiteral("powtórzony przez ") + repeaters(route));
    switch (route.entry) {
    case Entry::Gated:
        parts.append(QStringLiteral("do APRS-IS przez ") + igate(route));
        break;
    case Entry::Direct:
        parts.append(route.via.isEmpty()
                         ? QStringLiteral("wprost do APRS-IS")
                         : QStringLiteral("wprost do APRS-IS, serwer ") + route.via);
        break;
    // Both are told by the q construct alone; route.via is not shown here even when it is set.
    case Entry::Other:
    case Entry::Unverified:
        parts.append(QStringLiteral("w APRS-IS (%1)").arg(route.qConstruct));
        break;
    case Entry::None:
        // A radio copy adds nothing here, so its text is the repeaters alone.
        if (copy.watcher == Watcher::AprsIs)
            parts.append(QStringLiteral("w APRS-IS"));
        break;
    }
    return parts.join(QStringLiteral(", "));
}

// Why a copy does not count.
QString why(const HeardCopy &copy)
{
    const QString path = QString::fromUtf8(copy.route.airPath);
    switch (copy.kind) {
    // Leaves the switch for the empty text at the end; heardLine() asks for a reason only when
    // counts() is false.
    case HeardCopy::Kind::Heard:
        break;
    case HeardCopy::Kind::Elsewhere:
        return QStringLiteral("kopia w APRS-IS od loginu lub iGate'a spoza tej wysyłki (%1%2) "
                              "– ramka poszła przez radio, nie liczy się")
            .arg(copy.route.qConstruct,
                 copy.route.via.isEmpty() ? QString() : u' ' + copy.route.via);
    case HeardCopy::Kind::ImpossiblePath:
        // Both paths go into one arg() call, which fills the places in a single pass: a "%2"
        // inside the first path would stay as it is.
        return QStringLiteral("kopia ze ścieżką „%1”, której nie mogła mieć ramka wysłana ze "
                              "ścieżką „%2” – nie liczy się")
            .arg(path, QString::fromUtf8(copy.sent.path));
    case HeardCopy::Kind::Unverified:
        return QStringLiteral("kopia w APRS-IS oznaczona qAX (niezweryfikowana) – serwery jej "
                              "nie przekazują, nie liczy się");
    }
    return {};
}

QString where(const HeardCopy &copy)
{
    // The leading space belongs to the text, because heardLine() sets it directly after
    // "usłyszany".
    return copy.watcher == Watcher::Radio ? QStringLiteral(" w eterze") : QString();
}

// One copy in the closing line: "N0DIG-1 po 2,0 s (ścieżka N0DIG-1*,WIDE2-1)" on the air,
// "iGate N0DIG-1 (qAR) po 1,1 s" from APRS-IS.
QString routeInFull(const HeardCopy &copy)
{
    const HeardRoute &route = copy.route;
    const QString after = QStringLiteral(" po ") + delayText(copy.delay);
    // A radio copy is finished here: its path is shown as heard, and the entry below matters only
    // for APRS-IS.
    if (copy.watcher == Watcher::Radio)
        return repeaters(route) + after +
               QStringLiteral(" (ścieżka %1)").arg(QString::fromUtf8(route.airPath));
    QString text;
    if (route.repeated())
        text = QStringLiteral("przez %1, ").arg(repeaters(route));
    switch (route.entry) {
    case Entry::Gated:
        text += QStringLiteral("%1 (%2)").arg(igate(route), route.qConstruct);
        break;
    case Entry::Direct:
        text += route.via.isEmpty()
                    ? route.qConstruct
                    : QStringLiteral("serwer %1 (%2)").arg(route.via, route.qConstruct);
        break;
    case Entry::Other:
    case Entry::Unverified:
        text += route.qConstruct;
        break;
    case Entry::None:
        // Without these words a copy that was not repeated would read as a bare " po 1,1 s".
        text += QStringLiteral("bez q");
        break;
    }
    return text + after;
}

QString watcherName(Watcher watcher)
{
    return watcher == Watcher::Radio ? QStringLiteral("eter") : QStringLiteral("APRS-IS");
}

// Why nobody heard it, as far as the program can tell.
QStringList reasons(const HeardVerdict &verdict)
{
    // The reasons do not exclude one another; closingLine() joins those that apply with
    // semicolons.
    QStringList all;
    // Tests whether a value is present, not its size: a duplicate after 0 ms is still told, as
    // "0,00 s".
    if (verdict.duplicateAfter)
        all.append(QStringLiteral("ta sama ramka wyszła lub była słyszana %1 wcześniej, a "
                                  "digipeatery i serwery APRS-IS odrzucają powtórzenie w ciągu "
                                  "%2 s")
                       .arg(delayText(*verdict.duplicateAfter))
                       .arg(kDuplicateWindow.count() / 1000));
    if (!verdict.blocking.isEmpty())
        all.append(QStringLiteral("ścieżka zawiera %1: iGate'y i serwery APRS-IS nie "
                                  "przekazują takiej ramki")
                       .arg(verdict.blocking.join(QStringLiteral(", "))));
    if (verdict.watchers.isEmpty())
        all.append(QStringLiteral("nikt nie nasłuchiwał"));
    return all;
}

} // namespace

QString heardTitle(const Frame &frame)
{
    if (!frame.information.startsWith(';'))
        return QStringLiteral("Bikon");
    // The name has a fixed width after the ';' and is padded with spaces, which trimmed() removes.
    const QString name = QString::fromUtf8(frame.information.mid(1, kObjectNameLength)).trimmed();
    return QStringLiteral("Obiekt ") + name;
}

QString delayText(std::chrono::milliseconds delay)
{
    const qint64 ms = std::max<qint64>(delay.count(), 0);
    // The limit is 995 and not 1000 because of rounding: 994 ms gives 999 / 10 = 99, so "0,99 s",
    // while 995 ms would give 100 hundredths and read "0,100 s". From 995 ms on, tenths are used:
    // (995 + 50) / 100 = 10, so "1,0 s".
    if (ms < 995) {
        const qint64 hundredths = (ms + 5) / 10;
        return QStringLiteral("0,%1 s").arg(hundredths, 2, 10, QLatin1Char('0'));
    }
    const qint64 tenths = (ms + 50) / 100;
    return QStringLiteral("%1,%2 s").arg(tenths / 10).arg(tenths % 10);
}

QString heardLine(const HeardCopy &copy)
{
    const QString title = heardTitle(copy.sent) + QStringLiteral(" z ") + clock(copy.sentAt);
    // A copy that does not count gets its reason in place of the delay and route.
    if (!copy.counts())
        return QStringLiteral("%1: %2").arg(title, why(copy));
    return QStringLiteral("%1 usłyszany%2 po %3: %4")
        .arg(title, where(copy), delayText(copy.delay), how(copy));
}

QString heardShort(const HeardCopy &copy)
{
    const QString watcher =
        copy.watcher == Watcher::Radio ? QStringLiteral("w eterze") : QStringLiteral("w APRS-IS");
    // The time here is when the copy was heard, where heardLine() gives the time of sending.
    return QStringLiteral("%1 %2 po %3: %4")
        .arg(clock(copy.at), watcher, delayText(copy.delay), how(copy));
}

QString heardSummary(const QList<HeardCopy> &copies)
{
    if (copies.isEmpty())
        return {};
    QStringList parts;
    // Takes the first match in list order and does not compare delays, so the caller's order
    // decides which copy is named.
    const auto first = [&](auto &&wanted) {
        return std::find_if(copies.begin(), copies.end(), wanted);
    };
    const auto repeated = first([](const HeardCopy &c) { return c.route.repeated(); });
    if (repeated != copies.end())
        parts.append(QStringLiteral("powtórzony przez %1 po %2 s")
                         .arg(firstRepeater(repeated->route), seconds(repeated->delay)));
    // Searched apart from the repeater: the two parts may come from different copies, and the
    // iGate is named without its own delay.
    const auto gated = first([](const HeardCopy &c) { return c.route.entry == Entry::Gated; });
    if (gated != copies.end())
        parts.append(igate(gated->route));
    // Neither a repeater nor an iGate was found, so the first copy's delay is all there is to
    // tell.
    if (parts.isEmpty()) {
        const HeardCopy &any = copies.first();
        parts.append(QStringLiteral("w APRS-IS po %1 s").arg(seconds(any.delay)));
    }
    // The title comes from the first copy alone, so the list must hold copies of one frame.
    return QStringLiteral("%1: %2").arg(heardTitle(copies.first().sent),
                                        parts.join(QStringLiteral(", ")));
}

QString closingLine(const HeardVerdict &verdict)
{
    const QString title = heardTitle(verdict.sent) + u' ' + clock(verdict.sentAt);
    QString text;
    if (!verdict.heard()) {
        text = QStringLiteral("%1: nieusłyszany w ciągu %2 s").arg(title).arg(verdict.seconds);
        // This local list hides the function why() within the branch.
        const QStringList why = reasons(verdict);
        if (!why.isEmpty())
            text += QStringLiteral(" – ") + why.join(QStringLiteral("; "));
    } else {
        QStringList watchers;
        // The order is fixed, radio before APRS-IS, whatever order the copies came in.
        for (const Watcher watcher : {Watcher::Radio, Watcher::AprsIs}) {
            QStringList routes;
            for (const HeardCopy &copy : verdict.copies) {
                if (copy.watcher == watcher)
                    routes.append(routeInFull(copy));
            }
            // A watcher that listened and heard nothing is shown as "nic"; one that did not listen
            // is left out. A watcher with copies is shown even if the verdict does not list it.
            if (routes.isEmpty() && !verdict.watchers.contains(watcher))
                continue;
            watchers.append(QStringLiteral("%1 – %2").arg(
                watcherName(watcher),
                routes.isEmpty() ? QStringLiteral("nic") : routes.join(QStringLiteral(", "))));
        }
        text = QStringLiteral("%1: %2").arg(title, watchers.join(QStringLiteral("; ")));
    }
    // Added to both outcomes, after the reasons or the routes.
    if (verdict.leftOut > 0)
        text += QStringLiteral(" (w logu pominięto %1 kopii)").arg(verdict.leftOut);
    return text;
}

QString unheardSummary(const HeardVerdict &verdict)
{
    // Only the presence of duplicateAfter matters here, so a value of 0 ms also adds "(duplikat)".
    return QStringLiteral("%1: nieusłyszany%2")
        .arg(heardTitle(verdict.sent),
             verdict.duplicateAfter ? QStringLiteral(" (duplikat)") : QString());
}

QString tallyText(int heard, int watched)
{
    return QStringLiteral("usłyszano %1 z %2").arg(heard).arg(watched);
}

QStringList heardSummaryForms()
{
    // The widest texts a field must hold: the longest object name, callsigns and server
    // logins of the widest letters, the longest window.
    QStringList forms;
    // Which of these characters is widest depends on the font, so the caller has to measure every
    // text: 3 characters with 4 forms each make 12.
    for (const char wide : {'W', 'M', '0'}) {
        const QByteArray name(kObjectNameLength, wide);
        const QString call = QString(6, QChar::fromLatin1(wide)) + QStringLiteral("-15");
        const QString login(9, QChar::fromLatin1(wide));
        // The leading ';' makes heardTitle() treat this as an object, and a name without spaces
        // keeps its full width through trimmed().
        Frame object{"N0CALL", "APZTAV", "WIDE2-1", ';' + name + "*111111z"};
        HeardCopy air;
        air.sent = object;
        air.watcher = Watcher::Radio;
        // Shown by seconds() as "600", three digits.
        air.delay = std::chrono::milliseconds(600'000);
        air.route.digipeaters = QStringList{call};
        // Copied from the radio copy, so it keeps the digipeater and adds the iGate to it.
        HeardCopy gated = air;
        gated.watcher = Watcher::AprsIs;
        gated.route.entry = HeardRoute::Entry::Gated;
        gated.route.via = login;
        HeardCopy unnamed = air;
        // Must be emptied, since firstRepeater() prefers a callsign to an alias.
        unnamed.route.digipeaters.clear();
        unnamed.route.unnamed = QStringList{QStringLiteral("TRACE7")};
        forms.append(heardSummary({air, gated}));
        forms.append(heardSummary({unnamed, gated}));
        forms.append(heardSummary({gated}));
        HeardVerdict verdict;
        verdict.sent = object;
        // Any value will do, even zero: it brings out the longer form with "(duplikat)".
        verdict.duplicateAfter = std::chrono::milliseconds(0);
        forms.append(unheardSummary(verdict));
    }
    return forms;
}
