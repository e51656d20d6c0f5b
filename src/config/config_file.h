#pragma once

#include "configuration.h"

#include <QString>

// Outcome of reading or writing a configuration file. On failure `error` holds the
// system's reason, and `lines` tells how many lines were handled before it.
struct FileResult {
    QString error;
    int lines = 0;

    bool ok() const { return error.isEmpty(); }
};

// Reads up to 36 lines into `into`, line n replacing the text of line n. A line ends at
// CR LF, LF or CR; byte 26 ends the file; lines missing at the end read as empty texts;
// lines after the 36th are never read. Bytes that are not UTF-8 become U+FFFD.
// On failure the lines read so far are already placed in `into`.
FileResult readConfigurationFile(const QString &path, Configuration &into);

// Reads the first `count` lines by the same rules, for callers that need the raw text
// of the file (the beacon device is programmed with lines 1 to 30).
FileResult readConfigurationLines(const QString &path, int count, QList<QByteArray> &lines);

// Writes the 36 lines, each followed by CR LF, as UTF-8 without a byte-order mark.
// The file is written aside and replaces the old one only when complete and on the disk,
// readable and writable by its owner alone (line 35 is the APRS-IS passcode). CR, LF and
// byte 26 inside a value are written as spaces so that the file always has 36 lines.
FileResult writeConfigurationFile(const QString &path, const Configuration &configuration);

// The exact bytes writeConfigurationFile stores.
QByteArray configurationFileBytes(const Configuration &configuration);
