#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// How much a line of the runner's log matters, as the kernel's and syslog's priorities:
// under systemd `journalctl -p warning` shows the warnings and the errors.
enum class LogPriority { Error = 3, Warning = 4, Info = 6 };

// One event as one line of the log. Several lines of text (a server's answer) are joined
// with " | ", empty ones left out; control characters are written as \xHH, so that nothing
// a server sends can break the line or colour a terminal. For the journal the line starts
// with the priority as "<N>" and the journal adds the time; otherwise it starts with the
// time in ISO 8601 (UTC, to the second) and a blank. Empty when nothing is left to say.
QByteArray formatLogLine(LogPriority priority, const QDateTime &when, const QString &text,
                         bool journal);

// Whether `journalStream` (the JOURNAL_STREAM variable systemd sets, "device:inode") names
// the file with this device and inode: a child that inherited the variable but writes
// elsewhere keeps the plain form.
bool isJournalStream(const QByteArray &journalStream, quint64 device, quint64 inode);

// Standard error is connected to the journal.
bool standardErrorIsJournal();
