/*
 * Checks how copies of a sent frame that come back, from the radio or from APRS-IS, are credited
 * to the send that caused them, and how this is told in Polish. A send passes through HeardLedger
 * in order: add() announces its frames, handedOver() gives the times of their first bytes, heard()
 * takes the copies and returns those that are news, and close() returns the verdicts. sendNow()
 * joins the first two steps; tests about what happens between them call them directly. Times are
 * offsets from kSent passed in as arguments, so nothing waits for a real clock.
 */
#include "beacon/heard.h"
#include "beacon/heard_texts.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// The values are source, destination, path and information. The path is the only part a copy may
// change on its way, so the other three identify the frame.
const Frame kBeacon{"N0CALL-1", "APZTAV", "WIDE2-1", "!5215.01N/02055.60E-Home station"};
const Frame kObject{"N0CALL-1", "APZTAV", "WIDE1-1",
                    ";TESTREP  *311315z5217.14N\\02056.32Er145.600MHz"};

// A copy of `frame` that came back with `path`.
Frame copyOf(const Frame &frame, const QByteArray &path)
{
    // Source, destination and information stay untouched, otherwise the ledger would take the copy
    // for another frame.
    Frame copy = frame;
    copy.path = path;
    return copy;
}

// The first byte of every send below goes out at kSent (or a given offset from it).
const QDateTime kSent(QDate(2026, 12, 16), QTime(12, 0, 0), Qt::UTC);

// A negative offset gives a time before the first byte, and whole seconds such as 1s convert by
// themselves.
QDateTime at(std::chrono::milliseconds offset)
{
    return kSent.addMSecs(offset.count());
}

QString clock(const QDateTime &time)
{
    // The texts show local time while kSent is in UTC. Converting here keeps the expected strings
    // right in whatever time zone the tests run.
    return time.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

// Send `id` of `frames` (entries 0, 1, ...) handed over with their first bytes at `first`.
void sendNow(HeardLedger &ledger, int id, const QList<Frame> &frames, QDateTime first,
             bool radio = true, QList<Watcher> watchers = {Watcher::Radio, Watcher::AprsIs},
             QList<HeardCopy> *news = nullptr)
{
    // Both lists describe the same frames: sent numbers them by entry, out says for each whether
    // it went out and when its first byte did. Here all of them went, at the same moment.
    QList<HeardLedger::Sent> sent;
    QList<HeardLedger::Out> out;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        sent.append({int(i), frames[i]});
        out.append({true, frames[i], first});
    }
    // The send has to be known before it is handed over, because copies may arrive between the two
    // calls.
    ledger.add(id, sent, radio, watchers);
    // The hand-over can return news too, namely copies that were heard earlier and had to wait for
    // the time of the first byte.
    const QList<HeardCopy> told = ledger.handedOver(id, out);
    if (news)
        *news = told;
}

} // namespace

// The ledger of copies that came back (only those the send caused, credited to the right
// send), the routes read from their paths, and the texts that tell them.
class HeardTest : public QObject {
    Q_OBJECT

private slots:
    void routes_data();
    void routes();
    void linesFromAServer_data();
    void linesFromAServer();
    void derivedPaths_data();
    void derivedPaths();
    void copies_data();
    void copies();
    void copyBeforeTheFirstByteMakesADuplicate();
    void overlappingSendsCreditTheOldest();
    void stampedObjectsCompareExactly();
    void earlyCopyWaitsForTheHandOver();
    void eachStationIsNewsOnceAndTheLogIsBounded();
    void failedAndRefusedFramesAreNotCounted();
    void everythingHeardEndsTheWait();
    void delays_data();
    void delays();
    void closingLines_data();
    void closingLines();
    void summaries();
    void blockingEntriesOfAPath();
};

