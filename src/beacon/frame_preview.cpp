/*
 * Builds the preview of what F9 and F10 would send, and renders it as plain text. framePreview()
 * composes the beacon and each object frame, passes them through the same planning the channel
 * uses and attaches the checks' warnings to each row; previewText() only formats the finished
 * structure and decides nothing about the frames. Within a row the order matters: the object and
 * active flags and the refusal must be set before the warnings and the delay are worked out from
 * them.
 */
#include "frame_preview.h"

#include "feedback.h"
#include "frame_checks.h"
#include "shown_text.h"
#include "transport/frame_plan.h"

namespace {

// What a row shows of how its frame goes out on a channel of `kind` under `rules`, as the
// channel will send it.
void describeSending(PreviewRow &row, const Frame &frame, Channel::Kind kind,
                     const SendRules &rules)
{
    // A single frame is planned and the first entry read, so planFrames() must return an entry for
    // a refused frame too; its reason() then becomes the refusal of the row.
    const PlannedFrame planned = planFrames({frame}, kind, rules).frames.constFirst();
    row.line = planned.text;
    row.refusal = planned.reason();
    row.lineEnd = rules.lineEnd(kind);
    // Set only when the plan holds an AX.25 frame. Otherwise the field keeps its initial value,
    // and previewText() takes one below 0 as no such frame.
    if (!planned.ax25.isEmpty())
        row.ax25Bytes = planned.ax25.size();
}

} // namespace

QString fixedObjectTimeNote()
{
    return QStringLiteral("Obiekty mają stały czas 111111z: mapy APRS w internecie mogą odrzucać "
                          "ich kolejne raporty jako spóźnione. Zaznacz „Czas UTC w obiektach”, "
                          "by wysyłać bieżący czas.");
}

FramePreview framePreview(const Configuration &configuration, ObjectTime objectTime,
                          const QDateTime &utcNow, std::chrono::seconds spacing)
{
    FramePreview preview;
    const Channel channel =
        Channel::fromSettings(configuration.connection, configuration.station.CallSign);
    // The channel object exists even when no mode has been chosen, and the rows are still planned
    // and checked for its kind. What depends on a real choice, the KISS flag and the passcode
    // note, therefore tests `chosen` as well.
    const bool chosen = Channel::isChosen(configuration.connection.connoption);
    const bool server = channel.isAprsIs();
    preview.kiss = chosen && channel.isKiss();
    if (!chosen)
        preview.channel = QStringLiteral("nie wybrano trybu pracy – F9 i F10 nic nie wyślą");
    else
        preview.channel = channel.name();

    if (chosen && server) {
        if (const QString warning =
                passcodeWarning(configuration.station.CallSign, configuration.connection.passcode);
            !warning.isEmpty())
            preview.notes.append(warning);
    }

    PreviewRow beacon;
    beacon.title = QStringLiteral("Bikon (F9)");
    const Frame beaconFrame = composeBeaconFrame(configuration.station);
    describeSending(beacon, beaconFrame, channel.kind, SendRules::beacon());
    // Gathered over all rows, so that the long advice appears once at the top. Only active rows
    // raise it; an inactive object still shows its warnings in its own row.
    bool againstPractice = false;
    const auto warn = [&](PreviewRow &row, const Frame &frame, const QString &timing) {
        // checkNetworkPractice() does not blank line breaks itself, so it gets the single-line
        // frame; checkFrame() below can take the frame as composed.
        const QStringList practice =
            checkNetworkPractice(singleLineFrame(frame), channel.kind, intervalMinutes(timing));
        againstPractice = againstPractice || (row.active && !practice.isEmpty());
        row.warnings = checkFrame(frame, channel.kind) + practice;
        // Reads row.object, which must be set before warn() is called for an object.
        if (const QString interval = Scheduler::intervalWarning(timing, row.object);
            !interval.isEmpty())
            row.warnings.append(interval);
    };
    warn(beacon, beaconFrame, configuration.station.CallSignTiming);
    preview.rows.append(beacon);

    bool anyActive = false;
    int activeBefore = 0; // objects that go out before this one
    // Taken once before the loop, so that all objects in one preview carry the same time.
    const QByteArray stamp = objectTimeStamp(utcNow);
    for (int n = 0; n < kObjectCount; ++n) {
        const ObjectEntry &object = configuration.objects[n];
        Frame frame = composeObjectFrame(configuration.station.CallSign, object);
        // Replaced before planning and checking, so that the line shown, its size and its warnings
        // belong to the frame with the current time.
        if (objectTime == ObjectTime::Utc)
            frame = withObjectTime(frame, stamp);
        PreviewRow row;
        row.title = QStringLiteral("Obiekt %1 (F10)").arg(n + 1);
        row.object = true;
        row.active = objectIsActive(object);
        describeSending(row, frame, channel.kind, SendRules::objects());
        warn(row, frame, object.Timing);
        // Only a frame that really goes out takes a slot. With a spacing of 5 s and objects 1, 3
        // and 4 active, they get 0, 5 and 10 s; if 3 is refused, 4 moves up to 5 s.
        if (preview.kiss && row.active && row.refusal.isEmpty()) {
            row.secondsAfterFirst = int(spacing.count()) * activeBefore;
            ++activeBefore;
        }
        anyActive = anyActive || row.active;
        preview.rows.append(row);
    }
    // The note concerns objects only, so it is left out when none is active, whatever time setting
    // is chosen.
    if (anyActive && objectTime == ObjectTime::Fixed)
        preview.notes.append(fixedObjectTimeNote());
    if (againstPractice)
        preview.notes.append(networkPracticeNote());
    if (preview.kiss && spacing.count() > 0)
        preview.notes.append(spacingNote(spacing));
    return preview;
}

