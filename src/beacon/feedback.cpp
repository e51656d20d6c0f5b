/*
 * Turns channel results, login verdicts and the scheduler's counters into short Polish texts for
 * the operator. outcomeSummary words how a send ended and nextSendText how long the next one is
 * away; countText picks the plural for the counted nouns in both. The two Forms functions run the
 * same wording code on sample values and return the texts as lists, so a changed wording shows up
 * there too. No state is kept between calls.
 */
#include "feedback.h"

#include "aprs/passcode.h"

#include <QList>
#include <algorithm>
#include <limits>

namespace {

QString clock(const QTime &at)
{
    return at.toString(QStringLiteral("HH:mm:ss"));
}

QString failureText(ChannelResult::Outcome outcome)
{
    using Outcome = ChannelResult::Outcome;
    // Sent has no failure to name and gives an empty text. There is no default branch, so a
    // compiler that warns about unhandled enumerators points here when an Outcome is added.
    switch (outcome) {
    case Outcome::Sent:
        break;
    case Outcome::Refused:
        return QStringLiteral("odmowa (znak lub hasło)");
    case Outcome::InvalidSpeed:
        return QStringLiteral("zła prędkość");
    case Outcome::ConnectFailed:
        return QStringLiteral("brak połączenia");
    case Outcome::OpenFailed:
        return QStringLiteral("nie można otworzyć portu");
    case Outcome::ConfigureFailed:
        return QStringLiteral("nie można ustawić portu");
    case Outcome::NotDelivered:
        return QStringLiteral("nie wszystko wysłano");
    case Outcome::Interrupted:
        return QStringLiteral("przerwano");
    case Outcome::FramesRefused:
        return QStringLiteral("ramki odrzucone");
    }
    return {};
}

QString entryName(int entry)
{
    return entry == 0 ? QStringLiteral("bikon") : QStringLiteral("obiekt %1").arg(entry);
}

// "bikon", "bikon, obiekt 2", and from three entries on "bikon + 3 obiekty".
QString entriesText(const QList<int> &entries)
{
    if (entries.size() <= 2) {
        QStringList names;
        for (const int entry : entries)
            names.append(entryName(entry));
        return names.join(QStringLiteral(", "));
    }
    // Everything after the first entry is counted as an object, so the beacon, entry 0, has to
    // lead the list: 0, 1, 2, 3 gives "bikon + 3 obiekty", and 1, 2, 3 gives "obiekt 1 + 2
    // obiekty".
    return QStringLiteral("%1 + %2").arg(entryName(entries.first()),
                                         countText(entries.size() - 1, QStringLiteral("obiekt"),
                                                   QStringLiteral("obiekty"),
                                                   QStringLiteral("obiektów")));
}

QString nextSendFor(const QList<int> &entries, int seconds, std::chrono::seconds spacing = {})
{
    // Has to come first: with no entries nextSendText passes the largest int as `seconds`, which
    // must not be shown as a time.
    if (entries.isEmpty())
        return QStringLiteral("Następna: nic (brak interwałów)");
    // Minutes do not roll over into hours: 160 seconds read "02:40" and 3600 read "60:00".
    QString text = QStringLiteral("Następna: %1 za %2:%3")
                       .arg(entriesText(entries))
                       .arg(seconds / 60, 2, 10, QLatin1Char('0'))
                       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    // The spacing lies between the frames of one send, so a single entry does not show it.
    if (entries.size() > 1 && spacing.count() > 0)
        text += QStringLiteral(", co %1 s").arg(spacing.count());
    return text;
}

} // namespace

QString loginVerdictText(LoginVerdict verdict)
{
    switch (verdict) {
    case LoginVerdict::None:
        break;
    case LoginVerdict::Verified:
        return QStringLiteral("Serwer APRS-IS: logowanie zweryfikowane.");
    case LoginVerdict::Unverified:
        return QStringLiteral("Serwer APRS-IS: logowanie NIEZWERYFIKOWANE – serwer nie przekaże "
                              "ramek dalej, sprawdź hasło.");
    }
    return {};
}

