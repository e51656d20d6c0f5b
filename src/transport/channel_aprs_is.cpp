/*
 * Sends planned frames to an APRS-IS server over TCP, and words the refusals and failures that the
 * HTTP submit port shares. A send checks the login fields before it connects, passes all lines to
 * sendAprsIs() in one call, and lets serverFailure() turn what came back into an outcome.
 */
#include "channel_send.h"

using Outcome = ChannelResult::Outcome;

// Leaves the result untouched when the fields are acceptable, so the caller can go on filling it.
bool refuseLogin(const AprsIsTarget &server, const QString &target, ChannelResult &result)
{
    const QString problem = loginFieldProblem(server.callSign, server.passcode);
    if (problem.isEmpty())
        return false;
    result.outcome = Outcome::Refused;
    result.error = QStringLiteral("Nie połączono z serwerem %1: %2").arg(target, problem);
    return true;
}

bool serverFailure(bool interrupted, bool connected, const QString &error, const QString &target,
                   ChannelResult &result)
{
    // The interruption is tested first, so it wins over any error text that came with it. After
    // that the error text alone decides: with none, the exchange counts as no failure, whatever
    // `connected` says.
    if (interrupted) {
        result.outcome = Outcome::Interrupted;
        result.error = QStringLiteral("Połączenie z serwerem %1 przerwane.").arg(target);
    } else if (!error.isEmpty() && !connected) {
        result.outcome = Outcome::ConnectFailed;
        result.error =
            QStringLiteral("Nie można połączyć się z serwerem %1: %2").arg(target, error);
    } else if (!error.isEmpty()) {
        result.outcome = Outcome::NotDelivered;
        result.error = QStringLiteral("Serwer %1 nie otrzymał ramek: %2").arg(target, error);
    } else {
        return false;
    }
    return true;
}

ChannelResult sendToServer(const ChannelRequest &request, const FramePlan &plan,
                           const Interrupt &interrupt, const ChannelSeams &seams)
{
    const AprsIsTarget &server = request.channel.server;
    ChannelResult result;
    const QString target = request.channel.target();

    if (refuseLogin(server, target, result))
        return result;

    const QList<QByteArray> lines = plan.bytes();
    const AprsIsResult sent =
        sendAprsIs(server, lines, interrupt, seams.aprsIs, request.verifiedLoginOnly,
                   [&seams, count = lines.size()] { framesGoOut(seams, count); });
    // Taken over before the outcome is judged, so that a failed send still shows what the server
    // said.
    result.receivedText = sent.receivedText;
    result.loginVerdict = loginVerdict(sent.receivedText);
    // On a failure the count stays 0; no partial count is given.
    if (!serverFailure(sent.interrupted, sent.connected, sent.error, target, result))
        result.linesHandedOver = int(lines.size());
    return result;
}
