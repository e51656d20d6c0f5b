#pragma once

#include "configuration.h"
#include "file_guard.h"

#include <QList>
#include <QString>

// A line keeps at most this many characters, the longest text the window's fields hold;
// the rest of a longer line is read past and dropped.
inline constexpr int kLineCharacterLimit = 32767;
// ...and at most this many bytes before it is decoded (enough for that many characters).
inline constexpr qsizetype kLineByteLimit = 4 * kLineCharacterLimit;
// A read takes at most this many bytes from a file, whatever the file is; a larger file is
// refused.
inline constexpr qint64 kConfigurationReadLimit = 8 * 1024 * 1024;
// A file with text on more lines than this is not a configuration (a log, a document) and
// is refused: loading its first 36 lines and saving would drop the rest.
inline constexpr int kConfigurationLineLimit = 2 * kConfigurationLines;

// Outcome of reading or writing a configuration file. On failure `error` holds the
// reason, and `lines` tells how many lines were handled before it.
struct FileResult {
    QString error;
    int lines = 0;
    // Lines (1-based) that were not UTF-8 and were read as Windows-1250.
    QList<int> convertedLines;
    // Lines (1-based) longer than kLineCharacterLimit, cut there.
    QList<int> cutLines;
    // Lines after the 36th up to the last one that is not blank: not read, and gone from
    // the file if it is saved over.
    int extraLines = 0;

    bool ok() const { return error.isEmpty(); }
};

// Reads the 36 lines into `into`, line n replacing the text of line n. A line ends at
// CR LF, LF or CR; byte 26 ends the file; lines missing at the end read as empty texts;
// lines after the 36th are counted (extraLines), not read. A line that is not valid UTF-8
// is read as Windows-1250, so that no letter of an older file is lost; a line longer than
// kLineCharacterLimit is cut there. Only a regular file (or a link to one) is read, within
// `bound`; a file that is not a configuration (see configurationContentProblem) is refused.
// All or nothing: on failure `into` is left as it was.
FileResult readConfigurationFile(const QString &path, Configuration &into,
                                 const ReadBound &bound = {});

// Reads the first `count` lines by the same rules, for callers that need the raw text
// of the file (the beacon device is programmed with lines 1 to 30).
FileResult readConfigurationLines(const QString &path, int count, QList<QByteArray> &lines,
                                  const ReadBound &bound = {});

// Why the bytes of a file (up to byte 26) cannot be a configuration, or empty when they
// can: NUL bytes (a binary file, UTF-16 without a byte-order mark), control characters in
// more than one byte of ten, or text on more than kConfigurationLineLimit lines.
QString configurationContentProblem(QByteArrayView content);

// Writes the 36 lines, each followed by CR LF, as UTF-8 without a byte-order mark.
// The file is written aside and replaces the old one only when complete and on the disk.
// Line 35 is the APRS-IS passcode, so others never get access: a new file is its owner's
// alone, and a file replaced keeps its owner, group and their permission bits (a service
// given group read access to its file keeps it after a save). Control characters inside a
// value (CR, LF, byte 26, NUL and the rest, but not a tab) are written as spaces, so that
// the file always has 36 lines and always reads as text.
// Only a regular file (or a link to one, written through) is replaced; a device, a FIFO,
// a folder or a link that leads nowhere is refused and left as it is. A save that does not
// end within `bound` is given up (saveBounded).
FileResult writeConfigurationFile(const QString &path, const Configuration &configuration,
                                  const ReadBound &bound = {});

// Windows-1250 text as Unicode. The five bytes that code page leaves unassigned become the
// control characters of the same number, as Windows reads them, so no byte is lost.
QString fromWindows1250(QByteArrayView bytes);

// The exact bytes writeConfigurationFile stores.
QByteArray configurationFileBytes(const Configuration &configuration);
