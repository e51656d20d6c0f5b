/*
 * Gives tests whole-file reads and writes, a tmpfs that can be filled or made read-only, and a
 * timed rescue for code stuck opening a FIFO. The two mounts and the rescue thread live as long as
 * their objects: the destructors unmount and join. SmallDisk reports trouble through its return
 * values and mounted_, while the byte helpers mark the running test as failed.
 */
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // qFail() records the failure and returns, so the caller goes on with empty bytes.
        QTest::qFail(qPrintable(QStringLiteral("cannot read ") + path), __FILE__, __LINE__);
        return {};
    }
    return file.readAll();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure too. Opening this way empties a file that exists.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        QTest::qFail(qPrintable(QStringLiteral("cannot write ") + path), __FILE__, __LINE__);
}

SmallDisk::SmallDisk(const QString &folder, qint64 bytes)
    : folder_(folder)
{
    if (geteuid() != 0 || !QDir().mkpath(folder))
        return;
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    mounted_ = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs",
                       MS_NOSUID | MS_NODEV, options.constData()) == 0;
}

SmallDisk::~SmallDisk()
{
    if (mounted_)
        ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
}

bool SmallDisk::setReadOnly(bool readOnly)
{
    // A remount replaces the old flags, so nosuid and nodev have to be given again.
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    return mounted_ &&
           ::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", flags, nullptr) == 0;
}

bool SmallDisk::fill()
{
    const QByteArray name = QFile::encodeName(folder_ + QStringLiteral("/filler"));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(512, 'f');
    bool full = false;
    // At most 1,000,000 blocks of 512 bytes, about 512 MB, so a disk that never fills ends the
    // loop with false.
    for (int i = 0; i < 1'000'000 && !full; ++i) {
        if (::write(fd, block.constData(), block.size()) < 0)
            full = errno == ENOSPC;
    }
    // Byte by byte into the last partial block.
    while (full && ::write(fd, "f", 1) == 1) {
    }
    ::close(fd);
    return full;
}

// thread_ is the last member declared, so the mutex, the condition and the flags exist before the
// thread uses them.
FifoRescue::FifoRescue(const QString &path, std::chrono::milliseconds after)
    : thread_([this, name = QFile::encodeName(path), after] {
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, after, [this] { return cancelled_; }))
            return;
        // Succeeds only while a reader has the FIFO open, blocked or not.
        const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            fired_ = true;
            ::close(fd);
        }
    })
{}

FifoRescue::~FifoRescue()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so the change cannot fall between the thread's check and its sleep.
        cancelled_ = true;
    }
    wake_.notify_all();
    thread_.join();
}