void HeardTest::routes_data()
{
    // A "*" marks an entry as used, together with the entries before it. The columns give what the
    // path tells: digipeaters with a callsign, used aliases without one, how the copy entered
    // APRS-IS, the q construct and the station named after it.
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QStringList>("digipeaters");
    QTest::addColumn<QStringList>("unnamed");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("q");
    QTest::addColumn<QString>("via");

    using E = HeardRoute::Entry;
    const QStringList none;
    QTest::addRow("nobody repeated it")
        << QByteArray("WIDE2-1") << none << none << int(E::None) << ""
        << "";
    QTest::addRow("one digipeater")
        << QByteArray("SP5DIG-1*,WIDE2*") << QStringList{"SP5DIG-1"} << none << int(E::None) << ""
        << "";
    // Only the second callsign has the star, yet both stations repeated the frame, as use runs
    // from left to right.
    QTest::addRow("two digipeaters")
        << QByteArray("SP5DIG-1,SP5DIH-2*,WIDE2*") << QStringList{"SP5DIG-1", "SP5DIH-2"} << none
        << int(E::None) << ""
        << "";
    // Without a star nothing has been used: the callsign is only a wish of the sender and not a
    // station that repeated the frame.
    QTest::addRow("path not used yet")
        << QByteArray("SP5DIG-1,WIDE2-1") << none << none << int(E::None) << ""
        << "";
    QTest::addRow("an alias used up, no callsign")
        << QByteArray("WIDE1*,WIDE2-1") << none << QStringList{"WIDE1"} << int(E::None) << ""
        << "";
    // The star at the end covers all three entries. SP5DIG-1 accounts for WIDE1, and nobody put a
    // callsign before WIDE2, so that hop is unnamed.
    QTest::addRow("named, then unnamed")
        << QByteArray("SP5DIG-1,WIDE1,WIDE2*") << QStringList{"SP5DIG-1"} << QStringList{"WIDE2"}
        << int(E::None) << ""
        << "";
    // WIDE2* stands right behind SP5DIG-1, which used it, so it is not counted as a second,
    // unnamed digipeater.
    QTest::addRow("gated by an iGate") << QByteArray("SP5DIG-1*,WIDE2*,qAR,SP5IGT-10")
                                       << QStringList{"SP5DIG-1"} << none << int(E::Gated) << "qAR"
                                       << "SP5IGT-10";
    QTest::addRow("gated, heard direct")
        << QByteArray("WIDE2-1,qAo,SP5IGT-10") << none << none << int(E::Gated) << "qAo"
        << "SP5IGT-10";
    QTest::addRow("qAS names an iGate")
        << QByteArray("WIDE2-1,qAS,N0IGB-1") << none << none << int(E::Gated) << "qAS"
        << "N0IGB-1";
    // The q construct alone decides the entry, so the copy still counts as gated and only the name
    // stays empty.
    QTest::addRow("qAR with nothing after it")
        << QByteArray("SP5DIG-1*,WIDE2*,qAR") << QStringList{"SP5DIG-1"} << none << int(E::Gated)
        << "qAR"
        << "";
    QTest::addRow("straight from the login")
        << QByteArray("WIDE2-1,qAC,T2POLAND") << none << none << int(E::Direct) << "qAC"
        << "T2POLAND";
    // TCPIP* has a star but is no digipeater and no alias, so it must not land in either list.
    QTest::addRow("over the internet")
        << QByteArray("TCPIP*,qAC,T2POLAND") << none << none << int(E::Direct) << "qAC"
        << "T2POLAND";
    QTest::addRow("unverified") << QByteArray("WIDE2-1,qAX,T2POLAND") << none << none
                                << int(E::Unverified) << "qAX"
                                << "T2POLAND";
    // Two names follow qAI, and via takes only the first of them.
    QTest::addRow("another q construct")
        << QByteArray("WIDE2-1,qAI,T2POLAND,T2X") << none << none << int(E::Other) << "qAI"
        << "T2POLAND";
}

void HeardTest::routes()
{
    QFETCH(QByteArray, path);
    QFETCH(QStringList, digipeaters);
    QFETCH(QStringList, unnamed);
    QFETCH(int, entry);
    QFETCH(QString, q);
    QFETCH(QString, via);

    const HeardRoute route = heardRoute(path);
    QCOMPARE(route.digipeaters, digipeaters);
    QCOMPARE(route.unnamed, unnamed);
    QCOMPARE(int(route.entry), entry);
    QCOMPARE(route.qConstruct, q);
    QCOMPARE(route.via, via);
    // The air path is what stands before ",q". In "SP5DIG-1*,WIDE2*,qAR,SP5IGT-10" that is at
    // index 16, which leaves "SP5DIG-1*,WIDE2*"; without a q construct it is the whole path.
    QCOMPARE(route.airPath, path.left(q.isEmpty() ? path.size() : path.indexOf(",q")));
}

void HeardTest::linesFromAServer_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("frame");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("information");

    // A line that starts with "#" is a server's comment, not a frame, even though this one has
    // colons in its time.
    QTest::addRow("keep-alive") << QByteArray("# aprsc 2.1.14 16 Dec 2026 12:00:00 GMT") << false
                                << QByteArray() << QByteArray();
    // The information begins with ">" as well, so only the first ">" may separate the source from
    // the rest.
    QTest::addRow("no path") << QByteArray("N0CALL-1>APZTAV:>status") << true << QByteArray()
                             << QByteArray(">status");
    // The first colon ends the header; later ones belong to the text and have to survive, or the
    // copy would not match what was sent.
    QTest::addRow("colon in the text") << QByteArray("N0CALL-1>APZTAV,qAC,T2:!a:b") << true
                                       << QByteArray("qAC,T2") << QByteArray("!a:b");
    QTest::addRow("no destination")
        << QByteArray("N0CALL-1>:x") << false << QByteArray() << QByteArray();
    QTest::addRow("no source") << QByteArray(">APZTAV:x") << false << QByteArray() << QByteArray();
    QTest::addRow("no information field")
        << QByteArray("N0CALL-1>APZTAV") << false << QByteArray() << QByteArray();
}

