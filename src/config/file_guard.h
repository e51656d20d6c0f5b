#pragma once

#include <QByteArray>
#include <QString>

class QFile;
class QSaveFile;

// The checks every read and save of the program's own files goes through, so that a name
// that turns out to be a FIFO, a device, a folder or a link loop is refused with a reason
// instead of blocking the program, eating memory or being replaced by a regular file.

// Opens `path` for reading only when it is a regular file or a symbolic link to one.
// Anything else is refused before it is opened; the open itself never waits (a FIFO put in
// place of the file after the look is opened without blocking, seen and refused too).
// On failure `error` holds the reason.
bool openRegularFile(const QString &path, QFile &file, QString &error);

// Reads the whole of an opened file, at most `limit` bytes; a larger file is an error.
bool readAtMost(QFile &file, qint64 limit, QByteArray &data, QString &error);

// Empty when a save may replace what is at `path`: nothing, a regular file, or a symbolic
// link to a regular file (written through). Otherwise the reason it may not.
QString saveTargetProblem(const QString &path);

// Finishes a save: every byte handed to the system and on the disk before the file takes
// the old one's place. On any failure the copy written aside is dropped, the old file
// stays as it was and `error` holds the reason. (QSaveFile::commit() alone reports
// success even when its own last write failed for want of space.)
bool commitSave(QSaveFile &file, QString &error);
