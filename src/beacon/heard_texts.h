#pragma once

#include "heard.h"

#include <QString>
#include <QStringList>
#include <chrono>

// What the operator is told about copies that came back and about each frame's window: the
// log's lines, the status field's verdict and the preview's "Ostatnio" lines, in Polish.

// "Bikon", "Obiekt TESTREP": what a frame is, as the log names it.
QString heardTitle(const Frame &frame);

// "3,2 s", and below a second to a hundredth: "0,05 s".
QString delayText(std::chrono::milliseconds delay);

// One log line for a copy: "Bikon z 13:11:41 usłyszany po 3,2 s: powtórzony przez
// SP5DIG-1, do APRS-IS przez iGate SP5IGT-10" (a copy heard on the air says "w eterze"),
// or why a copy does not count.
QString heardLine(const HeardCopy &copy);

// The same without the frame and its time, for the preview: "13:11:44 w eterze po 3,2 s:
// powtórzony przez SP5DIG-1".
QString heardShort(const HeardCopy &copy);

// The status field's verdict on a frame from its copies so far: "Bikon: powtórzony przez
// N0DIG-1 po 2 s, iGate N0DIG-1"; empty without copies.
QString heardSummary(const QList<HeardCopy> &copies);

// The line that ends a frame's window, heard or not, with every route told: "Bikon
// 13:43:38: eter – N0DIG-1 po 2,0 s (ścieżka N0DIG-1*,WIDE2-1); APRS-IS – iGate N0DIG-1
// (qAR) po 1,1 s", or "Obiekt TESTREP 13:43:38: nieusłyszany w ciągu 60 s" and why.
QString closingLine(const HeardVerdict &verdict);

// The status field's verdict on a frame nobody heard: "Obiekt TESTREP: nieusłyszany".
QString unheardSummary(const HeardVerdict &verdict);
// The widest forms heardSummary() and unheardSummary() can take, for a field that must
// hold them whole.
QStringList heardSummaryForms();

// The preview's tally: "usłyszano 47 z 50".
QString tallyText(int heard, int watched);