void HeardTest::linesFromAServer()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, frame);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, information);

    const std::optional<Frame> parsed = Frame::fromTnc2(line);
    QCOMPARE(parsed.has_value(), frame);
    // There is nothing to look into when parsing failed, and reading an empty optional would be
    // undefined.
    if (!frame)
        return;
    QCOMPARE(parsed->source, QByteArray("N0CALL-1"));
    QCOMPARE(parsed->destination, QByteArray("APZTAV"));
    QCOMPARE(parsed->path, path);
    QCOMPARE(parsed->information, information);
}

void HeardTest::derivedPaths_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("heard");
    QTest::addColumn<bool>("possible");

    // A path is used from left to right. Each hop lowers the count of an alias by one, may put the
    // digipeater's callsign before it or in its place, and at zero leaves the alias without a
    // number. The rows up to "no path" can all arise that way.
    QTest::addRow("unused") << QByteArray("WIDE2-1") << QByteArray("WIDE2-1") << true;
    QTest::addRow("used up, callsign put in")
        << QByteArray("WIDE2-1") << QByteArray("SP5DIG-1*,WIDE2*") << true;
    QTest::addRow("used up, no callsign") << QByteArray("WIDE2-1") << QByteArray("WIDE2*") << true;
    QTest::addRow("callsign in the alias's place")
        << QByteArray("WIDE1-1") << QByteArray("SP5DIG-1*") << true;
    // One hop of WIDE2-2 leaves WIDE2-1. The alias has no star of its own, as a hop is still left.
    QTest::addRow("counted down") << QByteArray("WIDE2-2") << QByteArray("SP5DIG-1*,WIDE2-1")
                                  << true;
    QTest::addRow("counted down, no callsign")
        << QByteArray("WIDE2-2") << QByteArray("WIDE2-1") << true;
    // Two callsigns for two hops: the count goes from 2 to 1 to 0, and the used-up alias loses its
    // number.
    QTest::addRow("two hops") << QByteArray("WIDE2-2") << QByteArray("SP5DIG-1,SP5DIH-2*,WIDE2*")
                              << true;
    QTest::addRow("first alias used, second not")
        << QByteArray("WIDE1-1,WIDE2-1") << QByteArray("SP5DIG-1*,WIDE1*,WIDE2-1") << true;
    QTest::addRow("both aliases used")
        << QByteArray("WIDE1-1,WIDE2-1") << QByteArray("SP5DIG-1,WIDE1,SP5DIH-2*,WIDE2*") << true;
    QTest::addRow("explicit digipeater") << QByteArray("N0DIG-1") << QByteArray("N0DIG-1*") << true;
    QTest::addRow("explicit, then an alias")
        << QByteArray("N0DIG-1,WIDE2-1") << QByteArray("N0DIG-1,SP5DIH-2*,WIDE2*") << true;
    QTest::addRow("no path") << QByteArray() << QByteArray() << true;

    // WIDE2-1 can only count down; no hop turns it into WIDE3-2 or adds RFONLY.
    QTest::addRow("another path altogether")
        << QByteArray("WIDE2-1") << QByteArray("N0XYZ-3*,WIDE3-2,RFONLY") << false;
    // The callsign shows that a hop was taken, but the count is still 1, so the two do not fit.
    QTest::addRow("callsign put in, not counted down")
        << QByteArray("WIDE2-1") << QByteArray("SP5DIG-1*,WIDE2-1") << false;
    // WIDE2-1 comes first and is untouched, so the entry behind it could not have been used yet.
    QTest::addRow("used behind an unused entry")
        << QByteArray("WIDE2-1,WIDE1-1") << QByteArray("WIDE2-1,SP5DIG-1*,WIDE1*") << false;
    QTest::addRow("an entry added behind")
        << QByteArray("WIDE2-1") << QByteArray("SP5DIG-1*,WIDE2*,WIDE3-3") << false;
    // N0DIG-1 is a station and not an alias, so only that station may use the entry, and no other
    // can put itself before it.
    QTest::addRow("a station before an explicit digipeater")
        << QByteArray("N0DIG-1") << QByteArray("SP5XYZ*,N0DIG-1") << false;
    QTest::addRow("a station where no path was")
        << QByteArray() << QByteArray("SP5DIG-1*") << false;
    // Eight callsigns and the alias make nine entries, while an AX.25 frame has room for eight.
    QTest::addRow("more than eight entries")
        << QByteArray("WIDE7-7") << QByteArray("A1,A2,A3,A4,A5,A6,A7,A8*,WIDE7*") << false;
}

void HeardTest::derivedPaths()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, heard);
    QFETCH(bool, possible);
    QCOMPARE(pathCouldComeFrom(sent, heard), possible);
}

