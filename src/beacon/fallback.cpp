/*
 * Holds one record per send with its frames and their fates, and moves those fates on as the
 * caller reports events. Gating and falling due touch only frames still Waiting, so a fate once
 * settled stays until the same send is tracked again or forgotten. A send number without a record
 * is ignored or answered with nothing.
 */
#include "fallback.h"

#include "aprs/path.h"

#include <algorithm>

void FallbackTracker::track(int send, const QList<OnAir> &frames, bool listening, int seconds)
{
    Send tracked{{}, std::clamp(seconds, kSecondsMin, kSecondsMax)};
    for (const OnAir &frame : frames) {
        // The first check that applies decides. The path is tested before the watcher, so a frame
        // meant to stay on the air is KeptOnAir even when nobody listened and does not count as
        // NotWatched.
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

std::optional<FallbackTracker::Submission> FallbackTracker::due(int send)
{
    const auto found = sends_.find(send);
    if (found == sends_.end())
        return std::nullopt;
    Submission submission{send, {}, {}, found->second.seconds};
    for (Tracked &frame : found->second.frames) {
        if (frame.fate != Fate::Waiting)
            continue;
        // From here on a second call finds nothing waiting, and a copy seen later no longer
        // changes the fate.
        frame.fate = Fate::Submitted;
        submission.entries.append(frame.entry);
        submission.frames.append(internetCopy(frame.frame));
    }
    if (submission.frames.isEmpty())
        return std::nullopt;
    return submission;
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
    // "5" gives 10 and "500" gives 120, but a number too large for an int fails to parse and gives
    // the default 30, not the upper bound.
    return ok ? std::clamp(seconds, kSecondsMin, kSecondsMax) : kSecondsDefault;
}
