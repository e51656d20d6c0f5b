// The configuration-file reader on any bytes: the read fails only on a UTF-16 file or on
// bytes that are no configuration, changes nothing when it fails, keeps every line within
// the field limit, and what it read, saved and read again gives the same 36 texts (control
// characters but a tab as spaces) with nothing left to convert or cut.
#include "config/config_file.h"
#include "fuzz_check.h"

#include <QFile>
#include <unistd.h>

namespace {
QString scratch(const char *name)
{
    return QStringLiteral("/dev/shm/taviron-fuzz-%1-%2").arg(getpid()).arg(name);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString in = scratch("in.conf");
    const QString out = scratch("out.conf");
    {
        QFile file(in);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    Configuration first;
    const FileResult read = readConfigurationFile(in, first);
    const bool utf16 =
        size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF));
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype end = bytes.indexOf(char(26));
    const bool refused =
        utf16 || !configurationContentProblem(end < 0 ? bytes : bytes.first(end)).isEmpty();
    FUZZ_CHECK(read.ok() != refused);
    if (!read.ok()) {
        FUZZ_CHECK(first == Configuration());
        return 0;
    }
    FUZZ_CHECK(read.lines == kConfigurationLines);
    for (const QString &line : first.lines()) {
        FUZZ_CHECK(line.size() <= kLineCharacterLimit);
        FUZZ_CHECK(!line.contains(u'\r') && !line.contains(u'\n') && !line.contains(QChar(26)));
        FUZZ_CHECK(!line.isEmpty() ? !line.back().isHighSurrogate() : true);
    }

    // The exact bytes a save stores, written plainly: the save's own steps (the copy aside,
    // the sync) are tested on real disks and would only slow the fuzzer down.
    {
        QFile file(out);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(configurationFileBytes(first));
    }
    Configuration second;
    const FileResult reread = readConfigurationFile(out, second);
    FUZZ_CHECK(reread.ok());
    // Control characters other than a tab are stored as spaces.
    Configuration expected = first;
    for (int n = 1; n <= kConfigurationLines; ++n) {
        for (QChar &c : expected.line(n)) {
            if ((c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7F)
                c = u' ';
        }
    }
    FUZZ_CHECK(second == expected);
    FUZZ_CHECK(reread.convertedLines.isEmpty());
    FUZZ_CHECK(reread.cutLines.isEmpty());
    FUZZ_CHECK(reread.extraLines == 0);

    // The device is programmed from the raw lines: as many as asked, none over the limit.
    QList<QByteArray> raw;
    FUZZ_CHECK(readConfigurationLines(in, kDeviceLines, raw).ok());
    FUZZ_CHECK(raw.size() == kDeviceLines);
    for (const QByteArray &line : raw)
        FUZZ_CHECK(line.size() <= kLineByteLimit);
    return 0;
}
