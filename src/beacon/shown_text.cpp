/*
 * Spells out hidden characters as escapes and cuts a log line to a byte limit. Escaping comes
 * first and cutting second, so the limit counts the text as it will be shown. Surrogate pairs are
 * handled as one code point in both steps, which lets the cut fall between whole characters.
 */
#include "shown_text.h"

namespace {

qsizetype utf8Length(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

QString escapeOf(char32_t c)
{
    const QString hex = QString::number(uint(c), 16).toUpper();
    return c <= 0xFF ? QStringLiteral("\\x") + hex.rightJustified(2, u'0')
                     : QStringLiteral("\\u") + hex.rightJustified(4, u'0');
}

} // namespace

bool isHiddenCharacter(char32_t c)
{
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F))
        return true;
    switch (QChar::category(c)) {
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Format:
        return true;
    default:
        return false;
    }
}

QString visibleText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, text[i + 1]);
            if (isHiddenCharacter(code))
                out += escapeOf(code);
            else
                out.append(c).append(text[i + 1]);
            ++i;
        } else if (isHiddenCharacter(c.unicode()) || c.isSurrogate()) {
            out += escapeOf(c.unicode());
        } else {
            out += c;
        }
    }
    return out;
}

QString logLineText(const QString &line)
{
    const QString shown = visibleText(line);
    qsizetype bytes = 0;
    qsizetype kept = -1;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // visibleText() leaves only whole surrogate pairs.
        const bool pair = shown[i].isHighSurrogate() && i + 1 < shown.size();
        const char32_t code =
            pair ? QChar::surrogateToUcs4(shown[i], shown[i + 1]) : shown[i].unicode();
        // The first character that would pass the limit fixes the cut, e.g. a two-byte one after
        // 511 bytes; counting goes on because the note needs the full length.
        if (kept < 0 && bytes + utf8Length(code) > kLogLineBytes)
            kept = i;
        bytes += utf8Length(code);
        if (pair)
            ++i;
    }
    if (kept < 0)
        return shown;
    return shown.left(kept) + QStringLiteral(" … [wiersz skrócony, całość: %1 B]").arg(bytes);
}

QString fileBoxText(const QString &what, const QString &path, const QString &reason)
{
    return what + u'\n' + path + u'\n' + reason;
}
