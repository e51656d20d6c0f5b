/*
 * Wraps one frame for the modem and cuts an incoming byte stream back into frames. The decoder
 * keeps its state between calls to feed(), so a frame or an escape pair may be split across pieces
 * at any byte.
 */
#include "kiss.h"

namespace kiss {

QByteArray encode(const QByteArray &frame)
{
    QByteArray out;
    out.reserve(frame.size() + frame.size() / 8 + 3);
    out.append(kFend);
    out.append(kDataFrame);
    for (const char c : frame) {
        if (c == kFend) {
            out.append(kFesc);
            out.append(kTfend);
        } else if (c == kFesc) {
            out.append(kFesc);
            out.append(kTfesc);
        } else {
            out.append(c);
        }
    }
    out.append(kFend);
    return out;
}

QList<Received> Decoder::feed(const QByteArray &bytes)
{
    QList<Received> frames;
    for (const char c : bytes) {
        if (c == kFend) {
            // One FEND both ends a frame and opens the next: C0 00 41 C0 00 42 C0 yields two
            // frames.
            if (inFrame_ && !skipping_ && !frame_.isEmpty())
                frames.append({quint8(frame_.at(0)), frame_.mid(1)});
            frame_.clear();
            inFrame_ = true;
            escaped_ = false;
            skipping_ = false;
            continue;
        }
        if (!inFrame_ || skipping_)
            continue;
        if (escaped_) {
            escaped_ = false;
            frame_.append(c == kTfend ? kFend : c == kTfesc ? kFesc : c);
        } else if (c == kFesc) {
            escaped_ = true;
            continue;
        } else {
            frame_.append(c);
        }
        // Counted after unescaping, so an escape pair is one byte; exactly limit_ bytes still
        // pass.
        if (frame_.size() > limit_) {
            frame_.clear();
            skipping_ = true;
        }
    }
    return frames;
}

} // namespace kiss
