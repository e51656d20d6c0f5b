#pragma once

#include "aprs/frames.h"
#include "config/configuration.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// What F9 and F10 would send right now on the channel chosen now, line by line, with what
// is wrong with each line: the preview window shows it as text.

struct PreviewRow {
    QString title; // "Bikon (F9)", "Obiekt 1 (F10)"
    bool object = false;
    bool active = true; // the beacon always; an object unless its interval is "00"
    QByteArray line;    // the frame as it goes out, without its line end
    QByteArray lineEnd; // the line end the command adds on this channel
    QStringList warnings;
    // When the frame was last heard on the network and how, or that it was not; empty when
    // nothing is known.
    QString heard = {};
};

struct FramePreview {
    QString channel;        // "APRS-IS 127.0.0.1:14580", "port ttyUSB0", or that none is chosen
    QStringList notes;      // about the sending as a whole: passcode, fixed time stamp
    QList<PreviewRow> rows; // the beacon, then objects 1 to 5
};

// Object reports get the stamp `utcNow` gives when `objectTime` is Utc, as they would if
// handed to the channel at that moment.
FramePreview framePreview(const Configuration &configuration, ObjectTime objectTime,
                          const QDateTime &utcNow);

// A line end made visible: "<CR><LF>", "<LF><CR>", "<CR>".
QString visibleLineEnd(const QByteArray &lineEnd);

// The preview as plain text for a monospaced view: the channel and the notes, then per row
// its title with activity and length, the line with its visible line end, and its warnings.
QString previewText(const FramePreview &preview);

// The warning about the fixed object time stamp; shown while objects are active.
QString fixedObjectTimeNote();
