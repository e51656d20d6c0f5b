/*
 * Gives each runner test a clean scratch folder and empty records, and builds a Runner whose log,
 * output and pauses end up in the fixture. The callbacks hold the fixture's address, so a Runner
 * must not outlive it.
 */
#include "runner_fixture.h"

#include "config/config_file.h"
#include "sample_station.h"

#include <QFileInfo>
#include <QTest>

using namespace std::chrono_literals;

Configuration sample()
{
    Configuration c = sampleStation();
    c.connection.connoption = "ttyNOSUCHPORT";
    c.connection.passcode = "24680";
    return c;
}

void RunnerFixture::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    log_.clear();
    output_.clear();
    pauses_.clear();
}

// Runs after a failed test too, so a minute set by one row does not reach the next.
void RunnerFixture::cleanup()
{
    qunsetenv("TAVIROND_MINUTE_MS");
}

Runner::Setup RunnerFixture::capturingSetup()
{
    Runner::Setup setup;
    setup.writeLog = [this](const QByteArray &line) {
        log_ += line;
    };
    setup.writeOutput = [this](const QByteArray &bytes) {
        output_ += bytes;
    };
    return setup;
}

std::unique_ptr<Runner> RunnerFixture::makeRunner(const Configuration &configuration,
                                                  Runner::Options options)
{
    const QString file = dir_->filePath("station.conf");
    // A null result means that the configuration could not be written; callers must check for it.
    if (!writeConfigurationFile(file, configuration).ok())
        return nullptr;
    options.configPath = file;
    Runner::Setup setup = capturingSetup();
    setup.settingsPath = dir_->filePath("taviron.ini");
    setup.lockFolder = QFileInfo(dir_->filePath("taviron.ini")).absolutePath();
    setup.minute = 10ms;
    setup.watch.connect = 2s;
    setup.watch.second = 20ms;
    setup.seams.aprsIs.connect = 2s;
    setup.seams.aprsIs.silence = 2s;
    // Records the pause and returns at once, so tests can check waits without sitting through
    // them.
    setup.seams.pause = [this](const Interrupt &, std::chrono::milliseconds pause) {
        pauses_.append(pause);
        return true;
    };
    return std::make_unique<Runner>(options, setup);
}
