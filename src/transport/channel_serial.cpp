/*
 * Carries the text-mode serial send, and the conversions that the KISS serial channel uses too.
 * sendToPort() gathers port, speed, rules and lines into a SerialSend, sendSerial() does the work,
 * and serialResult() translates its outcome. framesGoOut() serves the channels that report several
 * frames at once.
 */
#include "channel_send.h"

using Outcome = ChannelResult::Outcome;

// The count and the error are copied whatever the outcome, so a send that broke off still tells
// how many lines were written.
ChannelResult serialResult(const SerialSendResult &sent)
{
    ChannelResult result;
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

void framesGoOut(const ChannelSeams &seams, qsizetype count, qsizetype first)
{
    if (!seams.frameGoesOut)
        return;
    // `first` shifts the numbers: a count of 1 from 2 tells of frame 2 alone.
    for (qsizetype frame = first; frame < first + count; ++frame)
        seams.frameGoesOut(frame);
}

SerialPause pauseOf(const ChannelSeams &seams, const Interrupt &interrupt)
{
    if (!seams.pause)
        return {};
    // Both are held by reference, so the returned pause must not outlive the seams or the
    // interrupt.
    return [&seams, &interrupt](std::chrono::milliseconds duration) {
        return seams.pause(interrupt, duration);
    };
}

ChannelResult sendToPort(const ChannelRequest &request, const FramePlan &plan,
                         const Interrupt &interrupt, const ChannelSeams &seams)
{
    const SendRules &rules = request.rules;
    SerialSend send;
    send.port = request.channel.port;
    send.speed = request.channel.speed;
    // No line end is set here: the rules already went into planFrames().
    send.lines = plan.bytes();
    send.stopBits = rules.stopBits;
    send.pauseBeforeEachLine = rules.pauseBeforeEachLine;
    send.trimSpeed = rules.trimSpeed;
    send.lineGoesOut = seams.frameGoesOut;
    return serialResult(
        sendSerial(send, interrupt, seams.serialWriteLimit, pauseOf(seams, interrupt)));
}
