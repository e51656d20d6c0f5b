#pragma once

#include <QStringList>

class QCoreApplication;

// Installs Qt's Polish translations of its own texts (file dialogs, standard buttons, the
// reasons it gives when a file, a connection or a serial port fails) from Qt's translations
// folder, and returns the names of those it found. The program's own texts are not Qt's
// and stay as they are.
QStringList installQtTranslations(QCoreApplication &application);
