#include "channel_send.h"
#include "interrupt.h"
#include "kiss_tcp.h"

namespace {

using Outcome = ChannelResult::Outcome;

// `first`: the place of the first of `frames` among those that go out.
ChannelResult sendToModem(const Channel &channel, const QList<QByteArray> &frames,
                          const Interrupt &interrupt, const ChannelSeams &seams,
                          qsizetype first = 0)
{
    ChannelResult result;
    const QString target = channel.target();
    const HostAndPort address = parseHostAndPort(channel.address);
    if (!address.ok()) {
        result.outcome = Outcome::ConnectFailed;
        result.error = QStringLiteral("Nie można połączyć się z modemem KISS %1: %2")
                           .arg(target, address.error);
        return result;
    }
    framesGoOut(seams, frames.size(), first);
    const KissTcpResult sent = sendKissTcp(address, frames.join(), interrupt, seams.aprsIs);
    if (sent.interrupted) {
        result.outcome = Outcome::Interrupted;
        result.error = QStringLiteral("Połączenie z modemem KISS %1 przerwane.").arg(target);
    } else if (!sent.connected) {
        result.outcome = Outcome::ConnectFailed;
        result.error =
            QStringLiteral("Nie można połączyć się z modemem KISS %1: %2").arg(target, sent.error);
    } else if (!sent.error.isEmpty()) {
        result.outcome = Outcome::NotDelivered;
        result.error =
            QStringLiteral("Modem KISS %1 nie otrzymał ramek: %2").arg(target, sent.error);
    } else {
        result.linesHandedOver = int(frames.size());
    }
    return result;
}

// A spaced send's wait: the seam's pause, or the interrupt's own sleep.
FrameSpacer::Wait spacingWait(const ChannelSeams &seams, const Interrupt &interrupt)
{
    return [&seams, &interrupt](std::chrono::milliseconds duration) {
        return seams.pause ? seams.pause(interrupt, duration) : interrupt.sleep(duration);
    };
}

// One connection for each frame, each frame in its turn: a connection held open through
// the waits would hold the modem's client slot for nothing.
ChannelResult sendSpacedToModem(const Channel &channel, const QList<QByteArray> &frames,
                                FrameSpacer &spacer, const Interrupt &interrupt,
                                const ChannelSeams &seams)
{
    const FrameSpacer::Wait wait = spacingWait(seams, interrupt);
    int handedOver = 0;
    ChannelResult result;
    for (const QByteArray &frame : frames) {
        if (!spacer.takeTurn(wait)) {
            result.outcome = Outcome::Interrupted;
            result.error =
                QStringLiteral("Połączenie z modemem KISS %1 przerwane.").arg(channel.target());
            break;
        }
        result = sendToModem(channel, {frame}, interrupt, seams, handedOver);
        if (!result.ok())
            break;
        ++handedOver;
    }
    result.linesHandedOver = handedOver;
    return result;
}

// A link whose release leaves the port open, for its owner to go on with.
class KeptLink : public SerialLink {
public:
    explicit KeptLink(SerialLink &link)
        : link_(link)
    {}
    bool open(const QString &name) override { return link_.open(name); }
    bool configure(const SerialLineSettings &settings) override
    {
        return link_.configure(settings);
    }
    bool write(const QByteArray &bytes) override { return link_.write(bytes); }
    void release() override {}
    QString errorString() const override { return link_.errorString(); }

private:
    SerialLink &link_;
};

} // namespace

// The planned frames go out without line ends, back to back or held apart by the request's
// spacer. A serial TNC is opened on `kept` when one is given, and left open.
ChannelResult sendOverKiss(const ChannelRequest &request, const FramePlan &plan,
                           const Interrupt &interrupt, const ChannelSeams &seams,
                           SerialPortLink *kept)
{
    const QList<QByteArray> frames = plan.bytes();
    const bool spaced = request.spacer && request.spacer->spacing().count() > 0;
    if (request.channel.kind == Channel::Kind::KissTcp)
        return spaced
                   ? sendSpacedToModem(request.channel, frames, *request.spacer, interrupt, seams)
                   : sendToModem(request.channel, frames, interrupt, seams);
    SerialSend send;
    send.port = request.channel.port;
    send.speed = request.channel.speed;
    send.lines = frames;
    send.stopBits = StopBits::One; // 8N1 whatever the caller's text modem gets
    send.trimSpeed = request.rules.trimSpeed;
    send.lineGoesOut = seams.frameGoesOut;
    // The pause before each frame is the spacer's turn: no wait for the first frame unless
    // the previous send's last one went less than a spacing ago.
    SerialPause pause = [&interrupt](std::chrono::milliseconds) {
        return !interrupt.requested();
    };
    if (spaced) {
        send.pauseBeforeEachLine = request.spacer->spacing();
        pause = [&request, wait = spacingWait(seams, interrupt)](std::chrono::milliseconds) {
            return request.spacer->takeTurn(wait);
        };
    }
    if (!kept)
        return serialResult(sendSerial(send, interrupt, seams.serialWriteLimit,
                                       spaced ? pause : pauseOf(seams, interrupt)));
    KeptLink link(*kept);
    ChannelResult result = serialResult(sendSerial(send, link, pause));
    if (!result.ok() && interrupt.requested()) {
        result.outcome = Outcome::Interrupted;
        result.error = QStringLiteral("Wysyłanie przez port \"%1\" przerwane.").arg(send.port);
    }
    return result;
}
