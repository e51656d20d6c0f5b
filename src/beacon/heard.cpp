/*
 * Matches frames received back, from the air or from APRS-IS, against frames sent earlier, and
 * words the result for the log and the status bar. HeardLedger keeps the sends under their ids:
 * add() registers one, handedOver() gives it a start time, heard() offers it received copies, and
 * close() reports what stayed unheard, while drop() forgets a send without counting it. Copies
 * that arrive between add() and handedOver() are held and judged once the start time is known.
 * take() makes the decision in both cases, using matchHeard() for the frame and heardRoute() for
 * the way it came.
 */
#include "heard.h"

#include "transport/channel.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

constexpr qsizetype kStampDigits = 6;

bool isDigits(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Where the six digits of an object report's time stamp stand: behind the name (9 bytes
// or more) and the live or killed mark, followed by "z". -1 when the frame has none.
qsizetype stampAt(const QByteArray &information)
{
    if (!information.startsWith(';'))
        return -1;
    // The bound keeps index at + 7, where the 'z' stands, inside the text. With a nine-byte name
    // the mark is at 10 and the result is 11, the first digit.
    for (qsizetype at = 1 + kObjectNameLength; at + 1 + kStampDigits < information.size(); ++at) {
        const char mark = information.at(at);
        if ((mark == '*' || mark == '_') && information.at(at + 1 + kStampDigits) == 'z' &&
            isDigits(QByteArrayView(information).sliced(at + 1, kStampDigits)))
            return at + 1;
    }
    return -1;
}

// An object report may come back with other digits in its time stamp and still be the same report.
// Everything around the six digits must be equal, the live or killed mark included, and equal
// sizes keep the slices in range.
bool sameInformation(const QByteArray &sent, const QByteArray &heard)
{
    if (sent == heard)
        return true;
    const qsizetype at = stampAt(sent);
    if (at < 0 || heard.size() != sent.size())
        return false;
    return QByteArrayView(heard).first(at) == QByteArrayView(sent).first(at) &&
           isDigits(QByteArrayView(heard).sliced(at, kStampDigits)) &&
           QByteArrayView(heard).sliced(at + kStampDigits) ==
               QByteArrayView(sent).sliced(at + kStampDigits);
}

bool isAlias(const QString &entry)
{
    static const QRegularExpression alias(
        QStringLiteral("^(WIDE|TRACE|RELAY|ECHO|GATE|TEMP)\\d?(-\\d{1,2})?$"),
        QRegularExpression::CaseInsensitiveOption);
    return alias.match(entry).hasMatch();
}

bool isQConstruct(const QByteArray &entry)
{
    return entry.size() == 3 && entry.startsWith("qA");
}

QString plural(const QStringList &names)
{
    return names.join(QStringLiteral(", "));
}

} // namespace

HeardRoute heardRoute(const QByteArray &path)
{
    HeardRoute route;
    const QList<QByteArray> entries = path.isEmpty() ? QList<QByteArray>() : path.split(',');
    qsizetype q = entries.size();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (isQConstruct(entries[i])) {
            q = i;
            break;
        }
    }
    // An entry before the last '*' was passed as well, with or without a star of its own. In
    // "AB1CD,WIDE1*,WIDE2-1,qAR,N0CALL-10" the last star is at 1: AB1CD is the digipeater, WIDE1
    // is left out as an alias, WIDE2-1 was not used, and the frame was gated by N0CALL-10.
    qsizetype lastRepeated = -1;
    for (qsizetype i = 0; i < q; ++i) {
        if (entries[i].endsWith('*'))
            lastRepeated = i;
    }
    QStringList stations;
    QStringList aliases;
    for (qsizetype i = 0; i <= lastRepeated; ++i) {
        QString entry = QString::fromUtf8(entries[i]);
        while (entry.endsWith(u'*'))
            entry.chop(1);
        // A frame that came in over the internet was on no air at all.
        if (entry.isEmpty() || entry.startsWith(QLatin1String("TCPIP")) ||
            entry.startsWith(QLatin1String("TCPXX")))
            continue;
        (isAlias(entry) ? aliases : stations).append(entry);
    }
    route.digipeaters = stations.isEmpty() ? aliases : stations;

    if (q < entries.size()) {
        const QByteArray &code = entries[q];
        route.qConstruct = QString::fromLatin1(code);
        // These codes stand for frames an iGate took from radio; any other code counts as direct.
        route.entry = (code == "qAR" || code == "qAr" || code == "qAo" || code == "qAO")
                          ? HeardRoute::Entry::Gated
                          : HeardRoute::Entry::Direct;
        if (q + 1 < entries.size())
            route.via = QString::fromUtf8(entries[q + 1]);
    }
    return route;
}

