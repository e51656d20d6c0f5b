/*
 * Spaces frames out by measuring the time since the last counted one and waiting for the rest.
 */
#include "frame_spacing.h"

#include <algorithm>

FrameSpacer::FrameSpacer(Clock clock, std::chrono::seconds spacing)
    : clock_(std::move(clock))
    , spacing_(int(spacing.count()))
{}

std::chrono::seconds FrameSpacer::fromSetting(const QString &text)
{
    bool number = false;
    const int seconds = text.trimmed().toInt(&number);
    if (!number)
        return std::chrono::seconds(kDefaultSeconds);
    return std::chrono::seconds(std::clamp(seconds, 0, kLongestSeconds));
}

bool FrameSpacer::takeTurn(const Wait &wait)
{
    const std::chrono::milliseconds spacing = this->spacing();
    if (last_ && spacing.count() > 0) {
        // A clock set back or forward meanwhile waits no longer than one spacing.
        const qint64 since = last_->msecsTo(clock_());
        // With 5000 ms spacing and 2000 ms passed, 3000 are left; a clock set back a minute still
        // gives 5000.
        const qint64 left = std::clamp<qint64>(spacing.count() - since, 0, spacing.count());
        if (left > 0 && !wait(std::chrono::milliseconds(left)))
            return false;
    }
    // Read again after the wait, so the next spacing starts from this frame's turn.
    last_ = clock_();
    return true;
}
