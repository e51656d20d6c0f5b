/*
 * Starts Qt, shows the main window and runs the event loop until it ends.
 */
#include "ramker.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("taviron"));
    TRamker window;
    window.show();
    return application.exec();
}
