#include "serial_ports.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>

namespace {

// Compares names with runs of digits taken as numbers, so "ttyS2" sorts before "ttyS10";
// independent of the locale, so the order is the same on every machine.
bool naturalLess(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            QStringView na = QStringView(a).mid(i, ei - i);
            QStringView nb = QStringView(b).mid(j, ej - j);
            while (na.size() > 1 && na.front() == u'0')
                na = na.mid(1);
            while (nb.size() > 1 && nb.front() == u'0')
                nb = nb.mid(1);
            if (na.size() != nb.size())
                return na.size() < nb.size();
            if (const int c = na.compare(nb); c != 0)
                return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    return a < b; // equal as numbers ("COM01", "COM1"): keep a fixed order all the same
}

} // namespace

QStringList sortedPortNames(QStringList names)
{
    std::sort(names.begin(), names.end(), naturalLess);
    names.removeDuplicates();
    return names;
}

QStringList withStableNames(const QStringList &ports, const QString &folder)
{
    const QDir links(folder);
    const QStringList entries =
        links.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QStringList names;
    for (const QString &port : ports) {
        names.append(port);
        for (const QString &entry : entries) {
            const QString link = links.filePath(entry);
            const QString target = QFileInfo(link).canonicalFilePath();
            if (!target.isEmpty() && (QFileInfo(target).fileName() == port || target == port))
                names.append(link);
        }
    }
    return names;
}

QStringList availableSerialPorts()
{
    QStringList names;
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts())
        names.append(port.portName());
    return withStableNames(sortedPortNames(names), QStringLiteral("/dev/serial/by-id"));
}
