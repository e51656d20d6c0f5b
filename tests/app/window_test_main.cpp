/*
 * Creates the QApplication that widgets need, then returns runAllTests' result.
 */
#include "test_registry.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return runAllTests(argc, argv);
}
