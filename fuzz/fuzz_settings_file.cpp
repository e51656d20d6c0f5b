// The settings-file reader and writer on any file: the first line of the input is a value
// to store, the rest the file found on disk. Storing one key keeps the other key's value,
// reads back exactly as the value stored (line breaks as spaces), and storing it again
// changes no byte.
#include "config/settings_file.h"
#include "fuzz_check.h"

#include <QFile>
#include <unistd.h>

namespace {
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = input.indexOf('\n');
    const QString value = QString::fromUtf8(split < 0 ? input : input.left(split));
    const QByteArray content = split < 0 ? QByteArray() : input.mid(split + 1);

    const QString path = QStringLiteral("/dev/shm/taviron-fuzz-%1.ini").arg(getpid());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(content);
    }
    const SettingsFile settings(path);
    SettingsFile::Values before;
    FUZZ_CHECK(settings.read(before));

    const bool lastfile = !value.startsWith(u'a');
    const QString key = lastfile ? QStringLiteral("lastfile") : QStringLiteral("active");
    FUZZ_CHECK(settings.write(key, value));
    SettingsFile::Values after;
    FUZZ_CHECK(settings.read(after));
    QByteArray stored = value.toUtf8();
    stored.replace('\r', ' ').replace('\n', ' ');
    const QString expected = QString::fromUtf8(stored);
    FUZZ_CHECK((lastfile ? after.lastfile : after.active) == expected);
    FUZZ_CHECK((lastfile ? after.active : after.lastfile) ==
               (lastfile ? before.active : before.lastfile));

    const QByteArray once = fileBytes(path);
    FUZZ_CHECK(settings.write(key, value));
    FUZZ_CHECK(fileBytes(path) == once);
    return 0;
}
