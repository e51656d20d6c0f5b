// GUI stall: the gaps between beats of a 10 ms heartbeat timer on the window's thread while
// the real window, with its real message boxes, works through a command to its end. The
// heartbeat runs before the command is given (through the window's own menu action, as its
// key would), so the command's own work on the window thread is inside the measurement, and
// the scenario ends only once the worker is idle, its results are shown and any message box
// it opened has been built, shown and closed. Scenarios:
//   (a) F9 over APRS-IS to a server that keeps silent for 3 s before its greeting,
//   (b) F10 with five active objects over a pseudo-terminal, the 10 s pauses shortened to 1 s,
//   (c) programming the beacon device, 30 lines with the real 150 ms pauses, up to the final
//       message box,
//   (d) F9 over a KISS TCP modem that digipeats the beacon, with both watchers on and the
//       APRS-IS one fed a flood of copies of it for 4 s.
// Each scenario is followed by the heartbeat alone for the same time on the same window: the
// no-work baseline of this machine at this moment. The program's share of a stall is the
// difference. A frame at 60 Hz lasts 16.7 ms; the aim is a longest gap under 16 ms.
//
// Without arguments the benchmark runs itself twice: on the offscreen platform, and on xcb
// (the display given, or a virtual one under xvfb-run).

#include "../on_path.h"
#include "beacon/station.h"
#include "config/config_file.h"
#include "network_peers.h"
#include "pty_pair.h"
#include "ramker.h"
#include "scripted_server.h"
#include "test_files.h"
#include "widget_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

using namespace std::chrono_literals;

namespace {

constexpr auto kBeat = 10ms;
// The heartbeat beats alone this long before the command is given.
constexpr auto kLeadIn = 300ms;
// After the worker went idle: the results queued to the window are shown in this time.
constexpr auto kTail = 300ms;
// A message box stays open this long before the benchmark presses its OK.
constexpr auto kBoxOpen = 300ms;
constexpr auto kScenarioLimit = 30s;
constexpr double kFrameMs = 16.0;

struct Beats {
    std::vector<double> gaps; // ms
    double seconds = 0;

    double longest() const
    {
        return gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    }
    double mean() const
    {
        double sum = 0;
        for (const double g : gaps)
            sum += g;
        return gaps.empty() ? 0 : sum / double(gaps.size());
    }
    long over(double ms) const
    {
        return std::count_if(gaps.begin(), gaps.end(), [ms](double g) { return g > ms; });
    }
};

// Presses OK in each message box of the program once it has been open for kBoxOpen, and
// notes its text.
class BoxCloser {
public:
    QStringList texts;

    void check()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            box_ = nullptr;
            return;
        }
        if (box != box_) {
            box_ = box;
            open_.start();
            return;
        }
        if (box->isVisible() && open_.elapsed() >= kBoxOpen.count()) {
            texts.append(box->text());
            box_ = nullptr;
            box->done(QMessageBox::Ok);
        }
    }
    bool boxOpen() const { return QApplication::activeModalWidget() != nullptr; }

private:
    QPointer<QMessageBox> box_;
    QElapsedTimer open_;
};

// Runs the event loop with the heartbeat; `atStart` is called once kLeadIn has passed,
// inside a beat. Ends when `done` turns true (asked at each beat) or after `limit`.
Beats heartbeat(BoxCloser &closer, const std::function<void()> &atStart,
                const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    Beats beats;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(kBeat);
    QElapsedTimer clock;
    QElapsedTimer overall;
    QEventLoop loop;
    bool started = !atStart;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        beats.gaps.push_back(double(clock.nsecsElapsed()) / 1e6);
        clock.restart();
        closer.check();
        if (!started && overall.elapsed() >= kLeadIn.count()) {
            started = true;
            atStart();
        }
        if ((started && done()) || overall.hasExpired(limit.count()))
            loop.quit();
    });
    overall.start();
    clock.start();
    timer.start();
    loop.exec();
    beats.seconds = double(overall.nsecsElapsed()) / 1e9;
    return beats;
}

Configuration objectsConfiguration()
{
    Configuration c;
    c.station.CallSign = "N0CALL-1";
    c.station.CallSignPath = "WIDE2-1";
    c.station.CPos = "5215.01N/02055.60E";
    c.station.CCallSign = "-Home";
    c.station.CallSignTiming = "10";
    for (int n = 0; n < kObjectCount; ++n) {
        c.objects[n].O = QStringLiteral("OBJ%1").arg(n + 1);
        c.objects[n].Pos = "5217.14N\\02056.32E";
        c.objects[n].C = "r145.600MHz";
        c.objects[n].Path = "WIDE1-1";
        c.objects[n].Timing = "05";
    }
    c.connection.passcode = "13023";
    c.connection.pspeed = "9600";
    return c;
}

