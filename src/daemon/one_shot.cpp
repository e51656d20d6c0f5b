#include "one_shot.h"

#include "beacon/feedback.h"
#include "transport/channel.h"

OneShotOutcome::OneShotOutcome(const RunOptions &options)
    : once_(options.once)
    , kill_(!options.kill.isEmpty())
    , confirm_(options.confirm)
{}

void OneShotOutcome::sendEnded(const ChannelResult &result)
{
    if (result.complete()) {
        // The server took the frames but will not pass them on: for --once and --kill that
        // is no send.
        if ((once_ || kill_) && result.loginVerdict == LoginVerdict::Unverified)
            failed_ = true;
        return;
    }
    // A frame refused for what it holds is a send that did not work as well.
    if (once_ || kill_)
        failed_ = true;
}

OneShotOutcome::Closing OneShotOutcome::closing(const QString &what, int sent, int heard) const
{
    if (failed_)
        return {ExitStatus::kSendFailed,
                QStringLiteral("%1 zakończone: nie wszystko wysłano.").arg(what),
                LogPriority::Error};
    // The kill reports are not watched for: nothing confirms them.
    if (confirm_ && kill_)
        return {ExitStatus::kNotHeard,
                QStringLiteral("%1 zakończone: wszystko wysłano; raportów usunięcia nie "
                               "obserwowano, więc nic ich nie potwierdza.")
                    .arg(what),
                LogPriority::Warning};
    if (confirm_) {
        if (heard < sent)
            return {ExitStatus::kNotHeard,
                    QStringLiteral("%1 zakończone: wszystko wysłano, usłyszano %2.")
                        .arg(what, framesPartText(heard, sent)),
                    LogPriority::Warning};
        return {ExitStatus::kSuccess,
                QStringLiteral("%1 zakończone: wszystko wysłano i usłyszano.").arg(what),
                LogPriority::Info};
    }
    return {ExitStatus::kSuccess, QStringLiteral("%1 zakończone: wszystko wysłano.").arg(what),
            LogPriority::Info};
}

int OneShotOutcome::stopped(bool busy, bool watchOpen, int sent, int heard) const
{
    const bool oneShot = once_ || kill_;
    if (oneShot && (busy || failed_))
        return ExitStatus::kSendFailed;
    // A watch window still open matters only while a frame sent is not heard yet.
    const bool unconfirmed = kill_ || (watchOpen && heard < sent);
    return oneShot && confirm_ && unconfirmed ? ExitStatus::kNotHeard : ExitStatus::kSuccess;
}

int OneShotOutcome::stoppedWhileStarting() const
{
    return once_ ? ExitStatus::kSendFailed : ExitStatus::kSuccess;
}
