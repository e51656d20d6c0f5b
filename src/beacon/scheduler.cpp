/*
 * Counts minutes for each interval group and seconds for the display, and matches groups to
 * configured entries by interval text. On a minute tick the owner calls countMinute(), then
 * dueGroups(), and groupRan() for each group handled. The second count runs on its own and never
 * triggers a minute.
 */
#include "scheduler.h"

#include <algorithm>

void Scheduler::reset()
{
    counts_.fill(0);
    secondCount_ = 0;
}

int Scheduler::countMinute()
{
    for (int &count : counts_)
        ++count;
    return counter(60);
}

QList<int> Scheduler::dueGroups() const
{
    QList<int> due;
    for (const int group : kGroups) {
        // A group not yet passed to groupRan() stays due on later ticks.
        if (counter(group) >= group)
            due.append(group);
    }
    return due;
}

void Scheduler::groupRan(int group)
{
    counts_[index(group)] = 0;
}

int Scheduler::counter(int group) const
{
    return counts_[index(group)];
}

int Scheduler::countSecond()
{
    // The sixtieth second is returned as 60 while the stored count is already 0.
    const int shown = ++secondCount_;
    if (secondCount_ == 60)
        secondCount_ = 0;
    return shown;
}

QString Scheduler::intervalText(int group)
{
    return QStringLiteral("%1").arg(group, 2, 10, QLatin1Char('0'));
}

const QString &Scheduler::interval(const Configuration &configuration, int entry)
{
    return entry == 0 ? configuration.station.CallSignTiming
                      : configuration.objects[entry - 1].Timing;
}

QList<int> Scheduler::dueEntries(const Configuration &configuration, int group)
{
    const QString text = intervalText(group);
    QList<int> due;
    for (int entry = 0; entry < kEntries; ++entry) {
        // Compared as text: "5" does not match "05".
        if (interval(configuration, entry) == text)
            due.append(entry);
    }
    return due;
}

QString Scheduler::intervalWarning(const QString &interval, bool object)
{
    QStringList texts;
    for (const int group : kGroups) {
        texts.append(intervalText(group));
        if (interval == texts.last())
            return {};
    }
    // For the beacon "00" still gets the warning.
    if (object && interval == QLatin1String("00"))
        return {};
    return QStringLiteral("Interwał: „%1” nie jest żadnym z %2%3 – START %4 nie wyśle.")
        .arg(interval, texts.join(QStringLiteral(", ")),
             object ? QStringLiteral(" ani 00") : QString(),
             object ? QStringLiteral("go") : QStringLiteral("bikonu"));
}

int Scheduler::index(int group)
{
    const auto at = std::find(kGroups.begin(), kGroups.end(), group);
    // Callers must pass a member of kGroups; release builds drop this check.
    Q_ASSERT(at != kGroups.end());
    return int(at - kGroups.begin());
}
