#pragma once

#include <QStringList>
#include <functional>

// Gives the names of the machine's serial ports.
using SerialPortList = std::function<QStringList()>;

// The serial ports present now, by the names QSerialPort opens them with, in the order of
// sortedPortNames, so that the lists read the same at every start.
QStringList availableSerialPorts();

// `names` in natural order ("ttyS2" before "ttyS10", "COM3" before "COM10"), each once.
QStringList sortedPortNames(QStringList names);
