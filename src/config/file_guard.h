#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>

class QSaveFile;

// The checks every read and save of the program's own files goes through, so that a name
// that turns out to be a FIFO, a device, a folder or a link loop is refused with a reason
// instead of blocking the program, eating memory or being replaced by a regular file.

// How long a read (or a save) may take. A file on a share whose server stopped answering
// can keep a read waiting for ever, so every read runs on a thread of its own and the
// caller waits for it only this long; a read that does not end in time is left behind (its
// thread ends whenever the system lets it) and reported as a file that does not answer.
struct ReadBound {
    static constexpr std::chrono::milliseconds kTimeout{3000};
    std::chrono::milliseconds timeout = kTimeout;
    // Asked every few milliseconds while waiting: true gives the read up at once (a
    // program told to stop does not wait out the timeout).
    std::function<bool()> giveUp;
};

// How a bounded wait ended.
enum class BoundedEnd { Done, TimedOut, GivenUp };

// Runs `work` on a thread of its own and waits for it as `bound` allows. Whatever `work`
// touches must be its own (captured by value or shared): after TimedOut or GivenUp it may
// still run long after the caller went on.
BoundedEnd runBounded(std::function<void()> work, const ReadBound &bound);

// Why a name that is not a regular file (a folder, a FIFO, a device, a socket) is refused,
// from its st_mode.
QString notRegularReason(unsigned mode);

// The reason a read given up by runBounded is reported with.
QString boundedEndReason(BoundedEnd end, const ReadBound &bound);

struct FileBytes {
    QByteArray data;
    QString error;         // empty on success
    bool tooLarge = false; // the file holds more than the limit (`error` says so too)
    int systemError = 0;   // errno when the system refused the look, the open or the read
    bool ok() const { return error.isEmpty(); }
};

// What a read makes of a path with nothing there (or a link to nothing, or a folder on the
// way that is missing): a failure with the system's reason, or no bytes and no reason (the
// caller looks at systemError), for a file that need not exist yet.
enum class Missing { Fails, IsEmpty };

// Reads the whole of `path`, at most `limit` bytes, when it is a regular file or a
// symbolic link to one, within `bound`. Anything else is refused before it is opened; the
// open never waits for a writer (a FIFO put in place of the file after the look is opened
// without blocking, seen and refused too).
// While an earlier read of the same name still runs (one given up, on a share that does not
// answer), the name is refused at once.
FileBytes readRegularFile(const QString &path, qint64 limit, const ReadBound &bound,
                          Missing missing = Missing::Fails);

// Empty when a save may replace what is at `path`: nothing, a regular file, or a symbolic
// link to a regular file (written through). Otherwise the reason it may not.
QString saveTargetProblem(const QString &path);

// Why a save at `path` could not even begin, given the reason the system gave: a folder
// that takes no new file is named as the culprit rather than the file.
QString saveOpenProblem(const QString &path, const QString &reason);

// Gives the copy a save writes aside (an open QSaveFile) the access of the file it is to
// replace: that file's owner and group where the system allows, and its owner and group
// permission bits, never any for others. A group that cannot be kept takes its bits along,
// so no one gets access the old file did not give. A new file is its owner's alone.
bool takeOverAccess(QSaveFile &file, const QString &path, QString &error);

// Saves `bytes` in place of `path`: refused by saveTargetProblem, written aside into a
// QSaveFile, `prepare` run on the open copy first (takeOverAccess, say), every byte handed
// to the system and on the disk, and only then renamed over the old file. On any failure
// the copy is dropped, the old file stays as it was and the reason is returned (empty on
// success); QSaveFile::commit() alone reports success even when its own last write failed
// for want of space. A share that stopped answering can hold any step, so the save runs
// on a thread of its own within `bound`: one that does not end in time is given up, and if
// it had not yet begun to replace the file it never does.
QString saveBounded(const QString &path, const QByteArray &bytes, const ReadBound &bound,
                    const std::function<bool(QSaveFile &, QString &)> &prepare = {});