// The path is not compared, since digipeaters and servers rewrite it. The first match wins, and
// its index refers to `sent`, which take() relies on to find the tracked frame.
std::optional<HeardMatch> matchHeard(const QList<Frame> &sent, const Frame &heard)
{
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const Frame frame = singleLineFrame(sent[i]);
        if (frame.source == heard.source && sameInformation(frame.information, heard.information))
            return HeardMatch{i, heardRoute(heard.path)};
    }
    return std::nullopt;
}

QString heardTitle(const Frame &frame)
{
    if (!frame.information.startsWith(';'))
        return QStringLiteral("Bikon");
    const QString name = QString::fromUtf8(frame.information.mid(1, kObjectNameLength)).trimmed();
    return QStringLiteral("Obiekt ") + name;
}

QString delayText(std::chrono::milliseconds delay)
{
    // Rounded to tenths: 1250 ms gives 13 and "1,3 s". A negative delay counts as zero.
    const qint64 tenths = (std::max<qint64>(delay.count(), 0) + 50) / 100;
    return QStringLiteral("%1,%2 s").arg(tenths / 10).arg(tenths % 10);
}

QString heardLine(const QString &title, Watcher watcher, std::chrono::milliseconds delay,
                  const HeardRoute &route)
{
    QStringList how;
    if (!route.digipeaters.isEmpty())
        how.append(QStringLiteral("powtórzony przez ") + plural(route.digipeaters));
    switch (route.entry) {
    case HeardRoute::Entry::Gated:
        how.append(QStringLiteral("do APRS-IS przez iGate ") + route.via);
        break;
    case HeardRoute::Entry::Direct:
        how.append(route.via.isEmpty() ? QStringLiteral("wprost do APRS-IS")
                                       : QStringLiteral("wprost do APRS-IS, serwer ") + route.via);
        break;
    case HeardRoute::Entry::None:
        // From radio nothing is added here, because take() lets a radio copy through only with a
        // digipeater, already in the list.
        if (watcher == Watcher::AprsIs)
            how.append(QStringLiteral("w APRS-IS"));
        break;
    }
    const QString where = watcher == Watcher::Radio ? QStringLiteral(" w eterze") : QString();
    return QStringLiteral("%1 usłyszany%2 po %3: %4")
        .arg(title, where, delayText(delay), how.join(QStringLiteral(", ")));
}

QString heardSummary(const HeardRoute &route, std::chrono::milliseconds delay)
{
    const qint64 seconds = (std::max<qint64>(delay.count(), 0) + 500) / 1000;
    QString by = QStringLiteral("w APRS-IS");
    if (!route.digipeaters.isEmpty())
        by = QStringLiteral("przez ") + route.digipeaters.first();
    else if (route.entry == HeardRoute::Entry::Gated && !route.via.isEmpty())
        by = QStringLiteral("przez ") + route.via;
    return QStringLiteral("usłyszany %1 po %2 s").arg(by).arg(seconds);
}

QString unheardLine(const QString &title, int seconds)
{
    return QStringLiteral("%1: nie usłyszany w ciągu %2 s").arg(title).arg(seconds);
}

QString unheardSummary()
{
    return QStringLiteral("nie usłyszany");
}

void HeardLedger::add(int id, QList<Sent> frames)
{
    Send send;
    for (Sent &frame : frames)
        send.frames.append(Tracked{std::move(frame), true, false, {}});
    // A known id is replaced with all it had collected. The new send has no hand-over time, which
    // is what makes heard() hold its copies.
    sends_[id] = std::move(send);
}

