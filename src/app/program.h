#pragma once

#include <functional>

class QWidget;

// The program's start: the application object, the main window with its start-up, the
// event loop. `beforeShow` receives the window just before it is first shown (the start-up
// benchmark watches it from there).
int runProgram(int &argc, char **argv, const std::function<void(QWidget *)> &beforeShow = {});
