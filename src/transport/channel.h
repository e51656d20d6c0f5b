#pragma once

#include "aprs/frames.h"
#include "aprs_is.h"
#include "config/configuration.h"
#include "frame_spacing.h"
#include "send_serial.h"
#include "serial_link.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>

// Where frames leave the computer, parsed once from the operation fields.
struct Channel {
    enum class Kind {
        AprsIs,     // "APRSIS" exactly: an APRS-IS server over TCP, with a login line
        AprsIsHttp, // "APRS-IS HTTP" exactly: an APRS-IS server's HTTP submit port
        KissTcp,    // "KISS-TCP host:port": a soundcard modem's KISS TCP port
        KissSerial, // "KISS " and a port name: a TNC in KISS mode on a serial port
        Serial,     // any other text: the name of the serial port of a text-mode modem or TNC
    };

    Kind kind = Kind::Serial;
    // The serial port name: the connoption text as it stands for a text-mode modem, the
    // text after "KISS " (blanks around it dropped) for a KISS TNC.
    QString port;
    QString address;     // KISS-TCP: the text after "KISS-TCP ", blanks around it dropped
    QString speed;       // the pspeed text
    AprsIsTarget server; // host, port, callsign and passcode for APRS-IS (either way)

    static Channel fromSettings(const ConnectionSettings &settings, const QString &callSign);

    // "?" and an empty text name no channel at all.
    static bool isChosen(const QString &connoption);

    // What a failure names: the server as host:port, the modem's address, or the serial port.
    QString target() const;

    // Every kind, for what is worked out for all of them (the status field's widths).
    static constexpr Kind kKinds[] = {Kind::AprsIs, Kind::AprsIsHttp, Kind::KissTcp,
                                      Kind::KissSerial, Kind::Serial};

    // The kind as the operator knows it: "APRS-IS", "KISS-TCP", "KISS" (a TNC on a serial
    // port) or "COM" (a text-mode modem).
    static QString kindName(Kind kind);
    QString kindName() const { return kindName(kind); }
    // The kind and where it leads, everywhere the channel is named: "APRS-IS host:port",
    // "KISS-TCP 127.0.0.1:8001", "KISS ttyUSB0", "COM ttyUSB0".
    QString name() const;
    // Frames go out as AX.25 frames without line ends.
    bool isKiss() const { return kind == Kind::KissTcp || kind == Kind::KissSerial; }

    // Both ways to an APRS-IS server: a login with the passcode, the server's rules for frames.
    static bool isAprsIs(Kind kind) { return kind == Kind::AprsIs || kind == Kind::AprsIsHttp; }
    bool isAprsIs() const { return isAprsIs(kind); }

    // A serial port is opened (the speed text matters).
    bool usesSerialPort() const { return kind == Kind::Serial || kind == Kind::KissSerial; }
};

// One caller's way of sending: the line end each kind of channel gets, and for the serial
// modem the stop bits, the pause before each line and whether the speed text is trimmed.
// KISS channels take only trimSpeed from these: their frames need no line end and go out as
// the request's spacer lets them (the modem puts each on the air as it gets it), on a
// serial port at 8N1. The APRS-IS HTTP channel takes nothing from them: each frame is a
// request of its own.
struct SendRules {
    QByteArray aprsIsLineEnd;
    QByteArray serialLineEnd;
    StopBits stopBits = StopBits::One;
    std::chrono::milliseconds pauseBeforeEachLine{0};
    bool trimSpeed = false;

    // The line end each line gets on a channel of `kind`: APRS-IS over TCP and the text
    // modem each their own; none over KISS and the HTTP submit port.
    QByteArray lineEnd(Channel::Kind kind) const;

    // The beacon command: CR LF on APRS-IS; LF CR, one stop bit, no pause and a trimmed
    // speed text on the serial modem.
    static SendRules beacon();
    // The object command: CR alone on both; one and a half stop bits and 10 s before each
    // serial line.
    static SendRules objects();
    // The scheduler: CR LF on APRS-IS; on the serial modem as the object command.
    static SendRules scheduler();
};

struct ChannelRequest {
    Channel channel;
    QList<Frame> frames; // without line ends; the rules add them
    SendRules rules;
    // On the KISS channels: holds consecutive frames apart, also from the previous send's
    // last one; none: the frames go back to back. The other channels ignore it.
    std::shared_ptr<FrameSpacer> spacer = {};
    // APRS-IS: the frames go out only over a login the server verified.
    bool verifiedLoginOnly = false;
};

