/*
 * Decides for each frame of a send what leaves on the channel or why it is refused, and reports on
 * that decision. planFrames() does all the deciding and stores it in the PlannedFrame entries; the
 * other methods only read them back. They share the test goesOut(), so the bytes sent, the flags
 * and the refusal lines agree with one another.
 */
#include "frame_plan.h"

#include "ax25.h"
#include "kiss.h"

QString PlannedFrame::reason() const
{
    switch (refusal) {
    case Refusal::None:
        break;
    case Refusal::InitialText:
        return QStringLiteral("tekst początkowy w polu: %1")
            .arg(initialFields.join(QStringLiteral(", ")));
    case Refusal::NotAx25:
        return ax25Error;
    }
    return {};
}

QString PlannedFrame::refusalLine() const
{
    switch (refusal) {
    case Refusal::None:
        break;
    case Refusal::InitialText:
        // One arg() call with all three values replaces the markers in a single pass; chained
        // calls would also replace a "%2" that came in with the frame's text.
        return QStringLiteral("Nie wysłano ramki „%1”: %2 z tekstem początkowym (%3).")
            .arg(QString::fromUtf8(text),
                 initialFields.size() == 1 ? QStringLiteral("pole") : QStringLiteral("pola"),
                 initialFields.join(QStringLiteral(", ")));
    case Refusal::NotAx25:
        return QStringLiteral("Nie wysłano ramki „%1”: %2.")
            .arg(QString::fromUtf8(text), ax25Error);
    }
    return {};
}

qsizetype FramePlan::goingOut() const
{
    qsizetype count = 0;
    for (const PlannedFrame &planned : frames)
        count += planned.goesOut() ? 1 : 0;
    return count;
}

// Refused frames leave no gap here, so an index into this list is not one into `frames`. With the
// second of three refused, bytes() has two entries while wentOut() gives true, false, true.
QList<QByteArray> FramePlan::bytes() const
{
    QList<QByteArray> out;
    for (const PlannedFrame &planned : frames) {
        if (planned.goesOut())
            out.append(planned.bytes);
    }
    return out;
}

QList<bool> FramePlan::wentOut() const
{
    QList<bool> out;
    for (const PlannedFrame &planned : frames)
        out.append(planned.goesOut());
    return out;
}

QStringList FramePlan::refusals() const
{
    QStringList lines;
    for (const PlannedFrame &planned : frames) {
        if (!planned.goesOut())
            lines.append(planned.refusalLine());
    }
    return lines;
}

QList<QByteArray> FramePlan::resultLines() const
{
    QList<QByteArray> lines;
    for (const PlannedFrame &planned : frames)
        lines.append(planned.line);
    return lines;
}

FramePlan planFrames(const QList<Frame> &frames, Channel::Kind kind, const SendRules &rules)
{
    FramePlan plan;
    plan.kind = kind;
    const bool kiss = kind == Channel::Kind::KissTcp || kind == Channel::Kind::KissSerial;
    const QByteArray lineEnd = rules.lineEnd(kind);
    for (const Frame &composed : frames) {
        PlannedFrame planned;
        // Cleaned first, because the text, the initial-text check and the AX.25 encoding below
        // must all describe the same frame.
        planned.frame = singleLineFrame(composed);
        planned.text = planned.frame.tnc2();
        planned.initialFields = placeholderFields(planned.frame);
        if (!planned.initialFields.isEmpty())
            planned.refusal = PlannedFrame::Refusal::InitialText;
        if (kiss) {
            const Ax25Encoding ax25 = encodeAx25(planned.frame);
            planned.ax25 = ax25.bytes;
            // An initial text found above keeps precedence: a frame failing both checks stays
            // InitialText and ax25Error stays empty.
            if (!ax25.ok() && planned.goesOut()) {
                planned.refusal = PlannedFrame::Refusal::NotAx25;
                planned.ax25Error = ax25.error;
            }
            if (planned.goesOut())
                planned.bytes = kiss::encode(planned.ax25);
        } else if (planned.goesOut()) {
            planned.bytes = planned.text + lineEnd;
        }
        planned.line = planned.text;
        if (planned.goesOut() && !kiss)
            planned.line += lineEnd;
        plan.frames.append(planned);
    }
    return plan;
}
