#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

// A file system in user space mounted on a folder of its own, holding regular files whose
// read does not return until release() (a share whose server stopped answering): looking
// at them works, reading them waits, and so does creating a file (as a save does). It counts every
// open of a file. Mounting needs the superuser, /dev/fuse and libfuse3 at build time; isMounted()
// tells, and a test skips without it. Reads still waiting when `rescueAfter` has passed are
// released (and rescued() says so), so code that blocks on them fails its test instead of hanging
// it.
//
// Which operations wait can be chosen: reads and creates (the default), looks at a name
// (of the files and of names that are not there, as a stat or an open does first), opens,
// and making a folder.
class StalledFiles {
public:
    enum Stall {
        Reads = 1,
        Creates = 2,
        Looks = 4,
        Opens = 8,
        Folders = 16,
    };

    StalledFiles(const QString &folder, const QStringList &names,
                 std::chrono::milliseconds rescueAfter = std::chrono::seconds(10),
                 int stalls = Reads | Creates);
    ~StalledFiles();
    StalledFiles(const StalledFiles &) = delete;
    StalledFiles &operator=(const StalledFiles &) = delete;

    bool isMounted() const;
    // Why it is not mounted.
    QString problem() const;
    QString path(const QString &name) const;
    // Opens of the files so far.
    int opens() const;
    // Reads (and creates) waiting now.
    int waitingReads() const;
    // Every waiting read, and every read to come, ends with an I/O error.
    void release();
    bool rescued() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};
