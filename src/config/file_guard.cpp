#include "file_guard.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString notRegularReason(mode_t mode)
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

bool openRegularFile(const QString &path, QFile &file, QString &error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        error = systemReason(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = notRegularReason(info.st_mode);
        return false;
    }
    // Without O_NONBLOCK a FIFO swapped in after the look would block the open until some
    // writer came; with it the open returns at once and the second look below refuses it.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = systemReason(errno);
        return false;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int reason = errno;
        error = S_ISREG(info.st_mode) ? systemReason(reason) : notRegularReason(info.st_mode);
        ::close(fd);
        return false;
    }
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        error = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

bool readAtMost(QFile &file, qint64 limit, QByteArray &data, QString &error)
{
    data = file.read(limit);
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return false;
    }
    char more = 0;
    if (data.size() == limit && file.read(&more, 1) == 1) {
        error = QStringLiteral("plik jest większy niż %1").arg(sizeText(limit));
        data.clear();
        return false;
    }
    return true;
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

bool commitSave(QSaveFile &file, QString &error)
{
    // flush() reports what commit() would hide: the write of the last buffered bytes.
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (::fsync(file.handle()) != 0) {
        error = systemReason(errno);
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}
