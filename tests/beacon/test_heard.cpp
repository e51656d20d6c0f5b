#include "beacon/heard.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

const Frame kBeacon{"N0CALL-1", "APZTAV", "WIDE2-1", "!5215.01N/02055.60E-Home station"};
const Frame kObject{"N0CALL-1", "APZTAV", "WIDE1-1",
                    ";TESTREP  *111111z5217.14N\\02056.32Er145.600MHz"};
// A comment with a line break goes out with a blank in its place.
const Frame kBroken{"N0CALL-1", "APZTAV", "WIDE2-1", "!5215.01N/02055.60E-two\nlines"};

Frame line(const QByteArray &text)
{
    const std::optional<Frame> frame = Frame::fromTnc2(text);
    if (!frame)
        qFatal("not a TNC2 line: %s", text.constData());
    return *frame;
}

const QDateTime kSent(QDate(2026, 12, 16), QTime(12, 0, 0), Qt::UTC);

} // namespace

// Matching copies heard on the network against the frames sent, the routes read from their
// paths, the texts told, and which copies are news.
class HeardTest : public QObject {
    Q_OBJECT

private slots:
    void matching_data();
    void matching();
    void linesFromAServer_data();
    void linesFromAServer();
    void texts_data();
    void texts();
    void ledgerTellsEachNewStationOnce();
    void ledgerKeepsEarlyCopiesAndDropsFailedSends();
};

void HeardTest::matching_data()
{
    QTest::addColumn<QByteArray>("heard");
    QTest::addColumn<int>("index"); // -1: not ours
    QTest::addColumn<QStringList>("digipeaters");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("via");

    using E = HeardRoute::Entry;
    const QByteArray info = kBeacon.information;
    QTest::addRow("own beacon, nobody repeated it")
        << "N0CALL-1>APZTAV,WIDE2-1:" + info << 0 << QStringList() << int(E::None) << "";
    QTest::addRow("own object, fixed stamp") << "N0CALL-1>APZTAV,WIDE1-1:" + kObject.information
                                             << 1 << QStringList() << int(E::None) << "";
    QTest::addRow("own object, current stamp")
        << QByteArray("N0CALL-1>APZTAV,WIDE1-1:;TESTREP  *161048z5217.14N\\02056.32Er145.600MHz")
        << 1 << QStringList() << int(E::None) << "";
    QTest::addRow("object stamp in hours, not days")
        << QByteArray("N0CALL-1>APZTAV:;TESTREP  *161048h5217.14N\\02056.32Er145.600MHz") << -1
        << QStringList() << 0 << "";
    QTest::addRow("another object of ours")
        << QByteArray("N0CALL-1>APZTAV:;TESTREQ  *111111z5217.14N\\02056.32Er145.600MHz") << -1
        << QStringList() << 0 << "";
    QTest::addRow("object with another position")
        << QByteArray("N0CALL-1>APZTAV:;TESTREP  *161048z5217.15N\\02056.32Er145.600MHz") << -1
        << QStringList() << 0 << "";
    QTest::addRow("a stranger's frame, same text")
        << "SP5XYZ>APZTAV,WIDE2-1:" + info << -1 << QStringList() << 0 << "";
    QTest::addRow("our source, another text")
        << QByteArray("N0CALL-1>APZTAV:!5215.01N/02055.60E-Other") << -1 << QStringList() << 0
        << "";
    QTest::addRow("another SSID of ours")
        << "N0CALL-2>APZTAV:" + info << -1 << QStringList() << 0 << "";
    QTest::addRow("via one digipeater") << "N0CALL-1>APZTAV,SP5DIG-1*,WIDE2*:" + info << 0
                                        << QStringList{"SP5DIG-1"} << int(E::None) << "";
    QTest::addRow("via two digipeaters")
        << "N0CALL-1>APZTAV,SP5DIG-1,SP5DIH-2*,WIDE2*:" + info << 0
        << QStringList{"SP5DIG-1", "SP5DIH-2"} << int(E::None) << "";
    QTest::addRow("path not used yet")
        << "N0CALL-1>APZTAV,SP5DIG-1,WIDE2-1:" + info << 0 << QStringList() << int(E::None) << "";
    QTest::addRow("repeated by an alias only") << "N0CALL-1>APZTAV,WIDE1*,WIDE2-1:" + info << 0
                                               << QStringList{"WIDE1"} << int(E::None) << "";
    QTest::addRow("gated by an iGate")
        << "N0CALL-1>APZTAV,SP5DIG-1*,WIDE2*,qAR,SP5IGT-10:" + info << 0 << QStringList{"SP5DIG-1"}
        << int(E::Gated) << "SP5IGT-10";
    QTest::addRow("gated, heard direct by the iGate")
        << "N0CALL-1>APZTAV,WIDE2-1,qAo,SP5IGT-10:" + info << 0 << QStringList() << int(E::Gated)
        << "SP5IGT-10";
    QTest::addRow("direct from the login") << "N0CALL-1>APZTAV,WIDE2-1,qAC,T2POLAND:" + info << 0
                                           << QStringList() << int(E::Direct) << "T2POLAND";
    QTest::addRow("direct, over the internet") << "N0CALL-1>APZTAV,TCPIP*,qAS,T2POLAND:" + info << 0
                                               << QStringList() << int(E::Direct) << "T2POLAND";
    QTest::addRow("line break went out as a blank")
        << QByteArray("N0CALL-1>APZTAV,SP5DIG-1*:!5215.01N/02055.60E-two lines") << 2
        << QStringList{"SP5DIG-1"} << int(E::None) << "";
}

