#pragma once

#include "config/configuration.h"

// The station most tests send: N0CALL-1 on WIDE2-1 with the beacon every five minutes, and
// five objects OBJ1 to OBJ5 on WIDE1-1, all switched off. N0CALL's own passcode, 9600 bit/s,
// no channel chosen.
inline Configuration sampleStation()
{
    Configuration c;
    c.station.CallSign = "N0CALL-1";
    c.station.CallSignPath = "WIDE2-1";
    c.station.CPos = "5215.01N/02055.60E";
    c.station.CCallSign = "-Home station";
    c.station.CallSignTiming = "05";
    for (int n = 0; n < kObjectCount; ++n) {
        ObjectEntry &o = c.objects[n];
        o.O = QStringLiteral("OBJ%1").arg(n + 1);
        o.Path = "WIDE1-1";
        o.Pos = "5217.14N\\02056.32E";
        o.C = "r145.600MHz";
        o.Timing = "00";
    }
    c.connection.passcode = "13023";
    c.connection.pspeed = "9600";
    return c;
}
