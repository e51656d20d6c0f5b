/*
 * Runs one single-shot timer per radio send and turns its expiry into a request to submit what no
 * iGate passed on. handedOver lets the tracker sort the frames and starts the timer, gated ends
 * the wait early once nothing is left waiting, and due emits submit, whose receiver must report
 * back through submitted. The timers, the servers and the tracker's records share the send number
 * as their key. A login the server refused blocks new sends until one comes with a different
 * login.
 */
#include "fallback_desk.h"

#include "heard.h"
#include "heard_texts.h"

#include <algorithm>

namespace {

// Any difference in these texts, the passcode included, makes another login and so lifts an
// earlier refusal.
bool sameLogin(const AprsIsTarget &a, const AprsIsTarget &b)
{
    return a.host == b.host && a.port == b.port && a.callSign == b.callSign &&
           a.passcode == b.passcode;
}

QString serverName(const AprsIsTarget &server)
{
    return server.host + u':' + server.port;
}

QString notGatedLine(const Frame &frame, int seconds)
{
    return QStringLiteral("%1: żaden iGate nie przekazał go w ciągu %2 s")
        .arg(heardTitle(frame))
        .arg(seconds);
}

} // namespace

FallbackDesk::FallbackDesk(std::chrono::milliseconds second, QObject *parent)
    : QObject(parent)
    , second_(second)
{}

FallbackDesk::~FallbackDesk() = default;

void FallbackDesk::setSeconds(int seconds)
{
    seconds_ = std::clamp(seconds, FallbackTracker::kSecondsMin, FallbackTracker::kSecondsMax);
}

AprsIsTarget FallbackDesk::server(const ConnectionSettings &connection, const QString &callSign)
{
    return {connection.ipoption.trimmed(), connection.portoption.trimmed(), callSign,
            connection.passcode};
}

QString FallbackDesk::problem(const ConnectionSettings &connection, const QString &callSign)
{
    // Only the first fault found is named: with neither host nor port, the operator reads about
    // the missing address alone.
    const AprsIsTarget target = server(connection, callSign);
    QString reason;
    if (target.host.isEmpty())
        reason = QStringLiteral("brak adresu serwera");
    else if (!tcpPortNumber(target.port))
        reason = QStringLiteral("brak poprawnego portu serwera");
    else if (target.passcode.isEmpty() || target.passcode == QLatin1String("-1"))
        reason = QStringLiteral("brak hasła");
    else if (const QString login = loginFieldProblem(callSign, target.passcode); !login.isEmpty())
        reason = login;
    return reason.isEmpty() ? QString()
                            : QStringLiteral("Rezerwa przez APRS-IS nie zadziała: %1.").arg(reason);
}

void FallbackDesk::handedOver(int send, const QList<FallbackTracker::OnAir> &frames, bool listening,
                              const AprsIsTarget &server)
{
    // Compared before the check below, so changed fields take effect with this very send and not
    // with the next one.
    if (refused_ && !sameLogin(*refused_, server))
        refused_.reset();
    // The server turned the login down before: the operator has been told, and nothing is
    // tried again until the fields change.
    if (refused_)
        return;
    tracker_.track(send, frames, listening, seconds_);
    // Asks for the fates instead of testing `listening`: a frame that did not go out or has to
    // stay on the air is no unknown case and gives no warning. However many frames are unknown,
    // the send gets one line.
    const bool unknown = std::any_of(frames.begin(), frames.end(), [&](const auto &frame) {
        return tracker_.fate(send, frame.entry) == FallbackTracker::Fate::NotWatched;
    });
    if (unknown)
        emit told(QStringLiteral("Rezerwa przez APRS-IS: obserwacja serwera %1 nie działała, "
                                 "więc nie wiadomo, czy iGate przekazał ramki – nic nie wysłano.")
                      .arg(serverName(server)),
                  true);
    // Without a waiting frame no timer starts, and since the record goes too, fate() has no answer
    // for this send afterwards.
    if (!tracker_.waiting(send)) {
        tracker_.forget(send);
        return;
    }
    servers_[send] = server;
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    connect(timer.get(), &QTimer::timeout, this, [this, send] { due(send); });
    // 30 times the default second of 1000 ms is 30 s. The tracker got the same seconds_, so the
    // time named in the log fits this timer; a later setSeconds leaves it running as it is.
    timer->start(seconds_ * second_);
    timers_[send] = std::move(timer);
    tellBusy();
}

void FallbackDesk::gated(int send, int entry)
{
    tracker_.gated(send, entry);
    // A send whose time is up has no timer any more, so a late copy does not remove its record,
    // and the Submitted fates can be read until forget.
    if (timers_.count(send) && !tracker_.waiting(send)) {
        timers_.erase(send);
        servers_.erase(send);
        tracker_.forget(send);
        tellBusy();
    }
}

void FallbackDesk::forget(int send)
{
    timers_.erase(send);
    servers_.erase(send);
    tracker_.forget(send);
    tellBusy();
}

void FallbackDesk::due(int send)
{
    timers_.erase(send);
    const std::optional<FallbackTracker::Submission> submission = tracker_.due(send);
    const auto server = servers_.find(send);
    if (submission && server != servers_.end()) {
        // Counted before the signal, so busy() holds from the timer's end to the result, and a
        // receiver that answers at once finds its submission counted.
        ++submitting_;
        emit submit(*submission, server->second);
    }
    if (server != servers_.end())
        servers_.erase(server);
    tellBusy();
}

void FallbackDesk::submitted(const FallbackTracker::Submission &submission,
                             const AprsIsTarget &server, const ChannelResult &result)
{
    submitting_ = std::max(submitting_ - 1, 0);
    const LoginVerdict verdict = result.loginVerdict;
    for (const Frame &frame : submission.frames) {
        const QString head = notGatedLine(frame, submission.seconds);
        // Being handed over without an error is not enough: with no verdict and no error text, the
        // last branch reports that the server did not confirm the login.
        if (result.ok() && verdict == LoginVerdict::Verified)
            emit told(
                QStringLiteral("%1 – wysłano przez APRS-IS (%2)").arg(head, serverName(server)),
                false);
        else if (verdict == LoginVerdict::Unverified)
            emit told(QStringLiteral("%1 – nie wysłano przez APRS-IS: serwer %2 nie przyjął "
                                     "hasła dla %3")
                          .arg(head, serverName(server), server.callSign),
                      true);
        else
            emit told(QStringLiteral("%1 – nie wysłano przez APRS-IS: %2")
                          .arg(head, result.error.isEmpty()
                                         ? QStringLiteral("serwer %1 nie potwierdził logowania")
                                               .arg(serverName(server))
                                         : result.error),
                      true);
    }
    // While a refusal is held, further refused submissions get their own lines above but do not
    // repeat the notice of the pause.
    if (verdict == LoginVerdict::Unverified && !refused_) {
        refused_ = server;
        emit told(QStringLiteral("Rezerwa przez APRS-IS wstrzymana do zmiany hasła lub serwera."),
                  true);
    }
    tellBusy();
}

bool FallbackDesk::busy() const
{
    return !timers_.empty() || submitting_ > 0;
}

std::optional<FallbackTracker::Fate> FallbackDesk::fate(int send, int entry) const
{
    return tracker_.fate(send, entry);
}

void FallbackDesk::tellBusy()
{
    // Announces changes only, so it can be called after any step that may have altered the timers
    // or the count.
    const bool now = busy();
    if (now != wasBusy_) {
        wasBusy_ = now;
        emit busyChanged(now);
    }
}
