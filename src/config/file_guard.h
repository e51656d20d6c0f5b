#pragma once

#include <QString>

class QSaveFile;

// The steps every save of the program's own files goes through.

// Finishes a save: every byte handed to the system and on the disk before the file takes
// the old one's place. On any failure the copy written aside is dropped, the old file
// stays as it was and `error` holds the reason. (QSaveFile::commit() alone reports
// success even when its own last write failed for want of space.)
bool commitSave(QSaveFile &file, QString &error);
