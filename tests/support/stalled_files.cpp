/*
 * Serves a small FUSE file system from inside the test process, whose chosen callbacks block in
 * stall() until the shared State is released and then fail. The constructor mounts it, runs the
 * FUSE loop on one thread, forks a guard process if the connection can be aborted, and starts a
 * rescue thread that releases everything after a time limit. Callbacks reach State through FUSE's
 * private data, and its mutex and condition variable tie them to release(), the rescue thread and
 * the destructor. Built without libfuse3, the object only carries a problem text.
 */
#include "stalled_files.h"

#include <QDir>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#ifdef TAVIRON_HAVE_FUSE
#define FUSE_USE_VERSION 31
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fuse.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// The mutex guards released, stopping and waiting. The opens and rescued fields are atomic because
// they are read without it. Folder, names and stalls are set before the loop thread starts and
// stay unchanged, so callbacks read them unlocked.
struct StalledFiles::State {
    QString folder;
    QStringList names;
    int stalls = 0;
    QString problem;
    std::mutex mutex;
    std::condition_variable wake;
    bool released = false;
    bool stopping = false;
    int waiting = 0;
    std::atomic<int> opens = 0;
    std::atomic<bool> rescued = false;
    std::thread rescue;
#ifdef TAVIRON_HAVE_FUSE
    struct fuse *fuse = nullptr;
    bool mounted = false;
    std::thread loop;
    pid_t guard = -1;
    QByteArray abortPath; // the connection's abort file, when the kernel offers one
#endif
};

#ifdef TAVIRON_HAVE_FUSE
namespace {

constexpr off_t kFileSize = 100;

// Works only inside a FUSE callback, where the context holds the State pointer given to
// fuse_new().
StalledFiles::State &state()
{
    return *static_cast<StalledFiles::State *>(fuse_get_context()->private_data);
}

// Drops the leading slash and compares the rest, so "/a" matches the name "a".
bool known(const char *path)
{
    return path[0] == '/' && state().names.contains(QString::fromUtf8(path + 1));
}

int stall();

bool stalls(int what)
{
    return (state().stalls & what) != 0;
}

int getAttributes(const char *path, struct stat *info, struct fuse_file_info *)
{
    std::memset(info, 0, sizeof *info);
    if (std::strcmp(path, "/") == 0) {
        info->st_mode = S_IFDIR | 0755;
        info->st_nlink = 2;
        return 0;
    }
    // Tested before the name, so a look at a missing name waits too. The root is answered above
    // and never waits, which abortPath() relies on when it stats the mounted folder.
    if (stalls(StalledFiles::Looks))
        return stall();
    if (!known(path))
        return -ENOENT;
    info->st_mode = S_IFREG | 0644;
    info->st_nlink = 1;
    info->st_size = kFileSize;
    return 0;
}

int readFolder(const char *path, void *buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info *,
               enum fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags(0));
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags(0));
    for (const QString &name : state().names)
        fill(buffer, name.toUtf8().constData(), nullptr, 0, fuse_fill_dir_flags(0));
    return 0;
}

int openFile(const char *path, struct fuse_file_info *)
{
    if (!known(path))
        return -ENOENT;
    // Counted before the stall, so opens() includes an open that is still waiting.
    ++state().opens;
    if (stalls(StalledFiles::Opens))
        return stall();
    return 0;
}

// What the share does not answer: waits until released, then fails.
int stall()
{
    // Once released is set the wait returns at once, so later operations fail with EIO without
    // blocking. The count goes up for whichever operation stalls here, looks, opens and folders
    // included.
    StalledFiles::State &s = state();
    std::unique_lock lock(s.mutex);
    ++s.waiting;
    s.wake.notify_all();
    s.wake.wait(lock, [&] { return s.released; });
    --s.waiting;
    return -EIO;
}

int readFile(const char *, char *, size_t, off_t, struct fuse_file_info *)
{
    return stalls(StalledFiles::Reads) ? stall() : -EIO;
}

// A new file, as a save writes aside, waits as a read does.
int createFile(const char *, mode_t, struct fuse_file_info *)
{
    return stalls(StalledFiles::Creates) ? stall() : -EACCES;
}

int makeFolder(const char *, mode_t)
{
    return stalls(StalledFiles::Folders) ? stall() : -EACCES;
}

// A test that dies while a read of this process waits on this process's own file system
// would never end: the read waits for an answer that only the dead process could give,
// and the kernel lets the process go only once the read ends. A small child process
// aborts the connection when the thread that mounted it is gone.
QByteArray abortPath(const char *folder)
{
    struct stat info {};
    if (::stat(folder, &info) != 0)
        return {};
    // The kernel names a connection's directory after the device's minor number: minor 52 gives
    // /sys/fs/fuse/connections/52/abort. If that is not writable, the control file system is
    // mounted and the file tried once more; an empty result means there will be no guard.
    char abort[96];
    std::snprintf(abort, sizeof abort, "/sys/fs/fuse/connections/%u/abort", minor(info.st_dev));
    if (::access(abort, W_OK) != 0)
        ::mount("fusectl", "/sys/fs/fuse/connections", "fusectl", 0, nullptr);
    return ::access(abort, W_OK) == 0 ? QByteArray(abort) : QByteArray();
}

// Also runs in the forked guard, so it keeps to plain system calls.
void abortConnection(const char *abort)
{
    const int fd = ::open(abort, O_WRONLY);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, "1", 1);
        ::close(fd);
    }
}

