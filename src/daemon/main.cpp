/*
 * Creates the Qt core application and returns runDaemon's status as the exit code.
 */
#include "runner.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    return runDaemon(application);
}