struct ChannelResult {
    enum class Outcome {
        Sent,
        Refused,         // a login field would have changed what the server is told
        InvalidSpeed,    // the speed text is not a whole number of bit/s
        ConnectFailed,   // no connection to the server
        OpenFailed,      // the serial port could not be opened
        ConfigureFailed, // ... or set up
        NotDelivered,    // connected, but the lines did not all get out
        Interrupted,
        FramesRefused, // every frame was refused (see refusals): nothing was opened
    };

    Outcome outcome = Outcome::Sent;
    // Lines handed to the port or the server (the APRS-IS login line not counted); over
    // KISS, the frames; over APRS-IS HTTP, the frames the server took.
    int linesHandedOver = 0;
    // The lines as they went out, line ends included (also when not all were handed over);
    // over KISS and APRS-IS HTTP the TNC2 text of each frame of the request (a refused one
    // too), without a line end. Either way one entry per frame, in the request's order.
    QList<QByteArray> lines;
    // APRS-IS HTTP only: the server's verdict on each frame it answered, in the request's
    // order ("przyjęta przez serwer", "odrzucona: ..."); the frames after the first one
    // without an answer have none.
    QStringList verdicts;
    // One log line for each frame that was not sent: one still holding an initial text of
    // the window (any channel), or one that cannot go out as AX.25 (KISS), naming the frame
    // and the reason. The other frames of the send go out all the same.
    QStringList refusals;
    // What the server sent, telnet commands taken out (APRS-IS only).
    QByteArray receivedText;
    // The server's verdict on the login, read from receivedText (APRS-IS only).
    LoginVerdict loginVerdict = LoginVerdict::None;
    // For anything but Sent: one line naming the server or port and the reason. A frame the
    // HTTP submit port refused makes the send NotDelivered.
    QString error;

    bool ok() const { return outcome == Outcome::Sent; }
    // Every frame of the request went out.
    bool complete() const { return ok() && refusals.isEmpty(); }
};

// Test seams: the limits of the channels and the pause before a serial line.
struct ChannelSeams {
    // The APRS-IS limits; a KISS TCP port gets the same connect and send limits.
    AprsIsTimeouts aprsIs;
    std::chrono::milliseconds serialWriteLimit = kSerialWriteLimit;
    // Waits before a serial line; false when the job was stopped. By default the
    // interrupt's own sleep.
    std::function<bool(const Interrupt &, std::chrono::milliseconds)> pause;
    // Called on the sending thread just before the first byte of frame `frame` (its place
    // in the request) is handed to the server, modem or port, when it is set.
    std::function<void(qsizetype frame)> frameGoesOut;
};

// The frame with every control and separator character inside its fields (CR, LF, NUL,
// ESC, TAB, DEL, the C1 controls, U+2028, U+2029, no-break spaces, ...) turned into a
// space, so that no field can add a line (a second packet, or a command to the server,
// also through a station that passes a frame heard on the air on to APRS-IS) or carry a
// control to a modem.
Frame singleLineFrame(const Frame &frame);
// The text each frame goes out as on the text channels: singleLineFrame(frame).tnc2().
QByteArray lineText(const Frame &frame);

// Refuses a callsign or passcode holding anything but printable ASCII ("!" to "~"): a blank
// or a control would add login parameters or a second command line, an invisible or
// look-alike character would log in as another text than the field shows. Returns the
// reason, empty when acceptable.
QString loginFieldProblem(const QString &callSign, const QString &passcode);

// Runs one send on the calling thread (the channel worker's), blocking: plans the frames
// (planFrames()), opens the channel, hands over every planned frame that goes out (with its
// line end on the text channels, as a KISS frame on the KISS ones), and closes the channel on
// every path. When no frame goes out, nothing is opened.
ChannelResult sendFrames(const ChannelRequest &request, const Interrupt &interrupt,
                         const ChannelSeams &seams = {});

// The same, except that a KISS TNC on a serial port is opened on `kept` and left open
// afterwards (for listening to what it hears); the caller releases it. Other channels do
// not touch `kept`.
ChannelResult sendFrames(const ChannelRequest &request, const Interrupt &interrupt,
                         const ChannelSeams &seams, SerialPortLink &kept);