void HeardTest::matching()
{
    QFETCH(QByteArray, heard);
    QFETCH(int, index);
    QFETCH(QStringList, digipeaters);
    QFETCH(int, entry);
    QFETCH(QString, via);

    const std::optional<HeardMatch> match = matchHeard({kBeacon, kObject, kBroken}, line(heard));
    if (index < 0) {
        QVERIFY(!match);
        return;
    }
    QVERIFY(match);
    QCOMPARE(match->index, index);
    QCOMPARE(match->route.digipeaters, digipeaters);
    QCOMPARE(int(match->route.entry), entry);
    QCOMPARE(match->route.via, via);
}

void HeardTest::linesFromAServer_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("frame");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("information");

    QTest::addRow("keep-alive") << QByteArray("# aprsc 2.1.14 16 Dec 2026 12:00:00 GMT") << false
                                << QByteArray() << QByteArray();
    QTest::addRow("no path") << QByteArray("N0CALL-1>APZTAV:>status") << true << QByteArray()
                             << QByteArray(">status");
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
    if (!frame)
        return;
    QCOMPARE(parsed->source, QByteArray("N0CALL-1"));
    QCOMPARE(parsed->destination, QByteArray("APZTAV"));
    QCOMPARE(parsed->path, path);
    QCOMPARE(parsed->information, information);
}

void HeardTest::texts_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("watcher");
    QTest::addColumn<int>("ms");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("summary");

    QTest::addRow("gated after a digipeater")
        << QByteArray("SP5DIG-1*,WIDE2*,qAR,SP5IGT-10") << int(Watcher::AprsIs) << 3'249
        << "Bikon usłyszany po 3,2 s: powtórzony przez SP5DIG-1, do APRS-IS przez iGate SP5IGT-10"
        << "usłyszany przez SP5DIG-1 po 3 s";
    QTest::addRow("gated, heard direct")
        << QByteArray("WIDE2-1,qAR,SP5IGT-10") << int(Watcher::AprsIs) << 12'500
        << "Bikon usłyszany po 12,5 s: do APRS-IS przez iGate SP5IGT-10"
        << "usłyszany przez SP5IGT-10 po 13 s";
    QTest::addRow("straight from the login")
        << QByteArray("WIDE2-1,qAC,T2POLAND") << int(Watcher::AprsIs) << 0
        << "Bikon usłyszany po 0,0 s: wprost do APRS-IS, serwer T2POLAND"
        << "usłyszany w APRS-IS po 0 s";
    QTest::addRow("on the air, two digipeaters")
        << QByteArray("SP5DIG-1,SP5DIH-2*,WIDE2*") << int(Watcher::Radio) << 2'050
        << "Bikon usłyszany w eterze po 2,1 s: powtórzony przez SP5DIG-1, SP5DIH-2"
        << "usłyszany przez SP5DIG-1 po 2 s";
}

void HeardTest::texts()
{
    QFETCH(QByteArray, path);
    QFETCH(int, watcher);
    QFETCH(int, ms);
    QFETCH(QString, line);
    QFETCH(QString, summary);

    const HeardRoute route = heardRoute(path);
    const auto delay = std::chrono::milliseconds(ms);
    QCOMPARE(heardLine(heardTitle(kBeacon), Watcher(watcher), delay, route), line);
    QCOMPARE(heardSummary(route, delay), summary);
    QCOMPARE(unheardLine(heardTitle(kObject), 60), "Obiekt TESTREP: nie usłyszany w ciągu 60 s");
}

