#pragma once

#include "aprs/frames.h"

#include <QByteArray>
#include <cstdio>
#include <cstdlib>

// A test's TNC2 line (source>destination,path:information) as its frame, read as the program
// reads one; a line that is none ends the test program, since the test itself is wrong.
inline Frame frameOf(const QByteArray &line)
{
    const std::optional<Frame> frame = Frame::fromTnc2(line);
    if (!frame) {
        std::fprintf(stderr, "not a TNC2 line: %s\n", line.constData());
        std::abort();
    }
    return *frame;
}
