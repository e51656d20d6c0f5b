/*
 * Turns the text of an event into one log line and finds out whether standard error leads to the
 * journal, which decides how a line begins. formatLogLine splits the text, escapes each part and
 * joins them again; standardErrorIsJournal compares what systemd announced with the file really
 * open.
 */
#include "log_format.h"

#include <QStringList>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The three ranges are the C0 controls, DEL and the C1 controls; an escape character
        // (0x1b) comes out as \x1B.
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u <= 0x9f))
            out += QStringLiteral("\\x") +
                   QString::number(unsigned(u), 16).toUpper().rightJustified(2, u'0');
        else
            out += c;
    }
    return out;
}

} // namespace

QByteArray formatLogLine(LogPriority priority, const QDateTime &when, const QString &text,
                         bool journal)
{
    QString flat = text;
    flat.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QStringList parts;
    // The split comes before the escaping, which would otherwise turn the line feeds into \x0A.
    // "a\r\n\nb" gives "a | b".
    for (const QString &part : flat.split(u'\n')) {
        if (!part.isEmpty())
            parts.append(escaped(part));
    }
    if (parts.isEmpty())
        return {};
    const QString lead = journal ? QStringLiteral("<%1>").arg(int(priority))
                                 : when.toUTC().toString(Qt::ISODate) + u' ';
    return (lead + parts.join(QStringLiteral(" | "))).toUtf8() + '\n';
}

bool isJournalStream(const QByteArray &journalStream, quint64 device, quint64 inode)
{
    const QList<QByteArray> parts = journalStream.split(':');
    if (parts.size() != 2)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const quint64 streamDevice = parts[0].toULongLong(&deviceOk);
    const quint64 streamInode = parts[1].toULongLong(&inodeOk);
    return deviceOk && inodeOk && streamDevice == device && streamInode == inode;
}

bool standardErrorIsJournal()
{
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    if (stream.isEmpty())
        return false;
    struct stat info {};
    if (::fstat(STDERR_FILENO, &info) != 0)
        return false;
    return isJournalStream(stream, quint64(info.st_dev), quint64(info.st_ino));
}
