#pragma once

#include <QString>
#include <QStringList>

// The controls that carry a pop-up hint, in the order the hint switch walks them.
const QStringList &hintedControls();

// The hint of a control, lines joined by CR LF; empty for a control without one.
QString hintText(const QString &controlName);