QString passcodeWarning(const QString &callSign, const QString &passcode)
{
    // A matching passcode ends the matter. Among the others "-1" is tested before the missing call
    // sign, so with both the operator reads that the passcode only allows receiving.
    if (passcodeMatches(callSign, passcode))
        return {};
    const QString base = QString::fromUtf8(passcodeBaseCall(callSign));
    if (passcode == QLatin1String("-1"))
        return QStringLiteral("Uwaga: hasło APRS-IS oznacza tylko odbiór – serwer nie przekaże "
                              "ramek dalej.");
    if (base.isEmpty())
        return QStringLiteral("Uwaga: brak znaku stacji – serwer APRS-IS nie przekaże ramek "
                              "dalej.");
    return QStringLiteral("Uwaga: hasło APRS-IS nie pasuje do znaku %1 – serwer nie przekaże "
                          "ramek dalej.")
        .arg(base);
}

QString countText(qsizetype count, const QString &one, const QString &few, const QString &many)
{
    // Polish takes the `few` form for numbers ending in 2 to 4, except those ending in 12 to 14.
    // So 1 gives "1 linię", 3 and 22 give "3 linie" and "22 linie", while 0, 5, 12, 21 and 112
    // take "linii". The first form is for exactly 1, which is why the whole count is compared and
    // not its last digit.
    const qsizetype tens = count % 100;
    const qsizetype ones = count % 10;
    const QString &word = count == 1                                           ? one
                          : ones >= 2 && ones <= 4 && (tens < 12 || tens > 14) ? few
                                                                               : many;
    return QStringLiteral("%1 %2").arg(count).arg(word);
}

QString linesText(qsizetype count)
{
    return countText(count, QStringLiteral("linię"), QStringLiteral("linie"),
                     QStringLiteral("linii"));
}

QString bytesText(qsizetype count)
{
    return countText(count, QStringLiteral("bajt"), QStringLiteral("bajty"),
                     QStringLiteral("bajtów"));
}

QString partText(qsizetype part, qsizetype all, const QString &one, const QString &many)
{
    // The noun follows the total, not the part: "1 z 1 ramki", but "1 z 3 ramek".
    return QStringLiteral("%1 z %2 %3").arg(part).arg(all).arg(all == 1 ? one : many);
}

QString framesPartText(qsizetype part, qsizetype all)
{
    return partText(part, all, QStringLiteral("ramki"), QStringLiteral("ramek"));
}

QString framesText(qsizetype count)
{
    return countText(count, QStringLiteral("ramkę"), QStringLiteral("ramki"),
                     QStringLiteral("ramek"));
}

OutcomeSummary outcomeSummary(Channel::Kind kind, const ChannelResult &result, const QTime &at)
{
    const bool server = kind == Channel::Kind::AprsIs;
    const bool submit = kind == Channel::Kind::AprsIsHttp;
    const bool kiss = kind == Channel::Kind::KissTcp || kind == Channel::Kind::KissSerial;
    OutcomeSummary summary;
    QString what = submit ? QStringLiteral("przyjęto %1").arg(framesText(result.linesHandedOver))
                   : kiss ? QStringLiteral("wysłano %1").arg(framesText(result.linesHandedOver))
                          : QStringLiteral("wysłano %1").arg(linesText(result.linesHandedOver));
    // The order sets what the operator sees: a failed outcome hides refusals, and refusals hide
    // the login verdict. Each of these branches replaces the plain count prepared above.
    if (!result.ok()) {
        what = failureText(result.outcome);
        summary.problem = true;
    } else if (!result.refusals.isEmpty()) {
        // Over KISS a refused frame is in the lines as well; elsewhere it is added.
        const qsizetype all = std::max(result.lines.size(),
                                       qsizetype(result.linesHandedOver + result.refusals.size()));
        // With 2 frames handed over and 1 refused, KISS has 3 lines and the sum is 3 as well;
        // elsewhere there are 2 lines and the sum gives the 3. Taking the larger avoids counting a
        // refused frame twice, and both read "2 z 3 ramek".
        what = QStringLiteral("wysłano %1").arg(framesPartText(result.linesHandedOver, all));
        summary.problem = true;
    } else if (server) {
        // Reached for a plain APRS-IS connection only. Without a verdict the text stays the count
        // of lines, and no problem is flagged.
        switch (result.loginVerdict) {
        case LoginVerdict::Verified:
            what = QStringLiteral("zweryfikowano");
            break;
        case LoginVerdict::Unverified:
            what = QStringLiteral("NIEZWERYFIKOWANO");
            summary.problem = true;
            break;
        case LoginVerdict::None:
            break;
        }
    }
    // All three texts go in with one arg call, so a percent sign and digit inside one of them is
    // not taken for a placeholder.
    summary.text = QStringLiteral("%1: %2 %3").arg(Channel::kindName(kind), what, clock(at));
    return summary;
}

