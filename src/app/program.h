#pragma once

#include "config/qt_translations.h"

#include <QStringList>
#include <functional>

class QApplication;
class QCoreApplication;
class QIcon;
class QWidget;

// The program's start: the application object, the main window with its start-up, the
// event loop. `beforeShow` receives the window just before it is first shown (the start-up
// benchmark watches it from there).
int runProgram(int &argc, char **argv, const std::function<void(QWidget *)> &beforeShow = {});

// Tells Qt and the desktop who the program is: its name and version, its desktop entry and
// its window icon; and has Qt show its own texts in Polish.
void introduceProgram(QApplication &application);

// The program's icon: the one installed in the icon theme, or the window's drawing of the
// antenna where the theme has none.
QIcon programIcon();
