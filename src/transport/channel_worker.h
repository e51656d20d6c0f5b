#pragma once

#include "call_queue.h"
#include "interrupt.h"

#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

class QThread;

// What a running job has besides its work: its own interrupt (cancelled alone by the
// worker's cancelRunning() or by quit()), and progress and log lines that reach the
// worker's thread in order, ahead of the job's result.
class JobContext : public Interrupt {
public:
    using Report = std::function<void(std::function<void()>)>;
    JobContext(class ChannelWorker &worker, Report report);

    // From 0 to 100; the worker emits progressReported(percent) on its own thread.
    void progress(int percent) const;
    // The worker emits logReported(text) on its own thread.
    void log(const QString &text) const;
    // Runs `call` on the worker's own thread, in order with progress and log lines and ahead
    // of the job's result; dropped once the worker has quit. For a job of several sends
    // that tells of each as it ends.
    void deliver(std::function<void()> call) const { report_(std::move(call)); }

    // From now on the job only listens: a job posted after it interrupts it (at once when
    // one is queued already), and the worker counts as idle while it goes on.
    void yieldToNext();

private:
    friend class ChannelWorker;
    ChannelWorker &worker_;
    Report report_;
    bool yielding_ = false; // guarded by the worker's mutex
};

// Runs the channel jobs (APRS-IS exchanges, serial sends, device programming) one at a
// time in the order they were posted, away from the window's thread, so that the window
// keeps answering while a job waits. Two jobs never overlap, so two ports are never open
// together.
//
// Create, post to and destroy the worker on one thread (the window's); results come back
// on that thread. Quitting interrupts the running job, drops the queued ones and waits
// for the thread to end.
class ChannelWorker : public QObject {
    Q_OBJECT

public:
    using Job = std::function<void(JobContext &)>;

    enum class Mode {
        Thread, // jobs run on the worker's own thread
        Inline, // jobs run at once in the posting thread, in the same order (for tests)
    };

    explicit ChannelWorker(Mode mode = Mode::Thread, QObject *parent = nullptr);
    ~ChannelWorker() override;

    // Queues `job` behind every job posted before it. Ignored after quit().
    void post(Job job);

    // Queues `work`, then calls `done` with its result on this object's thread, unless
    // `context` is gone by then or the worker has quit. Results arrive in posting order.
    template <typename Work, typename Done> void post(Work work, QObject *context, Done done);

    // Interrupts the running job alone; the queued ones still run after it.
    void cancelRunning();

    // Interrupts the running job, drops the queued ones and returns once the thread ended.
    void quit();

    // True from the first post until the last posted job has finished.
    bool busy() const { return outstanding_ > 0; }

signals:
    void busyChanged(bool busy);
    // A job ended with an exception; `reason` is its message.
    void jobFailed(const QString &reason);
    // What a job reported while it ran, in the order it reported it.
    void progressReported(int percent);
    void logReported(const QString &text);

private:
    friend class JobContext;
    // Runs `call` on this object's thread: at once from there, queued from the worker.
    void deliver(std::function<void()> call);
    void run();
    void runJob(Job &job);
    void jobFinished();
    void yieldToNext(JobContext &job);

    const Mode mode_;
    std::unique_ptr<QThread> thread_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;         // guarded by mutex_
    bool stopping_ = false;         // guarded by mutex_
    JobContext *running_ = nullptr; // guarded by mutex_

    // What the worker's thread hands back to this object's thread.
    CallQueue results_{this};

    // Touched on this object's thread only.
    int outstanding_ = 0;
    bool quit_ = false;
    bool runningInline_ = false;
};

template <typename Work, typename Done>
void ChannelWorker::post(Work work, QObject *context, Done done)
{
    using Result = std::invoke_result_t<Work &, JobContext &>;
    post([this, work = std::move(work), guard = QPointer<QObject>(context),
          done = std::move(done)](JobContext &job) mutable {
        Result result = work(job);
        deliver([guard = std::move(guard), done = std::move(done),
                 result = std::move(result)]() mutable {
            if (guard)
                done(std::move(result));
        });
    });
}
