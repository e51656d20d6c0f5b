#include "frame_preview.h"

#include "feedback.h"
#include "frame_checks.h"
#include "transport/channel.h"

QString fixedObjectTimeNote()
{
    return QStringLiteral("Obiekty mają stały czas 111111z: mapy APRS w internecie mogą odrzucać "
                          "ich kolejne raporty jako spóźnione. Zaznacz „Czas UTC w obiektach”, "
                          "by wysyłać bieżący czas.");
}

FramePreview framePreview(const Configuration &configuration, ObjectTime objectTime,
                          const QDateTime &utcNow)
{
    FramePreview preview;
    const Channel channel =
        Channel::fromSettings(configuration.connection, configuration.station.CallSign);
    const bool chosen = Channel::isChosen(configuration.connection.connoption);
    const bool server = channel.isAprsIs();
    // Over HTTP each frame is a request of its own and carries no line end.
    const bool submit = channel.kind == Channel::Kind::AprsIsHttp;
    if (!chosen)
        preview.channel = QStringLiteral("nie wybrano trybu pracy – F9 i F10 nic nie wyślą");
    else if (submit)
        preview.channel = QStringLiteral("APRS-IS HTTP %1").arg(channel.target());
    else if (server)
        preview.channel = QStringLiteral("APRS-IS %1").arg(channel.target());
    else
        preview.channel = QStringLiteral("port %1").arg(channel.target());

    if (chosen && server) {
        if (const QString warning =
                passcodeWarning(configuration.station.CallSign, configuration.connection.passcode);
            !warning.isEmpty())
            preview.notes.append(warning);
    }

    const SendRules beaconRules = SendRules::beacon();
    const SendRules objectRules = SendRules::objects();
    PreviewRow beacon;
    beacon.title = QStringLiteral("Bikon (F9)");
    const Frame beaconFrame = composeBeaconFrame(configuration.station);
    beacon.line = lineText(beaconFrame);
    beacon.lineEnd = submit   ? QByteArray()
                     : server ? beaconRules.aprsIsLineEnd
                              : beaconRules.serialLineEnd;
    beacon.warnings = checkFrame(beaconFrame, channel.kind);
    preview.rows.append(beacon);

    bool anyActive = false;
    const QByteArray stamp = objectTimeStamp(utcNow);
    for (int n = 0; n < kObjectCount; ++n) {
        const ObjectEntry &object = configuration.objects[n];
        Frame frame = composeObjectFrame(configuration.station.CallSign, object);
        if (objectTime == ObjectTime::Utc)
            frame = withObjectTime(frame, stamp);
        PreviewRow row;
        row.title = QStringLiteral("Obiekt %1 (F10)").arg(n + 1);
        row.object = true;
        row.active = objectIsActive(object);
        row.line = lineText(frame);
        row.lineEnd = submit   ? QByteArray()
                      : server ? objectRules.aprsIsLineEnd
                               : objectRules.serialLineEnd;
        row.warnings = checkFrame(frame, channel.kind);
        anyActive = anyActive || row.active;
        preview.rows.append(row);
    }
    if (anyActive && objectTime == ObjectTime::Fixed)
        preview.notes.append(fixedObjectTimeNote());
    return preview;
}

QString visibleLineEnd(const QByteArray &lineEnd)
{
    QString shown;
    for (const char c : lineEnd) {
        if (c == '\r')
            shown += QStringLiteral("<CR>");
        else if (c == '\n')
            shown += QStringLiteral("<LF>");
        else
            shown += QStringLiteral("<%1>").arg(int(quint8(c)), 2, 16, QLatin1Char('0'));
    }
    return shown;
}

QString previewText(const FramePreview &preview)
{
    QStringList lines;
    lines.append(QStringLiteral("Kanał: %1").arg(preview.channel));
    for (const QString &note : preview.notes)
        lines.append(QStringLiteral("! %1").arg(note));
    for (const PreviewRow &row : preview.rows) {
        lines.append(QString());
        QString heading = row.title + QStringLiteral(": ");
        if (row.object)
            heading += row.active ? QStringLiteral("aktywny, ")
                                  : QStringLiteral("nieaktywny (00) – F10 go nie wyśle, ");
        heading += row.lineEnd.isEmpty()
                       ? QStringLiteral("%1 bez końca linii").arg(bytesText(row.line.size()))
                       : QStringLiteral("%1 + koniec linii %2")
                             .arg(bytesText(row.line.size()), visibleLineEnd(row.lineEnd));
        lines.append(heading);
        lines.append(QString::fromUtf8(row.line) + visibleLineEnd(row.lineEnd));
        if (row.warnings.isEmpty())
            lines.append(QStringLiteral("  bez uwag"));
        for (const QString &warning : row.warnings)
            lines.append(QStringLiteral("  ! %1").arg(warning));
    }
    return lines.join(u'\n');
}
