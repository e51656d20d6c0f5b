#include "interrupt.h"

#include <condition_variable>
#include <mutex>

bool Interrupt::sleep(std::chrono::milliseconds duration) const
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // Wakes early only through the stop token; nothing else notifies this variable.
    wake.wait_for(lock, source_.get_token(), duration, [] { return false; });
    return !requested();
}
