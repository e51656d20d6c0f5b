// Frame composition and the line text on any field texts (the input split at byte 0 into
// the fields of a station and one object): every frame is source>APZTAV,path:information;
// its line text holds no control or separator character and is no longer than the frame;
// an object name fills at least nine bytes; and a login that passes the field check is one
// line of seven words: user, pass and vers with their values, the program named by name and
// version.
#include "aprs/frames.h"
#include "fuzz_check.h"
#include "transport/aprs_is.h"
#include "transport/channel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts =
        QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\0');
    const auto field = [&parts](int n) {
        return n < parts.size() ? QString::fromUtf8(parts[n]) : QString();
    };
    StationEntry station{field(0), field(1), field(2), field(3), field(4)};
    ObjectEntry object{field(5), field(6), field(7), field(8), field(9)};

    const Frame beacon = composeBeaconFrame(station);
    const Frame report = composeObjectFrame(station.CallSign, object);
    for (const Frame &frame : {beacon, report}) {
        const QByteArray tnc2 = frame.tnc2();
        FUZZ_CHECK(tnc2.startsWith(station.CallSign.toUtf8() + ">APZTAV,"));
        FUZZ_CHECK(frame.destination == destinationCall);
        // On the line every control and separator character is one space: a character of
        // two or three bytes makes the line shorter, nothing makes it longer.
        const QByteArray line = lineText(frame);
        FUZZ_CHECK(line.size() <= tnc2.size());
        for (const char byte : line)
            FUZZ_CHECK(uchar(byte) >= 0x20 && uchar(byte) != 0x7F);
        for (const QChar c : QString::fromUtf8(line)) {
            const QChar::Category category = c.category();
            FUZZ_CHECK(category != QChar::Other_Control && category != QChar::Separator_Line &&
                       category != QChar::Separator_Paragraph);
        }
    }
    FUZZ_CHECK(beacon.information.startsWith('!'));
    FUZZ_CHECK(report.information.startsWith(';'));
    FUZZ_CHECK(report.information.mid(1).startsWith(padObjectName(object.O)));
    FUZZ_CHECK(padObjectName(object.O).size() >= kObjectNameLength);
    FUZZ_CHECK(objectIsActive(object) == (object.Timing != QLatin1String("00")));

    const QString passcode = field(10);
    if (loginFieldProblem(station.CallSign, passcode).isEmpty()) {
        const QByteArray login = loginLine(station.CallSign, passcode);
        FUZZ_CHECK(login.endsWith("\r\n") && !login.endsWith(" \r\n"));
        FUZZ_CHECK(login.count('\r') == 1 && login.count('\n') == 1);
        FUZZ_CHECK(login.chopped(2).split(' ').size() == 7);
    }
    return 0;
}
