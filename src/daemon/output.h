#pragma once

#include "log_format.h"

#include <QByteArray>
#include <QString>
#include <functional>

// Where tavirond's text goes: a function the caller gives (the tests), else a descriptor.
using TextSink = std::function<void(const QByteArray &)>;

// The whole of `bytes` to `descriptor`, waiting while it cannot take more. False when it
// refuses them for good (the reader has gone).
bool writeAll(int descriptor, const QByteArray &bytes);

// `bytes` to `sink`, or when there is none to `descriptor`, as one write where the system
// allows it, so that lines from one process never interleave mid-line. Nothing is written
// for no bytes.
void emitTo(const TextSink &sink, int descriptor, const QByteArray &bytes);

// One event, now, as a log line to `sink` or standard error (see formatLogLine()).
void logTo(const TextSink &sink, bool journal, LogPriority priority, const QString &text);