// The program as it starts: the real window over a session with real dialogs, the last
// configuration file loaded.
struct Session {
    QTemporaryDir dir;
    WidgetDialogs dialogs;
    std::unique_ptr<Station> station;
    std::unique_ptr<TRamker> window;

    // `settings`: further lines of the settings file's section MAIN.
    explicit Session(const Configuration &configuration, ChannelSeams seams = {},
                     const QByteArray &settings = {})
    {
        const QString file = dir.filePath("station.conf");
        writeConfigurationFile(file, configuration);
        writeBytes(dir.filePath("taviron.ini"),
                   "[MAIN]\nlastfile=" + file.toUtf8() + "\n" + settings);
        Station::Setup setup;
        setup.settingsPath = dir.filePath("taviron.ini");
        setup.lockFolder = QFileInfo(dir.filePath("taviron.ini")).absolutePath();
        setup.serialPorts = [] {
            return QStringList();
        };
        setup.seams = std::move(seams);
        station = std::make_unique<Station>(dialogs, setup);
        window = std::make_unique<TRamker>(*station);
        dialogs.setWindow(window.get());
        window->FormCreate();
        window->show();
        // Start-up and the first paint are not stalls: they are over before measuring.
        BoxCloser closer;
        heartbeat(
            closer, {}, [] { return false; }, 500ms);
    }
    ~Session()
    {
        window.reset();
        station.reset();
    }
};

struct Scenario {
    const char *name;
    Beats work;
    Beats baseline;
    double commandMs = 0; // the action's own call on the window thread
    QStringList boxes;    // the texts of the message boxes it showed
    QString problem;      // empty when the command ran to its expected end
};

// Gives the command through `action` and measures until the worker is idle, kTail has passed
// and no box is open, and at least `least` has passed since the command; then the heartbeat
// alone for as long on the same window.
Scenario measure(const char *name, Session &session, QAction *action,
                 std::chrono::milliseconds least = {})
{
    Scenario s{name, {}, {}, 0, {}, {}};
    BoxCloser closer;
    Station &station = *session.station;
    bool idleSeen = false;
    QElapsedTimer idleFor;
    QElapsedTimer given;
    const auto done = [&] {
        if (station.worker().busy() || closer.boxOpen()) {
            idleSeen = false;
            return false;
        }
        if (!idleSeen) {
            idleSeen = true;
            idleFor.start();
        }
        return idleFor.elapsed() >= kTail.count() && given.elapsed() >= least.count();
    };
    const auto give = [&] {
        given.start();
        QElapsedTimer call;
        call.start();
        action->trigger();
        s.commandMs = double(call.nsecsElapsed()) / 1e6;
    };
    s.work = heartbeat(closer, give, done, kScenarioLimit);
    if (s.work.seconds >= std::chrono::duration<double>(kScenarioLimit).count())
        s.problem = QStringLiteral("did not end within the limit");
    s.boxes = closer.texts;
    const auto baselineLimit = std::chrono::milliseconds(qint64(s.work.seconds * 1000));
    BoxCloser none;
    s.baseline = heartbeat(
        none, {}, [] { return false; }, baselineLimit);
    return s;
}

void printHeader(const char *platform)
{
    std::printf("\nplatform %s: gaps of a %lld ms heartbeat on the window's thread, work "
                "against the same time without work\n",
                platform, static_cast<long long>(kBeat.count()));
    std::printf("| %-44s | %6s | %8s | %17s | %17s | %13s |\n", "work behind the window", "time",
                "command", "longest: work", "idle baseline", "gaps > 16 ms");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(8, '-').c_str(),
                std::string(10, '-').c_str(), std::string(19, '-').c_str(),
                std::string(19, '-').c_str(), std::string(15, '-').c_str());
}

void printRow(const Scenario &s)
{
    std::printf("| %-44s | %4.1f s | %5.1f ms | %14.2f ms | %14.2f ms | %5ld / %5ld |\n", s.name,
                s.work.seconds, s.commandMs, s.work.longest(), s.baseline.longest(),
                s.work.over(kFrameMs), s.baseline.over(kFrameMs));
    if (!s.problem.isEmpty())
        std::printf("|   not as expected: %s\n", qPrintable(s.problem));
    std::fflush(stdout);
}

