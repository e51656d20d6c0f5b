#pragma once

#include <QStringList>

class QCoreApplication;

// Installs Qt's Polish translations of its own texts (file dialogs, standard buttons, the
// reasons it gives when a file, a connection or a serial port fails) from Qt's translations
// folder, and returns the names of those it found. The catalogues are read the first time
// Qt asks for one of its texts, so a program that never shows one never maps them. The
// program's own texts are not Qt's and stay as they are.
QStringList installQtTranslations(QCoreApplication &application);
