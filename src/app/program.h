#pragma once

#include "beacon/qt_translations.h"

#include <QList>
#include <QSize>
#include <QStringList>
#include <functional>

class QApplication;
class QCoreApplication;
class QIcon;
class QWidget;

// The program's start: the application object, the main window with its start-up, the
// event loop. Once the window has been painted, the serial ports are looked up (the port
// lists fill then) and the program's icon replaces the small drawn one. `beforeShow` receives the
// window just before it is first shown (the start-up benchmark watches it from there).
int runProgram(int &argc, char **argv, const std::function<void(QWidget *)> &beforeShow = {});

// Tells Qt and the desktop who the program is: its name and version, its desktop entry and
// its window icon (the drawn one); gives it the program's style (ProgramStyle); and has Qt
// show its own texts in Polish.
void introduceProgram(QApplication &application);

// The window's drawing of the antenna as an icon, painted at the size asked for; `sizes`:
// the sizes it offers a window system (none: the platform chooses).
QIcon drawnIcon(const QList<QSize> &sizes = {});
// The program's icon: the one installed in the icon theme, or the drawn one where the theme
// has none.
QIcon programIcon();
// The largest size a window's icon is offered in.
inline constexpr int kLargestWindowIcon = 48;
// `icon` as a window's icon: offered in its sizes up to kLargestWindowIcon only (16, 32 and
// 48 px drawn from it when it has none of those).
QIcon windowSizes(const QIcon &icon);
// Makes programIcon() the window icon, in the sizes windowSizes() gives.
void useProgramIcon();

// Calls `call` once, when the event loop turns after the first paint of `widget`.
void whenFirstPainted(QWidget *widget, std::function<void()> call);
