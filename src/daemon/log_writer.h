#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <memory>

// What the log keeps waiting for a reader that does not read.
inline constexpr qsizetype kLogQueueBytes = 256 * 1024;

// Writes log lines to a file descriptor (standard error) from a thread of its own, so that a
// reader that stops reading (a stuck journal, a paused pager) never holds the caller: the
// scheduler, the signals and the end of the program go on. Lines wait in a bounded queue;
// while it is full, new lines are dropped and counted, and once a write goes through again,
// one line (made by `droppedLine` from the count) says how many were dropped.
class LogWriter {
public:
    using DroppedLine = std::function<QByteArray(quint64 dropped)>;

    LogWriter(int descriptor, DroppedLine droppedLine, qsizetype capacity = kLogQueueBytes);
    // Gives the queue up to kLogFlushOnExit to be written, then leaves; a write that never
    // returns keeps only the writer's own thread, never the program.
    ~LogWriter();
    LogWriter(const LogWriter &) = delete;
    LogWriter &operator=(const LogWriter &) = delete;

    // Queues `line` (a whole line with its line end); never blocks.
    void write(const QByteArray &line);
    // Waits until everything queued is written, or `bound` passed; true when written.
    bool flush(std::chrono::milliseconds bound);
    // Lines dropped since the last notice was written.
    quint64 dropped() const;

    static constexpr std::chrono::milliseconds kLogFlushOnExit{200};

private:
    struct State;
    std::shared_ptr<State> state_;
};
