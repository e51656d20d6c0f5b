#pragma once

#include "aprs/frames.h"
#include "config/configuration.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>

// What F9 and F10 would send right now on the channel chosen now, line by line, with what
// is wrong with each line: the preview window shows it as text.

struct PreviewRow {
    QString title; // "Bikon (F9)", "Obiekt 1 (F10)"
    bool object = false;
    bool active = true; // the beacon always; an object unless its interval is "00"
    QByteArray line;    // the frame as it goes out, without its line end
    QByteArray lineEnd; // the line end the command adds on this channel; none over KISS
    QStringList warnings;
    // Why the command would not send this frame (an initial text left in a field, or a
    // frame that cannot go out as AX.25); empty when it would.
    QString refusal = {};
    // Over KISS: the length of the AX.25 frame, -1 when it cannot be made.
    qsizetype ax25Bytes = -1;
    // When the frame was last heard on the network and how, one line per watcher with the
    // copy's TNC2 text, or that it was not heard; empty when nothing is known.
    struct Heard {
        QString text;
        QByteArray line; // the copy as it came; empty for a frame not heard
    };
    QList<Heard> heard = {};
    // Over KISS with frames held apart: how long after the command's first frame this one
    // goes (an active one; 0 for the first).
    int secondsAfterFirst = 0;
};

struct FramePreview {
    QString channel;        // Channel::name(), or that none is chosen
    bool kiss = false;      // frames go out as AX.25 frames, without line ends
    QStringList notes;      // about the sending as a whole: passcode, fixed time stamp
    QList<PreviewRow> rows; // the beacon, then objects 1 to 5
    // How many frames under watch were heard: "usłyszano 47 z 50"; empty before any.
    QString tally = {};
};

// Object reports get the stamp `utcNow` gives when `objectTime` is Utc, as they would if
// handed to the channel at that moment.
// Over KISS consecutive frames are held `spacing` apart.
FramePreview framePreview(const Configuration &configuration, ObjectTime objectTime,
                          const QDateTime &utcNow, std::chrono::seconds spacing = {});

// A line end made visible: "<CR><LF>", "<LF><CR>", "<CR>".
QString visibleLineEnd(const QByteArray &lineEnd);

// The preview as plain text for a monospaced view: the channel and the notes, then per row
// its title with activity and length (over KISS the AX.25 frame's), the line with its
// visible line end, why it would not be sent, and its warnings.
QString previewText(const FramePreview &preview);

// Over KISS with frames held apart: that they are, and from one group to the next.
QString spacingNote(std::chrono::seconds spacing);

// The warning about the fixed object time stamp; shown while objects are active.
QString fixedObjectTimeNote();

// The Polish network's recommendations for paths and intervals, with their sources; shown
// while a frame goes against them.
QString networkPracticeNote();
