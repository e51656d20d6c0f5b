#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Small file helpers shared by the tests; a failure here fails the calling test.
QByteArray readBytes(const QString &path);
void writeBytes(const QString &path, const QByteArray &bytes);

// A tmpfs of a few pages mounted on `folder` (made if missing) for a disk that fills up,
// unmounted again on destruction. Only the superuser can mount one: isMounted() tells, and
// a test skips without it.
class SmallDisk {
public:
    SmallDisk(const QString &folder, qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return mounted_; }
    const QString &path() const { return folder_; }
    // Takes every byte left with one file; false if the disk never said it was full.
    bool fill();
    // Mounts it again read-only, or writable again.
    bool setReadOnly(bool readOnly);

private:
    QString folder_;
    bool mounted_ = false;
};

// Opens the write end of a FIFO once `after` has passed, unless destroyed first. Code that
// blocks opening the FIFO for reading is released by it (the read then ends at once), so
// a test of such code fails on fired() instead of hanging.
class FifoRescue {
public:
    FifoRescue(const QString &path, std::chrono::milliseconds after);
    ~FifoRescue();
    FifoRescue(const FifoRescue &) = delete;
    FifoRescue &operator=(const FifoRescue &) = delete;

    // Someone had the FIFO open for reading when the time ran out.
    bool fired() const { return fired_; }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
    std::atomic<bool> fired_ = false;
    std::thread thread_;
};
