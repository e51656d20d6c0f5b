/*
 * Matches frames that come back from the watchers with the frames just sent, and decides which
 * copies are news and what became of each frame. The path functions read a route and test whether
 * one path can have grown out of another; HeardLedger builds on them. A send goes through add(),
 * then handedOver(), and ends with close() or drop(). Each copy enters by heard() and runs through
 * credit(), which finds its send, and tell(), which classifies and filters it. Copies no send can
 * take yet wait in early_ until handedOver() runs them again. The times in recent_, written by
 * both, feed the duplicate rule.
 */
#include "heard.h"

#include <QRegularExpression>
#include <algorithm>
#include <vector>

namespace {

// The AX.25 limit of a path on the air.
constexpr qsizetype kAirPathEntries = 8;

// WIDEn-N and its kin: the name ("WIDE2") and the hops left (N; 0 when none are written).
struct Alias {
    bool alias = false;
    QByteArray name;
    int hops = 0;
};

// The whole entry must match: "WIDE2-1" gives the name "WIDE2" with 1 hop, "wide2" the same name
// with 0, and a callsign gives alias false. The name is put in upper case so that two spellings of
// one alias compare equal.
Alias aliasOf(const QByteArray &entry)
{
    // Static, so that the pattern is compiled once and not for every entry of every path.
    static const QRegularExpression pattern(
        QStringLiteral("^((?:WIDE|TRACE|RELAY|ECHO|GATE|TEMP)\\d?)(?:-(\\d{1,2}))?$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(entry));
    if (!match.hasMatch())
        return {};
    return {true, match.captured(1).toUpper().toLatin1(),
            match.captured(2).isEmpty() ? 0 : match.captured(2).toInt()};
}

bool isQConstruct(const QByteArray &entry)
{
    return entry.size() == 3 && entry.startsWith("qA");
}

bool isInternetMark(const QByteArray &entry)
{
    return entry.startsWith("TCPIP") || entry.startsWith("TCPXX");
}

struct PathEntry {
    QByteArray name;
    bool used = false;
};

// The entries with their "*" taken off; those up to the last one marked are used.
QList<PathEntry> pathEntries(const QList<QByteArray> &raw)
{
    QList<PathEntry> entries;
    qsizetype lastUsed = -1;
    for (QByteArray entry : raw) {
        if (entry.endsWith('*')) {
            while (entry.endsWith('*'))
                entry.chop(1);
            // The entry is not appended yet, so the size is the index it is about to get. With
            // nothing marked, lastUsed stays -1 and the loop below marks nothing.
            lastUsed = entries.size();
        }
        entries.append({entry, false});
    }
    // One mark covers everything before it: "SP5DIG-1,WIDE2*,WIDE3-3" has lastUsed 1, so the first
    // two entries are used and WIDE3-3 is not.
    for (qsizetype i = 0; i <= lastUsed; ++i)
        entries[i].used = true;
    return entries;
}

// An empty path has no entries, but split() would return one empty entry for it, which would then
// be matched as if it were a station.
QList<QByteArray> splitPath(const QByteArray &path)
{
    return path.isEmpty() ? QList<QByteArray>() : path.split(',');
}

// Can sent[i...] have become heard[j...]? `failed` remembers the pairs that cannot.
class Derivation {
public:
    // Both lists are kept by reference and must outlive the object. The table has one row and one
    // column more than the lists, since either index may stand just past its end: 2 sent and 3
    // heard entries take 3 * 4 = 12 cells, and the pair (1, 2) is cell 1 * 4 + 2 = 6.
    Derivation(const QList<QByteArray> &sent, const QList<PathEntry> &heard)
        : sent_(sent)
        , heard_(heard)
        , failed_(size_t((sent.size() + 1) * (heard.size() + 1)), false)
    {}

    // Runs step() for a pair unless it has failed before, which keeps the backtracking from trying
    // the same tails again and again. Only failures need remembering, because a success is passed
    // straight up and ends the search.
    bool from(qsizetype i, qsizetype j)
    {
        char &failed = failed_[size_t(i * (heard_.size() + 1) + j)];
        if (failed)
            return false;
        const bool can = step(i, j);
        failed = !can;
        return can;
    }

private:
    // Whether heard entry k can be the callsign a digipeater put in. It must be used, since a
    // station that has not repeated the frame leaves no callsign of its own.
    bool isStation(qsizetype k) const
    {
        return k < heard_.size() && heard_[k].used && !aliasOf(heard_[k].name).alias &&
               !isInternetMark(heard_[k].name) && !heard_[k].name.isEmpty();
    }

    // Tries each thing that can have happened to sent entry i and hands the rest to from(). Sent
    // "WIDE1-1,WIDE2-1" and heard "SP5DIG-1*,WIDE2-1": the station takes the place of WIDE1-1 with
    // k = 1, then WIDE2-1 stands unused as sent, and both lists end together.
    bool step(qsizetype i, qsizetype j)
    {
        // With the sent path used up, a heard entry left over has nothing it could have come from.
        if (i == sent_.size())
            return j == heard_.size();
        const QByteArray &entry = sent_[i];
        const Alias alias = aliasOf(entry);
        // An explicit callsign is marked used or left as it is.
        if (!alias.alias)
            return j < heard_.size() && heard_[j].name == entry && from(i + 1, j + 1);
        // Nobody used the alias yet.
        if (j < heard_.size() && heard_[j].name.toUpper() == entry.toUpper() && !heard_[j].used &&
            from(i + 1, j + 1))
            return true;
        // `k` stations put their callsigns in, then the alias stays used up, counted down,
        // or is gone (a station's callsign took its place).
        for (qsizetype k = 0; j + k <= heard_.size(); ++k) {
            // The stations must follow each other without a gap, so the first entry that is not
            // one ends the loop for all larger k too.
            if (k > 0 && !isStation(j + k - 1))
                break;
            const qsizetype next = j + k;
            if (next < heard_.size()) {
                const Alias there = aliasOf(heard_[next].name);
                if (there.alias && there.name == alias.name) {
                    // Used up is "WIDE2*", with no hops and marked. Counted down is "WIDE2-1"
                    // unmarked where "WIDE2-2" was sent: fewer hops than before but at least one
                    // left.
                    const bool usedUp = there.hops == 0 && heard_[next].used;
                    const bool countedDown = alias.hops > 0 && there.hops > 0 &&
                                             there.hops < alias.hops && !heard_[next].used;
                    if ((usedUp || countedDown) && from(i + 1, next + 1))
                        return true;
                }
            }
            // The alias may vanish only if at least one station stands in its place; with k = 0 it
            // would have disappeared without anyone using it.
            if (k > 0 && from(i + 1, next))
                return true;
        }
        return false;
    }

    const QList<QByteArray> &sent_;
    const QList<PathEntry> &heard_;
    // Char and not bool, because from() holds a reference to a cell, which std::vector<bool>
    // cannot give. The vector is never resized, so that reference survives the recursion.
    std::vector<char> failed_;
};

// The path is left out, since digipeaters and iGates change it on the way; these are the same
// three fields that sameFrame() compares.
QByteArray duplicateKey(const Frame &frame)
{
    return frame.source + '>' + frame.destination + ':' + frame.information;
}

bool sameFrame(const Frame &sent, const Frame &heard)
{
    return sent.source == heard.source && sent.destination == heard.destination &&
           sent.information == heard.information;
}

} // namespace

HeardRoute heardRoute(const QByteArray &path)
{
    HeardRoute route;
    const QList<QByteArray> raw = splitPath(path);
    // Without a q construct q stays at the end, so the whole path is the air path and the entry
    // stays None.
    qsizetype q = raw.size();
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (isQConstruct(raw[i])) {
            q = i;
            break;
        }
    }
    route.airPath = raw.mid(0, q).join(',');
    const QList<PathEntry> entries = pathEntries(raw.mid(0, q));
    bool stationBefore = false;
    for (const PathEntry &entry : entries) {
        // pathEntries() marks an unbroken run from the start, so nothing behind the first unused
        // entry has repeated the frame.
        if (!entry.used)
            break;
        // A frame that came in over the internet was on no air at all.
        if (entry.name.isEmpty() || isInternetMark(entry.name)) {
            stationBefore = false;
            continue;
        }
        const QString name = QString::fromUtf8(entry.name);
        if (aliasOf(entry.name).alias) {
            // Used up by the station named just before it, or by one that left no name.
            if (!stationBefore)
                route.unnamed.append(name);
            // A station accounts for one alias only: in "SP5DIG-1*,WIDE1*,WIDE2*" WIDE1 belongs to
            // SP5DIG-1 and WIDE2 goes to the unnamed ones.
            stationBefore = false;
        } else {
            route.digipeaters.append(name);
            stationBefore = true;
        }
    }

    if (q < raw.size()) {
        const QByteArray &code = raw[q];
        route.qConstruct = QString::fromLatin1(code);
        using E = HeardRoute::Entry;
        if (code == "qAC" || code == "qAU")
            route.entry = E::Direct;
        else if (code == "qAR" || code == "qAr" || code == "qAo" || code == "qAO" || code == "qAS")
            route.entry = E::Gated;
        else if (code == "qAX")
            route.entry = E::Unverified;
        else
            route.entry = E::Other;
        if (q + 1 < raw.size())
            route.via = QString::fromUtf8(raw[q + 1]);
    }
    return route;
}

bool pathCouldComeFrom(const QByteArray &sent, const QByteArray &heard)
{
    const QList<QByteArray> from = splitPath(sent);
    const QList<PathEntry> to = pathEntries(splitPath(heard));
    // Turns away overlong paths before the search. A sent path that is itself longer than the
    // limit may still come back at its own length.
    if (to.size() > std::max(kAirPathEntries, from.size()))
        return false;
    return Derivation(from, to).from(0, 0);
}

QStringList blockingEntries(const QByteArray &path)
{
    QStringList found;
    for (QByteArray entry : splitPath(path)) {
        while (entry.endsWith('*'))
            entry.chop(1);
        // Upper case serves the comparison only; the entry is reported as it was spelled, without
        // its "*".
        const QByteArray upper = entry.toUpper();
        if (upper == "NOGATE" || upper == "RFONLY" || isInternetMark(upper))
            found.append(QString::fromLatin1(entry));
    }
    return found;
}

// The order of `frames` matters, as handedOver() pairs by position. Sends are kept sorted by id
// and credit() takes the lowest as the oldest, so ids must grow from send to send; an id already
// open is replaced.
void HeardLedger::add(int id, QList<Sent> frames, bool radio, QList<Watcher> watchers)
{
    Send send;
    send.radio = radio;
    send.watchers = std::move(watchers);
    for (Sent &frame : frames)
        send.frames.append(Tracked{std::move(frame), {}, {}, false, {}, {}, {}});
    sends_[id] = std::move(send);
}

// Drops every time that is 30 s or more before `at`, for all frames and not just this one, then
// adds the new time and enforces both size limits.
void HeardLedger::remember(const QByteArray &key, const QDateTime &at)
{
    for (auto it = recent_.begin(); it != recent_.end();) {
        QList<QDateTime> &times = it->second;
        times.removeIf(
            [&at](const QDateTime &time) { return time.msecsTo(at) >= kDuplicateWindow.count(); });
        if (times.isEmpty())
            it = recent_.erase(it);
        else
            ++it;
    }
    QList<QDateTime> &times = recent_[key];
    times.append(at);
    if (times.size() > kTimesPerFrame)
        times.removeFirst();
    while (qsizetype(recent_.size()) > kRemembered) {
        const auto oldest =
            std::min_element(recent_.begin(), recent_.end(), [](const auto &a, const auto &b) {
                // last() needs a list with something in it: the loop above erased the emptied
                // ones, and the list for `key` has just got a time.
                return a.second.last() < b.second.last();
            });
        recent_.erase(oldest);
    }
}

std::optional<std::chrono::milliseconds> HeardLedger::seenBefore(const QByteArray &key,
                                                                 const QDateTime &at) const
{
    const auto found = recent_.find(key);
    if (found == recent_.end())
        return std::nullopt;
    // The times stand in the order they were added, which need not be their order in time, so all
    // are compared. With times 35, 25 and 10 s before `at` the result is 10 s; later ones give a
    // negative gap and are passed over.
    std::optional<std::chrono::milliseconds> nearest;
    for (const QDateTime &time : found->second) {
        const qint64 before = time.msecsTo(at);
        // A copy in the same millisecond as the first byte is this frame's.
        if (before > 0 && before < kDuplicateWindow.count() &&
            (!nearest || before < nearest->count()))
            nearest = std::chrono::milliseconds(before);
    }
    return nearest;
}

QList<HeardCopy> HeardLedger::handedOver(int id, const QList<Out> &out)
{
    QList<HeardCopy> news;
    const auto found = sends_.find(id);
    if (found == sends_.end())
        return news;
    Send &send = found->second;
    send.handedOver = true;
    // A frame without a counterpart in `out` keeps wentOut false, so credit() and close() pass it
    // by.
    for (qsizetype i = 0; i < send.frames.size() && i < out.size(); ++i) {
        Tracked &tracked = send.frames[i];
        tracked.out = out[i];
        if (!tracked.out.wentOut)
            continue;
        // Copies heard before its first byte went out are of an earlier frame.
        const QByteArray key = duplicateKey(tracked.out.frame);
        // Each time is remembered before the next frame is looked up, so an identical frame later
        // in the same send, say 5 s on, is found to be a duplicate after 5 s.
        tracked.duplicateAfter = seenBefore(key, tracked.out.firstByte);
        remember(key, tracked.out.firstByte);
    }
    const bool waiting = std::any_of(sends_.begin(), sends_.end(),
                                     [](const auto &open) { return !open.second.handedOver; });
    QList<Copy> kept;
    // The list is emptied first and only what is still wanted goes back: a copy nobody took, while
    // another send has yet to hand over. A credited copy is finished with even when it brought no
    // news.
    for (const Copy &copy : std::exchange(early_, {})) {
        bool credited = false;
        if (std::optional<HeardCopy> told = credit(copy, credited))
            news.append(*told);
        if (!credited && waiting)
            kept.append(copy);
    }
    early_ = kept;
    return news;
}

void HeardLedger::drop(int id)
{
    sends_.erase(id);
}

QList<HeardCopy> HeardLedger::heard(Watcher watcher, const Frame &frame, const QDateTime &at)
{
    QList<HeardCopy> news;
    const Copy copy{watcher, frame, at};
    bool credited = false;
    if (std::optional<HeardCopy> told = credit(copy, credited))
        news.append(*told);
    const bool waiting = std::any_of(sends_.begin(), sends_.end(),
                                     [](const auto &open) { return !open.second.handedOver; });
    if (!credited && waiting && early_.size() < kEarlyCopies)
        early_.append(copy);
    // Remembered whether credited or not, and even when early_ is full, so that the same frame
    // sent within the window after it is recognised as a duplicate.
    remember(duplicateKey(frame), at);
    return news;
}

// The mark is read by tell(), where it makes a Direct copy count that would otherwise be Elsewhere
// or ImpossiblePath. Copies already judged stay as they were.
void HeardLedger::submitted(int id, int entry)
{
    const auto found = sends_.find(id);
    if (found == sends_.end())
        return;
    for (Tracked &tracked : found->second.frames) {
        if (tracked.sent.entry == entry)
            tracked.submitted = true;
    }
}

std::optional<HeardCopy> HeardLedger::credit(const Copy &copy, bool &credited)
{
    credited = false;
    // The oldest send first: a frame sent again within a window is a duplicate the network
    // dropped, and the copy is the first one's.
    for (auto &[id, send] : sends_) {
        if (!send.handedOver)
            continue;
        for (Tracked &tracked : send.frames) {
            const Out &out = tracked.out;
            if (!out.wentOut || !sameFrame(out.frame, copy.frame) || copy.at < out.firstByte)
                continue;
            // Set before tell() is asked, because a copy can belong to a send and still be no
            // news; the caller must not hold it for another send.
            credited = true;
            HeardCopy told;
            told.send = id;
            told.entry = tracked.sent.entry;
            told.sent = out.frame;
            told.sentAt = out.firstByte;
            told.watcher = copy.watcher;
            told.at = copy.at;
            told.delay = std::chrono::milliseconds(out.firstByte.msecsTo(copy.at));
            told.route = heardRoute(copy.frame.path);
            told.line = copy.frame.tnc2();
            return tell(send, tracked, std::move(told));
        }
    }
    return std::nullopt;
}

std::optional<HeardCopy> HeardLedger::tell(Send &send, Tracked &tracked, HeardCopy copy)
{
    using E = HeardRoute::Entry;
    const HeardRoute &route = copy.route;
    const Watcher watcher = copy.watcher;
    // The modem hearing the station itself.
    if (watcher == Watcher::Radio && !route.repeated() && route.entry == E::None)
        return std::nullopt;

    // The order of these tests decides: qAX outranks everything, and the fallback's own submission
    // must be recognised before qAC is put down to another login. A copy that passes them all
    // keeps the default kind, Heard.
    if (route.entry == E::Unverified)
        copy.kind = HeardCopy::Kind::Unverified;
    else if (tracked.submitted && route.entry == E::Direct)
        copy.kind = HeardCopy::Kind::Heard; // the fallback's own submission of the frame
    else if (send.radio &&
             (route.qConstruct == QLatin1String("qAC") || route.qConstruct == QLatin1String("qAS")))
        copy.kind = HeardCopy::Kind::Elsewhere;
    else if (!pathCouldComeFrom(tracked.out.frame.path, route.airPath) ||
             (!send.radio && route.entry == E::Direct && route.airPath != tracked.out.frame.path))
        copy.kind = HeardCopy::Kind::ImpossiblePath;

    // Odd copies take this branch before the duplicate test, so they are told even for a frame
    // that is itself a duplicate.
    if (!copy.counts()) {
        // Each odd route once.
        const QByteArray odd = QByteArray::number(int(watcher)) + ' ' + copy.line;
        if (tracked.odd.contains(odd))
            return std::nullopt;
        tracked.odd.insert(odd);
    } else {
        if (tracked.duplicateAfter)
            return std::nullopt;
        QStringList names = route.digipeaters + route.unnamed;
        if (route.entry == E::Gated || route.entry == E::Direct)
            names.append(route.via);
        // News is a name this watcher has not brought yet. After a copy through SP5DIG-1, another
        // through it alone is silent, but one through SP5DIG-1 gated by SP5IGT-10 is told.
        const auto seen = tracked.names.find(watcher);
        if (seen != tracked.names.end() &&
            std::all_of(names.begin(), names.end(),
                        [&](const QString &name) { return seen->second.contains(name); }))
            return std::nullopt;
        // This creates the watcher's entry even when there are no names, so a second copy without
        // names is not taken for a first one.
        QSet<QString> &told = tracked.names[watcher];
        for (const QString &name : names)
            told.insert(name);
        // Stored before the limit on telling is applied, so a copy left out of the log still makes
        // its frame heard in the verdict.
        if (tracked.copies.size() < kToldPerWindow * 2)
            tracked.copies.append(copy);
    }
    // Counted per watcher over the whole send, odd copies included: of 13 copies with news from
    // one watcher 10 are told and 3 go to leftOut.
    int &told = send.told[watcher];
    if (told >= kToldPerWindow) {
        ++send.leftOut;
        return std::nullopt;
    }
    ++told;
    return copy;
}

QList<int> HeardLedger::openSends() const
{
    QList<int> ids;
    for (const auto &[id, send] : sends_)
        ids.append(id);
    return ids;
}

bool HeardLedger::allHeard() const
{
    // Stays false when no send is open or no frame went out, so that "all heard" is not claimed
    // for nothing.
    bool any = false;
    for (const auto &[id, send] : sends_) {
        if (!send.handedOver)
            return false;
        for (const Tracked &tracked : send.frames) {
            if (!tracked.out.wentOut)
                continue;
            any = true;
            // Nothing counts for a duplicate, so a send that contains one keeps the answer false
            // until it is closed.
            if (tracked.copies.isEmpty() || tracked.duplicateAfter)
                return false;
        }
    }
    return any;
}

QList<HeardVerdict> HeardLedger::close(int id, int seconds)
{
    QList<HeardVerdict> verdicts;
    const auto found = sends_.find(id);
    if (found == sends_.end())
        return verdicts;
    const Send &send = found->second;
    for (const Tracked &tracked : send.frames) {
        if (!tracked.out.wentOut)
            continue;
        HeardVerdict verdict;
        verdict.entry = tracked.sent.entry;
        verdict.sent = tracked.out.frame;
        verdict.sentAt = tracked.out.firstByte;
        verdict.seconds = seconds;
        verdict.radio = send.radio;
        verdict.watchers = send.watchers;
        verdict.copies = tracked.copies;
        verdict.duplicateAfter = tracked.duplicateAfter;
        verdict.blocking = blockingEntries(tracked.out.frame.path);
        // The total of the whole send, repeated in each verdict; adding it up over the verdicts
        // would count it several times.
        verdict.leftOut = send.leftOut;
        ++watched_;
        if (verdict.heard())
            ++heardCount_;
        verdicts.append(verdict);
    }
    // `send` refers into this element, so it goes only after the verdicts are built.
    sends_.erase(found);
    // Once no open send has yet to hand over, nothing is left that could claim the waiting copies.
    if (std::none_of(sends_.begin(), sends_.end(),
                     [](const auto &open) { return !open.second.handedOver; }))
        early_.clear();
    return verdicts;
}
