#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>

// The idle reference: one QMainWindow whose label one 1 s timer updates, as the program's
// seconds counter is while START is on. Prints a line once shown.
int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    auto *label = new QLabel(QStringLiteral("0"));
    window.setCentralWidget(label);
    QTimer seconds;
    int count = 0;
    QObject::connect(&seconds, &QTimer::timeout, [&] { label->setNum(++count % 60); });
    seconds.start(1000);
    window.show();
    QTimer::singleShot(0, [] {
        std::printf("shown\n");
        std::fflush(stdout);
    });
    return application.exec();
}
