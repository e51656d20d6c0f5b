#include "config_file.h"

#include "file_guard.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <array>

namespace {

constexpr char kEndOfFile = 26;
constexpr qint64 kChunk = 64 * 1024;

// Bytes 0x80 to 0xFF of Windows-1250; 0x81, 0x83, 0x88, 0x90 and 0x98 are unassigned.
constexpr std::array<char16_t, 128> kWindows1250 = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, 0x0088, 0x2030, 0x0160, 0x2039,
    0x015A, 0x0164, 0x017D, 0x0179, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
    0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
    0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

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
    bool converted = false;
    bool cut = false;
};

LineText decodeLine(QByteArray bytes, bool cutBytes)
{
    LineText line;
    if (cutBytes)
        dropIncompleteUtf8Tail(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    line.text = utf8.decode(bytes);
    if (utf8.hasError()) {
        line.text = fromWindows1250(bytes);
        line.converted = true;
    }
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
    // Half of a UTF-16 file reads as lines of their own; none of it is taken.
    if (const QByteArray start = file.peek(2); start == "\xFF\xFE" || start == "\xFE\xFF") {
        result.error = QStringLiteral("plik jest zapisany w UTF-16, a nie w UTF-8");
        return result;
    }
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

QString fromWindows1250(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        const uchar byte = uchar(c);
        *out++ = byte < 0x80 ? QChar(byte) : QChar(kWindows1250[byte - 0x80]);
    }
    return text;
}

FileResult readConfigurationFile(const QString &path, Configuration &into)
{
    return readLines(path, kConfigurationLines,
                     [&into](int n, const QByteArray &bytes, bool cut, FileResult &result) {
                         const LineText line = decodeLine(bytes, cut);
                         into.line(n) = line.text;
                         if (line.converted)
                             result.convertedLines.append(n);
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