void HeardTest::ledgerTellsEachNewStationOnce()
{
    HeardLedger ledger;
    ledger.add(1, {{0, kBeacon}, {3, kObject}});
    QVERIFY(ledger.isOpen());
    QVERIFY(ledger.handedOver(1, kSent, {true, true}).isEmpty());

    const QByteArray info = kBeacon.information;
    const QDateTime later = kSent.addMSecs(3'200);
    // The modem hearing the station itself is no news; a stranger's frame neither.
    QVERIFY(ledger.heard(Watcher::Radio, line("N0CALL-1>APZTAV,WIDE2-1:" + info), later).isEmpty());
    QVERIFY(ledger.heard(Watcher::Radio, line("SP5XYZ>APZTAV,SP5DIG-1*:" + info), later).isEmpty());

    QList<HeardLedger::News> news =
        ledger.heard(Watcher::Radio, line("N0CALL-1>APZTAV,SP5DIG-1*,WIDE2*:" + info), later);
    QCOMPARE(news.size(), 1);
    QCOMPARE(news[0].entry, 0);
    QCOMPARE(news[0].line, "Bikon usłyszany w eterze po 3,2 s: powtórzony przez SP5DIG-1");
    QCOMPARE(news[0].summary, "usłyszany przez SP5DIG-1 po 3 s");

    // The same digipeater again is a duplicate; a second one is news.
    QVERIFY(ledger.heard(Watcher::Radio, line("N0CALL-1>APZTAV,SP5DIG-1*,WIDE2*:" + info), later)
                .isEmpty());
    news = ledger.heard(Watcher::Radio, line("N0CALL-1>APZTAV,SP5DIG-1,SP5DIH-2*,WIDE2*:" + info),
                        later);
    QCOMPARE(news.size(), 1);
    QVERIFY(news[0].line.contains("SP5DIG-1, SP5DIH-2"));

    // The other watcher tells its first copy whatever the radio told.
    news = ledger.heard(Watcher::AprsIs,
                        line("N0CALL-1>APZTAV,SP5DIG-1*,WIDE2*,qAR,SP5IGT-10:" + info), later);
    QCOMPARE(news.size(), 1);
    QCOMPARE(news[0].watcher, Watcher::AprsIs);
    QCOMPARE(news[0].line, "Bikon usłyszany po 3,2 s: powtórzony przez SP5DIG-1, do APRS-IS "
                           "przez iGate SP5IGT-10");
    QVERIFY(ledger
                .heard(Watcher::AprsIs,
                       line("N0CALL-1>APZTAV,SP5DIG-1*,WIDE2*,qAR,SP5IGT-10:" + info), later)
                .isEmpty());
    QCOMPARE(ledger
                 .heard(Watcher::AprsIs,
                        line("N0CALL-1>APZTAV,SP5DIG-1*,WIDE2*,qAR,SP5IGU-10:" + info), later)
                 .size(),
             1);

    const QList<HeardLedger::Unheard> unheard = ledger.close(1, 60);
    QCOMPARE(unheard.size(), 1);
    QCOMPARE(unheard[0].entry, 3);
    QCOMPARE(unheard[0].line, "Obiekt TESTREP: nie usłyszany w ciągu 60 s");
    QVERIFY(!ledger.isOpen());
    QCOMPARE(ledger.framesWatched(), 2);
    QCOMPARE(ledger.framesHeard(), 1);
    // After its window nothing of the send is news any more.
    QVERIFY(ledger.heard(Watcher::Radio, line("N0CALL-1>APZTAV,SP5DIX*:" + info), later).isEmpty());
}

void HeardTest::ledgerKeepsEarlyCopiesAndDropsFailedSends()
{
    HeardLedger ledger;
    ledger.add(1, {{0, kBeacon}, {1, kObject}});
    // A copy can come back before the send's result does: it is told once the hand-over is.
    const QByteArray copy = "N0CALL-1>APZTAV,WIDE1-1,qAC,T2POLAND:" + kObject.information;
    QVERIFY(ledger.heard(Watcher::AprsIs, line(copy), kSent.addMSecs(100)).isEmpty());
    const QList<HeardLedger::News> news = ledger.handedOver(1, kSent.addMSecs(400), {false, true});
    QCOMPARE(news.size(), 1);
    // Heard before the hand-over was known: no delay at all, never a negative one.
    QCOMPARE(news[0].line, "Obiekt TESTREP usłyszany po 0,0 s: wprost do APRS-IS, serwer T2POLAND");
    // The beacon never went out (the channel refused it): it is not said to be unheard.
    QVERIFY(ledger.close(1, 30).isEmpty());
    QCOMPARE(ledger.framesWatched(), 1);
    QCOMPARE(ledger.framesHeard(), 1);

    ledger.add(2, {{0, kBeacon}});
    ledger.drop(2);
    QVERIFY(!ledger.isOpen());
    QVERIFY(ledger.close(2, 30).isEmpty());
    QCOMPARE(ledger.framesWatched(), 1);
}

QTEST_GUILESS_MAIN(HeardTest)
#include "test_heard.moc"
