#pragma once

#include "config/file_guard.h"

#include <QString>
#include <memory>

// Two processes sending on their own for one configuration file would send everything
// twice, and the two are often different users (the service and a desktop user's window),
// so only the one holding this lock runs the scheduler for that file. The lock is a file
// in a folder every user can write (/run/lock), named after a hash of the configuration
// file's canonical path and held with flock(2): the kernel lets go of it when its holder
// ends, however it ends, so a lock left behind never stands in the way, whatever the file
// holds. The holder writes its program name and PID into it for the refusal message.
// Hard links and bind mounts give one file several canonical paths, and so several locks.
class SchedulerLock {
public:
    static constexpr char kSystemFolder[] = "/run/lock";

    enum class Outcome {
        Acquired,
        HeldElsewhere, // another process runs the scheduler for this file
        Unavailable,   // no lock can be taken here (no folder, no access, not a file, ...)
    };

    struct Result {
        Outcome outcome = Outcome::Acquired;
        // HeldElsewhere: a message naming the other process; Unavailable: the reason.
        QString text;
    };

    // `folder`: where the lock files go. `bound`: how long the look at a configuration
    // file's own name may take (it may be on a share that stopped answering; one that does
    // not end in time leaves the name as written to stand in), and then each touch of the
    // lock file; one that does not end in time leaves no lock.
    explicit SchedulerLock(QString folder = kSystemFolder, ReadBound bound = {});
    ~SchedulerLock();
    SchedulerLock(const SchedulerLock &) = delete;
    SchedulerLock &operator=(const SchedulerLock &) = delete;

    // Takes the lock for `configurationFile`, letting go of one held for another file.
    // Holding it for this file already is success.
    Result acquire(const QString &configurationFile);
    void release();
    bool held() const { return held_ != nullptr; }

    // The lock file for `configurationFile` in `folder`: "taviron-" and 32 hex digits.
    static QString lockPath(const QString &folder, const QString &configurationFile,
                            const ReadBound &looks = {});
    // What a holder writes into its lock file: its program name, a blank, its PID, a line end.
    static QByteArray holderText(const QString &program, qint64 pid);
    // The holder as a refusal names it, from what a lock file holds: "taviron, PID 1234",
    // "PID 1234", or nothing when the text names no process.
    static QString holderName(const QByteArray &text);

    struct Held;

private:
    QString folder_;
    ReadBound bound_;
    QString heldPath_;
    std::shared_ptr<Held> held_;
};
