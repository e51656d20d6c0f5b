#pragma once

#include "command_line.h"
#include "log_format.h"

#include <QString>

struct ChannelResult;

// The rules by which a run of tavirond ends with its exit status: which sends count against
// --once and --kill, and what the run says and returns once the last send (with --confirm,
// the last watch window too) has ended, or a signal stopped it.
class OneShotOutcome {
public:
    explicit OneShotOutcome(const RunOptions &options);

    // A send of the session ended with `result`.
    void sendEnded(const ChannelResult &result);
    // The session reported an error of sending (a serial speed it refuses).
    void errorReported() { failed_ = true; }

    struct Closing {
        int status;
        QString text; // the last log line, which names `what` ended
        LogPriority priority;
    };
    // --once, --kill: the run `what` is over; `sent` frames were watched for, `heard` of them
    // heard (counted with --confirm only).
    Closing closing(const QString &what, int sent, int heard) const;
    // A signal ended the run; `busy`: a send was under way; `watchOpen`: a watch window was;
    // `sent` frames were watched for, `heard` of them heard by then.
    int stopped(bool busy, bool watchOpen, int sent, int heard) const;
    // A signal came while the run was starting: nothing was sent.
    int stoppedWhileStarting() const;

private:
    bool once_;
    bool kill_;
    bool confirm_;
    bool failed_ = false;
};
