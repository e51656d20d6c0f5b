#include "first_paint.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

// The reference: one QMainWindow with a label.
int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("Taviron")));
    new FirstPaint(&window);
    window.show();
    return application.exec();
}
