#include "program.h"

#include <QTimer>
#include <QWidget>
#include <cstdio>

// The program itself, as started by scripts/run; prints a line once its window is shown.
int main(int argc, char **argv)
{
    return runProgram(argc, argv, [](QWidget *) {
        QTimer::singleShot(0, [] {
            std::printf("shown\n");
            std::fflush(stdout);
        });
    });
}
