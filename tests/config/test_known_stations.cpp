#include "config/known_stations.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QDateTime minute(int n)
{
    return QDateTime::fromString("2026-12-31T10:00:00Z", Qt::ISODate).addSecs(60 * n);
}

KnownStation station(const QString &call, int heardAt, double latitude = 52.0)
{
    return {call, {latitude, 21.0}, minute(heardAt), u'/', u'#'};
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class KnownStationsTest : public QObject {
    Q_OBJECT

private slots:
    void savedAndReadBack();
    void oldestDropped();
    void renewedStationMoves();
    void frameNoted();
    void refusedEntries();
    void damagedSetAside_data();
    void damagedSetAside();
    void missingFileIsEmpty();
};

void KnownStationsTest::savedAndReadBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("data/taviron/known-stations.txt");
    KnownStations known(path);
    QVERIFY(known.note(station("SP5DIG-1", 2, 52.123456)));
    QVERIFY(known.note(station("SP5IGT-10", 1, -33.5)));
    QCOMPARE(known.save(), QString());

    KnownStations again(path);
    const KnownStations::LoadResult result = again.load();
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(again.all().size(), 2);
    // Kept in the order heard: the one heard first comes first.
    QCOMPARE(again.all()[0].callsign, "SP5IGT-10");
    QCOMPARE(again.all()[1], station("SP5DIG-1", 2, 52.123456));
    QCOMPARE(again.find("SP5IGT-10")->point.latitude, -33.5);
    QVERIFY(!again.find("SP5XYZ"));
    // Written atomically: nothing is left beside the file.
    QCOMPARE(QDir(dir.filePath("data/taviron")).entryList(QDir::Files),
             QStringList{"known-stations.txt"});
}

void KnownStationsTest::oldestDropped()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("known.txt");
    KnownStations known(path, 3);
    for (int i = 0; i < 5; ++i)
        QVERIFY(known.note(station(QStringLiteral("SP%1ABC").arg(i), 10 + i)));
    QCOMPARE(known.all().size(), 3);
    QCOMPARE(known.all().first().callsign, "SP2ABC");
    QVERIFY(!known.find("SP0ABC"));
    QVERIFY(!known.find("SP1ABC"));
    // One heard before all of those kept is the first to go: it does not push out another.
    known.note(station("SP9OLD", 1));
    QCOMPARE(known.all().size(), 3);
    QVERIFY(!known.find("SP9OLD"));
    QVERIFY(known.find("SP2ABC"));
    QCOMPARE(known.save(), QString());

    // A file holding more stations than the list may is not taken.
    KnownStations smaller(path, 2);
    QVERIFY(!smaller.load().ok);
    QVERIFY(smaller.all().isEmpty());
}

void KnownStationsTest::renewedStationMoves()
{
    QTemporaryDir dir;
    KnownStations known(dir.filePath("known.txt"), 2);
    known.note(station("SP5AAA", 1));
    known.note(station("SP5BBB", 2));
    // Heard again (moved): it is now the newest, so the other one goes first.
    QVERIFY(known.note(station("SP5AAA", 3, 53.0)));
    QVERIFY(!known.note(station("SP5AAA", 3, 53.0)));
    known.note(station("SP5CCC", 4));
    QCOMPARE(known.all().size(), 2);
    QVERIFY(!known.find("SP5BBB"));
    QCOMPARE(known.find("SP5AAA")->point.latitude, 53.0);
}

void KnownStationsTest::frameNoted()
{
    QTemporaryDir dir;
    KnownStations known(dir.filePath("known.txt"));
    QVERIFY(
        known.noteFrame({"SP5DIG-1", "APRS", "WIDE2-1", "!5220.00N/02100.00E#PHG5130"}, minute(0)));
    QCOMPARE(known.find("SP5DIG-1")->symbol, QChar('#'));
    QCOMPARE(known.find("SP5DIG-1")->point.latitude, 52 + 20.0 / 60);
    // An object's position is not its sender's.
    QVERIFY(!known.noteFrame({"SP5ABC", "APRS", "", ";TESTREP  *092345z5000.00N/02000.00E#"},
                             minute(1)));
    QVERIFY(!known.find("SP5ABC"));
}

void KnownStationsTest::refusedEntries()
{
    QTemporaryDir dir;
    KnownStations known(dir.filePath("known.txt"));
    // A name that could break a line of the file, and a place that is none.
    QVERIFY(!known.note(station("SP5\tX", 0)));
    QVERIFY(!known.note(station("sp5abc", 0)));
    QVERIFY(!known.note(station("SP5ABCDEFGH", 0)));
    QVERIFY(!known.note(station("SP5ABC", 0, 95.0)));
    QVERIFY(known.all().isEmpty());
}

void KnownStationsTest::damagedSetAside_data()
{
    QTest::addColumn<QByteArray>("content");

    const QByteArray header = "taviron known stations 1\n";
    QTest::addRow("another file") << QByteArray("[MAIN]\nlastfile=/tmp/x.conf\n");
    QTest::addRow("a line cut short")
        << header + "SP5DIG-1\t52.1\t21.0\t2026-12-31T10:00:00Z\t/#\nSP5IGT\t52.";
    QTest::addRow("latitude out of range")
        << header + "SP5DIG-1\t152.1\t21.0\t2026-12-31T10:00:00Z\t/#\n";
    QTest::addRow("not a time") << header + "SP5DIG-1\t52.1\t21.0\tyesterday\t/#\n";
    QTest::addRow("binary") << QByteArray("\x00\x01\x02garbage", 10);
    QTest::addRow("too large") << header + QByteArray(KnownStations::kMaxFileBytes, 'x');
}

void KnownStationsTest::damagedSetAside()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath("known.txt");
    QVERIFY(writeFile(path, content));

    KnownStations known(path);
    const KnownStations::LoadResult result = known.load();
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
    QVERIFY(known.all().isEmpty());
    QVERIFY(result.setAsideAs.startsWith(path + ".damaged-"));
    QVERIFY(!QFile::exists(path));
    // The damaged file is kept whole for whoever wants to look at it.
    QFile aside(result.setAsideAs);
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), content);

    // The list goes on from empty and its next save is a sound file again.
    QVERIFY(known.note(station("SP5DIG-1", 0)));
    QCOMPARE(known.save(), QString());
    KnownStations again(path);
    QVERIFY(again.load().ok);
    QCOMPARE(again.all().size(), 1);
}

void KnownStationsTest::missingFileIsEmpty()
{
    QTemporaryDir dir;
    KnownStations known(dir.filePath("nothing/known.txt"));
    const KnownStations::LoadResult result = known.load();
    QVERIFY(result.ok);
    QVERIFY(result.setAsideAs.isEmpty());
    QVERIFY(known.all().isEmpty());
}

QTEST_GUILESS_MAIN(KnownStationsTest)
#include "test_known_stations.moc"