int runScenarios(int argc, char **argv)
{
    QApplication application(argc, argv);
    printHeader(qPrintable(QApplication::platformName()));
    {
        // (a) The server keeps silent, then greets, answers the login and takes the frame.
        ScriptedServer server(
            {steps::stall(3000), steps::send("# bench server\r\n"), steps::expect("\r\n"),
             steps::send("# logresp N0CALL-1 verified, server BENCH\r\n"), steps::expect("\r\n")});
        Configuration c = objectsConfiguration();
        c.connection.connoption = "APRSIS";
        c.connection.ipoption = "127.0.0.1";
        c.connection.portoption = server.portText();
        Session session(c);
        Scenario s =
            measure("(a) F9, APRS-IS server silent for 3 s", session, session.window->MenuItem7);
        server.finish();
        if (!server.received.contains("N0CALL-1>APZTAV"))
            s.problem = QStringLiteral("the beacon did not reach the server");
        printRow(s);
    }
    {
        // (b) Five active objects over a pseudo-terminal, each line after a 1 s pause.
        PtyPair pty;
        Configuration c = objectsConfiguration();
        c.connection.connoption = pty.slavePath();
        ChannelSeams seams;
        seams.pause = [](const Interrupt &interrupt, std::chrono::milliseconds) {
            return interrupt.sleep(1s);
        };
        Session session(c, seams);
        Scenario s = measure("(b) F10, five objects over a pty, 1 s pauses", session,
                             session.window->MenuItem8);
        if (pty.readAvailable(100ms).count("OBJ") != kObjectCount)
            s.problem = QStringLiteral("not all five objects arrived");
        printRow(s);
    }
    {
        // (c) Device programming: 30 lines, each followed by the real 150 ms pause, and the
        // final message box.
        PtyPair pty;
        Configuration c = objectsConfiguration();
        c.rsoption = pty.slavePath();
        Session session(c);
        Scenario s =
            measure("(c) Ctrl+F10, programming, 30 x 150 ms", session, session.window->MenuItem11);
        const QByteArray written = pty.readAvailable(100ms);
        if (written.count('\r') != 30)
            s.problem = QStringLiteral("%1 lines reached the device").arg(written.count('\r'));
        else if (s.boxes != QStringList{Station::programmedText()})
            s.problem = QStringLiteral("boxes shown: ") + s.boxes.join(QStringLiteral(" | "));
        printRow(s);
    }
    {
        // (d) Both watchers on around a beacon: the modem's digipeater repeats it, and the
        // APRS-IS server floods the watcher with copies of it for 4 s.
        DigipeatingModem modem;
        Configuration c = objectsConfiguration();
        const QByteArray copy = "N0CALL-1>APZTAV,SP5DIG-1*,WIDE2*,qAR,SP5IGT-10:!" +
                                c.station.CPos.toUtf8() + c.station.CCallSign.toUtf8() + "\r\n";
        ScriptedServer flooding({steps::send("# flood\r\n"), steps::expect("filter"),
                                 steps::send("# logresp N0CALL-1 unverified, server F\r\n"),
                                 steps::flood(copy, 4000)});
        c.connection.connoption = "KISS-TCP " + modem.address();
        {
            Session session(c, {},
                            "watch=true\nwatchseconds=10\nwatchserver=127.0.0.1:" +
                                flooding.portText().toUtf8() + "\n");
            Scenario s = measure("(d) F9, both watchers, APRS-IS flood 4 s", session,
                                 session.window->MenuItem7, 4s);
            if (session.station->heardShown()[0].copies.isEmpty())
                s.problem = QStringLiteral("the beacon was not heard");
            printRow(s);
        }
        flooding.clientHasLeft();
        flooding.finish();
    }
    return 0;
}

// Runs `argv` with `platform` as QT_QPA_PLATFORM (none: the variable removed) and waits.
int runChild(std::vector<std::string> args, const char *platform)
{
    std::vector<std::string> envText;
    for (char **e = environ; *e; ++e) {
        if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
            envText.emplace_back(*e);
    }
    if (platform)
        envText.push_back(std::string("QT_QPA_PLATFORM=") + platform);
    std::vector<char *> env;
    for (std::string &e : envText)
        env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), env.data()) != 0) {
        std::perror(argv[0]);
        return 1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--here") == 0)
        return runScenarios(argc, argv);

    const std::string self = argv[0];
    int status = runChild({self, "--here"}, "offscreen");
    const char *display = std::getenv("DISPLAY");
    if (display && *display) {
        status |= runChild({self, "--here"}, "xcb");
    } else if (!onPath("xvfb-run").empty()) {
        status |=
            runChild({"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", self, "--here"}, "xcb");
    } else {
        std::printf("\nplatform xcb: not measured (no display, no xvfb-run)\n");
    }
    std::printf("\nA 60 Hz frame lasts 16.7 ms; the aim is a longest gap caused by the program "
                "under 16 ms. The idle baseline is the same heartbeat without work right after, "
                "for as long: a long gap there is the machine's, not the program's.\n");
    return status;
}
