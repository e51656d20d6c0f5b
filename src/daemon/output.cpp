/*
 * Sends finished bytes either to a caller's function or to a file descriptor: logTo() formats an
 * event, emitTo() picks the destination, and writeAll() repeats write() until nothing is left.
 */
#include "output.h"

#include <QDateTime>
#include <cerrno>

#include <poll.h>
#include <unistd.h>

bool writeAll(int descriptor, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, size_t(left));
        if (written > 0) {
            data += written;
            left -= written;
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A non-blocking descriptor that is full: poll() waits with no time limit, then the
            // loop goes on after the last byte taken.
            pollfd entry{descriptor, POLLOUT, 0};
            ::poll(&entry, 1, -1);
        } else {
            return false;
        }
    }
    return true;
}

void emitTo(const TextSink &sink, int descriptor, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (sink)
        sink(bytes);
    else
        writeAll(descriptor, bytes);
}

void logTo(const TextSink &sink, bool journal, LogPriority priority, const QString &text)
{
    emitTo(sink, STDERR_FILENO,
           formatLogLine(priority, QDateTime::currentDateTimeUtc(), text, journal));
}
