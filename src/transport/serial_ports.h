#pragma once

#include <QStringList>
#include <functional>

// Gives the names of the machine's serial ports.
using SerialPortList = std::function<QStringList()>;

// The serial ports present now, by the names QSerialPort opens them with, in the order of
// sortedPortNames, so that the lists read the same at every start; each followed by its
// stable names under /dev/serial/by-id.
QStringList availableSerialPorts();

// `ports` with, behind each, the links in `folder` that lead to it, as full paths in the
// order of their names: "ttyUSB0" changes with the order the adapters were plugged in, a
// link such as /dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0 names the adapter.
QStringList withStableNames(const QStringList &ports, const QString &folder);

// `names` in natural order ("ttyS2" before "ttyS10", "COM3" before "COM10"), each once.
QStringList sortedPortNames(QStringList names);
