/*
 * Puts the window's texts together from the version and the constants in the header; the functions
 * keep no state.
 */
#include "texts.h"

#include "version.h"

namespace texts {

QString versionText()
{
    return QStringLiteral(" v.") + QString::fromLatin1(kTavironVersion);
}

QString titleText()
{
    // The author line holds a Polish letter outside ASCII, so it has to be read as UTF-8.
    return QStringLiteral("Taviron") + versionText() + QString::fromUtf8(kAuthorLine);
}

QString caption(Station::Caption form, const QString &path)
{
    const QString inParentheses = QStringLiteral(" (") + path + QStringLiteral(")");
    switch (form) {
    case Station::Caption::Start:
        return QStringLiteral("Taviron") + versionText();
    case Station::Caption::Standard:
        return QStringLiteral("Taviron ") + versionText() + inParentheses;
    case Station::Caption::Title:
        return titleText() + inParentheses;
    }
    // Reached only by a form without a case above.
    return {};
}

QString aboutText()
{
    const QString lineBreak = QStringLiteral("\r\n");
    return QStringLiteral("Taviron ") + versionText() + QString::fromUtf8(kAuthorLine) + lineBreak +
           QStringLiteral("Nowe wersje znajdziesz pod adresem:") + lineBreak +
           QString::fromLatin1(kDownloadAddress);
}

// "A\nB" at 13:43:38 becomes "13:43:38 A\n13:43:38 B". An empty entry still gives one line with
// the time.
QString timedLogEntry(const QTime &at, const QString &entry)
{
    const QString time = at.toString(QStringLiteral("HH:mm:ss "));
    QStringList lines = entry.split(u'\n');
    for (QString &line : lines)
        line.prepend(time);
    return lines.join(u'\n');
}

QString busyText()
{
    return QStringLiteral("Wysyłanie…");
}

} // namespace texts