void HeardTest::copies_data()
{
    QTest::addColumn<bool>("radio");      // the send went out on the air
    QTest::addColumn<int>("watcher");     // who heard the copy
    QTest::addColumn<QByteArray>("path"); // the copy's path
    QTest::addColumn<int>("kind");        // -1: no news at all
    QTest::addColumn<QString>("line");    // the log line after "Bikon z HH:MM:SS"

    using K = HeardCopy::Kind;
    const int air = int(Watcher::Radio);
    const int is = int(Watcher::AprsIs);
    // The path is exactly the one sent, so nobody repeated the frame: the modem only picked up the
    // station's own transmission.
    QTest::addRow("the modem hears the station itself")
        << true << air << QByteArray("WIDE2-1") << -1 << "";
    QTest::addRow("repeated on the air")
        << true << air << QByteArray("SP5DIG-1*,WIDE2*") << int(K::Heard)
        << " usłyszany w eterze po 3,2 s: powtórzony przez SP5DIG-1";
    QTest::addRow("repeated by a digipeater without a callsign")
        << true << air << QByteArray("WIDE2*") << int(K::Heard)
        << " usłyszany w eterze po 3,2 s: powtórzony przez digipeater bez znaku (WIDE2)";
    // A gated copy tells both parts of its way, the digipeater on the air and the iGate, and
    // leaves out "w eterze" because it came from APRS-IS.
    QTest::addRow("gated by an iGate")
        << true << is << QByteArray("SP5DIG-1*,WIDE2*,qAR,SP5IGT-10") << int(K::Heard)
        << " usłyszany po 3,2 s: powtórzony przez SP5DIG-1, do APRS-IS przez iGate SP5IGT-10";
    QTest::addRow("gated by an iGate that names nobody")
        << true << is << QByteArray("WIDE2-1,qAR") << int(K::Heard)
        << " usłyszany po 3,2 s: do APRS-IS przez iGate bez znaku";
    // heardRoute() calls qAS gated, yet after a radio send it does not count: the copy may have
    // come from a login instead of from the air.
    QTest::addRow("qAS on a radio send")
        << true << is << QByteArray("WIDE2-1,qAS,N0IGB-1") << int(K::Elsewhere)
        << ": kopia w APRS-IS od loginu lub iGate'a spoza tej wysyłki (qAS N0IGB-1) – ramka "
           "poszła przez radio, nie liczy się";
    QTest::addRow("qAC on a radio send")
        << true << is << QByteArray("WIDE2-1,qAC,T2POLAND") << int(K::Elsewhere)
        << ": kopia w APRS-IS od loginu lub iGate'a spoza tej wysyłki (qAC T2POLAND) – ramka "
           "poszła przez radio, nie liczy się";
    QTest::addRow("qAX") << true << is << QByteArray("SP5DIG-1*,WIDE2*,qAX,T2POLAND")
                         << int(K::Unverified)
                         << ": kopia w APRS-IS oznaczona qAX (niezweryfikowana) – serwery jej "
                            "nie przekazują, nie liczy się";
    QTest::addRow("a path the sent one cannot become")
        << true << air << QByteArray("N0XYZ-3*,WIDE3-2,RFONLY") << int(K::ImpossiblePath)
        << ": kopia ze ścieżką „N0XYZ-3*,WIDE3-2,RFONLY”, której nie mogła mieć ramka wysłana "
           "ze ścieżką „WIDE2-1” – nie liczy się";
    // The same path as in the qAC row above, but this send went to the server itself, so a copy
    // straight from the login is the expected answer.
    QTest::addRow("straight from the login")
        << false << is << QByteArray("WIDE2-1,qAC,T2POLAND") << int(K::Heard)
        << " usłyszany po 3,2 s: wprost do APRS-IS, serwer T2POLAND";
    QTest::addRow("qAX from the login")
        << false << is << QByteArray("WIDE2-1,qAX,T2POLAND") << int(K::Unverified)
        << ": kopia w APRS-IS oznaczona qAX (niezweryfikowana) – serwery jej nie przekazują, "
           "nie liczy się";
    QTest::addRow("from the login with another path")
        << false << is << QByteArray("SP5XYZ*,qAC,T2POLAND") << int(K::ImpossiblePath)
        << ": kopia ze ścieżką „SP5XYZ*”, której nie mogła mieć ramka wysłana ze ścieżką "
           "„WIDE2-1” – nie liczy się";
}