QString spacingNote(std::chrono::seconds spacing)
{
    return QStringLiteral("Ramki przez KISS wychodzą co najmniej %1 s jedna po drugiej, także "
                          "z kolejnych grup tej samej minuty (klucz „spacing” pliku ustawień).")
        .arg(spacing.count());
}

QString networkPracticeNote()
{
    return QStringLiteral("Zalecenia dla stacji domowej (Polska Grupa APRS, „Zasady dobrej "
                          "pracy”; SP3LYR o obiektach przemienników): bikon przez WIDE2-2 co "
                          "20 minut albo SP3-3 co 30, najwyżej dwa skoki, nigdy WIDE3-3; blisko "
                          "digipeatera WIDE1-1 albo WIDE1-1,WIDE2-1; RFONLY zostawia ramkę w "
                          "radiu. Obiekt przemiennika nadaje digipeater przy nim, bez ścieżki, "
                          "co 10 minut, a nie stacja domowa i nie do APRS-IS.");
}

QString visibleLineEnd(const QByteArray &lineEnd)
{
    QString shown;
    // Any byte other than CR and LF is shown as two hexadecimal digits, 0 as "<00>". The cast to
    // quint8 keeps bytes from 0x80 up from turning negative where char is signed.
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
    // framePreview() does not fill in the tally; the line is left out while it is empty.
    if (!preview.tally.isEmpty())
        lines.append(QStringLiteral("Obserwacja: %1").arg(preview.tally));
    for (const PreviewRow &row : preview.rows) {
        lines.append(QString());
        QString heading = row.title + QStringLiteral(": ");
        if (row.object)
            heading += row.active ? QStringLiteral("aktywny, ")
                                  : QStringLiteral("nieaktywny (00) – F10 go nie wyśle, ");
        // Over KISS the size is that of the AX.25 frame and no line end is mentioned; on other
        // channels it is the bytes of the text line, with the line end named apart because
        // row.line does not include it.
        if (preview.kiss)
            heading += row.ax25Bytes >= 0 ? QStringLiteral("ramka AX.25 %1, bez końca linii")
                                                .arg(bytesText(row.ax25Bytes))
                                          : QStringLiteral("bez ramki AX.25");
        else if (row.lineEnd.isEmpty())
            heading += QStringLiteral("%1 bez końca linii").arg(bytesText(row.line.size()));
        else
            heading += QStringLiteral("%1 + koniec linii %2")
                           .arg(bytesText(row.line.size()), visibleLineEnd(row.lineEnd));
        // The first frame has 0 and so gets no remark, like rows for which no delay was worked
        // out.
        if (row.secondsAfterFirst > 0)
            heading += QStringLiteral(", wyjdzie %1 s po pierwszej").arg(row.secondsAfterFirst);
        lines.append(heading);
        lines.append(visibleText(QString::fromUtf8(row.line)) + visibleLineEnd(row.lineEnd));
        if (!row.refusal.isEmpty())
            lines.append(
                QStringLiteral("  ✗ nie zostanie wysłana: %1").arg(visibleText(row.refusal)));
        // "bez uwag" needs both to be empty: a refused frame without warnings must not look as if
        // nothing were wrong with it.
        if (row.warnings.isEmpty() && row.refusal.isEmpty())
            lines.append(QStringLiteral("  bez uwag"));
        // Warnings can quote what was typed into a field, so they pass through visibleText() like
        // the frame line itself.
        for (const QString &warning : row.warnings)
            lines.append(QStringLiteral("  ! %1").arg(visibleText(warning)));
        for (const PreviewRow::Heard &heard : row.heard) {
            lines.append(QStringLiteral("  Ostatnio: %1").arg(visibleText(heard.text)));
            if (!heard.line.isEmpty())
                lines.append(
                    QStringLiteral("    %1").arg(visibleText(QString::fromUtf8(heard.line))));
        }
    }
    return lines.join(u'\n');
}
