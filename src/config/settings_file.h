#pragma once

#include "file_guard.h"

#include <QString>

// The small INI file that remembers the last configuration file and whether automatic
// sending was on. Values are raw UTF-8 text: no escapes, so a Windows path with
// backslashes written by another program reads back exactly, and what this program
// writes any INI reader sees as plain text. A value that begins or ends with a blank (which
// INI readers drop) is written between double quotes, and a value read between double
// quotes is taken without them, so every name reads back exactly. Every use opens the file
// and lets it go; a read waits no longer than its ReadBound allows.
class SettingsFile {
public:
    static constexpr char kSection[] = "MAIN";
    static constexpr char kLastFile[] = "lastfile";
    static constexpr char kActive[] = "active";
    // The time stamp of object reports: "fixed" (the default) or "utc".
    static constexpr char kObjectTime[] = "objecttime";
    // Whether each send is watched for on the network ("true"; "false" or nothing: not),
    // the window in seconds, and the APRS-IS server (host:port) that watches for the
    // radio channels (nothing: none).
    static constexpr char kWatch[] = "watch";
    static constexpr char kWatchSeconds[] = "watchseconds";
    static constexpr char kWatchServer[] = "watchserver";
    // The least time between two frames on a KISS channel, in whole seconds, 0 to 30 (5
    // when absent).
    static constexpr char kSpacing[] = "spacing";
    // The radio channels' fallback to APRS-IS ("true"; "false" or nothing: off) and the
    // seconds an iGate has to put a frame on APRS-IS before it is submitted directly.
    static constexpr char kFallback[] = "fallback";
    static constexpr char kFallbackSeconds[] = "fallbackseconds";
    // The map window: the tile address template (nothing: no tiles from the network), the
    // base map's file (nothing: where Debian puts it), and the window's place and view.
    static constexpr char kMapTiles[] = "maptiles";
    static constexpr char kMapBase[] = "mapbase";
    static constexpr char kMapWindow[] = "mapwindow";

    struct Values {
        QString lastfile;
        QString active;
        // Initialised here, so that a braced list may leave them out.
        QString objecttime = {};
        QString watch = {};
        QString watchseconds = {};
        QString watchserver = {};
        QString spacing = {};
        QString fallback = {};
        QString fallbackseconds = {};
        QString maptiles = {};
        QString mapbase = {};
        QString mapwindow = {};
    };

    explicit SettingsFile(QString path, ReadBound bound = {});

    // `$XDG_CONFIG_HOME/taviron/taviron.ini` (by default under ~/.config).
    static QString defaultPath();

    const QString &path() const { return path_; }

    // The keys of section MAIN in one use, each empty when absent; a missing file (or a
    // link to nothing) reads as empty. Returns false with the reason when the file exists
    // but cannot be read: it is not a regular file, or it is larger than any settings file.
    bool read(Values &values, QString *error = nullptr) const;

    // Stores one key of section MAIN at once, keeping every other line of the file.
    // Creates the file (and its folder) when missing; the file is replaced atomically, and
    // only when it is a regular file or a link to one.
    bool write(const QString &key, const QString &value, QString *error = nullptr) const;

private:
    QString path_;
    ReadBound bound_;
};
