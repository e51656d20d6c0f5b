#include "channel.h"

#include "aprs_is_http.h"
#include "ax25.h"
#include "interrupt.h"
#include "kiss.h"
#include "kiss_tcp.h"

namespace {

using Outcome = ChannelResult::Outcome;

// Anything but the printable ASCII characters "!" to "~": a blank or a control would add
// login parameters or a second command line, and an invisible or look-alike character
// would log in with another text than the field shows.
bool isPrintableAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

// A control (C0, DEL, C1) or a separator (blank, line or paragraph) other than the plain
// space: each goes out as a space.
bool goesOutAsSpace(char32_t c)
{
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F))
        return true;
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QByteArray withSpaces(const QByteArray &field)
{
    const QString text = QString::fromUtf8(field);
    if (text.toUtf8() != field) {
        // Not UTF-8 throughout: only the single-byte controls can be told apart.
        QByteArray out = field;
        for (char &byte : out) {
            if (uchar(byte) < 0x20 || uchar(byte) == 0x7F)
                byte = ' ';
        }
        return out;
    }
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size()) {
            out.append(c).append(text[++i]);
            continue;
        }
        out += goesOutAsSpace(c.unicode()) ? QChar(u' ') : c;
    }
    return out.toUtf8();
}

// Tells the caller that frames `0` to `count - 1` go out now (one write carries them all).
void framesGoOut(const ChannelSeams &seams, qsizetype count)
{
    if (!seams.frameGoesOut)
        return;
    for (qsizetype frame = 0; frame < count; ++frame)
        seams.frameGoesOut(frame);
}

// The seams with frame `i` of the request told as `places[i]`: a send that left frames out
// still names each frame by its place in the caller's request.
ChannelSeams renumbered(const ChannelSeams &seams, QList<qsizetype> places)
{
    ChannelSeams mapped = seams;
    if (seams.frameGoesOut)
        mapped.frameGoesOut = [tell = seams.frameGoesOut, places = std::move(places)](qsizetype i) {
            if (i >= 0 && i < places.size())
                tell(places[i]);
        };
    return mapped;
}

QList<QByteArray> terminated(const QList<Frame> &frames, const QByteArray &lineEnd)
{
    QList<QByteArray> lines;
    lines.reserve(frames.size());
    for (const Frame &frame : frames)
        lines.append(lineText(frame) + lineEnd);
    return lines;
}

// A login field that would change what the server is told refuses the send before
// connecting; true when `result` holds that refusal.
bool refuseLogin(const AprsIsTarget &server, const QString &target, ChannelResult &result)
{
    const QString problem = loginFieldProblem(server.callSign, server.passcode);
    if (problem.isEmpty())
        return false;
    result.outcome = Outcome::Refused;
    result.error = QStringLiteral("Nie połączono z serwerem %1: %2").arg(target, problem);
    return true;
}

