#pragma once

#include "config/configuration.h"
#include "scheduler.h"
#include "transport/channel.h"

#include <QByteArray>
#include <QString>
#include <QTime>
#include <chrono>

// What the operator is told about a send beyond the frames themselves: the server's
// verdict on the login, whether the passcode fits the callsign, the outcome in short for
// the status bar and what goes out next while START runs.

// The log line for a verdict; empty for None.
QString loginVerdictText(LoginVerdict verdict);

// The warning logged at an APRS-IS send when the passcode does not fit the callsign (or
// is "-1", receive only); empty when it fits. It never holds the passcode itself.
QString passcodeWarning(const QString &callSign, const QString &passcode);

// A count with its noun in the right Polish form: `one` for 1, `few` for 2-4, 22-24, ...
// and `many` for the rest (0, 5-21, 25-31, ...).
QString countText(qsizetype count, const QString &one, const QString &few, const QString &many);
// "1 linię", "2 linie", "5 linii": lines sent.
QString linesText(qsizetype count);
// "1 bajt", "2 bajty", "5 bajtów".
QString bytesText(qsizetype count);
// A part of a whole, the noun in the genitive after "z": `one` when the whole is 1, `many`
// otherwise ("0 z 1 ramki", "2 z 3 ramek", "1 z 21 ramek").
QString partText(qsizetype part, qsizetype all, const QString &one, const QString &many);
// "0 z 1 ramki", "2 z 5 ramek".
QString framesPartText(qsizetype part, qsizetype all);

struct OutcomeSummary {
    QString text;
    bool problem = false; // a failure, or frames a server will not pass on
};

// "1 ramkę", "2 ramki", "5 ramek": frames sent over KISS.
QString framesText(qsizetype count);

// A channel's last outcome in short, with the time it ended: "APRS-IS: zweryfikowano
// 12:03:05", "COM: wysłano 2 linie 12:03:05", "KISS-TCP: wysłano 1 ramkę 12:03:05",
// "APRS-IS: brak połączenia 12:03:05", "COM: wysłano 1 z 2 ramek 12:03:05" (one refused).
// A failure, a refused frame or an unverified login is a problem.
OutcomeSummary outcomeSummary(Channel::Kind kind, const ChannelResult &result, const QTime &at);
// Every form outcomeSummary() can take, for a field that must hold the widest of them.
QStringList outcomeSummaryForms();

// What goes out next while START runs and in how long: "Następna: bikon, obiekt 2 za
// 03:12"; more than two entries in short, "Następna: bikon + 3 obiekty za 04:12".
// `secondsIntoMinute` is how far the current minute of the ticks has gone (0-59). Frames
// held `spacing` apart say so: "Następna: bikon, obiekt 2 za 03:12, co 5 s".
QString nextSendText(const Scheduler &scheduler, const Configuration &configuration,
                     int secondsIntoMinute, std::chrono::seconds spacing = {});
// Every form nextSendText() can take, for a field that must hold the widest of them.
QStringList nextSendForms();
