#pragma once

#include "config/file_guard.h"
#include "transport/serial_link.h"

#include <QString>
#include <chrono>
#include <functional>

// The beacon device is given this long to take each line.
inline constexpr std::chrono::milliseconds kProgrammingLinePause{150};
struct ProgrammingRequest {
    QString port;  // the rsoption text
    QString speed; // the pspeed text, converted without trimming
    QString file;  // the current configuration file, read as it is on disk
};

struct ProgrammingResult {
    enum class Outcome {
        Done,
        InvalidSpeed,
        ReadFailed,
        OpenFailed,
        ConfigureFailed,
        WriteFailed,
        Interrupted,
    };

    Outcome outcome = Outcome::Done;
    int linesWritten = 0;
    // For anything but Done: what failed, naming the port or the file, and why.
    QString error;

    bool ok() const { return outcome == Outcome::Done; }
};

struct ProgrammingSteps {
    // Waits after a line; false when the run was stopped.
    std::function<bool(std::chrono::milliseconds)> pause;
    // Progress after line i: 3 × i.
    std::function<void(int)> progress;
    // How long reading the file may take.
    ReadBound read;
};

// Writes lines 1 to 30 of the file to the device, each followed by one CR and a pause,
// reporting progress after each. The speed and the file are checked before the port is
// opened, so a run that cannot go on writes nothing; a write the port does not take ends
// the run. The port is released on every path.
ProgrammingResult programDevice(const ProgrammingRequest &request, SerialLink &link,
                                const ProgrammingSteps &steps);
