#pragma once

#include "aprs/frames.h"
#include "beacon/operator_dialogs.h"
#include "config/configuration.h"
#include "config/settings_file.h"
#include "document.h"
#include "fallback_desk.h"
#include "feedback.h"
#include "frame_preview.h"
#include "heard.h"
#include "remembered_settings.h"
#include "scheduler.h"
#include "scheduler_lock.h"
#include "transport/channel.h"
#include "transport/channel_worker.h"
#include "transport/serial_ports.h"
#include "transport/watch.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>

// The program's one session, behind the window and the headless runner alike: the
// configuration with its file, the unsaved flag, the stored frames, the scheduler and the
// channel worker, and every command on them. It asks the operator through OperatorDialogs
// and tells everything else through its signals; it holds no widget and no timer (the
// owner's timers call the ticks).
class Station : public QObject {
    Q_OBJECT

public:
    // The forms of the window caption.
    using Caption = Document::Caption;

    // Who queued a send: F9, F10, a group of the scheduler, or taking an object off the map.
    enum class Sender { Beacon, Objects, Scheduler, Kill };
    Q_ENUM(Sender)

    // How much a log entry matters: a failure, something that will not work as meant, or
    // what happened.
    enum class LogLevel { Info, Warning, Error };
    Q_ENUM(LogLevel)

    struct Setup {
        QString settingsPath = SettingsFile::defaultPath();
        // Where the scheduler's lock files go (one for every user of the computer).
        QString lockFolder = SchedulerLock::kSystemFolder;
        // False: the settings file is only read, never written ("lastfile" and "active"
        // stay as the window left them; the headless runner works this way).
        bool writeSettings = true;
        // Whether someone edits and saves the configuration (the window). Without (the
        // runner), taking an object off the map leaves its interval as the file has it.
        bool editable = true;
        // Asked by start-up; none: the lists start without serial ports, which come later
        // through serialPortsFound().
        SerialPortList serialPorts = availableSerialPorts;
        ChannelWorker::Mode workerMode = ChannelWorker::Mode::Thread;
        ChannelSeams seams;
        // How long a read of the configuration or settings file may take, and when to give
        // it up early.
        ReadBound fileReads;
        // The current time, UTC; asked on the channel worker's thread too.
        std::function<QDateTime()> clock = [] {
            return QDateTime::currentDateTimeUtc();
        };
        // The watchers' limits and the length of a second of their window.
        WatchSeams watch;
    };

    // The watch window in seconds: the default and its bounds.
    static constexpr int kWatchSecondsDefault = 60;
    static constexpr int kWatchSecondsMin = 10;
    static constexpr int kWatchSecondsMax = 600;

    // The log keeps at least a day of five-minute sends of every entry.
    static constexpr int kLogLineLimit = 10'000;

