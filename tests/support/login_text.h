#pragma once

#include "version.h"

#include <QByteArray>

// The login line a server must receive, spelled out: "user CALL pass CODE vers Taviron
// VERSION" and CR LF, the version being the build's.
inline QByteArray expectedLogin(const QByteArray &callSign, const QByteArray &passcode)
{
    return "user " + callSign + " pass " + passcode + " vers Taviron " +
           QByteArray(kTavironVersion) + "\r\n";
}
