#pragma once

#include "config/configuration.h"
#include "fallback.h"
#include "transport/aprs_is.h"
#include "transport/channel.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

// The fallback around the sends on the radio channels: it gives each frame that went on the
// air its time to reach APRS-IS through an iGate, asks for the frames that did not to be
// submitted to the file's own APRS-IS server in one login per send, and tells the operator
// what became of them. The session posts the submissions as ordinary jobs of the worker.
class FallbackDesk : public QObject {
    Q_OBJECT

public:
    // `second` is the length of a second of the fallback time (tests make it shorter).
    explicit FallbackDesk(std::chrono::milliseconds second = std::chrono::seconds(1),
                          QObject *parent = nullptr);
    ~FallbackDesk() override;

    // "fallback" and "fallbackseconds" of the settings file.
    bool on() const { return on_; }
    void setOn(bool on) { on_ = on; }
    int seconds() const { return seconds_; }
    void setSeconds(int seconds);

    // The server the fallback submits to and watches on: the file's server fields.
    static AprsIsTarget server(const ConnectionSettings &connection, const QString &callSign);
    // Why the fallback cannot work with these fields (no server, no port, no passcode);
    // empty when it can.
    static QString problem(const ConnectionSettings &connection, const QString &callSign);
    // The fallback applies to sends on this channel: a radio channel, with the fallback on.
    bool covers(const Channel &channel) const { return on_ && !channel.isAprsIs(); }

    // Radio send `send` handed `frames` over; `listening` tells whether the APRS-IS watcher
    // listened on `server` then. Frames that need it are submitted once their time is up.
    void handedOver(int send, const QList<FallbackTracker::OnAir> &frames, bool listening,
                    const AprsIsTarget &server);
    // A copy of entry `entry` of send `send` reached APRS-IS.
    void gated(int send, int entry);
    // Send `send` is over: nothing of it is submitted any more.
    void forget(int send);
    // The submission asked for by submit() ended with `result`.
    void submitted(const FallbackTracker::Submission &submission, const AprsIsTarget &server,
                   const ChannelResult &result);

    // A frame still waits for its time, or a submission is under way.
    bool busy() const;
    // What became of an entry of a send; none when the send is not followed.
    std::optional<FallbackTracker::Fate> fate(int send, int entry) const;

signals:
    // Submit `submission.frames` to `server`, then call submitted().
    void submit(const FallbackTracker::Submission &submission, const AprsIsTarget &server);
    // A line for the log; `warning`: something did not work as the operator meant.
    void told(const QString &line, bool warning);
    void busyChanged(bool busy);

private:
    void due(int send);
    void tellBusy();

    bool on_ = false;
    int seconds_ = FallbackTracker::kSecondsDefault;
    std::chrono::milliseconds second_;
    FallbackTracker tracker_;
    std::map<int, std::unique_ptr<QTimer>> timers_;
    std::map<int, AprsIsTarget> servers_;
    int submitting_ = 0;
    bool wasBusy_ = false;
    // The login a server refused: not tried again until the server fields change.
    std::optional<AprsIsTarget> refused_;
};

Q_DECLARE_METATYPE(FallbackTracker::Submission)
Q_DECLARE_METATYPE(AprsIsTarget)
