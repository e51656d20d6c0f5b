#include "interrupt.h"

void Interrupt::request()
{
    {
        std::lock_guard lock(mutex_);
        requested_ = true;
    }
    wake_.notify_all();
}

void Interrupt::reset()
{
    std::lock_guard lock(mutex_);
    requested_ = false;
}

bool Interrupt::requested() const
{
    std::lock_guard lock(mutex_);
    return requested_;
}

bool Interrupt::sleep(std::chrono::milliseconds duration) const
{
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, duration, [this] { return requested_; });
}
