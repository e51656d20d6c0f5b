#include "settings_file.h"

#include "file_guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStandardPaths>

#include <memory>

#include <cerrno>
#include <sys/stat.h>

namespace {

struct IniLine {
    QByteArray text;
    QByteArray section; // set on a section header
    QByteArray key;     // set on a key=value line
    QByteArray value;
};

QByteArray trimmed(QByteArray text)
{
    return text.trimmed();
}

// Section and key names compare without regard to letter case, as INI readers do.
bool sameName(const QByteArray &a, const char *b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Some editors start a UTF-8 file with a byte-order mark; it is kept as it was found.
constexpr char kBom[] = "\xEF\xBB\xBF";

// The file's line end is the one its first line ends with; a file of one line counts as
// CR LF when that line ends in CR, and as LF otherwise. Only that CR is taken off each
// line: any other stays part of the line's text, so that what is written back, with that
// line end after every line, reads the same way again.
bool endsLinesWithCrLf(const QByteArray &data)
{
    const qsizetype lf = data.indexOf('\n');
    if (lf < 0)
        return data.endsWith('\r');
    return lf > 0 && data[lf - 1] == '\r';
}

QList<IniLine> parse(const QByteArray &data)
{
    QList<IniLine> lines;
    const QByteArray content = data.startsWith(kBom) ? data.mid(3) : data;
    const bool crlf = endsLinesWithCrLf(content);
    for (QByteArray text : content.split('\n')) {
        if (crlf && text.endsWith('\r'))
            text.chop(1);
        IniLine line{text, {}, {}, {}};
        const QByteArray t = trimmed(text);
        if (t.startsWith('[') && t.endsWith(']')) {
            line.section = trimmed(t.mid(1, t.size() - 2));
            if (line.section.isEmpty())
                line.section = " "; // "[]" still opens a (nameless) section
        } else if (const qsizetype eq = text.indexOf('='); eq > 0 && !t.startsWith(';')) {
            line.key = trimmed(text.left(eq));
            line.value = trimmed(text.mid(eq + 1));
        }
        lines.append(line);
    }
    if (!lines.isEmpty() && lines.last().text.isEmpty())
        lines.removeLast(); // the final line end
    return lines;
}

// Index of the first line holding `key` in the first section named `section`, or -1;
// `sectionEnd` receives the index after the last key line of that section (or -1 when the
// section is missing).
qsizetype find(const QList<IniLine> &lines, const char *key, qsizetype *sectionEnd = nullptr)
{
    bool inSection = false;
    bool seen = false;
    qsizetype end = -1;
    qsizetype found = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const IniLine &line = lines[i];
        if (!line.section.isEmpty()) {
            if (inSection)
                break;
            inSection = !seen && sameName(line.section, SettingsFile::kSection);
            if (inSection) {
                seen = true;
                end = i + 1;
            }
            continue;
        }
        if (!inSection || line.key.isEmpty())
            continue;
        end = i + 1;
        if (found < 0 && sameName(line.key, key))
            found = i;
    }
    if (sectionEnd)
        *sectionEnd = end;
    return found;
}

// Far more than the two keys need; a larger file is not read at all.
constexpr qint64 kSettingsReadLimit = 1024 * 1024;

bool readAll(const QString &path, const ReadBound &bound, QByteArray &data, bool &exists,
             QString *error)
{
    // Nothing there, or a link to nothing: no settings yet. Anything else that is not a
    // regular file (a FIFO, a device, a link loop) is refused.
    FileBytes read = readRegularFile(path, kSettingsReadLimit, bound, Missing::IsEmpty);
    exists = read.systemError != ENOENT && read.systemError != ENOTDIR;
    data = std::move(read.data);
    if (!exists)
        return true;
    if (!read.ok()) {
        if (error)
            *error = read.error;
        return false;
    }
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value as the file holds it: between double quotes when a reader would otherwise take
// something off it.
QByteArray quotedIfNeeded(const QByteArray &value)
{
    if (value.isEmpty())
        return value;
    const bool quoted = value.size() >= 2 && value.startsWith('"') && value.endsWith('"');
    if (quoted || isBlank(value.front()) || isBlank(value.back()))
        return '"' + value + '"';
    return value;
}

QByteArray unquoted(const QByteArray &value)
{
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        return value.mid(1, value.size() - 2);
    return value;
}

QString valueOf(const QList<IniLine> &lines, const char *key)
{
    const qsizetype i = find(lines, key);
    return i < 0 ? QString() : QString::fromUtf8(unquoted(lines[i].value));
}

} // namespace

SettingsFile::SettingsFile(QString path, ReadBound bound)
    : path_(std::move(path))
    , bound_(std::move(bound))
{}

QString SettingsFile::defaultPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return folder + QStringLiteral("/taviron/taviron.ini");
}

