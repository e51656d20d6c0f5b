/*
 * Turns the operator's connection text into a Channel and runs one send over it. Both sendFrames()
 * overloads lead to sendPlanned(), which has planFrames() settle which frames go out, hands the
 * plan to the sender for the channel's kind, and then adds the plan's lines and refusals to that
 * sender's result. The senders see frame numbers counted among the outgoing frames, so the seam is
 * wrapped to translate them back. The text helpers blank out controls and separators in frame
 * fields and find login fields that cannot be used.
 */
#include "channel.h"

#include "channel_send.h"

namespace {

// Anything but the printable ASCII characters "!" to "~": a blank or a control would add
// login parameters or a second command line, and an invisible or look-alike character
// would log in with another text than the field shows.
bool isPrintableAscii(const QString &text)
{
    // The test runs on UTF-16 units, so both halves of a surrogate pair fail it as well. An empty
    // text passes.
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
    // U+0085 is caught by the last range here; U+00A0 lies just past it and is caught below by its
    // category.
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
    // fromUtf8() puts a replacement character where bytes are not valid UTF-8, so such a field
    // does not come back the same. Going on with the converted text would change bytes that the
    // sender of the frame put there.
    if (text.toUtf8() != field) {
        // Not UTF-8 throughout: only the single-byte controls can be told apart.
        QByteArray out = field;
        // Bytes from 0x80 up stay as they are. The cast matters where char is signed: 0xC5 would
        // be negative, pass as less than 0x20 and be blanked.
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
        // A surrogate pair is copied whole and the index moves past its low half; goesOutAsSpace()
        // is asked only about single units.
        if (c.isHighSurrogate() && i + 1 < text.size()) {
            out.append(c).append(text[++i]);
            continue;
        }
        out += goesOutAsSpace(c.unicode()) ? QChar(u' ') : c;
    }
    // The field can get shorter in bytes: a no-break space is two bytes in UTF-8, the space in its
    // place one.
    return out.toUtf8();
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
        // The port was preset to the whole text, which is no port name here.
        channel.port.clear();
    } else if (text.startsWith(kissSerial)) {
        channel.kind = Kind::KissSerial;
        channel.port = text.mid(kissSerial.size()).trimmed();
    } else {
        channel.kind = Kind::Serial;
    }
    channel.speed = settings.pspeed;
    // Filled in for every kind; only the APRS-IS kinds read it in target() and name().
    channel.server = {settings.ipoption, settings.portoption, callSign, settings.passcode};
    return channel;
}

bool Channel::isChosen(const QString &connoption)
{
    // Only the exact "?" counts: a text of blanks passes as chosen.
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

QByteArray SendRules::lineEnd(Channel::Kind kind) const
{
    switch (kind) {
    case Channel::Kind::AprsIs:
        return aprsIsLineEnd;
    case Channel::Kind::Serial:
        return serialLineEnd;
    case Channel::Kind::AprsIsHttp:
    case Channel::Kind::KissTcp:
    case Channel::Kind::KissSerial:
        break;
    }
    return {};
}

SendRules SendRules::beacon()
{
    // The values follow the order of the members. The first two are both byte arrays, so swapping
    // them would still compile and give each channel the other's line end.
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
    // The pointers lead into the copy, so the caller's frame keeps its text. Only the fields
    // listed here are cleaned.
    for (QByteArray *field : {&line.source, &line.destination, &line.path, &line.information})
        *field = withSpaces(*field);
    return line;
}

QByteArray lineText(const Frame &frame)
{
    return singleLineFrame(frame).tnc2();
}

// The callsign is checked first, so when both fields are bad only its reason is returned. Empty
// fields are acceptable here.
QString loginFieldProblem(const QString &callSign, const QString &passcode)
{
    if (!isPrintableAscii(callSign))
        return QStringLiteral("znak stacji zawiera spację, znak sterujący lub znak spoza ASCII");
    if (!isPrintableAscii(passcode))
        return QStringLiteral("hasło zawiera spację, znak sterujący lub znak spoza ASCII");
    return {};
}

namespace {

ChannelResult sendPlanned(const ChannelRequest &request, const Interrupt &interrupt,
                          const ChannelSeams &seams, SerialPortLink *kept)
{
    const FramePlan plan = planFrames(request.frames, request.channel.kind, request.rules);
    // The senders number the frames that go out; the caller knows them by their place in
    // the request.
    ChannelSeams sending = seams;
    // With frames 0, 1 and 2 of which 1 is refused, places holds 0 and 2, and the sender's frame 1
    // is told to the caller as 2.
    if (seams.frameGoesOut) {
        QList<qsizetype> places;
        for (qsizetype i = 0; i < plan.frames.size(); ++i) {
            if (plan.frames[i].goesOut())
                places.append(i);
        }
        // The list is captured by value because it goes out of scope before any sender runs.
        sending.frameGoesOut = [tell = seams.frameGoesOut, places](qsizetype i) {
            if (i >= 0 && i < places.size())
                tell(places[i]);
        };
    }
    ChannelResult result;
    // A send of which nothing goes out opens nothing.
    if (plan.goingOut() == 0 && !plan.frames.isEmpty()) {
        // A request without any frames does not end here: it goes on to the sender of its channel.
        result.outcome = ChannelResult::Outcome::FramesRefused;
        // With no answers to hand out, each frame gets the verdict that it was not sent.
        if (request.channel.kind == Channel::Kind::AprsIsHttp)
            result.verdicts = submitVerdicts(plan, {});
    } else {
        switch (request.channel.kind) {
        case Channel::Kind::AprsIs:
            result = sendToServer(request, plan, interrupt, sending);
            break;
        case Channel::Kind::AprsIsHttp:
            result = sendToSubmitPort(request, plan, interrupt, sending);
            break;
        case Channel::Kind::KissTcp:
            result = sendOverKiss(request, plan, interrupt, sending, nullptr);
            break;
        case Channel::Kind::KissSerial:
            result = sendOverKiss(request, plan, interrupt, sending, kept);
            break;
        case Channel::Kind::Serial:
            result = sendToPort(request, plan, interrupt, sending);
            break;
        }
    }
    // Set only after the switch, since each sender returns a whole new result that replaces this
    // one.
    result.lines = plan.resultLines();
    result.refusals = plan.refusals();
    return result;
}

} // namespace

ChannelResult sendFrames(const ChannelRequest &request, const Interrupt &interrupt,
                         const ChannelSeams &seams)
{
    return sendPlanned(request, interrupt, seams, nullptr);
}

// The kept link is passed on for every kind, but sendPlanned() gives it only to the serial KISS
// sender.
ChannelResult sendFrames(const ChannelRequest &request, const Interrupt &interrupt,
                         const ChannelSeams &seams, SerialPortLink &kept)
{
    return sendPlanned(request, interrupt, seams, &kept);
}
