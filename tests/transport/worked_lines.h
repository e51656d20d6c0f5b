#pragma once

#include "tnc2_frame.h"
#include "transport/ax25.h"
#include "transport/kiss.h"

#include <QByteArray>

// The worked beacon and object report of the AX.25 and KISS tests, as TNC2 lines.
inline const QByteArray kBeaconLine = "N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Home station";
inline const QByteArray kReportLine =
    "N0CALL-1>APZTAV,WIDE1-1:;TESTREP  *111111z5217.14N\\02056.32Er145.600MHz test";

// The line as a KISS data frame; empty when it cannot go out as AX.25.
inline QByteArray kissOf(const QByteArray &line)
{
    const Ax25Encoding ax25 = encodeAx25(frameOf(line));
    return ax25.ok() ? kiss::encode(ax25.bytes) : QByteArray();
}
