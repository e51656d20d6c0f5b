#pragma once

#include "config/configuration.h"

#include <QList>
#include <QString>
#include <array>

// The counts behind START: six interval groups counted in minute ticks, and the seconds
// display. Pure arithmetic: whoever owns it makes the ticks and sends what is due.
class Scheduler {
public:
    // The groups in the order a tick examines them, in minutes.
    static constexpr std::array<int, 6> kGroups = {5, 10, 15, 20, 30, 60};
    // Entries in the order a group examines them: the beacon, then objects 1 to 5.
    static constexpr int kEntries = 1 + kObjectCount;

    // All seven counters to 0 (START switched on or off).
    void reset();

    // One minute tick: every group's counter goes up by one. Returns the minutes to show.
    int countMinute();
    // The groups whose counter has reached their number, in examination order.
    QList<int> dueGroups() const;
    // The group ran (or was passed over): its counter goes back to 0.
    void groupRan(int group);
    int counter(int group) const;

    // One second tick: returns the seconds to show, 1 to 60.
    int countSecond();
    // Seconds counted since the last full minute, 0 to 59.
    int secondsIntoMinute() const { return secondCount_; }

    // The interval text that belongs to `group` ("05", "10", ...).
    static QString intervalText(int group);
    // Entries (0 the beacon, 1 to 5 the objects) whose interval text is exactly the group's.
    static QList<int> dueEntries(const Configuration &configuration, int group);
    // The interval text of entry `entry`.
    static const QString &interval(const Configuration &configuration, int entry);
    // Why START would never send an entry with this interval text (one typed outside the
    // lists, "7"); empty for a group's text and, for an object, for "00" (switched off).
    static QString intervalWarning(const QString &interval, bool object);

private:
    static int index(int group);

    std::array<int, kGroups.size()> counts_{}; // count5 ... count60, in group order
    int secondCount_ = 0;
};