pid_t startGuard(const char *abort, const char *folder)
{
    // Blocked before fork() so that the child inherits the mask: a SIGUSR1 that comes before
    // sigwait() stays pending instead of killing the child. The parent gets its old mask back
    // below.
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, SIGUSR1);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &wake, &before);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that are safe after fork() in a program with threads.
        ::prctl(PR_SET_PDEATHSIG, SIGUSR1);
        // If the parent died before prctl() took effect, no signal will come. The parent id then
        // differs, and the child aborts the connection without waiting.
        if (::getppid() == parent) {
            int number = 0;
            sigwait(&wake, &number);
        }
        abortConnection(abort);
        ::umount2(folder, MNT_DETACH);
        ::_exit(0);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return child;
}

} // namespace
#endif

StalledFiles::StalledFiles(const QString &folder, const QStringList &names,
                           std::chrono::milliseconds rescueAfter, int stalls)
    : state_(std::make_unique<State>())
{
    state_->folder = folder;
    state_->names = names;
    state_->stalls = stalls;
#ifdef TAVIRON_HAVE_FUSE
    // On this and the later early returns mounted stays false, and the destructor has nothing to
    // unmount.
    if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0) {
        state_->problem = QStringLiteral("needs the superuser and /dev/fuse");
        return;
    }
    QDir().mkpath(folder);
    static struct fuse_operations operations = [] {
        struct fuse_operations o {};
        o.getattr = getAttributes;
        o.readdir = readFolder;
        o.open = openFile;
        o.read = readFile;
        o.create = createFile;
        o.mkdir = makeFolder;
        return o;
    }();
    char program[] = "stalled";
    char *argv[] = {program, nullptr};
    struct fuse_args args = FUSE_ARGS_INIT(1, argv);
    state_->fuse = fuse_new(&args, &operations, sizeof operations, state_.get());
    fuse_opt_free_args(&args);
    if (!state_->fuse) {
        state_->problem = QStringLiteral("fuse_new failed");
        return;
    }
    if (fuse_mount(state_->fuse, QFile::encodeName(folder).constData()) != 0) {
        state_->problem = QStringLiteral("fuse_mount failed");
        fuse_destroy(state_->fuse);
        state_->fuse = nullptr;
        return;
    }
    state_->mounted = true;
    // Must run before abortPath(), whose stat() of the mount is answered by this loop.
    state_->loop = std::thread([fuse = state_->fuse] { fuse_loop_mt(fuse, 0); });
    const QByteArray mountPoint = QFile::encodeName(folder);
    state_->abortPath = abortPath(mountPoint.constData());
    if (!state_->abortPath.isEmpty())
        state_->guard = startGuard(state_->abortPath.constData(), mountPoint.constData());
    state_->rescue = std::thread([s = state_.get(), rescueAfter] {
        std::unique_lock lock(s->mutex);
        // True means the destructor set stopping, and nothing is left to do. On a timeout
        // everything is released, but rescued is set only if something was waiting: with a limit
        // of 10 s, a read that starts at 12 s fails at once and rescued() stays false.
        if (!s->wake.wait_for(lock, rescueAfter, [s] { return s->stopping; })) {
            if (s->waiting > 0)
                s->rescued = true;
            s->released = true;
            s->wake.notify_all();
        }
    });
#else
    Q_UNUSED(rescueAfter);
    Q_UNUSED(stalls);
    state_->problem = QStringLiteral("built without libfuse3");
#endif
}

StalledFiles::~StalledFiles()
{
    {
        // Blocked callbacks must be let go before the loop is joined below, and stopping ends the
        // rescue thread without waiting out its limit.
        const std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->released = true;
        state_->wake.notify_all();
    }
    if (state_->rescue.joinable())
        state_->rescue.join();
#ifdef TAVIRON_HAVE_FUSE
    // SIGKILL ends the guard before it can abort or unmount anything itself, and waitpid() reaps
    // it. A failed fork() left -1 here and is skipped.
    if (state_->guard > 0) {
        ::kill(state_->guard, SIGKILL);
        ::waitpid(state_->guard, nullptr, 0);
    }
    if (state_->mounted) {
        // The loop ends when the connection does. Aborted, its threads' reads end before
        // the unmount closes the device they read; otherwise the unmount ends it.
        fuse_exit(state_->fuse);
        if (!state_->abortPath.isEmpty()) {
            abortConnection(state_->abortPath.constData());
            state_->loop.join();
            fuse_unmount(state_->fuse); // closes the device; leaves an aborted mount alone
            ::umount2(QFile::encodeName(state_->folder).constData(), MNT_DETACH);
        } else {
            fuse_unmount(state_->fuse);
            state_->loop.join();
        }
        fuse_destroy(state_->fuse);
    }
#endif
}

bool StalledFiles::isMounted() const
{
#ifdef TAVIRON_HAVE_FUSE
    return state_->mounted;
#else
    return false;
#endif
}

QString StalledFiles::problem() const
{
    return state_->problem;
}

QString StalledFiles::path(const QString &name) const
{
    return state_->folder + u'/' + name;
}

int StalledFiles::opens() const
{
    return state_->opens;
}

int StalledFiles::waitingReads() const
{
    const std::lock_guard lock(state_->mutex);
    return state_->waiting;
}

void StalledFiles::release()
{
    // Nothing sets released back to false, so the file system does not stall again.
    const std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->wake.notify_all();
}

bool StalledFiles::rescued() const
{
    return state_->rescued;
}