    // Taking an object off the map: its killed report goes out this many times, each this
    // long after the one before (servers drop a frame they had within the last 30 s).
    static constexpr int kKillReports = 3;
    static constexpr std::chrono::milliseconds kKillSpacing{31'000};
    // What the operator is asked before an object is taken off the map.
    static QString killQuestion(const QString &name, const QString &channel);

    static const QString &noFileText();        // the no-file refusal, with its full stop
    static const QString &noFileObjectsText(); // the same without the full stop
    static const QString &noChannelText();
    static const QString &notSavedForProgrammingText();
    static const QString &noDevicePortText();
    static const QString &programmedText();

    Station(OperatorDialogs &dialogs, Setup setup, QObject *parent = nullptr);
    ~Station() override;

    // Start-up: reads the settings file, shows the caption and the title, fills the port
    // lists, loads the last configuration file and restores START.
    void formCreate();
    // The serial ports, found after start-up: the port lists are filled again with them.
    // Nothing happens when start-up stopped before filling the lists.
    void serialPortsFound(const QStringList &ports);

    // "Otwórz", "Zapisz", "Zapisz jako".
    void open() { document_.open(); }
    // What "Otwórz" does once a file was chosen: `path` becomes the current file (and
    // "lastfile") when it loads. False when it could not be read (reported).
    bool openFile(const QString &path);
    // Reads the current file again and composes every stored frame anew from it, leaving
    // START and the scheduler's counts as they are. False when there is no current file,
    // when it could not be read (reported), or when what it holds cannot be sent (a file
    // still being written: `why` says what is missing): the configuration and the stored
    // frames stay then, so the scheduler goes on sending what it sent before.
    bool reload(QString *why = nullptr);
    // What makes a configuration one that cannot be sent: no callsign, no channel, or the
    // channel's server, address or speed missing. Empty when it can be sent.
    static QString unusableReason(const Configuration &configuration)
    {
        return Document::unusableReason(configuration);
    }
    // While START runs held by another programming port, the dialog offers the file START
    // ran on, so that one Enter brings it back.
    void save() { document_.save(started_ ? document_.droppedFile() : QString()); }
    void saveAs() { document_.saveAs(); }

    // True when the entries differ from what was last loaded or saved (or, before any file,
    // from what the window started with).
    bool hasUnsavedEdits() const { return document_.hasUnsavedEdits(); }
    // Before the program ends: with edits not saved, asks whether to save them first.
    // False when the program is to stay (the operator cancelled, or the save did not
    // happen).
    bool confirmQuit() { return document_.confirmQuit(); }

    // An edit of line `line` (1 to 36) to `text`. The callsign and passcode are kept in
    // capitals; station and object fields, the mode and the server raise the unsaved flag
    // and recolour the object rows; another programming port empties the current file.
    void setLine(int line, const QString &text);

    // F9 and F10.
    void sendBeacon();
    void sendObjects();
    // Composes the beacon and the five object reports from the entries, as F9 and F10 do,
    // and stores them for the scheduler; nothing is sent.
    void composeFrames();

    // "Usuń obiekt z mapy" for object row `row` (1 to 5): its killed report goes out on the
    // channel chosen now kKillReports times, kKillSpacing apart, as one job; once one of them
    // went out and the job was not cancelled, the row's interval becomes "00" as an edit
    // (unsaved), so START no longer sends the object. Refused, with a message, as F10 is,
    // for a row without a name or still holding its initial texts, and while another one
    // runs. False when refused.
    bool killObject(int row);
    // Cancels the object's removal, queued or under way; the interval stays as it is.
    void cancelKill();
    bool killUnderWay() const { return killRow_ > 0; }
    static const QString &startHeldText();

    // The time stamp object reports go out with, kept in the settings file.
    ObjectTime objectTime() const { return objectTime_; }
    // The session's clock, UTC.
    QDateTime now() const { return clock_(); }
    void setObjectTime(ObjectTime objectTime);
    // The time stamp that the settings file's "objecttime" asks for ("utc"; else fixed).
    static ObjectTime objectTimeOf(const SettingsFile::Values &settings)
    {
        return RememberedSettings::objectTimeOf(settings);
    }
    // What F9 and F10 would send now on the channel chosen now.
    FramePreview preview() const;
    // The least time between two frames on the channel chosen now: the settings file's
    // "spacing" on a KISS channel, none on the others.
    std::chrono::seconds frameSpacing() const;
    // Takes the spacing from what was read of the settings file (start-up does it too).
    void applySpacingSetting(const SettingsFile::Values &values);

    // Watching the network after each send ("watch", "watchseconds" and "watchserver" of the
    // settings file): whether it is on, the window in seconds, and the APRS-IS server
    // (host:port) that watches for the radio channels.
    bool watching() const { return watching_ || watchForced_; }
    void setWatching(bool on);
    int watchSeconds() const { return watchSeconds_; }
    void setWatchSeconds(int seconds);
    const QString &watchServer() const { return watchServer_; }
    void setWatchServer(const QString &server);
    // Takes the three from what was read of the settings file (start-up does it too).
    void applyWatchSettings(const SettingsFile::Values &values);
    // The radio channels' fallback to APRS-IS ("fallback", "fallbackseconds"): a frame no
    // iGate put on APRS-IS in time goes to the file's own server, once. Turning it on turns
    // watching on.
    bool fallback() const { return fallback_.on(); }
    void setFallback(bool on);
    int fallbackSeconds() const { return fallback_.seconds(); }
    void setFallbackSeconds(int seconds);
    // The server it uses, or why the file's server fields will not do.
    QString fallbackServerText() const;
    // Watching on for this session whatever the settings file says; nothing is written.
    void forceWatching();
    // A send is under watch (its window has not ended yet).
    bool watchOpen() const { return ledger_.isOpen(); }
    // Every frame of the sends under watch went out and was heard already (under the
    // fallback to APRS-IS: reached APRS-IS, unless it was to stay on the air).
    bool everythingHeard() const { return ledger_.allHeard() && awaitingAprsIs_.empty(); }
    // Ends every watch window now, as if its time had passed.
    void closeWatchWindows();
    // Since start-up: frames whose window ended, those of them heard by a watcher, and
    // frames sent while watching was on with no watcher to listen.
    int framesWatched() const { return ledger_.framesWatched(); }
    int framesHeard() const { return ledger_.framesHeard(); }
    // Frames heard as the sends asked: under the fallback to APRS-IS, a frame counts when it
    // reached APRS-IS one way or the other (or, one that was to stay on the air, when it was
    // heard there).
    int framesConfirmed() const { return ledger_.framesHeard() - framesMissingOnAprsIs_; }
    // A frame of a radio send still waits for its fallback time, or its submission runs.
    bool fallbackBusy() const { return fallback_.busy(); }
    int framesUnwatched() const { return framesUnwatched_; }
    // What is known of an entry's (0 the beacon, 1 to 5 the objects) last frame sent under
    // watch: the copies that came back, or that its window ended with none.
    struct HeardShown {
        QByteArray frame; // lineText() of the frame as composed (before its time stamp)
        QDateTime sentAt;
        QList<HeardCopy> copies;
        QString unheard; // "13:12:41 nieusłyszany w ciągu 60 s ..."
    };
    const std::array<HeardShown, Scheduler::kEntries> &heardShown() const { return heardShown_; }
    // The status field's verdict on the frame last heard or not heard, and whether it is
    // bad news; empty before any.
    const QString &heardVerdict() const { return heardVerdict_; }

    // "Zapis" and "Programuj urządzenie": lines 1 to 30 of the current file to the device.
    void programDevice();

    // START pressed or released (or restored at start-up). Only one process runs the
    // scheduler for one configuration file: when another one does already, START is refused
    // with a message naming it and stays off (and "active" stays as that one left it).
    void setStart(bool on);
    // The minute tick and the second tick while START is on.
    void minuteTick();
    void secondTick();

    const Configuration &configuration() const { return document_.configuration(); }
    // The settings file, for the window's own keys (the map's).
    const QString &settingsPath() const { return settings_.path(); }
    const QString &currentFile() const { return document_.currentFile(); }
    bool unsavedChanges() const { return document_.unsavedChanges(); }
    bool started() const { return started_; }
    const Scheduler &scheduler() const { return scheduler_; }
    // The last composed beacon and object reports; empty until composed.
    const std::optional<Frame> &beaconFrame() const { return beaconFrame_; }
    const std::array<std::optional<Frame>, kObjectCount> &objectFrames() const
    {
        return objectFrames_;
    }
    ChannelWorker &worker() { return *worker_; }
    OperatorDialogs &dialogs() { return dialogs_; }

signals:
    void captionChanged(Station::Caption form, const QString &path);
    // The status bar shows its title text (once the settings file has been read).
    void titleShown();
    void portListsChanged(const QStringList &rsoptionItems, const QStringList &connoptionItems);
    // A load placed new texts: announced once, after the whole file was read.
    void entriesReplaced(const Configuration &configuration);
    void objectRowGreyed(int row, bool greyed);
    // START was switched by the session itself (restored, or refused and released).
    void startToggleChanged(bool on);
    // The minute and second timers run or stop.
    void timersRunning(bool running);
    void minutesShown(const QString &text);
    void secondsShown(const QString &text);
    // One log entry; a text with line breaks is several lines.
    void logAppended(const QString &text);
    // The same entry with how much it matters.
    void logEntry(const QString &text, Station::LogLevel level);
    void progressChanged(int value);
    // Channel work is queued or running.
    void busyChanged(bool busy);
    // A send has ended, after its log entries: `group` is the scheduler's group in minutes
    // (0 for F9 and F10), `target` the channel's name (Channel::name()).
    void sendFinished(Station::Sender sender, int group, const QString &target,
                      const ChannelResult &result);

    // Line `line` now holds `value` (an edit, or a value put in by a helper).
    void lineChanged(int line, const QString &value);
    // Anything the frames are made of changed: an edit, a load, the object time stamp.
    void configurationChanged();
    void objectTimeChanged(bool utc);
    // A send ended: the channel's outcome in short, and whether it failed or will not reach
    // the network.
    void channelOutcome(const QString &summary, bool problem);
    // While START runs, what goes out next and when; empty when START is off.
    void nextSendShown(const QString &text);
    // The watch settings changed (also when read from the settings file).
    void watchSettingsChanged();
    void fallbackBusyChanged(bool busy);
    // A send came under watch, or the last window ended.
    void watchOpenChanged(bool open);
    // What heardShown() holds changed.
    void heardChanged();
    // The verdict on a frame under watch: "Bikon: powtórzony przez N0DIG-1 po 2 s, iGate
    // N0DIG-1", "Obiekt TESTREP: nieusłyszany"; `problem` when it was not heard.
    void heardVerdictShown(const QString &text, bool problem);
    // What taking an object off the map has done so far; empty once it has ended.
    void killStatusChanged(const QString &text);
    // START is on but its ticks send nothing until the file is saved again (another
    // programming port was chosen): the text to show, empty once it goes on.
    void startHeld(const QString &text);

private:
    void composeObjects();
    void appendLog(const QString &text, LogLevel level = LogLevel::Info);
    // What the server sent, the passcode masked (a server may echo the login line).
    void appendReceived(const ChannelResult &result, const QString &passcode);
    // A tick's message: not shown again while the same one is still open.
    void tellOnce(const QString &text);

    Channel channel() const;
    // A serial speed text that does not convert is reported here, before anything is queued.
    bool speedAccepted(const Channel &channel, const SendRules &rules);
    // After what a command logs of its own: the frames a KISS channel refused, then the
    // failure of the channel.
    void logProblems(const ChannelResult &result);
    // A line the log shows of a send once it ended: line `slot` of the result (as it went
    // out), or `text` when slot is -1.
    struct LoggedLine {
        int slot = -1;
        QString text;
    };
    // One send of the session (F9, F10, a group of START, a kill report), from the checks to
    // the report.
    struct SendOrder {
        Sender sender = Sender::Beacon;
        // The scheduler's group in minutes; the report's number for a kill; 0 for F9 and F10.
        int group = 0;
        Channel channel;
        SendRules rules;
        QList<std::pair<int, Frame>> frames = {}; // entry (0 the beacon, 1 to 5 the objects), frame
        // A tick: a warning told already is not told again.
        bool repeated = false;
        // What the log shows of the frames, after the server's text and verdicts, or before
        // them with linesFirst.
        QList<LoggedLine> lines = {};
        bool linesFirst = false;
    };
    // Warns, starts the watch and queues the send; once it ended, `ended` runs, then the
    // report.
    void send(SendOrder order, std::function<void()> ended = {});
    // After a send: the lines of the order, the server's text or verdicts, the problems, the
    // outcome and sendFinished.
    void report(const SendOrder &order, const ChannelResult &result);
    // A send under watch: its number and the gate it waits at until the watchers listen.
    struct WatchTicket {
        int id = 0; // 0: not watched
        std::shared_ptr<WatchGate> gate;
        // Per frame under watch: its place in the request, its entry and the frame as
        // composed.
        QList<qsizetype> places;
        QList<int> entries;
        QList<Frame> composed;
        // A KISS TNC on a serial port: the send job keeps the port and listens itself.
        bool listenToTnc = false;
        QByteArray source; // the station's callsign
        // A radio send under the fallback to APRS-IS.
        bool fallback = false;
    };
    // Before a send: starts the watchers for `frames` (entry and frame) on `channel`.
    WatchTicket beginWatch(const Channel &channel, const QList<std::pair<int, Frame>> &frames);
    void watchHandedOver(const WatchTicket &ticket, const ChannelResult &result,
                         const QList<HeardLedger::Out> &out);
    void tellHeard(const QList<HeardCopy> &copies);
    void submitFallback(const FallbackTracker::Submission &submission, const AprsIsTarget &server);
    void watchWindowEnded(int id);
    WatchTargets watchTargets(const Channel &channel);
    void makeWatch();

    // APRS-IS HTTP: one line per frame with the server's verdict, or that it was not sent.
    void logVerdicts(const ChannelResult &result);
    void killSendEnded(const QString &name, const SendOrder &order, int number,
                       const ChannelResult &result);
    void killEnded(int row, const QString &name, int sent, bool cancelled);
    // A kill report the server took: sent, and not over a login the server did not verify.
    static bool reportAccepted(const ChannelResult &result);
    // Queues one send; `done` runs with the result on this thread.
    void post(ChannelRequest request, std::function<void(const ChannelResult &)> done,
              WatchTicket ticket);
    // Runs one due group of a minute tick; false when the tick must end here.
    bool runGroup(int group);
    const Frame &storedFrame(int entry);
    // Before a send: the passcode warning (APRS-IS) and the warnings of each frame (entry 0
    // the beacon, 1 to 5 the objects). A scheduler tick leaves out what it told already.
    void warnBeforeSending(const SendOrder &order);
    // After a send: the server's verdict on the login, and the outcome in short.
    void tellOutcome(const Channel &channel, const ChannelResult &result);
    void showNextSend();
    void fillPortLists(const QStringList &ports);
    // START on: the scheduler's lock follows the current file. False when START had to go
    // off because another process holds the lock (told).
    bool lockFollowsFile();
    // START off because of the lock, without touching "active".
    void refuseStart(const QString &text);
    void showHeld();

    ObjectTime objectTime_ = ObjectTime::Fixed;
    std::function<QDateTime()> clock_;
    // Holds the frames on the KISS channels apart, across every send.
    std::shared_ptr<FrameSpacer> spacer_;
    // What a tick warned about last: the passcode warning, and per entry the frame and
    // channel kind.
    QString passcodeWarned_;
    std::array<QByteArray, Scheduler::kEntries> framesWarned_;

    OperatorDialogs &dialogs_;
    RememberedSettings settings_;
    SerialPortList serialPorts_;
    bool portListsFilled_ = false;
    // While START is held by another programming port: the tick's refusal was told; what
    // startHeld said last.
    bool heldTold_ = false;
    // The idle groups the log has named since START.
    QSet<int> idleTold_;
    QString heldShown_;
    bool editable_;
    ChannelSeams seams_;
    std::unique_ptr<ChannelWorker> worker_;

    Document document_;
    ReadBound fileReads_;

    std::optional<Frame> beaconFrame_;
    std::array<std::optional<Frame>, kObjectCount> objectFrames_;
    Scheduler scheduler_;
    SchedulerLock schedulerLock_;
    bool started_ = false;
    QSet<int> groupsUnderWay_;
    QSet<QString> openMessages_;

    WatchSeams watchSeams_;
    bool watching_ = false;
    bool watchForced_ = false;
    int watchSeconds_ = kWatchSecondsDefault;
    QString watchServer_;
    QString watchServerWarned_;
    std::unique_ptr<NetworkWatch> watch_; // made at the first send under watch
    HeardLedger ledger_;
    int lastWatchId_ = 0;
    int framesUnwatched_ = 0;
    bool unwatchedTold_ = false; // the line saying nothing can watch was logged
    std::array<HeardShown, Scheduler::kEntries> heardShown_;
    QString heardVerdict_;
    bool heardVerdictProblem_ = false;
    FallbackDesk fallback_;
    QSet<int> fallbackWindows_; // the watch windows of sends under the fallback
    int framesMissingOnAprsIs_ = 0;
    // Frames (send, entry) under the fallback that no APRS-IS copy has come back of yet.
    std::set<std::pair<int, int>> awaitingAprsIs_;
    OutcomeSummary lastOutcome_;
    // The object row being taken off the map (0: none) and what cancels it.
    int killRow_ = 0;
    // The document's loads when the kill began: it sets the interval of its row only when
    // no other file (or the same file again) was loaded while it ran.
    quint64 killLoads_ = 0;
    QString killFile_;
    std::shared_ptr<Interrupt> killCancel_;
};
