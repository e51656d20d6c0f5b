#include "channel.h"

#include "interrupt.h"

namespace {

using Outcome = ChannelResult::Outcome;

bool hasBlankOrControl(const QString &text)
{
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

QList<QByteArray> terminated(const QList<Frame> &frames, const QByteArray &lineEnd)
{
    QList<QByteArray> lines;
    lines.reserve(frames.size());
    for (const Frame &frame : frames)
        lines.append(lineText(frame) + lineEnd);
    return lines;
}

ChannelResult sendToServer(const ChannelRequest &request, const Interrupt &interrupt,
                           const ChannelSeams &seams)
{
    const AprsIsTarget &server = request.channel.server;
    ChannelResult result;
    result.lines = terminated(request.frames, request.rules.aprsIsLineEnd);
    const QString target = request.channel.target();

    if (const QString problem = loginFieldProblem(server.callSign, server.passcode);
        !problem.isEmpty()) {
        result.outcome = Outcome::Refused;
        result.error = QStringLiteral("Nie połączono z serwerem %1: %2").arg(target, problem);
        return result;
    }

    const AprsIsResult sent = sendAprsIs(server, result.lines, interrupt, seams.aprsIs);
    result.receivedText = sent.receivedText;
    if (sent.interrupted) {
        result.outcome = Outcome::Interrupted;
        result.error = QStringLiteral("Połączenie z serwerem %1 przerwane.").arg(target);
    } else if (!sent.connected) {
        result.outcome = Outcome::ConnectFailed;
        result.error =
            QStringLiteral("Nie można połączyć się z serwerem %1: %2").arg(target, sent.error);
    } else if (!sent.error.isEmpty()) {
        result.outcome = Outcome::NotDelivered;
        result.error = QStringLiteral("Serwer %1 nie otrzymał ramek: %2").arg(target, sent.error);
    } else {
        result.linesHandedOver = int(result.lines.size());
    }
    return result;
}

ChannelResult sendToPort(const ChannelRequest &request, const Interrupt &interrupt,
                         const ChannelSeams &seams)
{
    const SendRules &rules = request.rules;
    SerialSend send;
    send.port = request.channel.port;
    send.speed = request.channel.speed;
    send.lines = terminated(request.frames, rules.serialLineEnd);
    send.stopBits = rules.stopBits;
    send.pauseBeforeEachLine = rules.pauseBeforeEachLine;
    send.trimSpeed = rules.trimSpeed;

    SerialPause pause;
    if (seams.pause)
        pause = [&](std::chrono::milliseconds duration) {
            return seams.pause(interrupt, duration);
        };
    const SerialSendResult sent = sendSerial(send, interrupt, seams.serialWriteLimit, pause);

    ChannelResult result;
    result.lines = send.lines;
    result.linesHandedOver = sent.linesWritten;
    result.error = sent.error;
    using SerialOutcome = SerialSendResult::Outcome;
    switch (sent.outcome) {
    case SerialOutcome::Sent:
        result.outcome = Outcome::Sent;
        break;
    case SerialOutcome::InvalidSpeed:
        result.outcome = Outcome::InvalidSpeed;
        break;
    case SerialOutcome::OpenFailed:
        result.outcome = Outcome::OpenFailed;
        break;
    case SerialOutcome::ConfigureFailed:
        result.outcome = Outcome::ConfigureFailed;
        break;
    case SerialOutcome::WriteFailed:
        result.outcome = Outcome::NotDelivered;
        break;
    case SerialOutcome::Interrupted:
        result.outcome = Outcome::Interrupted;
        break;
    }
    return result;
}

} // namespace

Channel Channel::fromSettings(const ConnectionSettings &settings, const QString &callSign)
{
    Channel channel;
    channel.kind = settings.connoption == QLatin1String("APRSIS") ? Kind::AprsIs : Kind::Serial;
    channel.port = settings.connoption;
    channel.speed = settings.pspeed;
    channel.server = {settings.ipoption, settings.portoption, callSign, settings.passcode};
    return channel;
}

bool Channel::isChosen(const QString &connoption)
{
    return !connoption.isEmpty() && connoption != QLatin1String("?");
}

QString Channel::target() const
{
    if (kind == Kind::AprsIs)
        return server.host + u':' + server.port;
    return QStringLiteral("\"%1\"").arg(port);
}

SendRules SendRules::beacon()
{
    return {"\r\n", "\n\r", StopBits::One, std::chrono::milliseconds(0), true};
}

SendRules SendRules::objects()
{
    return {"\r", "\r", StopBits::OneAndHalf, kSerialLinePause, false};
}

SendRules SendRules::scheduler()
{
    return {"\r\n", "\r", StopBits::OneAndHalf, kSerialLinePause, false};
}

QByteArray lineText(const Frame &frame)
{
    QByteArray text = frame.tnc2();
    text.replace('\r', ' ').replace('\n', ' ');
    return text;
}

QString loginFieldProblem(const QString &callSign, const QString &passcode)
{
    if (hasBlankOrControl(callSign))
        return QStringLiteral("znak stacji zawiera spację lub znak sterujący");
    if (hasBlankOrControl(passcode))
        return QStringLiteral("hasło zawiera spację lub znak sterujący");
    return {};
}

ChannelResult sendFrames(const ChannelRequest &request, const Interrupt &interrupt,
                         const ChannelSeams &seams)
{
    if (request.channel.kind == Channel::Kind::AprsIs)
        return sendToServer(request, interrupt, seams);
    return sendToPort(request, interrupt, seams);
}
