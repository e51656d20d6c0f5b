#include "channel_send.h"
#include "interrupt.h"
#include "kiss_tcp.h"

namespace {

using Outcome = ChannelResult::Outcome;

ChannelResult sendToModem(const Channel &channel, const QList<QByteArray> &frames,
                          const Interrupt &interrupt, const ChannelSeams &seams)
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

// The planned frames go out back to back, with no line ends and no pauses. A serial TNC is
// opened on `kept` when one is given, and left open.
ChannelResult sendOverKiss(const ChannelRequest &request, const FramePlan &plan,
                           const Interrupt &interrupt, const ChannelSeams &seams,
                           SerialPortLink *kept)
{
    const QList<QByteArray> frames = plan.bytes();
    if (request.channel.kind == Channel::Kind::KissTcp)
        return sendToModem(request.channel, frames, interrupt, seams);
    SerialSend send;
    send.port = request.channel.port;
    send.speed = request.channel.speed;
    send.lines = frames;
    send.stopBits = StopBits::One; // 8N1 whatever the caller's text modem gets
    send.trimSpeed = request.rules.trimSpeed;
    if (!kept)
        return serialResult(
            sendSerial(send, interrupt, seams.serialWriteLimit, pauseOf(seams, interrupt)));
    KeptLink link(*kept);
    ChannelResult result = serialResult(sendSerial(
        send, link, [&interrupt](std::chrono::milliseconds) { return !interrupt.requested(); }));
    if (!result.ok() && interrupt.requested()) {
        result.outcome = Outcome::Interrupted;
        result.error = QStringLiteral("Wysyłanie przez port \"%1\" przerwane.").arg(send.port);
    }
    return result;
}
