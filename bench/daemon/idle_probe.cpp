// The yardstick of bench_idle: a bare QCoreApplication whose one timer fires every minute
// and does nothing.

#include <QCoreApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTimer minute;
    minute.setInterval(60'000);
    QObject::connect(&minute, &QTimer::timeout, [] {});
    minute.start();
    return QCoreApplication::exec();
}
