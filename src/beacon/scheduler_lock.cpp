#include "scheduler_lock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// A lock file held open: only plain values, so that a touch given up by its caller (a
// folder that stopped answering) can still end on its own thread and clean up.
struct SchedulerLock::Held {
    std::mutex mutex;
    QByteArray path;
    int fd = -1;
    bool writable = false;
    bool givenUp = false; // the caller went on: a lock taken late is let go at once
    bool finished = false;
};

namespace {

// The holder's text is read up to this many bytes; more says nothing more.
constexpr qsizetype kHolderTextLimit = 256;
// How often the lock file may be found replaced between its open and its lock.
constexpr int kAttempts = 4;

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

struct Attempt {
    int fd = -1;
    bool writable = false;
    int error = 0; // errno of the step that failed
    mode_t notRegular = 0;
    bool heldElsewhere = false;
    QByteArray holder; // what the other holder's file says
};

// Opens what may be anything another user put there without blocking or following a link,
// and locks it when it is a regular file. Only system calls: it may run on after its
// caller gave up.
Attempt lockFile(const QByteArray &path, const QByteArray &holder)
{
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    Attempt attempt;
    for (int round = 0; round < kAttempts; ++round) {
        attempt = {};
        int fd = ::open(path.constData(), O_RDWR | kFlags);
        bool writable = fd >= 0;
        if (fd < 0 && errno == ENOENT) {
            // Created apart from the plain open: in a sticky folder the system refuses
            // O_CREAT on another user's file even where it could be opened.
            fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | kFlags, 0666);
            if (fd < 0 && errno == EEXIST)
                continue;
            writable = fd >= 0;
            // Whoever comes next, any user, writes its own name into it.
            if (fd >= 0)
                ::fchmod(fd, 0666);
        }
        if (fd < 0 && errno == EACCES) {
            // Someone else's file that we may not write: a lock needs no more than reading.
            fd = ::open(path.constData(), O_RDONLY | kFlags);
        }
        if (fd < 0) {
            attempt.error = errno;
            // A socket or a folder cannot be opened as a file at all: name what it is.
            struct stat there {};
            if (attempt.error != ELOOP && ::lstat(path.constData(), &there) == 0 &&
                !S_ISREG(there.st_mode) && !S_ISLNK(there.st_mode))
                attempt.notRegular = there.st_mode;
            return attempt;
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            attempt.error = S_ISREG(opened.st_mode) ? errno : 0;
            attempt.notRegular = S_ISREG(opened.st_mode) ? 0 : opened.st_mode;
            ::close(fd);
            return attempt;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            attempt.error = errno;
            if (errno == EWOULDBLOCK) {
                attempt.error = 0;
                attempt.heldElsewhere = true;
                attempt.holder.resize(kHolderTextLimit);
                const ssize_t got =
                    ::pread(fd, attempt.holder.data(), size_t(attempt.holder.size()), 0);
                attempt.holder.resize(qMax<ssize_t>(got, 0));
            }
            ::close(fd);
            return attempt;
        }
        // A holder letting go removes the file: the one locked here may be gone from the
        // folder, and a newer one there in its place, which is the lock that counts.
        struct stat named {};
        if (::lstat(path.constData(), &named) != 0 || named.st_ino != opened.st_ino ||
            named.st_dev != opened.st_dev) {
            ::close(fd);
            continue;
        }
        if (writable && ::ftruncate(fd, 0) == 0) {
            [[maybe_unused]] const ssize_t written =
                ::pwrite(fd, holder.constData(), size_t(holder.size()), 0);
        }
        attempt.fd = fd;
        attempt.writable = writable;
        return attempt;
    }
    attempt.error = EAGAIN;
    return attempt;
}

// Lets go of a lock: the file is removed first (while still locked, so nobody holds the
// name meanwhile), or emptied where another user's file cannot be removed.
void unlockFile(const QByteArray &path, int fd, bool writable)
{
    if (fd < 0)
        return;
    if (::unlink(path.constData()) != 0 && writable) [[maybe_unused]]
        const int emptied = ::ftruncate(fd, 0);
    ::close(fd);
}

QString reasonText(const Attempt &attempt)
{
    if (attempt.notRegular != 0)
        return notRegularReason(attempt.notRegular);
    if (attempt.error == ELOOP)
        return QStringLiteral("w jego miejscu jest dowiązanie symboliczne");
    return qt_error_string(attempt.error);
}

