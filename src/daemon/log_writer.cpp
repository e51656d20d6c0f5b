/*
 * Passes log lines from the callers to one detached thread, which writes them in order. The mutex
 * guards the queue and its counters, and is released during each write to the descriptor, so
 * callers wait only for short bookkeeping. One condition variable serves both directions: it wakes
 * the thread for a new line or the stop, and wakes flush() when a line is done.
 */
#include "log_writer.h"

#include "output.h"

#include <QList>
#include <condition_variable>
#include <mutex>
#include <thread>

// Shared by the caller and the writer's thread, which may outlive the LogWriter while a
// write is stuck.
struct LogWriter::State {
    int descriptor = -1;
    DroppedLine droppedLine;
    qsizetype capacity = 0;

    std::mutex mutex;
    std::condition_variable changed;
    QList<QByteArray> queue;
    qsizetype queued = 0; // bytes in the queue
    bool writing = false; // a line has been taken and is being written
    quint64 dropped = 0;
    bool stopping = false;

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stopping || !queue.isEmpty(); });
            if (queue.isEmpty())
                return; // stopping, and all is written
            const QByteArray line = queue.takeFirst();
            writing = true;
            lock.unlock();
            const bool written = writeAll(descriptor, line);
            lock.lock();
            // Subtracted only after the write, so a line being written still takes up room: with a
            // capacity of 100 and 60 bytes in writing, a new line of 50 is dropped.
            queued -= line.size();
            if (written && dropped > 0 && droppedLine) {
                // Reset before the lock is released, so lines dropped while the notice is being
                // written count towards the next one.
                const quint64 count = std::exchange(dropped, 0);
                lock.unlock();
                writeAll(descriptor, droppedLine(count));
                lock.lock();
            }
            writing = false;
            changed.notify_all();
        }
    }
};

LogWriter::LogWriter(int descriptor, DroppedLine droppedLine, qsizetype capacity)
    : state_(std::make_shared<State>())
{
    state_->descriptor = descriptor;
    state_->droppedLine = std::move(droppedLine);
    state_->capacity = capacity;
    std::thread([state = state_] { state->run(); }).detach();
}

LogWriter::~LogWriter()
{
    // Must come before the lock below: flush() takes the same mutex, which cannot be locked twice
    // by one thread.
    flush(kLogFlushOnExit);
    const std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->changed.notify_all();
}

void LogWriter::write(const QByteArray &line)
{
    if (line.isEmpty())
        return;
    const std::lock_guard lock(state_->mutex);
    if (state_->queued + line.size() > state_->capacity) {
        ++state_->dropped;
        return;
    }
    state_->queue.append(line);
    state_->queued += line.size();
    state_->changed.notify_all();
}

bool LogWriter::flush(std::chrono::milliseconds bound)
{
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, bound,
                                    [this] { return state_->queue.isEmpty() && !state_->writing; });
}

quint64 LogWriter::dropped() const
{
    const std::lock_guard lock(state_->mutex);
    return state_->dropped;
}
