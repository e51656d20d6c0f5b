#pragma once

#include "beacon/operator_dialogs.h"
#include "beacon/station.h"
#include "command_line.h"
#include "config/settings_file.h"
#include "log_format.h"
#include "one_shot.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The program without its window: one Station, driven as the window drives it. The runner
// loads a configuration file and then either switches START on and calls the minute tick
// from its own timer, or sends the beacon and the objects once as F9 and F10 do, or only
// prints the frames. What the session would show in a message box or in its log goes to
// the runner's log instead, one line per event; its file dialogs are always cancelled. The
// settings file is read at most, never written.
class Runner : public QObject, private OperatorDialogs {
    Q_OBJECT

public:
    // Exit statuses.
    static constexpr int kSuccess = ExitStatus::kSuccess;
    static constexpr int kSendFailed = ExitStatus::kSendFailed;
    static constexpr int kCannotStart = ExitStatus::kCannotStart;
    static constexpr int kNotHeard = ExitStatus::kNotHeard;

    using Options = RunOptions;

    struct Setup {
        // Read for "lastfile" when no --config is given, and for the time stamp of the
        // objects and the watch keys; --settings names another.
        QString settingsPath = SettingsFile::defaultPath();
        // Where the scheduler's lock files go.
        QString lockFolder = SchedulerLock::kSystemFolder;
        // The scheduler's minute: one tick of the minute timer.
        std::chrono::milliseconds minute{60'000};
        // Where log lines and printed frames go; standard error and standard output when empty.
        std::function<void(const QByteArray &)> writeLog;
        std::function<void(const QByteArray &)> writeOutput;
        // The log goes to the journal: each line leads with its priority, not the time.
        bool journal = false;
        // The watchers' limits and the length of a second of their window.
        WatchSeams watch;
        // The current time, UTC (the time stamp of the objects).
        std::function<QDateTime()> clock = [] {
            return QDateTime::currentDateTimeUtc();
        };
        // The channels' limits and pauses (tests shorten or record them).
        ChannelSeams seams;
        // How long a read of the configuration or settings file may take. Its giveUp is
        // replaced by stopRequested.
        ReadBound fileReads;
        // True once SIGTERM or SIGINT came but could not be handled yet: a file read under
        // way is given up, so the program ends within a second even then.
        std::function<bool()> stopRequested;
    };

    // The command line, with this setup's output, log and log form (parseCommandLine()).
    using Parsed = ParsedCommandLine;
    static Parsed parseArguments(const QStringList &arguments, const Setup &setup);
    static std::optional<std::chrono::milliseconds> minuteFromEnvironment(QString *error)
    {
        return ::minuteFromEnvironment(error);
    }

    // One event as one line of the plain log (formatLogLine() at information priority).
    static QByteArray logLine(const QDateTime &when, const QString &text);

    Runner(Options options, Setup setup, QObject *parent = nullptr);
    ~Runner() override;

    // Loads the configuration and begins. Returns the exit status when the run is over at
    // once (a refusal, --dry-run, --once with nothing left to wait for); otherwise the
    // runner goes on in the event loop until finished().
    std::optional<int> start();

    // SIGTERM and SIGINT end the run: a send under way is interrupted and its port or
    // connection released before finished() comes. SIGHUP reads the file again and
    // composes the frames anew; the scheduler keeps counting.
    void handleSignal(int signalNumber);

    Station *station() { return station_.get(); }

signals:
    void finished(int status);

private:
    // OperatorDialogs: boxes become log lines, file dialogs are cancelled.
    void showMessage(const QString &text) override;
    void reportError(const QString &text) override;
    std::optional<QString> askOpenFile() override { return std::nullopt; }
    std::optional<QString> askSaveFile(const QString &) override { return std::nullopt; }
    SaveChoice askSaveChanges() override { return SaveChoice::Discard; }
    // Nobody to ask: what the command line asked for is done.
    bool askYesNo(const QString &) override { return true; }

    void log(const QString &text, LogPriority priority = LogPriority::Info);
    std::optional<QString> configurationPath(SettingsFile::Values &settings);
    ReadBound fileReads() const;
    // When a stop was asked for during start-up: its exit status (nothing was sent).
    std::optional<int> stoppedWhileStarting();
    QString channelText() const;
    QString scheduleText() const;
    void logSend(Station::Sender sender, int group, const QString &target,
                 const ChannelResult &result);
    void printFrames();
    std::optional<int> sendOnce();
    std::optional<int> killOnce();
    // --once and --kill: the exit status once the last send (and with --confirm, the last
    // watch window) has ended.
    std::optional<int> finishWhenSent(const QString &what);
    // That exit status, and the last log line, which names `what` ended.
    int onceStatus(const QString &what);
    void reload();
    void stop(const QString &signalName);

    Options options_;
    Setup setup_;
    std::unique_ptr<Station> station_;
    QTimer minuteTimer_;
    OneShotOutcome outcome_;
    bool stopping_ = false;
    bool onceOver_ = false;
};
