#include "config_file.h"

#include "file_guard.h"

#include <QFile>
#include <QSaveFile>

namespace {

constexpr char kEndOfFile = 26;
constexpr qint64 kChunk = 64 * 1024;

// A UTF-8 sequence cut off at the end by the line limit would make a good line look like
// another code page; the incomplete sequence goes with the rest of the cut.
void dropIncompleteUtf8Tail(QByteArray &bytes)
{
    qsizetype lead = bytes.size();
    for (int back = 0; back < 4 && lead > 0; ++back) {
        const uchar byte = uchar(bytes[--lead]);
        if ((byte & 0xC0) != 0x80) {
            const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            if (bytes.size() - lead < length)
                bytes.truncate(lead);
            return;
        }
    }
}

struct LineText {
    QString text;
    bool cut = false;
};

LineText decodeLine(QByteArray bytes, bool cutBytes)
{
    LineText line;
    if (cutBytes)
        dropIncompleteUtf8Tail(bytes);
    line.text = QString::fromUtf8(bytes);
    line.cut = cutBytes;
    if (line.text.size() > kLineCharacterLimit) {
        qsizetype keep = kLineCharacterLimit;
        if (line.text.at(keep - 1).isHighSurrogate())
            --keep; // never half a character
        line.text.truncate(keep);
        line.cut = true;
    }
    return line;
}

// Splits a file into lines as they arrive, chunk by chunk, so that a long file is read
// only as far as the lines asked for. A line keeps kLineByteLimit bytes at most, and the
// whole read takes kConfigurationReadLimit bytes at most, whatever the file holds.
class LineReader {
public:
    explicit LineReader(QFile &file)
        : file_(file)
    {}

    // False on a read error or when the read limit is passed; at the end of the file (or
    // byte 26) gives empty lines. `cut` tells that bytes past the line limit were dropped.
    bool next(QByteArray &line, bool &cut)
    {
        line.clear();
        cut = false;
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
            const qsizetype room = kLineByteLimit - line.size();
            const qsizetype length = stop - begin;
            if (length > room)
                cut = true;
            line.append(begin, qMin(length, room));
            pos_ += length;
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

    const QString &error() const { return error_; }

private:
    bool fill()
    {
        if (taken_ >= kConfigurationReadLimit) {
            error_ = QStringLiteral("plik jest większy niż %1 MB, to nie jest plik "
                                    "konfiguracyjny")
                         .arg(kConfigurationReadLimit / (1024 * 1024));
            return false;
        }
        buffer_ = file_.read(qMin(kChunk, kConfigurationReadLimit - taken_));
        pos_ = 0;
        taken_ += buffer_.size();
        if (buffer_.isEmpty()) {
            if (file_.error() != QFileDevice::NoError) {
                error_ = file_.errorString();
                return false;
            }
            ended_ = true;
        }
        return true;
    }

    QFile &file_;
    QByteArray buffer_;
    qsizetype pos_ = 0;
    qint64 taken_ = 0;
    bool pendingCr_ = false;
    bool ended_ = false;
    QString error_;
};

template <typename Place> FileResult readLines(const QString &path, int count, Place place)
{
    FileResult result;
    QFile file;
    if (!openRegularFile(path, file, result.error))
        return result;
    LineReader reader(file);
    QByteArray line;
    bool cut = false;
    for (; result.lines < count; ++result.lines) {
        if (!reader.next(line, cut)) {
            result.error = reader.error();
            return result;
        }
        place(result.lines + 1, line, cut, result);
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
    return readLines(path, kConfigurationLines,
                     [&into](int n, const QByteArray &bytes, bool cut, FileResult &result) {
                         const LineText line = decodeLine(bytes, cut);
                         into.line(n) = line.text;
                         if (line.cut)
                             result.cutLines.append(n);
                     });
}

FileResult readConfigurationLines(const QString &path, int count, QList<QByteArray> &lines)
{
    lines.clear();
    return readLines(path, count, [&lines](int, const QByteArray &line, bool, FileResult &) {
        lines.append(line);
    });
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
    result.error = saveTargetProblem(path);
    if (!result.ok())
        return result;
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
