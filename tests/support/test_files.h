#pragma once

#include <QByteArray>
#include <QString>

// Small file helpers shared by the tests; a failure here fails the calling test.
QByteArray readBytes(const QString &path);
void writeBytes(const QString &path, const QByteArray &bytes);