QList<HeardLedger::News> HeardLedger::handedOver(int id, const QDateTime &at,
                                                 const QList<bool> &wentOut)
{
    QList<News> news;
    const auto found = sends_.find(id);
    if (found == sends_.end())
        return news;
    Send &send = found->second;
    // Time and wentOut must be set before the held copies are replayed, since take() reads both.
    // Frames beyond a shorter wentOut keep their value from add().
    send.handedOver = at;
    for (qsizetype i = 0; i < send.frames.size() && i < wentOut.size(); ++i)
        send.frames[i].wentOut = wentOut[i];
    const QList<Copy> early = std::exchange(send.early, {});
    for (const Copy &copy : early) {
        if (std::optional<News> told = take(send, copy.watcher, copy.frame, copy.at))
            news.append(*told);
    }
    return news;
}

void HeardLedger::drop(int id)
{
    sends_.erase(id);
}

QList<HeardLedger::News> HeardLedger::heard(Watcher watcher, const Frame &frame,
                                            const QDateTime &at)
{
    QList<News> news;
    // The newest send first: a frame sent twice within a window is news of the later send.
    for (auto it = sends_.rbegin(); it != sends_.rend(); ++it) {
        Send &send = it->second;
        // Without a start time there is no delay to report, so a matching copy is held, up to
        // kEarlyCopies of them. With the store full the copy is offered to older sends instead.
        if (!send.handedOver) {
            QList<Frame> frames;
            for (const Tracked &tracked : send.frames)
                frames.append(tracked.sent.frame);
            if (matchHeard(frames, frame) && send.early.size() < kEarlyCopies) {
                send.early.append({watcher, frame, at});
                break;
            }
            continue;
        }
        if (std::optional<News> told = take(send, watcher, frame, at)) {
            news.append(*told);
            break;
        }
    }
    return news;
}

std::optional<HeardLedger::News> HeardLedger::take(Send &send, Watcher watcher, const Frame &frame,
                                                   const QDateTime &at)
{
    QList<Frame> frames;
    for (const Tracked &tracked : send.frames)
        frames.append(tracked.sent.frame);
    const std::optional<HeardMatch> match = matchHeard(frames, frame);
    if (!match)
        return std::nullopt;
    Tracked &tracked = send.frames[match->index];
    if (!tracked.wentOut)
        return std::nullopt;
    const HeardRoute &route = match->route;
    // A radio copy with no digipeater shows only that the transmitter was received, not that a
    // station repeated it.
    if (watcher == Watcher::Radio && route.digipeaters.isEmpty())
        return std::nullopt;

    QStringList names = route.digipeaters;
    if (route.entry == HeardRoute::Entry::Gated && !route.via.isEmpty())
        names.append(route.via);
    // Told stations are kept per watcher, so radio and APRS-IS each report their first copy. Later
    // ones are news only with a station not named before; a copy with no names is then dropped.
    const auto seen = tracked.names.find(watcher);
    if (seen != tracked.names.end()) {
        const bool anyNew = std::any_of(names.begin(), names.end(), [&](const QString &name) {
            return !seen->second.contains(name);
        });
        if (!anyNew)
            return std::nullopt;
    }
    // Creates the entry even when names is empty, which is how a first direct copy marks this
    // watcher as told.
    QSet<QString> &told = tracked.names[watcher];
    for (const QString &name : names)
        told.insert(name);
    tracked.heard = true;

    const auto delay = std::chrono::milliseconds(std::max<qint64>(send.handedOver->msecsTo(at), 0));
    const QString title = heardTitle(tracked.sent.frame);
    return News{tracked.sent.entry, watcher, heardLine(title, watcher, delay, route),
                heardSummary(route, delay), at};
}

QList<HeardLedger::Unheard> HeardLedger::close(int id, int seconds)
{
    QList<Unheard> lines;
    const auto found = sends_.find(id);
    if (found == sends_.end())
        return lines;
    for (const Tracked &tracked : found->second.frames) {
        if (!tracked.wentOut)
            continue;
        // Frames that did not go out were skipped above, so they weigh on neither counter.
        ++watched_;
        if (tracked.heard)
            ++heardCount_;
        else
            lines.append(
                {tracked.sent.entry, unheardLine(heardTitle(tracked.sent.frame), seconds)});
    }
    sends_.erase(found);
    return lines;
}
