#pragma once

#include "beacon/station.h"

#include <QString>
#include <QTime>

// The window's own texts: the version, the status bar's title, the captions and the
// About box.
namespace texts {

inline constexpr char kAuthorLine[] = " - autorzy: zespół Taviron";
inline constexpr char kDownloadAddress[] = "https://taviron.example.org/pobierz/";

// " v." and the version, with its leading blank.
QString versionText();
// "Taviron", the version and the author line.
QString titleText();
QString caption(Station::Caption form, const QString &path);
QString aboutText();
// The status bar while channel work is under way.
QString busyText();
// A log entry as the window's log shows it: each of its lines after the local time at which
// it came, "13:43:38 ".
QString timedLogEntry(const QTime &at, const QString &entry);

} // namespace texts
