#pragma once

#include <chrono>
#include <stop_token>

// Lets another thread cut one channel job short: pauses and waits check it and end early,
// so that quitting the program, or cancelling the job, releases its port or connection
// at once. Each job gets its own, so stopping one leaves the next one untouched.
class Interrupt {
public:
    // Safe from any thread; wakes every sleeper.
    void request() { source_.request_stop(); }
    bool requested() const { return source_.stop_requested(); }
    std::stop_token token() const { return source_.get_token(); }

    // Sleeps for `duration` unless interrupted first. Returns false when interrupted.
    bool sleep(std::chrono::milliseconds duration) const;

private:
    std::stop_source source_;
};
