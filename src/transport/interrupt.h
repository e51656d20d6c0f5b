#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Lets another thread cut a channel job short: pauses and waits check it and end
// early, so that quitting the program releases a port or connection at once.
class Interrupt {
public:
    // Safe from any thread; wakes every sleeper.
    void request();
    // Makes the object usable for the next job.
    void reset();
    bool requested() const;

    // Sleeps for `duration` unless interrupted first. Returns false when interrupted.
    bool sleep(std::chrono::milliseconds duration) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable wake_;
    bool requested_ = false;
};
