#include "path.h"

QList<QByteArray> pathEntries(const QByteArray &path)
{
    QList<QByteArray> entries;
    if (path.trimmed().isEmpty())
        return entries;
    for (const QByteArray &entry : path.split(','))
        entries.append(entry.trimmed());
    return entries;
}

bool pathKeepsOnAir(const QByteArray &path)
{
    for (QByteArray entry : pathEntries(path)) {
        if (entry.endsWith('*'))
            entry.chop(1);
        entry = entry.toUpper();
        if (entry == "NOGATE" || entry == "RFONLY")
            return true;
    }
    return false;
}

Frame internetCopy(const Frame &frame)
{
    Frame copy = frame;
    copy.path = kInternetPath;
    return copy;
}