bool SettingsFile::read(Values &values, QString *error) const
{
    QByteArray data;
    bool exists = false;
    if (!readAll(path_, bound_, data, exists, error))
        return false;
    const QList<IniLine> lines = parse(data);
    values.lastfile = valueOf(lines, kLastFile);
    values.active = valueOf(lines, kActive);
    values.objecttime = valueOf(lines, kObjectTime);
    values.watch = valueOf(lines, kWatch);
    values.watchseconds = valueOf(lines, kWatchSeconds);
    values.watchserver = valueOf(lines, kWatchServer);
    values.spacing = valueOf(lines, kSpacing);
    values.fallback = valueOf(lines, kFallback);
    values.fallbackseconds = valueOf(lines, kFallbackSeconds);
    values.maptiles = valueOf(lines, kMapTiles);
    values.mapbase = valueOf(lines, kMapBase);
    values.mapwindow = valueOf(lines, kMapWindow);
    return true;
}

bool SettingsFile::write(const QString &key, const QString &value, QString *error) const
{
    // Every touch of the file and its folder is bounded: the read here, the folder made
    // below, and the save (which also refuses a name that is not a regular file).
    QByteArray data;
    bool exists = false;
    if (!readAll(path_, bound_, data, exists, error))
        return false;
    QList<IniLine> lines = parse(data);
    const QByteArray eol = endsLinesWithCrLf(data.startsWith(kBom) ? data.mid(3) : data)
                               ? QByteArray("\r\n")
                               : QByteArray("\n");

    // A line break inside the value would split it into a stray line.
    QByteArray bytes = value.toUtf8();
    bytes.replace('\r', ' ').replace('\n', ' ');
    bytes = quotedIfNeeded(bytes);
    const QByteArray keyBytes = key.toUtf8();
    const IniLine entry{keyBytes + '=' + bytes, {}, keyBytes, bytes};

    qsizetype sectionEnd = -1;
    const qsizetype at = find(lines, keyBytes.constData(), &sectionEnd);
    if (at >= 0) {
        lines[at] = entry;
    } else if (sectionEnd >= 0) {
        lines.insert(sectionEnd, entry);
    } else {
        if (!lines.isEmpty() && !lines.last().text.trimmed().isEmpty())
            lines.append(IniLine{});
        lines.append(IniLine{QByteArray("[") + kSection + ']', kSection, {}, {}});
        lines.append(entry);
    }

    QByteArray out = data.startsWith(kBom) ? QByteArray(kBom) : QByteArray();
    for (const IniLine &line : lines)
        out += line.text + eol;

    if (!exists) {
        const QString folder = QFileInfo(path_).absolutePath();
        auto made = std::make_shared<bool>(false);
        const BoundedEnd end =
            runBounded([made, folder] { *made = QDir().mkpath(folder); }, bound_);
        if (end != BoundedEnd::Done || !*made) {
            if (error) {
                *error = QStringLiteral("nie można utworzyć folderu %1").arg(folder);
                if (end == BoundedEnd::TimedOut)
                    *error += QStringLiteral(": folder nie odpowiada (ponad %1 s)")
                                  .arg(QString::number(double(bound_.timeout.count()) / 1000.0));
                else if (end == BoundedEnd::GivenUp)
                    *error += QStringLiteral(": przerwano");
            }
            return false;
        }
    }
    const QString reason = saveBounded(path_, out, bound_);
    if (!reason.isEmpty()) {
        if (error)
            *error = reason;
        return false;
    }
    return true;
}