// How an exchange with an APRS-IS server failed: interrupted, no connection (the system's
// reason), or connected without the frames getting through. False when it did not fail.
bool serverFailure(bool interrupted, bool connected, const QString &error, const QString &target,
                   ChannelResult &result)
{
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

ChannelResult sendToServer(const ChannelRequest &request, const Interrupt &interrupt,
                           const ChannelSeams &seams)
{
    const AprsIsTarget &server = request.channel.server;
    ChannelResult result;
    result.lines = terminated(request.frames, request.rules.aprsIsLineEnd);
    const QString target = request.channel.target();

    if (refuseLogin(server, target, result))
        return result;

    const qsizetype count = result.lines.size();
    const AprsIsResult sent = sendAprsIs(server, result.lines, interrupt, seams.aprsIs,
                                         [&seams, count] { framesGoOut(seams, count); });
    result.receivedText = sent.receivedText;
    if (!serverFailure(sent.interrupted, sent.connected, sent.error, target, result))
        result.linesHandedOver = int(result.lines.size());
    return result;
}

// One request per frame to the server's HTTP submit port, and its verdict on each.
ChannelResult sendToSubmitPort(const ChannelRequest &request, const Interrupt &interrupt,
                               const ChannelSeams &seams)
{
    const AprsIsTarget &server = request.channel.server;
    ChannelResult result;
    for (const Frame &frame : request.frames)
        result.lines.append(lineText(frame));
    const QString target = request.channel.target();

    if (refuseLogin(server, target, result))
        return result;

    // Each frame is a request of its own; they are all told as the first one begins.
    framesGoOut(seams, result.lines.size());
    const AprsIsHttpResult sent = sendAprsIsHttp(server, result.lines, interrupt, seams.aprsIs);
    qsizetype refused = 0;
    for (const HttpVerdict &verdict : sent.verdicts) {
        result.verdicts.append(verdict.text());
        if (verdict.accepted())
            ++result.linesHandedOver;
        else
            ++refused;
    }
    if (!serverFailure(sent.interrupted, sent.connected, sent.error, target, result) &&
        refused > 0) {
        result.outcome = Outcome::NotDelivered;
        result.error = result.lines.size() == 1
                           ? QStringLiteral("Serwer %1 nie przyjął ramki.").arg(target)
                           : QStringLiteral("Serwer %1 nie przyjął %2 z %3 ramek.")
                                 .arg(target)
                                 .arg(refused)
                                 .arg(result.lines.size());
    }
    return result;
}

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

// The seam's pause, or none: sendSerial then sleeps on the interrupt.
SerialPause pauseOf(const ChannelSeams &seams, const Interrupt &interrupt)
{
    if (!seams.pause)
        return {};
    return [&seams, &interrupt](std::chrono::milliseconds duration) {
        return seams.pause(interrupt, duration);
    };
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
    send.lineGoesOut = seams.frameGoesOut;

    SerialPause pause;
    if (seams.pause)
        pause = [&](std::chrono::milliseconds duration) {
            return seams.pause(interrupt, duration);
        };
    ChannelResult result = serialResult(sendSerial(send, interrupt, seams.serialWriteLimit, pause));
    result.lines = send.lines;
    return result;
}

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
    framesGoOut(seams, frames.size());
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

// Frames that cannot go out as AX.25 are left out and named in the refusals; the others
// go out back to back, with no line ends and no pauses. A serial TNC is opened on `kept`
// when one is given, and left open.
ChannelResult sendOverKiss(const ChannelRequest &request, const Interrupt &interrupt,
                           const ChannelSeams &seams, SerialPortLink *kept = nullptr)
{
    QList<QByteArray> frames;
    QList<QByteArray> texts;
    QStringList refusals;
    QList<qsizetype> places;
    for (const Frame &composed : request.frames) {
        const Frame frame = singleLineFrame(composed);
        texts.append(frame.tnc2());
        const Ax25Encoding ax25 = encodeAx25(frame);
        if (!ax25.ok()) {
            refusals.append(QStringLiteral("Nie wysłano ramki „%1”: %2.")
                                .arg(QString::fromUtf8(frame.tnc2()), ax25.error));
            continue;
        }
        places.append(texts.size() - 1);
        frames.append(kiss::encode(ax25.bytes));
    }
    const ChannelSeams mapped = renumbered(seams, places);

    ChannelResult result;
    if (frames.isEmpty() && !refusals.isEmpty()) {
        result.outcome = Outcome::FramesRefused;
    } else if (request.channel.kind == Channel::Kind::KissTcp) {
        result = sendToModem(request.channel, frames, interrupt, mapped);
    } else {
        SerialSend send;
        send.port = request.channel.port;
        send.speed = request.channel.speed;
        send.lines = frames;
        send.stopBits = StopBits::One; // 8N1 whatever the caller's text modem gets
        send.trimSpeed = request.rules.trimSpeed;
        send.lineGoesOut = mapped.frameGoesOut;
        if (kept) {
            KeptLink link(*kept);
            result = serialResult(sendSerial(send, link, [&interrupt](std::chrono::milliseconds) {
                return !interrupt.requested();
            }));
            if (!result.ok() && interrupt.requested()) {
                result.outcome = Outcome::Interrupted;
                result.error =
                    QStringLiteral("Wysyłanie przez port \"%1\" przerwane.").arg(send.port);
            }
        } else {
            result = serialResult(
                sendSerial(send, interrupt, seams.serialWriteLimit, pauseOf(seams, interrupt)));
        }
    }
    result.lines = texts;
    result.refusals = refusals;
    return result;
}

} // namespace

Channel Channel::fromSettings(const ConnectionSettings &settings, const QString &callSign)
{
    const QString &text = settings.connoption;
    const QLatin1String kissTcp("KISS-TCP ");
    const QLatin1String kissSerial("KISS ");
    Channel channel;
    channel.port = text;
    if (text == QLatin1String("APRSIS")) {
        channel.kind = Kind::AprsIs;
    } else if (text == QLatin1String("APRS-IS HTTP")) {
        channel.kind = Kind::AprsIsHttp;
    } else if (text.startsWith(kissTcp)) {
        channel.kind = Kind::KissTcp;
        channel.address = text.mid(kissTcp.size()).trimmed();
        channel.port.clear();
    } else if (text.startsWith(kissSerial)) {
        channel.kind = Kind::KissSerial;
        channel.port = text.mid(kissSerial.size()).trimmed();
    } else {
        channel.kind = Kind::Serial;
    }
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
    if (isAprsIs())
        return server.host + u':' + server.port;
    if (kind == Kind::KissTcp)
        return address;
    return QStringLiteral("\"%1\"").arg(port);
}

QString Channel::kindName(Kind kind)
{
    switch (kind) {
    case Kind::AprsIs:
        return QStringLiteral("APRS-IS");
    case Kind::AprsIsHttp:
        return QStringLiteral("APRS-IS HTTP");
    case Kind::KissTcp:
        return QStringLiteral("KISS-TCP");
    case Kind::KissSerial:
        return QStringLiteral("KISS");
    case Kind::Serial:
        break;
    }
    return QStringLiteral("COM");
}

