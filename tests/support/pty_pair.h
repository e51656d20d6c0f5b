#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <termios.h>

// A pseudo-terminal standing in for a serial port: the code under test opens the slave by
// its path (/dev/pts/N), the test reads what arrives on the master.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isValid() const { return master_ >= 0; }
    QString slavePath() const { return slavePath_; }

    // Reads until `count` bytes have come or `timeout` passes without any byte.
    QByteArray read(qsizetype count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Bytes the device sends: the code under test reads them from the slave.
    bool write(const QByteArray &bytes);
    // Whatever arrives within `quiet` (for checking that nothing was written).
    QByteArray readAvailable(std::chrono::milliseconds quiet = std::chrono::milliseconds(100));

    // The slave's line settings as the port left them (termios is read through the master).
    termios lineSettings() const;

    // The device goes away: writes to the slave fail and its path disappears.
    void closeMaster();

private:
    int master_ = -1;
    int slave_ = -1; // held open so that the master keeps reading after the port closes
    QString slavePath_;
};

// True when `name` can be opened as a serial port right now (nobody holds it).
bool serialPortIsFree(const QString &name);
