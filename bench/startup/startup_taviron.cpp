#include "first_paint.h"
#include "program.h"

// The program's own start, reporting its first paint.
int main(int argc, char **argv)
{
    return runProgram(argc, argv, [](QWidget *window) { new FirstPaint(window); });
}
