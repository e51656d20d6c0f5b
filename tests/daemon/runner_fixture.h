#pragma once

#include "log_format.h"
#include "runner.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

Q_DECLARE_METATYPE(LogPriority)

// A station over a serial port name that exists nowhere; nothing is due before minute 5.
Configuration sample();

// What the runner tests share: a scratch folder, the runner's log and output caught here,
// and a Runner over a configuration file of the test's own.
class RunnerFixture : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

protected:
    // A setup whose log lines go to log_ and whose output goes to output_.
    Runner::Setup capturingSetup();
    std::unique_ptr<Runner> makeRunner(const Configuration &configuration, Runner::Options options);

    std::unique_ptr<QTemporaryDir> dir_;
    QByteArray log_;
    QByteArray output_;
    QList<std::chrono::milliseconds> pauses_;
};
