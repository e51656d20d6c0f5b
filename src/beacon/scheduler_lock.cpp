/*
 * Keeps a second process from running the scheduler for the same configuration file, by means of a
 * QLockFile named after a hash of the file's resolved path. acquire() returns at once if that very
 * lock is held; otherwise it lets go of the old one before trying the new, so a failed attempt
 * leaves nothing held.
 */
#include "scheduler_lock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <memory>

namespace {

// The same file reached by another name (a link, "..") gets the same lock.
QString fileKey(const QString &path, const ReadBound &looks)
{
    // Shared with the lookup, so that one still running when the wait ends writes into a string
    // that is still alive.
    auto canonical = std::make_shared<QString>();
    const BoundedEnd end =
        runBounded([canonical, path] { *canonical = QFileInfo(path).canonicalFilePath(); }, looks);
    // Read only after Done, when nothing writes to it any more. canonicalFilePath() is empty for a
    // file that does not exist.
    if (end == BoundedEnd::Done && !canonical->isEmpty())
        return *canonical;
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

SchedulerLock::SchedulerLock(QString folder, ReadBound looks)
    : folder_(std::move(folder))
    , looks_(std::move(looks))
{}

SchedulerLock::~SchedulerLock()
{
    release();
}

QString SchedulerLock::lockPath(const QString &folder, const QString &configurationFile,
                                const ReadBound &looks)
{
    // The hash turns a path of any length into 32 hex digits, which always make a valid file name.
    const QByteArray hash = QCryptographicHash::hash(fileKey(configurationFile, looks).toUtf8(),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(32);
    return QDir(folder).filePath(QStringLiteral("scheduler-%1.lock").arg(QLatin1String(hash)));
}

SchedulerLock::Result SchedulerLock::acquire(const QString &configurationFile)
{
    const QString path = lockPath(folder_, configurationFile, looks_);
    if (lock_ && heldPath_ == path)
        return {};
    release();

    QDir().mkpath(folder_);
    auto lock = std::make_unique<QLockFile>(path);
    // Held for as long as the scheduler runs, days maybe: only a holder that has ended
    // leaves a stale lock, never the lock's age.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        lock_ = std::move(lock);
        heldPath_ = path;
        return {};
    }
    // Any error but LockFailedError means there is no lock file at all, so no holder could be
    // named.
    if (lock->error() != QLockFile::LockFailedError)
        return {Outcome::Unavailable,
                QStringLiteral("nie można utworzyć pliku blokady %1").arg(path)};

    qint64 pid = 0;
    QString host;
    QString program;
    QString holder = QStringLiteral("inny proces");
    if (lock->getLockInfo(&pid, &host, &program)) {
        holder = program.isEmpty() ? QStringLiteral("PID %1").arg(pid)
                                   : QStringLiteral("%1, PID %2").arg(program).arg(pid);
        if (!host.isEmpty() && host != QSysInfo::machineHostName())
            holder += QStringLiteral(", komputer %1").arg(host);
    }
    // Both texts go in with one arg() call, so a "%2" in the file's name is not taken for a place
    // to fill.
    return {Outcome::HeldElsewhere,
            QStringLiteral("Plik %1 wysyła już inny program (%2). START pozostaje wyłączony; "
                           "F9 i F10 działają.")
                .arg(QDir::toNativeSeparators(configurationFile), holder)};
}

void SchedulerLock::release()
{
    if (!lock_)
        return;
    lock_->unlock();
    lock_.reset();
    heldPath_.clear();
}