QString Channel::name() const
{
    switch (kind) {
    case Kind::AprsIs:
    case Kind::AprsIsHttp:
        return kindName() + u' ' + server.host + u':' + server.port;
    case Kind::KissTcp:
        return kindName() + u' ' + address;
    case Kind::KissSerial:
    case Kind::Serial:
        break;
    }
    return kindName() + u' ' + port;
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

Frame singleLineFrame(const Frame &frame)
{
    Frame line = frame;
    for (QByteArray *field : {&line.source, &line.destination, &line.path, &line.information})
        *field = withSpaces(*field);
    return line;
}

QByteArray lineText(const Frame &frame)
{
    return singleLineFrame(frame).tnc2();
}

QString loginFieldProblem(const QString &callSign, const QString &passcode)
{
    if (!isPrintableAscii(callSign))
        return QStringLiteral("znak stacji zawiera spację, znak sterujący lub znak spoza ASCII");
    if (!isPrintableAscii(passcode))
        return QStringLiteral("hasło zawiera spację, znak sterujący lub znak spoza ASCII");
    return {};
}

QString placeholderRefusal(const Frame &frame)
{
    const Frame line = singleLineFrame(frame);
    const QStringList fields = placeholderFields(line);
    if (fields.isEmpty())
        return {};
    return QStringLiteral("Nie wysłano ramki „%1”: %2 z tekstem początkowym (%3).")
        .arg(QString::fromUtf8(line.tnc2()),
             fields.size() == 1 ? QStringLiteral("pole") : QStringLiteral("pola"),
             fields.join(QStringLiteral(", ")));
}

namespace {

// `kept`: a serial KISS port the job keeps open to listen on after the send.
ChannelResult dispatch(const ChannelRequest &request, const Interrupt &interrupt,
                       const ChannelSeams &seams, SerialPortLink *kept)
{
    switch (request.channel.kind) {
    case Channel::Kind::AprsIs:
        return sendToServer(request, interrupt, seams);
    case Channel::Kind::AprsIsHttp:
        return sendToSubmitPort(request, interrupt, seams);
    case Channel::Kind::KissTcp:
        return sendOverKiss(request, interrupt, seams);
    case Channel::Kind::KissSerial:
        return sendOverKiss(request, interrupt, seams, kept);
    case Channel::Kind::Serial:
        break;
    }
    return sendToPort(request, interrupt, seams);
}

// Frames that still hold an initial text are refused; the others go out.
ChannelResult sendAccepted(const ChannelRequest &request, const Interrupt &interrupt,
                           const ChannelSeams &seams, SerialPortLink *kept)
{
    ChannelRequest accepted = request;
    accepted.frames.clear();
    QStringList refusals;
    QList<bool> refused;
    QList<qsizetype> places;
    for (const Frame &frame : request.frames) {
        const QString refusal = placeholderRefusal(frame);
        refused.append(!refusal.isEmpty());
        if (refusal.isEmpty()) {
            places.append(accepted.frames.size() + refusals.size());
            accepted.frames.append(frame);
        } else {
            refusals.append(refusal);
        }
    }
    if (refusals.isEmpty())
        return dispatch(request, interrupt, seams, kept);

    ChannelResult sent;
    if (accepted.frames.isEmpty())
        sent.outcome = Outcome::FramesRefused;
    else
        sent = dispatch(accepted, interrupt, renumbered(seams, places), kept);
    // One line per frame of the request, in its order: a refused one as its text.
    ChannelResult result = sent;
    result.lines.clear();
    qsizetype next = 0;
    for (qsizetype i = 0; i < request.frames.size(); ++i) {
        if (refused[i] || next >= sent.lines.size())
            result.lines.append(lineText(request.frames[i]));
        else
            result.lines.append(sent.lines[next]);
        next += refused[i] ? 0 : 1;
    }
    // The server's verdicts stay beside their frames: a refused frame gets its own.
    if (request.channel.kind == Channel::Kind::AprsIsHttp) {
        result.verdicts.clear();
        qsizetype answered = 0;
        for (qsizetype i = 0; i < request.frames.size(); ++i) {
            if (refused[i])
                result.verdicts.append(QStringLiteral("nie wysłana (tekst początkowy)"));
            else if (answered < sent.verdicts.size())
                result.verdicts.append(sent.verdicts[answered++]);
            else
                break;
        }
    }
    result.refusals = refusals + sent.refusals;
    return result;
}

} // namespace

ChannelResult sendFrames(const ChannelRequest &request, const Interrupt &interrupt,
                         const ChannelSeams &seams)
{
    return sendAccepted(request, interrupt, seams, nullptr);
}

ChannelResult sendFrames(const ChannelRequest &request, const Interrupt &interrupt,
                         const ChannelSeams &seams, SerialPortLink &kept)
{
    return sendAccepted(request, interrupt, seams, &kept);
}
