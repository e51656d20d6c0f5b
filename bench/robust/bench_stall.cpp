// GUI stall: the longest gap between beats of a 10 ms heartbeat timer on the window's
// thread while the channel worker does slow work behind the real window: (a) an APRS-IS
// send waiting on a server that never answers, (b) the object command with five active
// objects over a pseudo-terminal, its 10 s pauses shortened to 1 s, (c) programming the
// beacon device with its real 150 ms pauses, (d) a beacon over a KISS TCP modem with both
// watchers on, the APRS-IS one fed a flood of copies of the beacon. A frame at 60 Hz lasts
// 16.7 ms; each case should keep its longest gap under 16 ms.

#include "beacon/station.h"
#include "config/config_file.h"
#include "network_peers.h"
#include "pty_pair.h"
#include "ramker.h"
#include "recording_dialogs.h"
#include "scripted_server.h"
#include "test_files.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

using namespace std::chrono_literals;

namespace {

struct Beats {
    int count = 0;
    double longestMs = 0;
    double longestAtMs = 0; // when the longest gap ended, from the start of the measurement
    double meanMs = 0;
};

// Runs the event loop with the heartbeat until `done` turns true (checked at each beat).
Beats heartbeatUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    Beats beats;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(10);
    QElapsedTimer clock;
    QElapsedTimer overall;
    QEventLoop loop;
    double total = 0;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const double gap = clock.nsecsElapsed() / 1e6;
        clock.restart();
        ++beats.count;
        total += gap;
        if (gap > beats.longestMs) {
            beats.longestMs = gap;
            beats.longestAtMs = overall.nsecsElapsed() / 1e6;
        }
        if (done() || overall.hasExpired(limit.count()))
            loop.quit();
    });
    overall.start();
    clock.start();
    heartbeat.start();
    loop.exec();
    beats.meanMs = beats.count ? total / beats.count : 0;
    return beats;
}

Configuration objectsConfiguration()
{
    Configuration c;
    c.station.CallSign = "N0CALL-1";
    c.station.CallSignPath = "WIDE2-1";
    c.station.CPos = "5215.01N/02055.60E";
    c.station.CCallSign = "-Home";
    for (int n = 0; n < kObjectCount; ++n) {
        c.objects[n].O = QStringLiteral("OBJ%1").arg(n + 1);
        c.objects[n].Pos = "5217.14N\\02056.32E";
        c.objects[n].C = "r145.600MHz";
        c.objects[n].Path = "WIDE1-1";
        c.objects[n].Timing = "05";
    }
    c.connection.passcode = "12345";
    c.connection.pspeed = "9600";
    return c;
}

struct Session {
    QTemporaryDir dir;
    RecordingDialogs dialogs;
    std::unique_ptr<Station> station;
    std::unique_ptr<TRamker> window;

    explicit Session(const Configuration &configuration, ChannelSeams seams = {},
                     const QByteArray &settings = {})
    {
        const QString file = dir.filePath("station.conf");
        writeConfigurationFile(file, configuration);
        writeBytes(dir.filePath("taviron.ini"),
                   "[MAIN]\nlastfile=" + file.toUtf8() + "\n" + settings);
        Station::Setup setup;
        setup.settingsPath = dir.filePath("taviron.ini");
        setup.serialPorts = [] {
            return QStringList();
        };
        setup.seams = std::move(seams);
        station = std::make_unique<Station>(dialogs, setup);
        window = std::make_unique<TRamker>(*station);
        window->FormCreate();
        window->show();
        // The window's first paint is start-up work, not a stall: it happens before the
        // measurement begins.
        heartbeatUntil([] { return false; }, 500ms);
    }
    ~Session()
    {
        window.reset();
        station.reset();
    }
};

void report(const char *what, const Beats &beats, double seconds)
{
    std::printf("| %-46s | %6.1f s | %6d | %7.2f ms | %7.2f ms | %7.0f ms |\n", what, seconds,
                beats.count, beats.meanMs, beats.longestMs, beats.longestAtMs);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::printf("| %-46s | %8s | %6s | %10s | %10s | %10s |\n", "work behind the window",
                "measured", "beats", "mean gap", "longest", "at");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(48, '-').c_str(), std::string(10, '-').c_str(),
                std::string(8, '-').c_str(), std::string(12, '-').c_str(),
                std::string(12, '-').c_str(), std::string(12, '-').c_str());

    {
        // (a) A server that accepts and then says nothing: the worker waits for its "#".
        ScriptedServer silent({steps::stall(6000)});
        Configuration c = objectsConfiguration();
        c.connection.connoption = "APRSIS";
        c.connection.ipoption = "127.0.0.1";
        c.connection.portoption = silent.portText();
        Session session(c);
        QElapsedTimer elapsed;
        elapsed.start();
        session.station->sendBeacon();
        const Beats beats = heartbeatUntil([] { return false; }, 4s);
        report("(a) APRS-IS send, server never answers", beats, elapsed.elapsed() / 1000.0);
        session.station->worker().cancelRunning();
        silent.clientHasLeft();
        silent.finish();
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
        QElapsedTimer elapsed;
        elapsed.start();
        session.station->sendObjects();
        Station *station = session.station.get();
        const Beats beats = heartbeatUntil([station] { return !station->worker().busy(); }, 20s);
        report("(b) objects over a pty, five 1 s pauses", beats, elapsed.elapsed() / 1000.0);
    }
    {
        // (c) Device programming: 30 lines, each followed by the real 150 ms pause.
        PtyPair pty;
        Configuration c = objectsConfiguration();
        c.rsoption = pty.slavePath();
        Session session(c);
        QElapsedTimer elapsed;
        elapsed.start();
        session.station->programDevice();
        Station *station = session.station.get();
        const Beats beats = heartbeatUntil([station] { return !station->worker().busy(); }, 20s);
        report("(c) device programming, 30 pauses of 150 ms", beats, elapsed.elapsed() / 1000.0);
        if (session.dialogs.messages.isEmpty() || !session.dialogs.errors.isEmpty())
            std::printf("programming did not finish: %s\n",
                        qPrintable(session.dialogs.errors.join(" | ")));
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
            QElapsedTimer elapsed;
            elapsed.start();
            session.station->sendBeacon();
            const Beats beats = heartbeatUntil([] { return false; }, 4s);
            report("(d) beacon, both watchers, APRS-IS flood", beats, elapsed.elapsed() / 1000.0);
            if (session.station->heardTexts()[0].isEmpty())
                std::printf("the beacon was not heard\n");
        }
        flooding.clientHasLeft();
        flooding.finish();
    }
    std::printf(
        "A 60 Hz frame lasts 16.7 ms; the aim is a longest gap under 16 ms in each case.\n");
    return 0;
}
