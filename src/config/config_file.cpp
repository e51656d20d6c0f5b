#include "config_file.h"

#include "file_guard.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <array>

namespace {

constexpr char kEndOfFile = 26;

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

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// Calls `line(bytes)` for each line of `content` (line ends CR LF, LF or CR; no line after
// a final line end) until it returns false.
template <typename Line> void forEachLine(QByteArrayView content, Line line)
{
    qsizetype at = 0;
    while (at < content.size()) {
        qsizetype stop = at;
        while (stop < content.size() && !isLineEnd(content[stop]))
            ++stop;
        if (!line(content.sliced(at, stop - at)))
            return;
        at = stop;
        if (at < content.size() && content[at] == '\r' && at + 1 < content.size() &&
            content[at + 1] == '\n')
            ++at;
        if (at < content.size())
            ++at;
    }
}

bool isBlankLine(QByteArrayView line)
{
    for (const char c : line) {
        if (c != ' ' && c != '\t')
            return false;
    }
    return true;
}

// The number of the last line that is not blank.
int lastTextLine(QByteArrayView content)
{
    int number = 0;
    int last = 0;
    forEachLine(content, [&](QByteArrayView line) {
        ++number;
        if (!isBlankLine(line))
            last = number;
        return true;
    });
    return last;
}

template <typename Place>
FileResult readLines(const QString &path, int count, const ReadBound &bound, Place place)
{
    FileResult result;
    const FileBytes read = readRegularFile(path, kConfigurationReadLimit, bound);
    if (!read.ok()) {
        result.error = read.tooLarge
                           ? read.error + QStringLiteral(", to nie jest plik konfiguracyjny")
                           : read.error;
        return result;
    }
    // Half of a UTF-16 file reads as lines of their own; none of it is taken.
    if (read.data.startsWith("\xFF\xFE") || read.data.startsWith("\xFE\xFF")) {
        result.error = QStringLiteral("plik jest zapisany w UTF-16, a nie w UTF-8");
        return result;
    }
    QByteArrayView content(read.data);
    if (const qsizetype end = content.indexOf(kEndOfFile); end >= 0)
        content = content.first(end);
    result.error = configurationContentProblem(content);
    if (!result.ok())
        return result;
    result.extraLines = qMax(0, lastTextLine(content) - kConfigurationLines);

    QList<QByteArrayView> lines;
    forEachLine(content, [&](QByteArrayView line) {
        lines.append(line);
        return lines.size() < count;
    });
    for (int n = 1; n <= count; ++n) {
        const QByteArrayView line = n <= lines.size() ? lines[n - 1] : QByteArrayView();
        const bool cut = line.size() > kLineByteLimit;
        place(n, (cut ? line.first(kLineByteLimit) : line).toByteArray(), cut, result);
    }
    result.lines = count;
    return result;
}

QByteArray fileLine(const QString &value)
{
    // A control character would either break the layout (CR, LF, byte 26) or make the file
    // look like no text at all (NUL and the rest); a tab is text.
    QByteArray bytes = value.toUtf8();
    for (char &c : bytes) {
        if ((uchar(c) < 0x20 && c != '\t') || c == 0x7F)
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

QString configurationContentProblem(QByteArrayView content)
{
    qsizetype nul = 0;
    qsizetype control = 0;
    for (const char c : content) {
        const uchar byte = uchar(c);
        if (byte == 0)
            ++nul;
        if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || byte == 0x7F)
            ++control;
    }
    // Text in UTF-16 without a byte-order mark has a NUL in every other byte as long as it
    // is mostly Latin letters.
    if (nul > 0 && nul * 3 >= content.size())
        return QStringLiteral("plik wygląda na zapisany w UTF-16 (bez znacznika BOM), a nie w "
                              "UTF-8");
    if (nul > 0)
        return QStringLiteral("plik zawiera bajty zerowe, to nie jest plik tekstowy");
    if (control * 10 > content.size())
        return QStringLiteral("plik zawiera zbyt wiele znaków sterujących, to nie jest plik "
                              "tekstowy");
    if (const int lines = lastTextLine(content); lines > kConfigurationLineLimit)
        return QStringLiteral("plik ma %1 wierszy tekstu, a plik konfiguracyjny ma %2, to nie jest "
                              "plik konfiguracyjny")
            .arg(lines)
            .arg(kConfigurationLines);
    return {};
}

FileResult readConfigurationFile(const QString &path, Configuration &into, const ReadBound &bound)
{
    Configuration read;
    FileResult result =
        readLines(path, kConfigurationLines, bound,
                  [&read](int n, const QByteArray &bytes, bool cut, FileResult &result) {
                      const LineText line = decodeLine(bytes, cut);
                      read.line(n) = line.text;
                      if (line.converted)
                          result.convertedLines.append(n);
                      if (line.cut)
                          result.cutLines.append(n);
                  });
    if (result.ok())
        into = read;
    return result;
}

FileResult readConfigurationLines(const QString &path, int count, QList<QByteArray> &lines,
                                  const ReadBound &bound)
{
    QList<QByteArray> read;
    FileResult result =
        readLines(path, count, bound,
                  [&read](int, const QByteArray &line, bool, FileResult &) { read.append(line); });
    lines = result.ok() ? read : QList<QByteArray>();
    return result;
}

QByteArray configurationFileBytes(const Configuration &configuration)
{
    QByteArray bytes;
    for (const QString &value : configuration.lines())
        bytes += fileLine(value);
    return bytes;
}

FileResult writeConfigurationFile(const QString &path, const Configuration &configuration,
                                  const ReadBound &bound)
{
    FileResult result;
    // Line 35 is the passcode: others never get to read the file. A file replaced keeps its
    // owner, group and their permissions, so that a service reading it still can.
    result.error = saveBounded(
        path, configurationFileBytes(configuration), bound,
        [path](QSaveFile &file, QString &error) { return takeOverAccess(file, path, error); });
    if (result.ok())
        result.lines = kConfigurationLines;
    return result;
}