QString programName()
{
    const QString name =
        QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
    return name.isEmpty() ? QStringLiteral("taviron") : name;
}

} // namespace

SchedulerLock::SchedulerLock(QString folder, ReadBound bound)
    : folder_(std::move(folder))
    , bound_(std::move(bound))
{}

SchedulerLock::~SchedulerLock()
{
    release();
}

QString SchedulerLock::lockPath(const QString &folder, const QString &configurationFile,
                                const ReadBound &looks)
{
    const QByteArray hash = QCryptographicHash::hash(fileKey(configurationFile, looks).toUtf8(),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(32);
    return QDir(folder).filePath(QStringLiteral("taviron-%1.lock").arg(QLatin1String(hash)));
}

QByteArray SchedulerLock::holderText(const QString &program, qint64 pid)
{
    QByteArray name;
    for (const QChar c : program) {
        if (c.unicode() > 0x20 && c.unicode() < 0x7F)
            name.append(char(c.unicode()));
    }
    return name + ' ' + QByteArray::number(pid) + '\n';
}

QString SchedulerLock::holderName(const QByteArray &text)
{
    const QList<QByteArray> words = text.simplified().split(' ');
    if (words.size() > 2 || words.last().isEmpty())
        return {};
    bool number = false;
    const qint64 pid = words.last().toLongLong(&number);
    if (!number || pid <= 0 || words.last().startsWith('+'))
        return {};
    if (words.size() == 1)
        return QStringLiteral("PID %1").arg(pid);
    // Only a name as a holder writes it: printable ASCII, no longer than a program's name.
    const QByteArray &name = words.first();
    for (const char c : name) {
        if (uchar(c) <= 0x20 || uchar(c) >= 0x7F)
            return QStringLiteral("PID %1").arg(pid);
    }
    if (name.size() > 64)
        return QStringLiteral("PID %1").arg(pid);
    return QStringLiteral("%1, PID %2").arg(QString::fromLatin1(name)).arg(pid);
}

SchedulerLock::Result SchedulerLock::acquire(const QString &configurationFile)
{
    const QString path = lockPath(folder_, configurationFile, bound_);
    if (held_ && heldPath_ == path)
        return {};
    release();

    auto held = std::make_shared<Held>();
    held->path = QFile::encodeName(path);
    auto attempt = std::make_shared<Attempt>();
    const QByteArray holder = holderText(programName(), QCoreApplication::applicationPid());
    const BoundedEnd end = runBounded(
        [held, attempt, holder] {
            const Attempt taken = lockFile(held->path, holder);
            const std::lock_guard lock(held->mutex);
            held->finished = true;
            if (held->givenUp) {
                unlockFile(held->path, taken.fd, taken.writable);
                return;
            }
            *attempt = taken;
            held->fd = taken.fd;
            held->writable = taken.writable;
        },
        bound_);
    {
        const std::lock_guard lock(held->mutex);
        if (end != BoundedEnd::Done || !held->finished) {
            held->givenUp = true;
            return {Outcome::Unavailable,
                    QStringLiteral("nie można założyć blokady %1: %2")
                        .arg(path, end == BoundedEnd::GivenUp
                                       ? QStringLiteral("przerwano")
                                       : QStringLiteral("folder nie odpowiada"))};
        }
    }
    if (attempt->fd >= 0) {
        held_ = std::move(held);
        heldPath_ = path;
        return {};
    }
    if (!attempt->heldElsewhere)
        return {Outcome::Unavailable,
                QStringLiteral("nie można założyć blokady %1: %2").arg(path, reasonText(*attempt))};

    QString name = holderName(attempt->holder);
    if (name.isEmpty())
        name = QStringLiteral("inny proces, blokada %1").arg(path);
    return {Outcome::HeldElsewhere,
            QStringLiteral("Plik %1 wysyła już inny program (%2). START pozostaje wyłączony; "
                           "F9 i F10 działają.")
                .arg(QDir::toNativeSeparators(configurationFile), name)};
}

void SchedulerLock::release()
{
    if (!held_)
        return;
    std::shared_ptr<Held> held = std::move(held_);
    heldPath_.clear();
    // Removing the file may wait on its folder too; nothing here waits for it longer than
    // the bound, and a removal that comes late still happens before the descriptor closes.
    runBounded(
        [held] {
            const std::lock_guard lock(held->mutex);
            unlockFile(held->path, std::exchange(held->fd, -1), held->writable);
        },
        bound_);
}
