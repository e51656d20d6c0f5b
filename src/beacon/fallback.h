#pragma once

#include "aprs/frames.h"

#include <QList>
#include <QString>
#include <chrono>
#include <map>
#include <optional>

// The radio first, APRS-IS as its fallback: which frames that went out on the air reached
// no APRS-IS server through an iGate in time, and go to APRS-IS directly, once. The caller
// keeps the time: it says when a send's frames are due. No I/O here.
class FallbackTracker {
public:
    // The time an iGate has to put a frame on APRS-IS ("fallbackseconds"): default, bounds.
    static constexpr int kSecondsDefault = 30;
    static constexpr int kSecondsMin = 10;
    static constexpr int kSecondsMax = 120;

    // One frame of a send on the radio: its entry (0 the beacon, 1 to 5 the objects), the
    // frame exactly as it went on the air (time stamp put in, controls as blanks), and
    // whether the radio took it (a frame the plan refused or the channel did not take has
    // nothing to fall back for).
    struct OnAir {
        int entry = 0;
        Frame frame;
        bool wentOut = true;
    };

    // What becomes of a frame.
    enum class Fate {
        Waiting,    // on the air, not seen on APRS-IS yet, its time not up
        Gated,      // seen on APRS-IS in time: nothing to do
        Submitted,  // its time passed unseen: handed to APRS-IS directly
        KeptOnAir,  // NOGATE or RFONLY in its path: the operator asked that it stay there
        NotSent,    // refused by the plan, or the radio did not take it
        NotWatched, // no APRS-IS watcher listened: nothing is known, nothing is sent blind
    };

    // The frames of one send that go to APRS-IS in one login, as they are to be submitted.
    struct Submission {
        int send = 0;
        QList<int> entries;
        QList<Frame> frames; // path TCPIP*, information as on the air
        int seconds = 0;     // the time they had
    };

    // Send `send` handed `frames` to the radio; `listening` tells whether an APRS-IS watcher
    // was listening then. Each frame gets its fate; those left Waiting have `seconds`
    // (clamped to the bounds) to reach APRS-IS.
    void track(int send, const QList<OnAir> &frames, bool listening, int seconds);
    // A copy of entry `entry` of send `send` reached APRS-IS: if it was still waiting,
    // nothing will be submitted for it.
    void gated(int send, int entry);
    // The time of send `send` is up: its frames still waiting, as one submission (none when
    // nothing waits); they become Submitted.
    std::optional<Submission> due(int send);
    // The send is over (its watch window ended, or it was given up).
    void forget(int send);

    // The fate of entry `entry` of send `send`; none when the send is not tracked.
    std::optional<Fate> fate(int send, int entry) const;
    // Some frame of the send still waits.
    bool waiting(int send) const;

    // Clamps a settings text to the bounds; the default for anything that is not a number.
    static int secondsFrom(const QString &text);

private:
    struct Tracked {
        int entry = 0;
        Frame frame;
        Fate fate = Fate::Waiting;
    };
    struct Send {
        QList<Tracked> frames;
        int seconds = 0;
    };
    std::map<int, Send> sends_;
};