QStringList outcomeSummaryForms()
{
    using Outcome = ChannelResult::Outcome;
    // A send holds the beacon or up to five objects.
    constexpr int kMostFrames = 5;
    // The clock format gives eight characters for any valid time, so one sample time is enough.
    const QTime widest(0, 0, 0);
    QStringList forms;
    for (const Channel::Kind kind : Channel::kKinds) {
        for (const Outcome outcome :
             {Outcome::Sent, Outcome::Refused, Outcome::InvalidSpeed, Outcome::ConnectFailed,
              Outcome::OpenFailed, Outcome::ConfigureFailed, Outcome::NotDelivered,
              Outcome::Interrupted, Outcome::FramesRefused}) {
            ChannelResult result;
            result.outcome = outcome;
            forms.append(outcomeSummary(kind, result, widest).text);
        }
        // Each count is worded first without and then with one refusal, since the two take
        // different nouns and endings.
        for (int sent = 0; sent <= kMostFrames; ++sent) {
            ChannelResult result;
            result.linesHandedOver = sent;
            forms.append(outcomeSummary(kind, result, widest).text);
            result.refusals.append(QString());
            forms.append(outcomeSummary(kind, result, widest).text);
        }
        for (const QByteArray verdict :
             {"# logresp N0CALL verified", "# logresp N0CALL unverified"}) {
            ChannelResult result;
            result.receivedText = verdict;
            forms.append(outcomeSummary(kind, result, widest).text);
        }
    }
    forms.removeDuplicates();
    return forms;
}

QString nextSendText(const Scheduler &scheduler, const Configuration &configuration,
                     int secondsIntoMinute, std::chrono::seconds spacing)
{
    // A group goes out at the tick that brings its counter to its number; a counter kept at
    // or past it (the tick ended early) goes at the next tick.
    int soonest = std::numeric_limits<int>::max();
    QList<int> entries;
    for (const int group : Scheduler::kGroups) {
        const QList<int> due = Scheduler::dueEntries(configuration, group);
        if (due.isEmpty())
            continue;
        // For group 10 with its counter at 7, three ticks are left; at 20 seconds into the minute
        // that is two whole minutes and the 40 seconds to the next tick, so 160. A counter already
        // at 10 would give 0 ticks, which the lower bound lifts to 1, so 40 seconds. The clamp on
        // the seconds keeps the part up to the next tick between 1 and 60.
        const int ticks = std::max(group - scheduler.counter(group), 1);
        const int seconds = (ticks - 1) * 60 + (60 - std::clamp(secondsIntoMinute, 0, 59));
        // A sooner group throws out the entries gathered so far, and a group due at the same tick
        // adds its own to them, as they go out together.
        if (seconds < soonest) {
            soonest = seconds;
            entries.clear();
        }
        if (seconds == soonest)
            entries.append(due);
    }
    // Groups that fall due together add their entries group by group, so the beacon may stand
    // behind an object. Sorting puts entry 0 first, as entriesText needs.
    std::sort(entries.begin(), entries.end());
    return nextSendFor(entries, soonest, spacing);
}

QStringList nextSendForms()
{
    // The longest wait is a whole hour; every count of entries, led by the beacon or not.
    constexpr int kLongest = 60 * 60;
    QStringList forms{nextSendFor({}, 0)};
    // The list grows by one entry per step, and a text is taken at each length: from entry 0 it
    // starts with the beacon alone, from entry 1 with the first object alone. Both the form
    // without spacing and the one with the longest spacing are taken; for a single entry they are
    // the same text.
    for (int first = 0; first <= 1; ++first) {
        QList<int> entries;
        for (int entry = first; entry < Scheduler::kEntries; ++entry) {
            entries.append(entry);
            forms.append(nextSendFor(entries, kLongest));
            forms.append(
                nextSendFor(entries, kLongest, std::chrono::seconds(FrameSpacer::kLongestSeconds)));
        }
    }
    return forms;
}
