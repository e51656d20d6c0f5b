#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

// Calls handed over from any thread, run in the order they came on the thread the queue
// lives on, as its event loop turns. Each call passes through a lock of the queue's own,
// and the event that wakes the queue carries no data: a race detector, which cannot see
// into Qt's event queue, sees every call handed over whole.
class CallQueue : public QObject {
    Q_OBJECT

public:
    explicit CallQueue(QObject *parent = nullptr);
    ~CallQueue() override;

    // From any thread.
    void post(std::function<void()> call);

    // Runs what has been posted so far; on the queue's thread.
    Q_INVOKABLE void runPosted();

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> calls_; // guarded by mutex_
    bool wakePosted_ = false;                 // guarded by mutex_
};
