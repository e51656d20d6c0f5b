#include "file_guard.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

QString notRegularReason(unsigned mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("to jest folder, nie plik");
    QString kind;
    if (S_ISFIFO(mode))
        kind = QStringLiteral("potok (FIFO)");
    else if (S_ISCHR(mode))
        kind = QStringLiteral("urządzenie znakowe");
    else if (S_ISBLK(mode))
        kind = QStringLiteral("urządzenie blokowe");
    else if (S_ISSOCK(mode))
        kind = QStringLiteral("gniazdo");
    else
        kind = QStringLiteral("plik specjalny");
    return QStringLiteral("to nie jest zwykły plik, lecz %1").arg(kind);
}

namespace {

QString systemReason(int error)
{
    return qt_error_string(error);
}

QString sizeText(qint64 bytes)
{
    constexpr qint64 kMega = 1024 * 1024;
    if (bytes >= kMega && bytes % kMega == 0)
        return QStringLiteral("%1 MB").arg(bytes / kMega);
    return QStringLiteral("%1 kB").arg((bytes + 1023) / 1024);
}

} // namespace

namespace {

// What the reading thread found; only system calls and plain bytes, so that a read that
// ends long after its caller gave up touches nothing that may be gone by then.
struct RawRead {
    QByteArray data;
    int error = 0;         // errno of the step that failed
    mode_t notRegular = 0; // the kind found, when it is not a regular file
    bool tooLarge = false;
};

RawRead readRaw(const QByteArray &name, qint64 limit)
{
    RawRead read;
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        read.error = errno;
        return read;
    }
    if (!S_ISREG(info.st_mode)) {
        read.notRegular = info.st_mode;
        return read;
    }
    // Without O_NONBLOCK a FIFO swapped in after the look would block the open until some
    // writer came; with it the open returns at once and the second look below refuses it.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        read.error = errno;
        return read;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (S_ISREG(info.st_mode))
            read.error = errno;
        else
            read.notRegular = info.st_mode;
        ::close(fd);
        return read;
    }
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    constexpr qint64 kChunk = 64 * 1024;
    // One byte past the limit tells a file that is larger from one that fills it exactly.
    while (read.data.size() <= limit) {
        const qsizetype at = read.data.size();
        const qint64 want = qMin(kChunk, limit + 1 - at);
        read.data.resize(at + want);
        const ssize_t got = ::read(fd, read.data.data() + at, size_t(want));
        if (got < 0 && errno == EINTR) {
            read.data.resize(at);
            continue;
        }
        if (got < 0) {
            read.error = errno;
            read.data.clear();
            break;
        }
        read.data.resize(at + got);
        if (got == 0)
            break;
    }
    ::close(fd);
    if (read.data.size() > limit) {
        read.tooLarge = true;
        read.data.clear();
    }
    return read;
}

struct BoundedState {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
};

} // namespace

