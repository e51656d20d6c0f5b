#pragma once

#include "exit_status.h"
#include "output.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

// What tavirond is asked to do.
struct RunOptions {
    QString configPath; // empty: the "lastfile" of the settings file
    // --settings FILE: the settings file read in place of the window's (never written; a
    // file that does not exist gives every key its default).
    QString settingsPath;
    bool once = false;
    bool dryRun = false;
    // Watching the network on for this run; with --once, the run waits for the window.
    bool confirm = false;
    // With --once --confirm: wait for the end of the window even once all was heard.
    bool wholeWindow = false;
    // --kill NAME: takes the object of this name off the map, then ends.
    QString kill;
};

struct ParsedCommandLine {
    std::optional<RunOptions> options;
    int status = ExitStatus::kSuccess;
};

// The command line (arguments[0] is the program), its options and its help in Polish. Help,
// the version and mistakes end the program at once: the help and the version are written to
// `output`, a mistake as one log line to `log`, and the exit status comes back instead of
// options.
ParsedCommandLine parseCommandLine(const QStringList &arguments, const TextSink &output,
                                   const TextSink &log, bool journal);

// The minute of TAVIROND_MINUTE_MS when it is set: a whole number of milliseconds. The
// variable exists for the tests of the real program, which cannot wait whole minutes for
// the scheduler; in operation it is not set and the minute is 60 s. Nothing when not set;
// `error` is filled when the text is not a positive number.
std::optional<std::chrono::milliseconds> minuteFromEnvironment(QString *error);
