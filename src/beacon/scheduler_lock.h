#pragma once

#include "config/file_guard.h"

#include <QString>
#include <memory>

class QLockFile;

// Two processes sending on their own for one configuration file would send everything
// twice, so only the one holding this lock runs the scheduler for that file. The lock is a
// file in the settings file's folder, named after the configuration file's canonical path;
// a lock left behind by a process that has ended is taken over.
class SchedulerLock {
public:
    enum class Outcome {
        Acquired,
        HeldElsewhere, // another process runs the scheduler for this file
        Unavailable,   // no lock file can be made here (the folder is not writable)
    };

    struct Result {
        Outcome outcome = Outcome::Acquired;
        // HeldElsewhere: a message naming the other process; Unavailable: the reason.
        QString text;
    };

    // `folder`: where the lock files go, the settings file's folder. `looks`: how long the
    // look at a configuration file's own name may take (it may be on a share that stopped
    // answering); one that does not end in time leaves the name as written to stand in.
    explicit SchedulerLock(QString folder, ReadBound looks = {});
    ~SchedulerLock();
    SchedulerLock(const SchedulerLock &) = delete;
    SchedulerLock &operator=(const SchedulerLock &) = delete;

    // Takes the lock for `configurationFile`, letting go of one held for another file.
    // Holding it for this file already is success.
    Result acquire(const QString &configurationFile);
    void release();
    bool held() const { return lock_ != nullptr; }

    // The lock file for `configurationFile` in `folder`.
    static QString lockPath(const QString &folder, const QString &configurationFile,
                            const ReadBound &looks = {});

private:
    QString folder_;
    ReadBound looks_;
    QString heldPath_;
    std::unique_ptr<QLockFile> lock_;
};
