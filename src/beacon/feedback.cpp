#include "feedback.h"

#include "aprs/passcode.h"

#include <QList>
#include <algorithm>
#include <limits>

namespace {

QList<QByteArray> words(const QByteArray &line)
{
    QList<QByteArray> all;
    for (const QByteArray &word : line.simplified().split(' ')) {
        if (!word.isEmpty())
            all.append(word);
    }
    return all;
}

// The verdict word stands third: "#", "logresp", the callsign, then "verified," or
// "unverified,", the comma missing at the end of the line.
LoginVerdict lineVerdict(const QByteArray &line)
{
    QByteArray text = line.trimmed();
    if (!text.startsWith('#'))
        return LoginVerdict::None;
    text.remove(0, 1);
    const QList<QByteArray> w = words(text);
    if (w.size() < 3 || w[0].toLower() != "logresp")
        return LoginVerdict::None;
    QByteArray verdict = w[2].toLower();
    if (verdict.endsWith(','))
        verdict.chop(1);
    if (verdict == "verified")
        return LoginVerdict::Verified;
    if (verdict == "unverified")
        return LoginVerdict::Unverified;
    return LoginVerdict::None;
}

QString clock(const QTime &at)
{
    return at.toString(QStringLiteral("HH:mm:ss"));
}

QString failureText(ChannelResult::Outcome outcome)
{
    using Outcome = ChannelResult::Outcome;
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
    }
    return {};
}

QString entryName(int entry)
{
    return entry == 0 ? QStringLiteral("bikon") : QStringLiteral("obiekt %1").arg(entry);
}

} // namespace

LoginVerdict loginVerdict(const QByteArray &receivedText)
{
    QByteArray text = receivedText;
    text.replace('\r', '\n');
    LoginVerdict last = LoginVerdict::None;
    for (const QByteArray &line : text.split('\n')) {
        if (const LoginVerdict verdict = lineVerdict(line); verdict != LoginVerdict::None)
            last = verdict;
    }
    return last;
}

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

OutcomeSummary outcomeSummary(Channel::Kind kind, const ChannelResult &result, const QTime &at)
{
    const bool server = kind == Channel::Kind::AprsIs;
    const bool submit = kind == Channel::Kind::AprsIsHttp;
    const QString channel = server   ? QStringLiteral("APRS-IS")
                            : submit ? QStringLiteral("APRS-IS HTTP")
                                     : QStringLiteral("COM");
    OutcomeSummary summary;
    QString what = submit ? QStringLiteral("przyjęto %1")
                                .arg(countText(result.linesHandedOver, QStringLiteral("ramkę"),
                                               QStringLiteral("ramki"), QStringLiteral("ramek")))
                          : QStringLiteral("wysłano %1").arg(linesText(result.linesHandedOver));
    if (!result.ok()) {
        what = failureText(result.outcome);
        summary.problem = true;
    } else if (server) {
        switch (loginVerdict(result.receivedText)) {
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
    summary.text = QStringLiteral("%1: %2 %3").arg(channel, what, clock(at));
    return summary;
}

QString nextSendText(const Scheduler &scheduler, const Configuration &configuration,
                     int secondsIntoMinute)
{
    // A group goes out at the tick that brings its counter to its number; a counter kept at
    // or past it (the tick ended early) goes at the next tick.
    int soonest = std::numeric_limits<int>::max();
    QList<int> entries;
    for (const int group : Scheduler::kGroups) {
        const QList<int> due = Scheduler::dueEntries(configuration, group);
        if (due.isEmpty())
            continue;
        const int ticks = std::max(group - scheduler.counter(group), 1);
        const int seconds = (ticks - 1) * 60 + (60 - std::clamp(secondsIntoMinute, 0, 59));
        if (seconds < soonest) {
            soonest = seconds;
            entries.clear();
        }
        if (seconds == soonest)
            entries.append(due);
    }
    if (entries.isEmpty())
        return QStringLiteral("Następna: nic (brak interwałów)");
    std::sort(entries.begin(), entries.end());
    QStringList names;
    for (const int entry : entries)
        names.append(entryName(entry));
    return QStringLiteral("Następna: %1 za %2:%3")
        .arg(names.join(QStringLiteral(", ")))
        .arg(soonest / 60, 2, 10, QLatin1Char('0'))
        .arg(soonest % 60, 2, 10, QLatin1Char('0'));
}
