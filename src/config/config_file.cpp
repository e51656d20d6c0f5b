#include "config_file.h"

#include "file_guard.h"

#include <QFile>
#include <QSaveFile>

namespace {

constexpr char kEndOfFile = 26;
constexpr qint64 kChunk = 64 * 1024;

// Splits a file into lines as they arrive, chunk by chunk, so that a long file is read
// only as far as the lines asked for.
class LineReader {
public:
    explicit LineReader(QFile &file)
        : file_(file)
    {}

    // False on a read error; at the end of the file (or byte 26) gives empty lines.
    bool next(QByteArray &line)
    {
        line.clear();
        while (!ended_) {
            if (pos_ == buffer_.size() && !fill())
                return false;
            if (ended_)
                break;
            if (pendingCr_) {
                pendingCr_ = false;
                if (buffer_[pos_] == '\n')
                    ++pos_;
                continue;
            }
            const char *begin = buffer_.constData() + pos_;
            const char *end = buffer_.constData() + buffer_.size();
            const char *stop = begin;
            while (stop != end && *stop != '\r' && *stop != '\n' && *stop != kEndOfFile)
                ++stop;
            line.append(begin, stop - begin);
            pos_ += stop - begin;
            if (stop == end)
                continue;
            if (*stop == kEndOfFile) {
                ended_ = true;
                break;
            }
            pendingCr_ = *stop == '\r';
            ++pos_;
            return true;
        }
        return true;
    }

private:
    bool fill()
    {
        buffer_ = file_.read(kChunk);
        pos_ = 0;
        if (buffer_.isEmpty()) {
            if (file_.error() != QFileDevice::NoError)
                return false;
            ended_ = true;
        }
        return true;
    }

    QFile &file_;
    QByteArray buffer_;
    qsizetype pos_ = 0;
    bool pendingCr_ = false;
    bool ended_ = false;
};

template <typename Place> FileResult readLines(const QString &path, int count, Place place)
{
    FileResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    LineReader reader(file);
    QByteArray line;
    for (; result.lines < count; ++result.lines) {
        if (!reader.next(line)) {
            result.error = file.errorString();
            return result;
        }
        place(result.lines + 1, line);
    }
    return result;
}

QByteArray fileLine(const QString &value)
{
    QByteArray bytes = value.toUtf8();
    for (char &c : bytes) {
        if (c == '\r' || c == '\n' || c == kEndOfFile)
            c = ' ';
    }
    return bytes + "\r\n";
}

} // namespace

FileResult readConfigurationFile(const QString &path, Configuration &into)
{
    return readLines(path, kConfigurationLines, [&into](int n, const QByteArray &line) {
        into.line(n) = QString::fromUtf8(line);
    });
}

FileResult readConfigurationLines(const QString &path, int count, QList<QByteArray> &lines)
{
    lines.clear();
    return readLines(path, count, [&lines](int, const QByteArray &line) { lines.append(line); });
}

QByteArray configurationFileBytes(const Configuration &configuration)
{
    QByteArray bytes;
    for (const QString &value : configuration.lines())
        bytes += fileLine(value);
    return bytes;
}

FileResult writeConfigurationFile(const QString &path, const Configuration &configuration)
{
    FileResult result;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = file.errorString();
        return result;
    }
    // Line 35 is the passcode: a file others can read is not written at all.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        result.error = file.errorString();
        file.cancelWriting();
        return result;
    }
    if (file.write(configurationFileBytes(configuration)) < 0) {
        result.error = file.errorString();
        file.cancelWriting();
        return result;
    }
    if (!commitSave(file, result.error))
        return result;
    result.lines = kConfigurationLines;
    return result;
}