BoundedEnd runBounded(std::function<void()> work, const ReadBound &bound)
{
    auto state = std::make_shared<BoundedState>();
    auto task = std::make_shared<std::function<void()>>(std::move(work));
    try {
        std::thread([state, task] {
            (*task)();
            const std::lock_guard lock(state->mutex);
            state->finished = true;
            state->done.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        // No thread to be had: the read is done here, unbounded, rather than not at all.
        (*task)();
        return BoundedEnd::Done;
    }
    constexpr std::chrono::milliseconds kLook{20};
    const auto deadline = std::chrono::steady_clock::now() + bound.timeout;
    std::unique_lock lock(state->mutex);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return state->finished ? BoundedEnd::Done : BoundedEnd::TimedOut;
        const auto slice =
            bound.giveUp ? std::min<std::chrono::steady_clock::duration>(kLook, deadline - now)
                         : deadline - now;
        if (state->done.wait_for(lock, slice, [&] { return state->finished; }))
            return BoundedEnd::Done;
        if (bound.giveUp) {
            lock.unlock();
            const bool giveUp = bound.giveUp();
            lock.lock();
            if (giveUp && !state->finished)
                return BoundedEnd::GivenUp;
        }
    }
}

QString boundedEndReason(BoundedEnd end, const ReadBound &bound)
{
    switch (end) {
    case BoundedEnd::Done:
        break;
    case BoundedEnd::TimedOut:
        return QStringLiteral("plik nie odpowiada: odczyt nie skończył się w ciągu %1 s")
            .arg(QString::number(double(bound.timeout.count()) / 1000.0));
    case BoundedEnd::GivenUp:
        return QStringLiteral("odczyt pliku przerwano");
    }
    return {};
}

namespace {

// The names whose read still runs on its own thread, given up by its caller or not. A
// second read of a file that does not answer would only wait behind the first one (and
// where the system holds the file's page for the first, the second cannot even be killed
// with its process), so a name is read by one thread at a time.
struct ReadsUnderWay {
    std::mutex mutex;
    QSet<QByteArray> names;
};

// Never destroyed: a read left behind may end while the program exits.
ReadsUnderWay &readsUnderWay()
{
    static ReadsUnderWay *const reads = new ReadsUnderWay;
    return *reads;
}

} // namespace

FileBytes readRegularFile(const QString &path, qint64 limit, const ReadBound &bound,
                          Missing missing)
{
    const QByteArray name = QFile::encodeName(path);
    FileBytes result;
    ReadsUnderWay &reads = readsUnderWay();
    {
        const std::lock_guard lock(reads.mutex);
        if (reads.names.contains(name)) {
            result.error =
                QStringLiteral("plik nie odpowiada: poprzedni odczyt jeszcze się nie skończył");
            return result;
        }
        reads.names.insert(name);
    }
    auto read = std::make_shared<RawRead>();
    const BoundedEnd end = runBounded(
        [read, name, limit, &reads] {
            *read = readRaw(name, limit);
            const std::lock_guard lock(reads.mutex);
            reads.names.remove(name);
        },
        bound);
    if (end != BoundedEnd::Done) {
        result.error = boundedEndReason(end, bound);
        return result;
    }
    if (read->notRegular != 0)
        result.error = notRegularReason(read->notRegular);
    else if (read->error != 0) {
        result.systemError = read->error;
        // The reason is the system's text in Polish, which costs a catalogue: only when it
        // will be shown.
        if (missing == Missing::Fails || (read->error != ENOENT && read->error != ENOTDIR))
            result.error = systemReason(read->error);
    } else if (read->tooLarge) {
        result.tooLarge = true;
        result.error = QStringLiteral("plik jest większy niż %1").arg(sizeText(limit));
    } else
        result.data = std::move(read->data);
    return result;
}

QString saveTargetProblem(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return errno == ENOENT ? QString() : systemReason(errno);
    const bool link = S_ISLNK(info.st_mode);
    if (link && ::stat(name.constData(), &info) != 0) {
        return QStringLiteral("dowiązanie symboliczne nie prowadzi do pliku: %1")
            .arg(systemReason(errno));
    }
    if (!S_ISREG(info.st_mode))
        return notRegularReason(info.st_mode);
    return {};
}

QString saveOpenProblem(const QString &path, const QString &reason)
{
    // The copy is written beside the file, so a folder that takes no new file stops the
    // save even where the file itself could be written.
    const QString folder = QFileInfo(path).absolutePath();
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        return QStringLiteral("nie można zapisywać w folderze %1: %2")
            .arg(folder, systemReason(errno));
    return reason;
}

bool takeOverAccess(QSaveFile &file, const QString &path, QString &error)
{
    const int fd = file.handle();
    mode_t mode = S_IRUSR | S_IWUSR;
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        mode = info.st_mode & (S_IRWXU | S_IRWXG);
        if (::fchown(fd, info.st_uid, info.st_gid) != 0 &&
            ::fchown(fd, uid_t(-1), info.st_gid) != 0)
            mode &= S_IRWXU;
    }
    if (::fchmod(fd, mode) != 0) {
        error = systemReason(errno);
        return false;
    }
    return true;
}

namespace {

// What a save left behind knows of the caller, and the caller of it.
struct SaveState {
    std::mutex mutex;
    bool givenUp = false;   // the caller went on: the file must not be replaced any more
    bool replacing = false; // the rename over the old file has begun
    QString error;
};

// The save itself, on the thread runBounded gives it.
void runSave(SaveState &state, const QString &path, const QByteArray &bytes,
             const std::function<bool(QSaveFile &, QString &)> &prepare)
{
    QString error = saveTargetProblem(path);
    if (error.isEmpty()) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            error = saveOpenProblem(path, file.errorString());
        } else if (prepare && !prepare(file, error)) {
            file.cancelWriting();
        } else if (file.write(bytes) < 0 || !file.flush() || file.error() != QFileDevice::NoError) {
            // flush() reports what commit() would hide: the write of the last bytes.
            error = file.errorString();
            file.cancelWriting();
        } else if (::fsync(file.handle()) != 0) {
            error = systemReason(errno);
            file.cancelWriting();
        } else {
            {
                const std::lock_guard lock(state.mutex);
                if (state.givenUp) {
                    file.cancelWriting();
                    return;
                }
                state.replacing = true;
            }
            if (!file.commit())
                error = file.errorString();
        }
    }
    const std::lock_guard lock(state.mutex);
    state.error = error;
}

} // namespace

QString saveBounded(const QString &path, const QByteArray &bytes, const ReadBound &bound,
                    const std::function<bool(QSaveFile &, QString &)> &prepare)
{
    auto state = std::make_shared<SaveState>();
    const BoundedEnd end =
        runBounded([state, path, bytes, prepare] { runSave(*state, path, bytes, prepare); }, bound);
    const std::lock_guard lock(state->mutex);
    if (end == BoundedEnd::Done)
        return state->error;
    state->givenUp = true;
    const QString why =
        end == BoundedEnd::TimedOut
            ? QStringLiteral("plik nie odpowiada: zapis nie skończył się w ciągu %1 s")
                  .arg(QString::number(double(bound.timeout.count()) / 1000.0))
            : QStringLiteral("zapis pliku przerwano");
    return why + (state->replacing
                      ? QStringLiteral(", a plik może jeszcze zostać zastąpiony nową treścią")
                      : QStringLiteral("; plik pozostał bez zmian"));
}
