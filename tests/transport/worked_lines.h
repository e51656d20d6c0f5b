#pragma once

#include "aprs/frames.h"
#include "transport/ax25.h"
#include "transport/kiss.h"

#include <QByteArray>
#include <cstdio>
#include <cstdlib>

// The worked beacon and object report of the AX.25 and KISS tests, as TNC2 lines.
inline const QByteArray kBeaconLine = "N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Home station";
inline const QByteArray kReportLine =
    "N0CALL-1>APZTAV,WIDE1-1:;TESTREP  *111111z5217.14N\\02056.32Er145.600MHz test";

// A line as this program composes it (source>destination,path:information) in pieces.
inline Frame frameOf(const QByteArray &line)
{
    const std::optional<Frame> frame = Frame::fromTnc2(line);
    if (!frame) {
        std::fprintf(stderr, "not a TNC2 line: %s\n", line.constData());
        std::abort();
    }
    return *frame;
}

// The line as a KISS data frame; empty when it cannot go out as AX.25.
inline QByteArray kissOf(const QByteArray &line)
{
    const Ax25Encoding ax25 = encodeAx25(frameOf(line));
    return ax25.ok() ? kiss::encode(ax25.bytes) : QByteArray();
}
