#pragma once

#include "aprs/frames.h"
#include "config/settings_file.h"
#include "operator_dialogs.h"

#include <QHash>
#include <QString>

// What the settings file remembers for the session, one typed key at a time: the last file,
// START, the object time stamp, the watch keys and the fallback. A value is written only when it
// differs from what the file is known to hold; a file that cannot be written is told once, until a
// write succeeds again. Read-only (the headless runner): nothing is ever written.
class RememberedSettings {
public:
    RememberedSettings(OperatorDialogs &dialogs, SettingsFile file, bool writable);

    const QString &path() const { return file_.path(); }

    // Reads the file; what it holds of the session's keys is known from then on. False when
    // it cannot be read: the reason is told in a box (and a later write failure is not).
    bool read(SettingsFile::Values &values);

    void setLastFile(const QString &path);
    void setActive(bool on);
    void setObjectTime(ObjectTime objectTime);
    void setWatch(bool on);
    void setWatchSeconds(int seconds);
    void setWatchServer(const QString &server);
    void setFallback(bool on);
    void setFallbackSeconds(int seconds);

    // The object time stamp the file's "objecttime" stands for ("utc", any case; else fixed).
    static ObjectTime objectTimeOf(const SettingsFile::Values &values);

private:
    void write(const char *key, const QString &value);

    OperatorDialogs &dialogs_;
    SettingsFile file_;
    bool writable_;
    // What the file holds, as far as known.
    QHash<QString, QString> stored_;
    // The failure has been shown and the file has not been written since.
    bool failureShown_ = false;
};
