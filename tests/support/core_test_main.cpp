/*
 * Creates the Qt application object first, then returns the tests' result.
 */
#include "test_registry.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runAllTests(argc, argv);
}
