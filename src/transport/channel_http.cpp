#include "aprs_is_http.h"
#include "channel_send.h"

QStringList submitVerdicts(const FramePlan &plan, const QList<HttpVerdict> &answers)
{
    QStringList verdicts;
    qsizetype answered = 0;
    for (const PlannedFrame &planned : plan.frames) {
        if (!planned.goesOut())
            verdicts.append(QStringLiteral("nie wysłana (tekst początkowy)"));
        else if (answered < answers.size())
            verdicts.append(answers[answered++].text());
        else
            break;
    }
    return verdicts;
}

// One request per frame that goes out, and the server's verdict on each.
ChannelResult sendToSubmitPort(const ChannelRequest &request, const FramePlan &plan,
                               const Interrupt &interrupt, const ChannelSeams &seams)
{
    const AprsIsTarget &server = request.channel.server;
    ChannelResult result;
    const QString target = request.channel.target();

    if (refuseLogin(server, target, result))
        return result;

    const QList<QByteArray> bodies = plan.bytes();
    // Each frame is a request of its own; they are all told as the first one begins.
    framesGoOut(seams, bodies.size());
    const AprsIsHttpResult sent = sendAprsIsHttp(server, bodies, interrupt, seams.aprsIs);
    result.verdicts = submitVerdicts(plan, sent.verdicts);
    qsizetype refused = 0;
    for (const HttpVerdict &verdict : sent.verdicts) {
        if (verdict.accepted())
            ++result.linesHandedOver;
        else
            ++refused;
    }
    const bool unanswered =
        !sent.verdicts.isEmpty() && sent.verdicts.last().kind == HttpVerdict::Kind::Unanswered;
    if (serverFailure(sent.interrupted, sent.connected, sent.error, target, result)) {
        // A request that went out unanswered may have been taken: the server is not said
        // to have missed it.
        if (unanswered && !sent.interrupted)
            result.error = QStringLiteral("Nie wiadomo, czy serwer %1 przyjął ramkę: %2")
                               .arg(target, sent.error);
    } else if (refused > 0) {
        result.outcome = ChannelResult::Outcome::NotDelivered;
        result.error = bodies.size() == 1
                           ? QStringLiteral("Serwer %1 nie przyjął ramki.").arg(target)
                           : QStringLiteral("Serwer %1 nie przyjął %2 z %3 ramek.")
                                 .arg(target)
                                 .arg(refused)
                                 .arg(bodies.size());
    }
    return result;
}
