#pragma once

#include "aprs_is_http.h"
#include "channel.h"
#include "frame_plan.h"
#include "send_serial.h"

class Interrupt;

// The sending of each kind of channel, behind sendFrames(): each gets the request and its
// plan, hands over the bytes of the planned frames that go out, and fills the result's
// outcome, count and error (sendFrames() adds the lines and refusals of the plan).

// An APRS-IS server over TCP: the login line, then every line (channel_aprs_is.cpp).
ChannelResult sendToServer(const ChannelRequest &request, const FramePlan &plan,
                           const Interrupt &interrupt, const ChannelSeams &seams);
// An APRS-IS server's HTTP submit port: one request per frame, with its verdict
// (channel_http.cpp).
ChannelResult sendToSubmitPort(const ChannelRequest &request, const FramePlan &plan,
                               const Interrupt &interrupt, const ChannelSeams &seams);
// Per planned frame, in order: the server's verdict on it (`answers` are those on the frames
// that went out), or that it was not sent; the frames after the first one that went out
// without an answer have none.
QStringList submitVerdicts(const FramePlan &plan, const QList<HttpVerdict> &answers);
// A soundcard modem's KISS TCP port, or a TNC in KISS mode on a serial port, opened on `kept`
// when one is given and left open (channel_kiss.cpp).
ChannelResult sendOverKiss(const ChannelRequest &request, const FramePlan &plan,
                           const Interrupt &interrupt, const ChannelSeams &seams,
                           SerialPortLink *kept);
// A text-mode modem or TNC on a serial port (channel_serial.cpp).
ChannelResult sendToPort(const ChannelRequest &request, const FramePlan &plan,
                         const Interrupt &interrupt, const ChannelSeams &seams);

// Both ways to APRS-IS: a login field that would change what the server is told refuses the
// send before connecting; true when `result` holds that refusal.
bool refuseLogin(const AprsIsTarget &server, const QString &target, ChannelResult &result);
// How an exchange with an APRS-IS server failed: interrupted, no connection (the system's
// reason), or connected without the frames getting through. False when it did not fail.
bool serverFailure(bool interrupted, bool connected, const QString &error, const QString &target,
                   ChannelResult &result);

// Both serial channels: the serial send's outcome as the channel's, and the seam's pause
// (none: sendSerial then sleeps on the interrupt).
ChannelResult serialResult(const SerialSendResult &sent);
SerialPause pauseOf(const ChannelSeams &seams, const Interrupt &interrupt);

// Tells the seam that `count` frames that go out, from the `first` of them on, go out now
// (one write carries them all).
void framesGoOut(const ChannelSeams &seams, qsizetype count, qsizetype first = 0);
