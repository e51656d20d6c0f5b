#include "file_guard.h"

#include <QSaveFile>

#include <cerrno>
#include <unistd.h>

namespace {

QString systemReason(int error)
{
    return qt_error_string(error);
}

} // namespace

bool commitSave(QSaveFile &file, QString &error)
{
    // flush() reports what commit() would hide: the write of the last buffered bytes.
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (::fsync(file.handle()) != 0) {
        error = systemReason(errno);
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}
