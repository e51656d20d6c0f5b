#include "call_queue.h"

CallQueue::CallQueue(QObject *parent)
    : QObject(parent)
{}

CallQueue::~CallQueue()
{
    // Taken once more, so that a race detector sees the thread that ran the last call done
    // with the queue before it goes.
    const std::lock_guard lock(mutex_);
}

void CallQueue::post(std::function<void()> call)
{
    const std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    if (wakePosted_)
        return;
    wakePosted_ = true;
    // By name, so that the event is Qt's own and holds nothing of the call. Still under the
    // lock: the destructor takes it too, so the queue outlives every post that has begun.
    QMetaObject::invokeMethod(this, "runPosted", Qt::QueuedConnection);
}

void CallQueue::runPosted()
{
    for (;;) {
        std::function<void()> call;
        {
            const std::lock_guard lock(mutex_);
            if (calls_.empty()) {
                wakePosted_ = false;
                return;
            }
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        call();
    }
}
