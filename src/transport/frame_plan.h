#pragma once

#include "aprs/frames.h"
#include "channel.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// What a send puts on a channel, decided in one place: per frame the bytes exactly as they
// leave, or why the frame is not sent. The channels send it, the preview shows it and the
// watchers watch its frames that go out.

// One frame of a send as the channel will send it.
struct PlannedFrame {
    enum class Refusal {
        None,        // it goes out
        InitialText, // a field still holds the window's initial text (any channel)
        NotAx25,     // it cannot be written as an AX.25 frame (KISS)
    };

    // As it goes out: every control and separator inside a field a space.
    Frame frame;
    // Its TNC2 text, without a line end.
    QByteArray text;
    // Its entry in ChannelResult::lines: on the text channels the text with its line end
    // when it goes out; the text alone otherwise.
    QByteArray line;
    // What leaves for it: the text and the line end on the text channels (APRS-IS, the text
    // modem), the KISS frame over KISS, the text alone over the HTTP submit port (each frame
    // a request of its own). Empty when it is not sent.
    QByteArray bytes;
    // Over KISS: the AX.25 frame when it can be made (also for a frame refused for an initial
    // text), empty otherwise.
    QByteArray ax25;
    Refusal refusal = Refusal::None;
    // InitialText: the fields that hold one. NotAx25: why it cannot be made.
    QStringList initialFields;
    QString ax25Error;

    bool goesOut() const { return refusal == Refusal::None; }
    // Why it is not sent, in short ("tekst początkowy w polu: nazwa obiektu"); empty when it
    // goes out.
    QString reason() const;
    // The log line refusing it ("Nie wysłano ramki „...”: ..."); empty when it goes out.
    QString refusalLine() const;
};

struct FramePlan {
    Channel::Kind kind = Channel::Kind::Serial;
    // One per frame of the send, in its order.
    QList<PlannedFrame> frames;

    qsizetype goingOut() const;
    // The bytes of every frame that goes out, in order.
    QList<QByteArray> bytes() const;
    // Per frame: whether it goes out.
    QList<bool> wentOut() const;
    // The log lines of the frames that are not sent, in order.
    QStringList refusals() const;
    // One line per frame, as ChannelResult::lines holds them.
    QList<QByteArray> resultLines() const;
};

// The plan of `frames` on a channel of `kind`, sent under `rules`.
FramePlan planFrames(const QList<Frame> &frames, Channel::Kind kind, const SendRules &rules);