void HeardTest::copies()
{
    QFETCH(bool, radio);
    QFETCH(int, watcher);
    QFETCH(QByteArray, path);
    QFETCH(int, kind);
    QFETCH(QString, line);

    HeardLedger ledger;
    sendNow(ledger, 1, {kBeacon}, kSent, radio);
    // 3,249 ms is told as "3,2 s", as delays from a second up have one decimal.
    const QList<HeardCopy> news =
        ledger.heard(Watcher(watcher), copyOf(kBeacon, path), at(3'249ms));
    // For these rows it is enough that nothing was told; the checks below need a first entry in
    // news.
    if (kind < 0) {
        QVERIFY(news.isEmpty());
        return;
    }
    QCOMPARE(news.size(), 1);
    QCOMPARE(int(news[0].kind), kind);
    QCOMPARE(news[0].entry, 0);
    QCOMPARE(news[0].line, copyOf(kBeacon, path).tnc2());
    QCOMPARE(heardLine(news[0]), "Bikon z " + clock(kSent) + line);
    // The same copy again is no news; only a copy that counts makes the frame heard.
    QVERIFY(ledger.heard(Watcher(watcher), copyOf(kBeacon, path), at(3'300ms)).isEmpty());
    const QList<HeardVerdict> verdicts = ledger.close(1, 60);
    QCOMPARE(verdicts.size(), 1);
    // Copies of the other kinds are told in the log, but they must not turn the verdict or the
    // tally into "heard".
    QCOMPARE(verdicts[0].heard(), kind == int(HeardCopy::Kind::Heard));
    QCOMPARE(ledger.framesHeard(), kind == int(HeardCopy::Kind::Heard) ? 1 : 0);
}

void HeardTest::copyBeforeTheFirstByteMakesADuplicate()
{
    // Another program sent the same beacon 2.5 s before: the digipeater repeated that one
    // and drops this one as a duplicate.
    HeardLedger ledger;
    // add() alone, without sendNow(), leaves the send open with no time for its first byte yet.
    ledger.add(1, {{0, kBeacon}}, true, {Watcher::Radio});
    const Frame repeated = copyOf(kBeacon, "SP5DIG-1*,WIDE2*");
    // The ledger cannot judge this copy yet, so it tells nothing and keeps it until the hand-over.
    QVERIFY(ledger.heard(Watcher::Radio, repeated, at(-500ms)).isEmpty());
    // Now the first byte is known to be 500 ms later than the copy, so this send cannot have
    // caused it. The frame is marked as a duplicate and nothing is told.
    QVERIFY(ledger.handedOver(1, {{true, kBeacon, kSent}}).isEmpty());
    // Its late copies are not this send's either.
    QVERIFY(ledger.heard(Watcher::Radio, copyOf(kBeacon, "SP5DIH-2*,WIDE2*"), at(800ms)).isEmpty());
    QVERIFY(!ledger.allHeard());
    const QList<HeardVerdict> verdicts = ledger.close(1, 60);
    QCOMPARE(verdicts.size(), 1);
    QVERIFY(!verdicts[0].heard());
    QCOMPARE(verdicts[0].duplicateAfter, std::optional(500ms));
    QCOMPARE(closingLine(verdicts[0]),
             "Bikon " + clock(kSent) +
                 ": nieusłyszany w ciągu 60 s – ta sama ramka wyszła lub była słyszana 0,50 s "
                 "wcześniej, a digipeatery i serwery APRS-IS odrzucają powtórzenie w ciągu 30 s");
    QCOMPARE(unheardSummary(verdicts[0]), "Bikon: nieusłyszany (duplikat)");
    QCOMPARE(ledger.framesWatched(), 1);
    QCOMPARE(ledger.framesHeard(), 0);

    // 30 s after the last copy the same frame is news again.
    sendNow(ledger, 2, {kBeacon}, at(29'499ms));
    QVERIFY(ledger.close(2, 60).value(0).duplicateAfter);
    // Exactly 30,000 ms after the second send: the limit itself no longer counts as a repetition,
    // and the copy at 61,000 ms is credited to this send.
    sendNow(ledger, 3, {kBeacon}, at(29'499ms + 30'000ms));
    QList<HeardCopy> news = ledger.heard(Watcher::Radio, repeated, at(61'000ms));
    QCOMPARE(news.size(), 1);
    QVERIFY(ledger.close(3, 60).value(0).heard());
}

void HeardTest::overlappingSendsCreditTheOldest()
{
    // F9 twice, 1.5 s apart: the network repeated the first one only.
    HeardLedger ledger;
    sendNow(ledger, 1, {kBeacon}, kSent);
    sendNow(ledger, 2, {kBeacon}, at(1'500ms));
    const QList<HeardCopy> news =
        ledger.heard(Watcher::Radio, copyOf(kBeacon, "SP5DIG-1*,WIDE2*"), at(2'000ms));
    QCOMPARE(news.size(), 1);
    // Both sends are open and the copy fits both, but it goes to the first: the delay is 2,000 ms
    // and not the 500 ms since the second.
    QCOMPARE(news[0].sentAt, kSent);
    QCOMPARE(news[0].delay, 2'000ms);
    QVERIFY(ledger.allHeard() == false);
    const QList<HeardVerdict> first = ledger.close(1, 60);
    QVERIFY(first.value(0).heard());
    const QList<HeardVerdict> second = ledger.close(2, 60);
    QVERIFY(!second.value(0).heard());
    // The second send is measured against the first byte of the first one, 1,500 ms earlier.
    // Without this its verdict would only say unheard and give no reason.
    QCOMPARE(second.value(0).duplicateAfter, std::optional(1'500ms));
    QCOMPARE(ledger.framesWatched(), 2);
    QCOMPARE(ledger.framesHeard(), 1);
}

void HeardTest::stampedObjectsCompareExactly()
{
    HeardLedger ledger;
    sendNow(ledger, 1, {kBeacon, kObject}, kSent);
    Frame otherStamp = copyOf(kObject, "SP5DIG-1*,WIDE1*");
    // The stamp is part of the information, so the same object with another time is another frame,
    // and its copy tells nothing about this send.
    otherStamp.information.replace("311315z", "010101z");
    QVERIFY(ledger.heard(Watcher::Radio, otherStamp, at(1'000ms)).isEmpty());
    const QList<HeardCopy> news =
        ledger.heard(Watcher::Radio, copyOf(kObject, "SP5DIG-1*,WIDE1*"), at(1'200ms));
    QCOMPARE(news.size(), 1);
    // The entry is the number given to add(), here 1 for the object. The text names the object
    // without the spaces that pad it to nine characters.
    QCOMPARE(news[0].entry, 1);
    QCOMPARE(heardLine(news[0]), "Obiekt TESTREP z " + clock(kSent) +
                                     " usłyszany w eterze po 1,2 s: powtórzony przez SP5DIG-1");
    // Another destination is another frame too.
    Frame otherDestination = copyOf(kBeacon, "SP5DIG-1*,WIDE2*");
    otherDestination.destination = "APRS";
    QVERIFY(ledger.heard(Watcher::Radio, otherDestination, at(1'300ms)).isEmpty());
    const QList<HeardVerdict> verdicts = ledger.close(1, 60);
    // Each frame that went out gets a verdict, heard or not, in the order of the entries.
    QCOMPARE(verdicts.size(), 2);
    QVERIFY(!verdicts[0].heard());
    QVERIFY(verdicts[1].heard());
}

void HeardTest::earlyCopyWaitsForTheHandOver()
{
    // The server passes the frame on before the send's result is back.
    HeardLedger ledger;
    ledger.add(1, {{0, kBeacon}}, false, {Watcher::AprsIs});
    // The copy is later than kSent, but the ledger learns kSent only at the hand-over, so it has
    // to wait like the early copy of a duplicate.
    QVERIFY(
        ledger.heard(Watcher::AprsIs, copyOf(kBeacon, "WIDE2-1,qAC,T2POLAND"), at(50ms)).isEmpty());
    // The first byte turns out to be 50 ms before the copy, so the waiting copy is credited now
    // and comes back as the result of the hand-over. A caller that ignores this result would lose
    // the news.
    const QList<HeardCopy> news = ledger.handedOver(1, {{true, kBeacon, kSent}});
    QCOMPARE(news.size(), 1);
    QCOMPARE(heardLine(news[0]), "Bikon z " + clock(kSent) +
                                     " usłyszany po 0,05 s: wprost do APRS-IS, serwer T2POLAND");
    QVERIFY(ledger.allHeard());
}

void HeardTest::eachStationIsNewsOnceAndTheLogIsBounded()
{
    HeardLedger ledger;
    sendNow(ledger, 1, {kBeacon}, kSent);
    QCOMPARE(ledger.heard(Watcher::Radio, copyOf(kBeacon, "SP5DIG-1*,WIDE2*"), at(1s)).size(), 1);
    // The same digipeater again is a duplicate; the other watcher tells its own first copy.
    QVERIFY(ledger.heard(Watcher::Radio, copyOf(kBeacon, "SP5DIG-1*,WIDE2*"), at(2s)).isEmpty());
    // What is news is kept apart per watcher, so the same digipeater is told again when the copy
    // comes through APRS-IS.
    QCOMPARE(ledger.heard(Watcher::AprsIs, copyOf(kBeacon, "SP5DIG-1*,WIDE2*,qAR,SP5DIG-1"), at(2s))
                 .size(),
             1);
    // Forged copies naming new digipeaters: ten lines per watcher and window, then counted.
    int told = 0;
    for (int n = 0; n < 15; ++n) {
        const QByteArray digipeater = "SP5X" + QByteArray::number(10 + n) + '*';
        told += int(
            ledger.heard(Watcher::Radio, copyOf(kBeacon, digipeater + ",WIDE2*"), at(3s)).size());
    }
    // The radio had told one copy before the loop, so nine of its ten lines are left for the 15
    // new digipeaters. The line told for APRS-IS takes none of them.
    QCOMPARE(told, HeardLedger::kToldPerWindow - 1);
    const HeardVerdict verdict = ledger.close(1, 60).value(0);
    // 15 copies less the nine told leave six. The repeated copy of SP5DIG-1 is not among them, as
    // it was no news in the first place.
    QCOMPARE(verdict.leftOut, 6);
    QVERIFY2(closingLine(verdict).endsWith(" (w logu pominięto 6 kopii)"),
             qPrintable(closingLine(verdict)));
}

void HeardTest::failedAndRefusedFramesAreNotCounted()
{
    HeardLedger ledger;
    ledger.add(1, {{0, kBeacon}, {1, kObject}}, true, {Watcher::Radio});
    // The beacon never went out (the channel refused it): not heard, and not unheard.
    ledger.handedOver(1, {{false, kBeacon, kSent}, {true, kObject, kSent}});
    QVERIFY(ledger.heard(Watcher::Radio, copyOf(kBeacon, "SP5DIG-1*,WIDE2*"), at(1s)).isEmpty());
    const QList<HeardVerdict> verdicts = ledger.close(1, 30);
    QCOMPARE(verdicts.size(), 1);
    // The object keeps its entry number 1 although its verdict is now the first in the list, so
    // look at entry and not at the position.
    QCOMPARE(verdicts[0].entry, 1);
    QCOMPARE(ledger.framesWatched(), 1);

    ledger.add(2, {{0, kBeacon}}, true, {Watcher::Radio});
    // drop() forgets a send without verdicts and without counting its frames. Closing it
    // afterwards gives an empty list.
    ledger.drop(2);
    QVERIFY(!ledger.isOpen());
    QVERIFY(ledger.close(2, 30).isEmpty());
    QCOMPARE(ledger.framesWatched(), 1);
    // After its window nothing of a send is news any more.
    QVERIFY(ledger.heard(Watcher::Radio, copyOf(kObject, "SP5DIG-1*,WIDE1*"), at(2s)).isEmpty());
}

void HeardTest::everythingHeardEndsTheWait()
{
    HeardLedger ledger;
    // With no send open the answer is no, so an empty ledger cannot be taken for a finished wait.
    QVERIFY(!ledger.allHeard());
    ledger.add(1, {{0, kBeacon}, {1, kObject}}, true, {Watcher::Radio});
    // Frames not handed over yet count as still to be heard; otherwise the wait could end before
    // the send did.
    QVERIFY(!ledger.allHeard());
    ledger.handedOver(1, {{true, kBeacon, kSent}, {true, kObject, kSent}});
    ledger.heard(Watcher::Radio, copyOf(kBeacon, "SP5DIG-1*,WIDE2*"), at(1s));
    QVERIFY(!ledger.allHeard());
    ledger.heard(Watcher::Radio, copyOf(kObject, "SP5DIG-1*,WIDE1*"), at(1s));
    QVERIFY(ledger.allHeard());
    // Having heard everything does not close the send; its verdicts are still to be fetched with
    // close().
    QCOMPARE(ledger.openSends(), QList<int>{1});
}

void HeardTest::delays_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<QString>("text");
    QTest::addRow("none") << 0 << "0,00 s";
    QTest::addRow("a few milliseconds") << 4 << "0,00 s";
    // Below a second there are two decimals, rounded to the nearest: 46 ms becomes 0,05 and 4 ms
    // becomes 0,00.
    QTest::addRow("hundredths") << 46 << "0,05 s";
    QTest::addRow("just below a second") << 994 << "0,99 s";
    // 996 ms rounds to a full second, so it has to appear with one decimal like the longer delays,
    // not as "1,00 s". 994 ms stays below and keeps two.
    QTest::addRow("a second, rounded") << 996 << "1,0 s";
    QTest::addRow("tenths") << 3'249 << "3,2 s";
    // A half is rounded up: 12,550 ms gives 12,6.
    QTest::addRow("long") << 12'550 << "12,6 s";
}

void HeardTest::delays()
{
    QFETCH(int, ms);
    QFETCH(QString, text);
    QCOMPARE(delayText(std::chrono::milliseconds(ms)), text);
}

void HeardTest::closingLines_data()
{
    QTest::addColumn<QByteArray>("path"); // the frame's path
    QTest::addColumn<QList<Watcher>>("watchers");
    QTest::addColumn<QList<QByteArray>>("copies"); // path, then the delay in ms: "path|ms"
    QTest::addColumn<QString>("line");

    const QString time = clock(kSent);
    // The air comes first in the text although its copy came later, at 2.0 s against 1.1 s.
    // N0DIG-1 appears twice because it both repeated the frame and gated it.
    QTest::addRow("both watchers")
        << QByteArray("N0DIG-1,WIDE2-1") << QList<Watcher>{Watcher::Radio, Watcher::AprsIs}
        << QList<QByteArray>{"N0DIG-1*,WIDE2-1|2000", "N0DIG-1*,WIDE2-1,qAR,N0DIG-1|1100"}
        << "Bikon " + time +
               ": eter – N0DIG-1 po 2,0 s (ścieżka N0DIG-1*,WIDE2-1); APRS-IS – przez N0DIG-1, "
               "iGate N0DIG-1 (qAR) po 1,1 s";
    // Once one watcher heard the frame, the other is named too, with "nic" for nothing.
    QTest::addRow("the air only heard it")
        << QByteArray("WIDE2-1") << QList<Watcher>{Watcher::Radio, Watcher::AprsIs}
        << QList<QByteArray>{"SP5DIG-1*,WIDE2*|800"}
        << "Bikon " + time +
               ": eter – SP5DIG-1 po 0,80 s (ścieżka SP5DIG-1*,WIDE2*); APRS-IS – nic";
    QTest::addRow("nobody heard it")
        << QByteArray("WIDE2-1") << QList<Watcher>{Watcher::Radio} << QList<QByteArray>{}
        << "Bikon " + time + ": nieusłyszany w ciągu 60 s";
    // When nothing was heard, an entry in the frame's own path that stops it on the way is given
    // as the reason.
    QTest::addRow("the path keeps it off APRS-IS")
        << QByteArray("WIDE2-1,NOGATE") << QList<Watcher>{Watcher::AprsIs} << QList<QByteArray>{}
        << "Bikon " + time +
               ": nieusłyszany w ciągu 60 s – ścieżka zawiera NOGATE: iGate'y i serwery APRS-IS "
               "nie przekazują takiej ramki";
    // An empty list of watchers must not read as if the network had failed to repeat the frame.
    QTest::addRow("nobody listened")
        << QByteArray("WIDE2-1") << QList<Watcher>{} << QList<QByteArray>{}
        << "Bikon " + time +
               ": nieusłyszany w ciągu 60 s – nikt "
               "nie nasłuchiwał";
}

void HeardTest::closingLines()
{
    QFETCH(QByteArray, path);
    QFETCH(QList<Watcher>, watchers);
    QFETCH(QList<QByteArray>, copies);
    QFETCH(QString, line);

    const Frame frame = copyOf(kBeacon, path);
    HeardLedger ledger;
    sendNow(ledger, 1, {frame}, kSent, true, watchers);
    for (const QByteArray &copy : copies) {
        const QList<QByteArray> parts = copy.split('|');
        const QByteArray copyPath = parts[0];
        // Only a copy from APRS-IS has a q construct, so the path itself shows which watcher is to
        // report it.
        const Watcher watcher = copyPath.contains(",q") ? Watcher::AprsIs : Watcher::Radio;
        // Every listed copy has to be news; one swallowed by the ledger would make the closing
        // line wrong in a way that is harder to trace.
        QCOMPARE(ledger
                     .heard(watcher, copyOf(frame, copyPath),
                            at(std::chrono::milliseconds(parts[1].toInt())))
                     .size(),
                 1);
    }
    QCOMPARE(closingLine(ledger.close(1, 60).value(0)), line);
}

void HeardTest::summaries()
{
    HeardLedger ledger;
    sendNow(ledger, 1, {kBeacon}, kSent);
    QList<HeardCopy> told =
        ledger.heard(Watcher::AprsIs, copyOf(kBeacon, "WIDE2-1,qAo,N0DIG-1"), at(1'100ms));
    QCOMPARE(heardSummary(told), "Bikon: iGate N0DIG-1");
    // The list grows over the send, and the summary is always made from all the copies told so
    // far.
    told += ledger.heard(Watcher::Radio, copyOf(kBeacon, "N0DIG-1*,WIDE2*"), at(2'000ms));
    // The repeat on the air stands before the iGate although it was heard second. The summary
    // gives whole seconds, "2 s", where the log line has "2,0 s".
    QCOMPARE(heardSummary(told), "Bikon: powtórzony przez N0DIG-1 po 2 s, iGate N0DIG-1");
    // The short text starts with the time the copy was heard, kSent plus 2 s, while heardLine()
    // gives the time of the send.
    QCOMPARE(heardShort(told.last()),
             clock(at(2'000ms)) + " w eterze po 2,0 s: powtórzony przez N0DIG-1");
    QCOMPARE(heardSummary({}), QString());
    QCOMPARE(tallyText(47, 50), "usłyszano 47 z 50");
}

void HeardTest::blockingEntriesOfAPath()
{
    QCOMPARE(blockingEntries("WIDE2-1"), QStringList());
    QCOMPARE(blockingEntries("WIDE2-1,NOGATE"), QStringList{"NOGATE"});
    // All such entries are returned in the order of the path, and the star of a used one is left
    // out, so TCPIP* gives TCPIP.
    QCOMPARE(blockingEntries("RFONLY,TCPIP*"), (QStringList{"RFONLY", "TCPIP"}));
}

// The macro defines main(), so this test has to be built as a program of its own, apart from the
// other tests.
QTEST_GUILESS_MAIN(HeardTest)
#include "test_heard.moc"
