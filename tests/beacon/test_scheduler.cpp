/*
 * Checks which interval groups fall due at a minute, which entries belong to a group, and which
 * interval texts earn a warning. No clock is involved: minutes are counted by calling
 * countMinute() in a loop, and the other two tests call static functions on a Configuration filled
 * in by hand. Entry 0 is the beacon and entries 1 to 5 are the objects, so objects[n] answers to
 * entry n + 1.
 */
#include "beacon/scheduler.h"

#include <QTest>

class SchedulerTest : public QObject {
    Q_OBJECT

private slots:
    void minuteTable_data();
    void minuteTable();
    void dueEntriesByExactText_data();
    void dueEntriesByExactText();
    void intervalWarning_data();
    void intervalWarning();
};

void SchedulerTest::intervalWarning_data()
{
    QTest::addColumn<QString>("interval");
    QTest::addColumn<bool>("object");
    QTest::addColumn<QString>("warning"); // empty: none
    const QString beacon = "Interwał: „%1” nie jest żadnym z 05, 10, 15, 20, 30, 60 – START "
                           "bikonu nie wyśle.";
    const QString object = "Interwał: „%1” nie jest żadnym z 05, 10, 15, 20, 30, 60 ani 00 – "
                           "START go nie wyśle.";
    for (const char *listed : {"05", "10", "15", "20", "30", "60"}) {
        QTest::addRow("beacon %s", listed) << listed << false << QString();
        QTest::addRow("object %s", listed) << listed << true << QString();
    }
    // For an object 00 means switched off and draws no warning; the same text for the beacon does,
    // as the next row shows.
    QTest::addRow("object switched off") << "00" << true << QString();
    QTest::addRow("beacon 00") << "00" << false << beacon.arg("00");
    QTest::addRow("typed 7") << "7" << false << beacon.arg("7");
    QTest::addRow("object typed 7") << "7" << true << object.arg("7");
    QTest::addRow("5 without its zero") << "5" << false << beacon.arg("5");
    QTest::addRow("45") << "45" << true << object.arg("45");
    // The trailing blank is part of the case: the text is compared as typed, so "10 " does not
    // pass for "10".
    QTest::addRow("blank after") << "10 " << false << beacon.arg("10 ");
    QTest::addRow("empty") << "" << true << object.arg("");
}

void SchedulerTest::intervalWarning()
{
    QFETCH(QString, interval);
    QFETCH(bool, object);
    QFETCH(QString, warning);
    QCOMPARE(Scheduler::intervalWarning(interval, object), warning);
    // Warned exactly when no group would ever send it.
    bool due = false;
    Configuration c;
    // Only one of the two carries the text under test. The lookup below asks for that entry alone,
    // so the value given to the other cannot sway the result.
    c.station.CallSignTiming = object ? "05" : interval;
    c.objects[0].Timing = object ? interval : "00";
    for (const int group : Scheduler::kGroups)
        due = due || Scheduler::dueEntries(c, group).contains(object ? 1 : 0);
    // Object "7" matches no group, so due stays false and a warning is required. Object "00"
    // leaves due false as well, but is the one case allowed to be silent.
    QCOMPARE(warning.isEmpty(), due || (object && interval == "00"));
}

void SchedulerTest::minuteTable_data()
{
    QTest::addColumn<int>("minute");
    QTest::addColumn<QList<int>>("groups");
    QTest::addRow("1") << 1 << QList<int>();
    QTest::addRow("4") << 4 << QList<int>();
    QTest::addRow("5") << 5 << QList<int>{5};
    QTest::addRow("10") << 10 << QList<int>{5, 10};
    QTest::addRow("15") << 15 << QList<int>{5, 15};
    QTest::addRow("20") << 20 << QList<int>{5, 10, 20};
    QTest::addRow("25") << 25 << QList<int>{5};
    QTest::addRow("30") << 30 << QList<int>{5, 10, 15, 30};
    QTest::addRow("45") << 45 << QList<int>{5, 15};
    QTest::addRow("59") << 59 << QList<int>();
    QTest::addRow("60") << 60 << QList<int>{5, 10, 15, 20, 30, 60};
    // Past 60 the pattern starts over: 61 behaves like 1 and 65 like 5.
    QTest::addRow("61") << 61 << QList<int>();
    QTest::addRow("65") << 65 << QList<int>{5};
    QTest::addRow("120") << 120 << QList<int>{5, 10, 15, 20, 30, 60};
}

void SchedulerTest::minuteTable()
{
    QFETCH(int, minute);
    QFETCH(QList<int>, groups);
    Scheduler scheduler;
    QList<int> due;
    int shown = 0;
    // shown and due are overwritten on each turn, so only the last minute is compared; the earlier
    // turns are there to bring the scheduler to it. For minute 61 the last value shown must be (61
    // - 1) % 60 + 1 = 1, while minute 60 gives 60 and not 0.
    for (int m = 1; m <= minute; ++m) {
        shown = scheduler.countMinute();
        due = scheduler.dueGroups();
        // No due group is left unreported when the next minute is counted, so the table describes
        // a scheduler whose runs keep up.
        for (const int group : due)
            scheduler.groupRan(group);
    }
    QCOMPARE(due, groups);
    // The minutes shown run 1 to 60 and start again.
    QCOMPARE(shown, (minute - 1) % 60 + 1);
}

void SchedulerTest::dueEntriesByExactText_data()
{
    QTest::addColumn<QStringList>("intervals"); // the beacon, then objects 1 to 5
    QTest::addColumn<int>("group");
    QTest::addColumn<QList<int>>("entries");
    QTest::addRow("all on 05") << QStringList{"05", "05", "05", "05", "05", "05"} << 5
                               << QList<int>{0, 1, 2, 3, 4, 5};
    // Five texts that are close to 05 or empty are passed over; only the last one, object 5,
    // matches exactly.
    QTest::addRow("near misses") << QStringList{"5", "07", "", "00", " 05", "05"} << 5
                                 << QList<int>{5};
    QTest::addRow("mixed") << QStringList{"10", "05", "10", "60", "10", "00"} << 10
                           << QList<int>{0, 2, 4};
    // An entry belongs to its own group only. At minute 60 the groups 5 and 60 are both due, and a
    // 05 entry is sent through group 5, so it must not appear under 60 too.
    QTest::addRow("nothing due") << QStringList{"05", "00", "00", "00", "00", "00"} << 60
                                 << QList<int>();
}

void SchedulerTest::dueEntriesByExactText()
{
    QFETCH(QStringList, intervals);
    QFETCH(int, group);
    QFETCH(QList<int>, entries);
    Configuration configuration;
    configuration.station.CallSignTiming = intervals[0];
    for (int n = 0; n < kObjectCount; ++n)
        configuration.objects[n].Timing = intervals[n + 1];
    QCOMPARE(Scheduler::dueEntries(configuration, group), entries);
}

QTEST_GUILESS_MAIN(SchedulerTest)
#include "test_scheduler.moc"
