#pragma once

#include <QString>
#include <QtGlobal>

// Text that came from a field, a file or a server, made safe to show on one line of the
// log or the preview.

// What one logged line keeps at most, in bytes of UTF-8: the longest line an APRS-IS
// server takes, so that no frame or server line is ever cut short of it.
inline constexpr qsizetype kLogLineBytes = 512;

// A character that must not reach a view raw: a control (C0, DEL, C1), a line or paragraph
// separator, or a format character (bidirectional controls, zero-width characters, the
// soft hyphen, the byte-order mark), any of which breaks, hides or reorders the text.
bool isHiddenCharacter(char32_t c);

// The text with every hidden character written out: "\xHH" up to FF, "\uHHHH" above.
QString visibleText(const QString &text);

// `line` (one line, no line break) made visible and cut to kLogLineBytes bytes, whole
// characters only; a cut line ends with a note that says so and how long it was.
QString logLineText(const QString &line);

// A box about a file: what happened, the file's path and the reason, a line each.
QString fileBoxText(const QString &what, const QString &path, const QString &reason);
