#include "fallback.h"

#include "aprs/path.h"

#include <algorithm>

void FallbackTracker::track(int send, const QList<OnAir> &frames, const QDateTime &at,
                            bool listening, int seconds)
{
    seconds = std::clamp(seconds, kSecondsMin, kSecondsMax);
    Send tracked{{}, at.addSecs(seconds), seconds};
    for (const OnAir &frame : frames) {
        Fate fate = Fate::Waiting;
        if (!frame.wentOut)
            fate = Fate::NotSent;
        else if (pathKeepsOnAir(frame.frame.path))
            fate = Fate::KeptOnAir;
        else if (!listening)
            fate = Fate::NotWatched;
        tracked.frames.append({frame.entry, frame.frame, fate});
    }
    sends_[send] = std::move(tracked);
}

void FallbackTracker::gated(int send, int entry)
{
    const auto found = sends_.find(send);
    if (found == sends_.end())
        return;
    for (Tracked &frame : found->second.frames) {
        if (frame.entry == entry && frame.fate == Fate::Waiting)
            frame.fate = Fate::Gated;
    }
}

QList<FallbackTracker::Submission> FallbackTracker::due(const QDateTime &now)
{
    QList<Submission> submissions;
    for (auto &[id, send] : sends_) {
        if (send.dueAt > now)
            continue;
        Submission submission{id, {}, {}, send.seconds};
        for (Tracked &frame : send.frames) {
            if (frame.fate != Fate::Waiting)
                continue;
            frame.fate = Fate::Submitted;
            submission.entries.append(frame.entry);
            submission.frames.append(internetCopy(frame.frame));
        }
        if (!submission.frames.isEmpty())
            submissions.append(std::move(submission));
    }
    return submissions;
}

std::optional<QDateTime> FallbackTracker::nextDue() const
{
    std::optional<QDateTime> next;
    for (const auto &[id, send] : sends_) {
        if (waiting(id) && (!next || send.dueAt < *next))
            next = send.dueAt;
    }
    return next;
}

void FallbackTracker::forget(int send)
{
    sends_.erase(send);
}

std::optional<FallbackTracker::Fate> FallbackTracker::fate(int send, int entry) const
{
    const auto found = sends_.find(send);
    if (found == sends_.end())
        return std::nullopt;
    for (const Tracked &frame : found->second.frames) {
        if (frame.entry == entry)
            return frame.fate;
    }
    return std::nullopt;
}

bool FallbackTracker::waiting(int send) const
{
    const auto found = sends_.find(send);
    return found != sends_.end() &&
           std::any_of(found->second.frames.begin(), found->second.frames.end(),
                       [](const Tracked &frame) { return frame.fate == Fate::Waiting; });
}

int FallbackTracker::secondsFrom(const QString &text)
{
    bool ok = false;
    const int seconds = text.trimmed().toInt(&ok);
    return ok ? std::clamp(seconds, kSecondsMin, kSecondsMax) : kSecondsDefault;
}
