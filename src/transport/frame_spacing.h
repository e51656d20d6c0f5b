#pragma once

#include <QDateTime>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

// Frames on a KISS channel go on the air as the modem gets them, so a send of several frames
// handed over at once is a burst the network's digipeaters must take in one breath. The
// spacer holds consecutive frames at least a spacing apart: within one send and from one
// send to the next (the scheduler's groups that fall due in the same minute run one after
// another). One spacer serves every send of a station; the frames themselves are only ever
// handed over on the channel worker's thread, one job after another.
class FrameSpacer {
public:
    using Clock = std::function<QDateTime()>;
    // Waits for the given time unless the job is stopped first; false when stopped.
    using Wait = std::function<bool(std::chrono::milliseconds)>;

    // The settings key's bounds, in seconds, and its value when it is absent or no number.
    static constexpr int kDefaultSeconds = 5;
    static constexpr int kLongestSeconds = 30;

    explicit FrameSpacer(Clock clock,
                         std::chrono::seconds spacing = std::chrono::seconds(kDefaultSeconds));

    // The settings key's text as a spacing: a whole number of seconds held to 0 to 30, the
    // default for anything else.
    static std::chrono::seconds fromSetting(const QString &text);

    // Safe from any thread; the next frame keeps the new spacing.
    void setSpacing(std::chrono::seconds spacing) { spacing_ = int(spacing.count()); }
    std::chrono::seconds spacing() const { return std::chrono::seconds(spacing_.load()); }

    // Before a frame is handed over: waits with `wait` until the spacing since the last
    // frame has passed (not at all when it has, or when no frame went yet), then counts this
    // frame as the last. False when the wait was stopped; the frame is then not counted.
    bool takeTurn(const Wait &wait);

private:
    Clock clock_;
    std::atomic<int> spacing_;
    std::optional<QDateTime> last_; // the worker's thread only
};
